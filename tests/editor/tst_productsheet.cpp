/*
 * Drives the toolbar and menu commands of one running demo program and checks the HTML pages they
 * leave in its temp folder. Two recorders stand in for the desktop: opened addresses and started
 * processes land in lists, which the tests read back to find the page and load its bytes. The
 * program is started once and shared, so saved prices and the current row carry over from one test
 * to the next, while the recorders are reset before each. The reference tests at the end bypass
 * the window and call SelfContainedPage directly on a small folder they build themselves.
 */
#include "support/DemoProgram.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "editor/CatalogEditorUi.h"
#include "editor/MainWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProductSheet.h"
#include "editor/ProgramUi.h"
#include "platform/DialogsUi.h"
#include "platform/IniSettingsStore.h"
#include "program/Application.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an empty array, so a missing page shows up as a failed
// content check in the caller.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True means that all the bytes were accepted; the file is closed when the local QFile goes out of
// scope, so the caller can have it read straight afterwards.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// References to anything but a data URI, in src attributes and style urls.
QStringList OutsideReferences(const QString &page)
{
    // The whitespace demanded before src keeps names such as data-src out, and the capture ends at
    // a quote, a closing bracket, white space or ">". In <img src="a.jpg"> it yields a.jpg.
    static const QRegularExpression reference(uR"re((?:\ssrc\s*=\s*["']?|url\(\s*["']?)([^"')\s>]*))re"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(page); it.hasNext();) {
        const QString target = it.next().captured(1);
        // A target starting with # points into the page itself. An empty target passes neither
        // test, so src="" is reported too, and a picture that was blanked instead of embedded
        // fails sheetByMail.
        if (!target.startsWith(u"data:"_s) && !target.startsWith(u'#'))
            found << target;
    }
    return found;
}

} // namespace

