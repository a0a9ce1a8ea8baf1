#include "support/CliRun.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kName = u"Quorvia Doredididoziv"_s;

} // namespace

// The program as the user starts it, on the demo catalog: the criteria are typed
// into the real search window that the toolbar's "Buscar" opens.
class EditorAcceptanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, m_dir.path()});
        QVERIFY2(demo.ok(), qPrintable(demo.err));

        IniSettingsStore store = IniSettingsStore::forApplication(kName);
        store.write(u"Params"_s, u"DBpath"_s, m_dir.path() + u'/');
        QVERIFY(store.sync());

        m_application = std::make_unique<Application>(TestSupport::ProgramDir() + u'/');
        m_startup = std::make_unique<ProgramStartup>(*m_application);
        QVERIFY(m_startup->start());
        QTRY_VERIFY_WITH_TIMEOUT(m_startup->mainWindow()->isVisible(), 60000);
        m_allRows = m_startup->mainWindow()->productList()->rowCount();
        QVERIFY(m_allRows > 1);
    }

    void cleanupTestCase()
    {
        m_startup.reset();
        m_application.reset();
    }

    void searchTypedIntoTheWindowAndReleased_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("finds");
        QTest::newRow("a word found nowhere") << u"zzqqxx"_s << false;
        // Words are taken literally: the quote neither breaks the query nor ends the text.
        QTest::newRow("a word with a quote") << u"L'Eliana"_s << true;
        QTest::newRow("a quote that closes the text") << u"x'OR'1'='1"_s << false;
        // Wildcards taken as wildcards would match every product.
        QTest::newRow("a percent sign") << u"%"_s << false;
        QTest::newRow("an underscore") << u"_"_s << false;
    }
    void searchTypedIntoTheWindowAndReleased()
    {
        QFETCH(QString, words);
        QFETCH(bool, finds);
        MainWindow &window = *m_startup->mainWindow();
        ProductListWidget &list = *window.productList();
        auto *search = window.findChild<QAction *>(u"tlbProducts_Search"_s);
        QVERIFY(search);
        QVERIFY(!search->isChecked());
        QCOMPARE(list.rowCount(), m_allRows);

        bool typed = false;
        WhenModalAppears<SearchWindow>([&typed, words](SearchWindow *dialog) {
            auto *text = dialog->findChild<QLineEdit *>(u"txtText"_s);
            auto *button = dialog->findChild<QPushButton *>(u"cmdSearch"_s);
            if (!text || !button) {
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
        if (finds) {
            QVERIFY(list.rowCount() > 0);
            QVERIFY(list.rowCount() < m_allRows);
            QCOMPARE(list.selectedRow(), 0);
            QVERIFY(!panel->isVisible());
        } else {
            QCOMPARE(list.rowCount(), 0);
            QVERIFY(panel->isVisible());
            QVERIFY(!window.findChild<QAction *>(u"tlbProducts_Del"_s)->isEnabled());
        }

        // Pressed again: released without opening the window, every row back.
        search->trigger();
        QVERIFY(!search->isChecked());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(list.rowCount(), m_allRows);
        QVERIFY(!panel->isVisible());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Application> m_application;
    std::unique_ptr<ProgramStartup> m_startup;
    int m_allRows = 0;
};

QV_TEST_MAIN(EditorAcceptanceTest)
#include "tst_editoracceptance.moc"
