/*
 * Plays a user's searches and arrow keys on the program's main window, with simulated typing and
 * clicks. One program runs for the whole class in a temporary folder, and the row count taken at
 * the start is the baseline for later checks. The search test runs once per data row and releases
 * the filter at its end, because the next run starts by checking that the list is whole again. The
 * browsing test then works on that same unfiltered list.
 */
#include "support/DemoProgram.h"
#include "support/ModalWindows.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "editor/MainWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProgramUi.h"
#include "editor/SearchWindow.h"
#include "platform/DialogsUi.h"
#include "platform/IniSettingsStore.h"
#include "program/Application.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

// The program as the user starts it, on the demo catalog: the criteria are typed
// into the real search window that the toolbar's "Buscar" opens.
class EditorAcceptanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_program.start(m_dir.path()), qPrintable(m_program.error));
        m_allRows = m_program.mainWindow().productList()->rowCount();
        // A search that finds something must leave at least one row yet fewer than the total,
        // which takes two products or more.
        QVERIFY(m_allRows > 1);
    }

    void cleanupTestCase() { m_program.stop(); }

    void searchTypedIntoTheWindowAndReleased_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("finds");
        QTest::newRow("a word found nowhere") << u"zzqqxx"_s << false;
        // Words are taken literally: the quote neither breaks the query nor ends the text.
        QTest::newRow("a word with a quote") << u"L'Eliana"_s << true;
        // Pasted straight into SQL, this would close the text early and add '1'='1', true for
        // every product; taken literally it matches none.
        QTest::newRow("a quote that closes the text") << u"x'OR'1'='1"_s << false;
        // Wildcards taken as wildcards would match every product.
        QTest::newRow("a percent sign") << u"%"_s << false;
        QTest::newRow("an underscore") << u"_"_s << false;
    }
    void searchTypedIntoTheWindowAndReleased()
    {
        QFETCH(QString, words);
        QFETCH(bool, finds);
        MainWindow &window = m_program.mainWindow();
        ProductListWidget &list = *window.productList();
        auto *search = window.findChild<QAction *>(u"tlbProducts_Search"_s);
        QVERIFY(search);
        QVERIFY(!search->isChecked());
        QCOMPARE(list.rowCount(), m_allRows);

        bool typed = false;
        // Set up before trigger(), which returns after the search window has closed. The local
        // typed can therefore be captured by reference.
        WhenModalAppears<SearchWindow>([&typed, words](SearchWindow *dialog) {
            auto *text = dialog->findChild<QLineEdit *>(u"txtText"_s);
            auto *button = dialog->findChild<QPushButton *>(u"cmdSearch"_s);
            if (!text || !button) {
                // Closes the window so that trigger() can return; typed stays false and the check
                // after it fails.
                dialog->reject();
                return;
            }
            QTest::keyClicks(text, words);
            QTest::mouseClick(button, Qt::LeftButton);
            typed = true;
        });
        search->trigger();
        QVERIFY(typed);
        QVERIFY(search->isChecked());
        QVERIFY(search->isEnabled()); // so the filter can be released
        auto *panel = window.findChild<QWidget *>(u"fraNoProductsFound"_s);
        QVERIFY(panel);
        auto *countLine = window.findChild<QLabel *>(u"lblListCount"_s);
        QVERIFY(countLine);
        QVERIFY(countLine->isVisible());
        // With no hits among 12 products the line reads "0 de 12 Inmuebles".
        QCOMPARE(countLine->text(), u"%1 de %2 Inmuebles"_s.arg(list.rowCount()).arg(m_allRows));
        if (finds) {
            QVERIFY(list.rowCount() > 0);
            // Fewer rows than the total proves that the filter acted.
            QVERIFY(list.rowCount() < m_allRows);
            QCOMPARE(list.selectedRow(), 0);
            QVERIFY(!panel->isVisible());
        } else {
            QCOMPARE(list.rowCount(), 0);
            QVERIFY(panel->isVisible());
            // With an empty list there is no product to delete.
            QVERIFY(!window.findChild<QAction *>(u"tlbProducts_Del"_s)->isEnabled());
        }

        // Pressed again: released without opening the window, every row back.
        search->trigger();
        QVERIFY(!search->isChecked());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(list.rowCount(), m_allRows);
        QVERIFY(!panel->isVisible());
        QVERIFY(!countLine->isVisible());
    }

    // The keys move the selection and the detail form follows, the list keeping
    // the focus all the way.
    void arrowKeysBrowseTheList()
    {
        MainWindow &window = m_program.mainWindow();
        ProductListWidget &list = *window.productList();
        QTreeView *view = list.view();
        auto *reference = window.findChild<QLineEdit *>(u"txtProductRef"_s);
        QVERIFY(reference);
        // Column 0 of the list holds the reference that the detail form shows in txtProductRef.
        const auto refAt = [&list](int row) { return list.model().index(row, 0).data().toString(); };
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // visualRect() answers in viewport coordinates, so the click goes to the viewport and not
        // to the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list.model().index(0, 0)).center());
        QTRY_VERIFY(view->hasFocus());
        QTRY_COMPARE(reference->text(), refAt(0));

        const struct
        {
            Qt::Key key;
            int expected; // -1: further down than before, the page's length
        } steps[] = {
            {Qt::Key_Down, 1}, {Qt::Key_Down, 2},      {Qt::Key_Up, 1},     {Qt::Key_End, m_allRows - 1},
            {Qt::Key_Home, 0}, {Qt::Key_PageDown, -1}, {Qt::Key_PageUp, 0},
        };
        // The steps build on one another from row 0: 1, 2, 1, last, 0, a page down, 0. They need
        // at least three rows.
        for (const auto &step : steps) {
            const int before = list.selectedRow();
            QTest::keyClick(view, step.key);
            const int row = list.selectedRow();
            // A page must go further than Down would, so from row 0 it has to reach row 2 or
            // beyond.
            if (step.expected >= 0)
                QCOMPARE(row, step.expected);
            else
                QVERIFY2(row > before + 1, qPrintable(QString::number(row)));
            // The selection is read right after the key, but the form is given time to catch up.
            QTRY_COMPARE(reference->text(), refAt(row));
            QVERIFY(view->hasFocus());
        }
    }

private:
    // Declared before the program, so the folder is removed after the program is destroyed.
    QTemporaryDir m_dir;
    TestSupport::DemoProgram m_program;
    int m_allRows = 0;
};

QV_TEST_MAIN(EditorAcceptanceTest)
#include "tst_editoracceptance.moc"