// The sheet commands of the toolbar on the demo catalog, with the desktop's
// browser and mail program replaced by recorders.
class ProductSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_program.start(m_dir.path()), qPrintable(m_program.error));
        // The data rows of the price test start as far down as index 3, which needs at least four
        // products.
        QVERIFY(m_program.mainWindow().productList()->rowCount() > 3);

        DesktopHandlers recorders;
        // The return value is read from the member at call time, so a test can make the browser
        // fail midway without installing new handlers.
        recorders.openUrl = [this](const QUrl &url) {
            m_opened << url;
            return m_browserAnswers;
        };
        // Nothing is run and the callback is kept uncalled; the test decides when the mail program
        // ends and with what result. The program name goes in front of its arguments, giving one
        // flat command line to compare.
        recorders.startProcess = [this](const QString &program, const QStringList &arguments,
                                        std::function<void(bool)> done) {
            m_started << (QStringList{program} + arguments);
            m_processDone = std::move(done);
        };
        m_program.startup->catalogEditor()->productSheet().setDesktopHandlers(recorders);
    }

    // Stopping here comes before the members are destroyed, while the lists the recorders write to
    // still exist.
    void cleanupTestCase() { m_program.stop(); }

    // Qt Test calls this before each data row as well as each plain test, which is what lets the
    // tests expect exactly one opened page or started process. Restoring the browser answer also
    // undoes what printing changes, even when that test stops early.
    void init()
    {
        m_opened.clear();
        m_started.clear();
        m_processDone = {};
        m_browserAnswers = true;
    }

    // The page shows the price typed a moment ago: the product is saved first.
    void pageShowsThePriceJustTyped_data()
    {
        QTest::addColumn<QString>("action");
        // This is the row to start searching from, not necessarily the one used: were row 1
        // archived, the starts 1 and 2 would both end at row 2. The different prices still tell
        // the cases apart.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Web") << u"tlbProducts_Preview"_s << 1 << u"123457"_s << u"123.457"_s;
        QTest::newRow("Ficha") << u"tlbProducts_Layout"_s << 2 << u"98765"_s << u"98.765"_s;
        QTest::newRow("menu Vista Previa") << u"mnuActionsC_2"_s << 3 << u"45678"_s << u"45.678"_s;
    }
    void pageShowsThePriceJustTyped()
    {
        QFETCH(QString, action);
        QFETCH(int, row);
        QFETCH(QString, price);
        QFETCH(QString, shown);
        MainWindow &window = m_program.mainWindow();
        row = publishedRowFrom(row);
        QVERIFY(row >= 0);
        // Making the row current is what brings its product into the editor fields read below.
        window.productList()->view()->setCurrentIndex(window.productList()->model().index(row, 0));
        auto *reference = window.findChild<QLineEdit *>(u"txtProductRef"_s);
        auto *priceField = window.findChild<QLineEdit *>(u"txtPriceAmount"_s);
        QVERIFY(reference && priceField);
        // Waits, with events running, until the editor shows the chosen product. Typing earlier
        // could put the price into the product shown before.
        QTRY_COMPARE(reference->text(), window.productList()->model().index(row, 0).data().toString());
        const QString ref = reference->text();
        QVERIFY(!ref.isEmpty());
        // Key events make this an edit like a user's. Nothing here saves or leaves the field, so
        // the new price can reach the page only if the command stores it first.
        priceField->clear();
        QTest::keyClicks(priceField, price);

        // Has to exist before the trigger so that messages raised by the command are collected in
        // it.
        Dialogs::ScriptedAnswers answers;
        auto *command = window.findChild<QAction *>(action);
        QVERIFY(command && command->isEnabled());
        command->trigger();
        // Checked ahead of the page count, so that a refusal is reported with its own text instead
        // of as a bare count mismatch.
        QVERIFY2(answers.messages().isEmpty(), qPrintable(answers.messages().value(0).text));
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.constFirst().isLocalFile());
        const QString path = m_opened.constFirst().toLocalFile();
        // The temp folder may be reached through a symbolic link, so the path is accepted either
        // by its file name being present there or by its resolved prefix.
        QVERIFY2(QDir(m_dir.path() + u"/temp"_s).exists(QFileInfo(path).fileName()) ||
                     path.startsWith(QDir(m_dir.path()).canonicalPath() + u"/temp/"_s),
                 qPrintable(path));
        const QString page = QString::fromLatin1(ReadBytes(path));
        QVERIFY2(page.contains(ref), qPrintable(ref));
        // The price was typed as plain digits and must come out grouped, 123457 as 123.457.
        QVERIFY2(page.contains(shown), qPrintable(shown));
    }

    // The site leaves archived products out, and so does the sheet, saying why.
    void archivedProductHasNoSheet()
    {
        MainWindow &window = m_program.mainWindow();
        ProductListWidget &list = *window.productList();
        int archived = 0;
        // The scan stops at the first archived product or at the row count; the latter means the
        // demo catalog has none, and the test fails instead of selecting a row that does not
        // exist.
        while (archived < list.rowCount() && list.model().statusAt(archived) != ProductListModel::Archived)
            ++archived;
        QVERIFY(archived < list.rowCount());
        list.view()->setCurrentIndex(list.model().index(archived, 0));
        Dialogs::ScriptedAnswers answers;
        window.findChild<QAction *>(u"tlbProducts_Layout"_s)->trigger();
        QVERIFY(m_opened.isEmpty());
        // The count comes first because a failed QCOMPARE leaves the function, which keeps
        // constFirst() from being called on an empty list.
        QCOMPARE(answers.messages().size(), 1);
        QCOMPARE(answers.messages().constFirst().title, u"Vista Previa de la Ficha de Inmueble"_s);
        QCOMPARE(answers.messages().constFirst().text,
                 u"No es posible mostrar la Vista Previa. Asegúrese que tiene un navegador web instalado en el "
                 u"sistema.\n\nLos Inmuebles archivados no tienen página web ni ficha."_s);
    }

    // "Ficha" › "Enviar por eMail": one file that carries its pictures, handed to
    // the mail program with the subject; a mail program that fails says so.
    void sheetByMail()
    {
        MainWindow &window = m_program.mainWindow();
        ProductListWidget &list = *window.productList();
        const int row = publishedRowFrom(0);
        QVERIFY(row >= 0);
        list.view()->setCurrentIndex(list.model().index(row, 0));
        const QString ref = list.model().index(row, 0).data().toString();
        auto *command = window.findChild<QAction *>(u"tlbProducts_Layout_Mail"_s);
        QVERIFY(command && command->isEnabled());
        Dialogs::ScriptedAnswers answers;
        command->trigger();
        QCOMPARE(m_started.size(), 1);
        const QStringList line = m_started.constFirst();
        // The program name plus five arguments; this also guards the access to index 5 below.
        QCOMPARE(line.size(), 6);
        // The first five parts are fixed apart from the product reference in the subject. The
        // sixth is the attachment path, whose file name is not fixed, so it is checked by folder
        // and extension.
        QCOMPARE(line.mid(0, 5), (QStringList{u"xdg-email"_s, u"--utf8"_s, u"--subject"_s,
                                              u"Información de Inmueble: "_s + ref, u"--attach"_s}));
        const QString attachment = line.at(5);
        QVERIFY2(attachment.startsWith(QDir(m_dir.path()).canonicalPath() + u"/temp/"_s), qPrintable(attachment));
        QVERIFY(attachment.endsWith(u".html"_s));
        const QString page = QString::fromLatin1(ReadBytes(attachment));
        QVERIFY(page.contains(ref));
        QVERIFY(page.contains(u"src=\"data:image/jpeg;base64,"_s));
        QCOMPARE(OutsideReferences(page), QStringList());
        // OutsideReferences does not look at href, so a linked style sheet needs its own check, as
        // does a script written inline without src.
        QVERIFY(!page.contains(u"<link rel=\"stylesheet\""_s, Qt::CaseInsensitive));
        QVERIFY(!page.contains(u"<script"_s, Qt::CaseInsensitive));
        QVERIFY(page.contains(u"<style>"_s)); // the design's style sheet came along
        QCOMPARE(answers.messages().size(), 0);

        // Up to here the mail program counts as still running and no message is due. Reporting
        // failure through the kept callback must raise the message at once, while answers is still
        // collecting.
        QVERIFY(m_processDone);
        m_processDone(false);
        QCOMPARE(answers.messages().size(), 1);
        QCOMPARE(answers.messages().constFirst().title, u"Enviar por e-mail la Ficha de Inmueble"_s);
        QVERIFY2(answers.messages().constFirst().text.startsWith(
                     u"No es posible enviar por E-mail la Ficha de este Inmueble"_s),
                 qPrintable(answers.messages().constFirst().text));
    }

    // "Listado" › "Enviar por eMail" sends the rows shown.
    void listingByMail()
    {
        MainWindow &window = m_program.mainWindow();
        ProductListWidget &list = *window.productList();
        auto *command = window.findChild<QAction *>(u"tlbProducts_Report_Mail"_s);
        QVERIFY(command && command->isEnabled());
        command->trigger();
        QCOMPARE(m_started.size(), 1);
        const QStringList line = m_started.constFirst();
        QCOMPARE(line.mid(0, 5),
                 (QStringList{u"xdg-email"_s, u"--utf8"_s, u"--subject"_s, u"Listado de Inmuebles"_s, u"--attach"_s}));
        // Decoded as UTF-8, unlike the product sheets, which these tests read as Latin-1.
        const QString page = QString::fromUtf8(ReadBytes(line.at(5)));
        // References are compared in escaped form, since one like A&B stands in the page as
        // A&amp;B.
        for (int row = 0; row < list.rowCount(); ++row)
            QVERIFY(page.contains(list.model().index(row, 0).data().toString().toHtmlEscaped()));
    }

    // Printing opens the page in the browser, which prints it once loaded; no
    // browser gives the print message with the sector's nouns.
    void printing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("Ficha") << u"tlbProducts_Layout_Print"_s << u"Imprimir la Ficha de Inmueble"_s
                               << u"No es posible imprimir la Ficha de este Inmueble"_s;
        QTest::newRow("Listado") << u"tlbProducts_Report_Print"_s << u"Listado de Inmuebles"_s
                                 << u"No es posible imprimir el Listado de Inmuebles"_s;
    }
    // No row is selected here, so "Ficha" prints whichever product is current; in a full run that
    // selection was last made by sheetByMail. The command is triggered twice, first with a browser
    // that answers and then with one that does not.
    void printing()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, message);
        MainWindow &window = m_program.mainWindow();
        auto *command = window.findChild<QAction *>(action);
        QVERIFY(command && command->isEnabled());
        Dialogs::ScriptedAnswers answers;
        command->trigger();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(answers.messages().size(), 0);
        const QByteArray page = ReadBytes(m_opened.constFirst().toLocalFile());
        // The page prints itself through this script call, so opening it is all the program has to
        // do.
        QVERIFY(page.contains("window.print()"));

        m_browserAnswers = false;
        command->trigger();
        QCOMPARE(answers.messages().size(), 1);
        QCOMPARE(answers.messages().constFirst().title, title);
        QVERIFY2(answers.messages().constFirst().text.startsWith(message),
                 qPrintable(answers.messages().constFirst().text));
    }

    // What the mail copy does with each kind of reference: only files inside the
    // page's folder are read.
    void selfContainedReferences_data()
    {
        // The base64 text in the expected column is the same text the test decodes to write the
        // files, so an embedded picture must encode back to it exactly.
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("picture beside the page")
            << u"<img src=\"foto.jpg\">"_s << u"<img src=\"data:image/jpeg;base64,/9j/AA==\">"_s;
        // The query is cut off to find the file, and the rewritten attribute gets double quotes
        // while its neighbour alt keeps its single ones.
        QTest::newRow("single quotes, query")
            << u"<img alt='x' src='foto.jpg?v=2'>"_s << u"<img alt='x' src=\"data:image/jpeg;base64,/9j/AA==\">"_s;
        QTest::newRow("in a subfolder") << u"<img src=\"fotos/p.png\">"_s
                                        << u"<img src=\"data:image/png;base64,iVBO\">"_s;
        // This file does exist one level above the page folder, so the empty result comes from its
        // place and not from its absence.
        QTest::newRow("outside the folder") << u"<img src=\"../secreto.jpg\">"_s << u"<img src=\"\">"_s;
        QTest::newRow("absolute path") << u"<img src=\"/etc/passwd\">"_s << u"<img src=\"\">"_s;
        QTest::newRow("file address") << u"<img src=\"file:///etc/passwd\">"_s << u"<img src=\"\">"_s;
        QTest::newRow("missing file") << u"<img src=\"nada.jpg\">"_s << u"<img src=\"\">"_s;
        // Remote addresses are neither fetched nor blanked.
        QTest::newRow("remote picture stays")
            << u"<img src=\"https://ejemplo.es/a.jpg\">"_s << u"<img src=\"https://ejemplo.es/a.jpg\">"_s;
        QTest::newRow("alternative sizes dropped") << u"<img src=\"foto.jpg\" srcset=\"foto.jpg 1x, g.jpg 2x\">"_s
                                                   << u"<img src=\"data:image/jpeg;base64,/9j/AA==\">"_s;
        // Inside a double-quoted attribute the new url takes single quotes, as double ones would
        // end the attribute early; the style sheet case below can use double quotes.
        QTest::newRow("style attribute") << u"<div style=\"background:url(foto.jpg)\">"_s
                                         << u"<div style=\"background:url('data:image/jpeg;base64,/9j/AA==')\">"_s;
        // Two steps in one: the link becomes a style element, and the picture named within the
        // sheet is embedded as well.
        QTest::newRow("style sheet inline")
            << u"<link rel=\"stylesheet\" href=\"estilos.css\">"_s
            << u"<style>\nb{background:url(\"data:image/png;base64,iVBO\")}\n</style>"_s;
        QTest::newRow("icon dropped") << u"<link rel=\"icon\" href=\"fotos/p.png\">"_s << QString();
        QTest::newRow("script dropped") << u"<script src=\"sitio.js\"></script><p>x</p>"_s << u"<p>x</p>"_s;
        // Only markup inside tags and style sheets is rewritten; the same characters in running
        // text stay as they are.
        QTest::newRow("text that looks like a reference")
            << u"<p>src=\"foto.jpg\" url(foto.jpg)</p>"_s << u"<p>src=\"foto.jpg\" url(foto.jpg)</p>"_s;
    }
    void selfContainedReferences()
    {
        QFETCH(QString, markup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The page folder is nested one level down so that secreto.jpg can lie outside it and
        // still vanish with the temporary directory.
        const QString folder = dir.path() + u"/pagina"_s;
        QVERIFY(QDir().mkpath(folder + u"/fotos"_s));
        QVERIFY(WriteBytes(folder + u"/foto.jpg"_s, QByteArray::fromBase64("/9j/AA==")));
        QVERIFY(WriteBytes(folder + u"/fotos/p.png"_s, QByteArray::fromBase64("iVBO")));
        QVERIFY(WriteBytes(folder + u"/estilos.css"_s, "b{background:url(fotos/p.png)}"));
        QVERIFY(WriteBytes(dir.path() + u"/secreto.jpg"_s, "secreto"));
        QCOMPARE(QString::fromLatin1(SelfContainedPage(markup.toLatin1(), folder)), expected);
    }

private:
    // The first row from there on whose product is not archived; -1 when none.
    int publishedRowFrom(int row) const
    {
        // The starting row itself counts, and a start at or past the row count gives -1 without a
        // status being read. Callers check for that before building an index.
        const ProductListWidget &list = *m_program.mainWindow().productList();
        for (; row < list.rowCount(); ++row) {
            if (list.model().statusAt(row) != ProductListModel::Archived)
                return row;
        }
        return -1;
    }

    // Declared ahead of the program so that it is destroyed after it; the folder stays on disk for
    // as long as the program object lives.
    QTemporaryDir m_dir;
    TestSupport::DemoProgram m_program;
    QList<QUrl> m_opened;
    QList<QStringList> m_started;
    // Empty until a process has been started in the current test, so testing it proves that the
    // command handed over a callback.
    std::function<void(bool)> m_processDone;
    bool m_browserAnswers = true;
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file
// instead of a header, and it has to follow the class definition.
QV_TEST_MAIN(ProductSheetTest)
#include "tst_productsheet.moc"
