/*
 * Tests the building, naming and opening of the PDF manual, both with the project's own chapters
 * and with small Markdown folders written for one case. Results are checked twice where possible:
 * what BuildManualPdf reports (page count, contents, message) is compared with what the finished
 * file shows when its bytes are searched or when poppler's pdftohtml and pdftoppm read it, so
 * those two programs must be installed. ManualDocument is also driven directly, in the order load,
 * layOut, paintPage, to look at the pixels of each page. The remaining tests cover failures, the
 * hand-over to the desktop and the command line.
 */
#include "program/HelpManual.h"
#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

const QString kApplicationName = u"Quorvia Doredididoziv"_s;

QString manualSourceFolder()
{
    return TestSupport::SourceDir() + u"/docs/manual"_s;
}

// Page objects of a PDF, the page tree ("/Type /Pages") not counted.
int pdfPageCount(const QByteArray &pdf)
{
    // The lookahead rejects a letter after "/Page": "/Type /Page /Parent" counts as one page,
    // while in "/Type /Pages" the "s" stops the match. The search runs over the raw file, so it
    // sees page objects only while they are written uncompressed.
    static const QRegularExpression page(u"/Type\\s*/Page(?![A-Za-z])"_s);
    // Latin-1 turns each byte into one character, so compressed streams in the file cannot upset
    // the conversion.
    return int(QString::fromLatin1(pdf).count(page));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, which then fails the caller's "%PDF-" check or
    // page count.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure. Parent folders are not created here, so a caller that
    // needs one makes it first.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The blank line after each copy makes it a Markdown paragraph of its own. The count sets the
// height: numbersAndPaginatesChapters relies on thirty of them overflowing a page.
QByteArray paragraphs(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "Un párrafo de relleno que ocupa varias líneas para que el capítulo pase de una página a la "
                "siguiente, con texto suficiente para medir la paginación del manual.\n\n";
    return text;
}

// Holds the parts of a ManualContentsEntry that a PDF outline can also give, so that the contents
// and the bookmarks can be set side by side.
struct Bookmark
{
    int level = 0;
    QString title;
    // Counted from 1, like the pages of the contents.
    int page = 0;
    friend bool operator==(const Bookmark &, const Bookmark &) = default;
};

// The outline as another PDF reader (poppler's pdftohtml) reads it; the nesting gives the level.
QList<Bookmark> readBookmarks(const QString &pdf, QString *problem)
{
    QProcess reader;
    reader.start(u"pdftohtml"_s, {u"-xml"_s, u"-i"_s, u"-q"_s, u"-stdout"_s, pdf});
    // The exit code means something only once the process has finished, so the wait comes first.
    // It also returns false when the program could not be started.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        *problem = u"pdftohtml: "_s + reader.errorString() + QString::fromUtf8(reader.readAllStandardError());
        return {};
    }
    QList<Bookmark> bookmarks;
    QXmlStreamReader xml(reader.readAllStandardOutput());
    // Outline elements nest, one for each level. An item in the outermost one is read at depth 1,
    // which is the level of a chapter, and an item in an outline inside that at depth 2, the level
    // of a section.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"outline"_s) {
            ++depth;
        } else if (xml.isEndElement() && xml.name() == u"outline"_s) {
            --depth;
        } else if (xml.isStartElement() && xml.name() == u"item"_s) {
            // Taken before readElementText, which moves the reader on to the end tag, where the
            // attributes are gone.
            const int page = xml.attributes().value(u"page"_s).toInt();
            bookmarks.append({depth, xml.readElementText().trimmed(), page});
        }
    }
    // Output that ends early is not reported here; bookmarks lost that way show up when the caller
    // compares the sizes.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        *problem = xml.errorString();
    return bookmarks;
}

// Receives what the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot with this name and a single QUrl argument.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class HelpManualTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathFollowsApplicationName_data()
    {
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default name") << u"/opt/quorvia/"_s << kApplicationName
                                      << u"/opt/quorvia/Manual Quorvia Doredididoziv.pdf"_s;
        QTest::newRow("other sector") << u"/opt/quorvia/"_s << u"Quorvia Automoción"_s
                                      << u"/opt/quorvia/Manual Quorvia Automoción.pdf"_s;
        // Here the separator has to be added, while the rows above check that it isn't doubled.
        QTest::newRow("folder without separator")
            << u"/opt/quorvia"_s << u"Quorvia Náutica"_s << u"/opt/quorvia/Manual Quorvia Náutica.pdf"_s;
    }

    void pathFollowsApplicationName()
    {
        QFETCH(QString, appPath);
        QFETCH(QString, applicationName);
        QFETCH(QString, expected);
        QCOMPARE(HelpManualPath(appPath, applicationName), expected);
        // The expected file name is whatever follows the last slash, so path and name are held to
        // the same text.
        QCOMPARE(HelpManualFileName(applicationName), expected.mid(expected.lastIndexOf(u'/') + 1));
    }

    void buildPutsManualInProgramFolder()
    {
        // Nothing is built here: the manual must already be in the program folder, put there by
        // the build, before the test runs.
        const QString path = HelpManualPath(TestSupport::ProgramDir() + u'/', kApplicationName);
        QVERIFY2(QFile::exists(path), qPrintable(u"The build wrote no manual at "_s + path));
        const QByteArray pdf = readAll(path);
        QVERIFY(pdf.startsWith("%PDF-"));
        const int pages = pdfPageCount(pdf);
        QVERIFY2(pages > 5 && pages <= 30, qPrintable(QString::number(pages) + u" pages"_s));
    }

    void buildsManualFromSource()
    {
        QTemporaryDir temp;
        // Neither "nueva" nor "carpeta" exists yet, so the build has to create both.
        const QString output = temp.filePath(u"nueva/carpeta/Manual.pdf"_s);
        const ManualBuildResult built = BuildManualPdf(manualSourceFolder(), output);
        QVERIFY2(built.ok, qPrintable(built.message));
        QVERIFY(built.message.isEmpty());

        const QByteArray pdf = readAll(output);
        QVERIFY(pdf.startsWith("%PDF-"));
        QCOMPARE(pdfPageCount(pdf), built.pageCount);

        QStringList chapters;
        int previousPage = 0;
        for (const ManualContentsEntry &entry : built.contents) {
            if (entry.level == 1)
                chapters << entry.title;
            // Sections may share a page, so equal numbers pass; only a step backwards fails.
            QVERIFY2(entry.page >= previousPage, qPrintable(entry.title));
            previousPage = entry.page;
        }
        QCOMPARE(chapters, QStringList({u"1. Primeros pasos"_s, u"2. El catálogo"_s, u"3. Las fotografías"_s,
                                        u"4. Actualizar la web"_s, u"5. Configuración"_s,
                                        u"6. Información Corporativa"_s, u"7. Copias de seguridad y mantenimiento"_s}));
        QCOMPARE(built.contents.first().page, 3); // after the cover and the contents
        QVERIFY(built.contents.last().page <= built.pageCount);

        // No chapter starts low on a page and no section heading sits at its foot.
        for (const ManualContentsEntry &entry : built.contents) {
            // pagePosition is a fraction of the page, 0 being its top. A chapter title at 0.7
            // fails, but a section heading there passes, since sections may follow one another
            // down the page until 0.93.
            const double lowest = entry.level == 1 ? 0.6 : 0.93;
            QVERIFY2(entry.pagePosition >= 0 && entry.pagePosition < lowest,
                     qPrintable(entry.title + u" at "_s + QString::number(entry.pagePosition)));
        }
    }

    void bookmarksFollowTheContents_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("the manual") << manualSourceFolder();
        // The empty source marks the row whose chapters are written in the test itself, where
        // their temporary folder lives until the test ends.
        QTest::newRow("fixture") << QString();
    }
    void bookmarksFollowTheContents()
    {
        QFETCH(QString, source);
        QTemporaryDir fixture;
        if (source.isEmpty()) {
            // Titles with what a PDF string must escape or cannot hold in one byte.
            QVERIFY(writeFile(fixture.filePath(u"1.md"_s), "# Precios (en €)\n\n" + paragraphs(3) +
                                                               "## Año «nuevo» \\ barra\n\n" + paragraphs(40) +
                                                               "## Última\n\nFin.\n"));
            // This chapter follows two sections, so the outline has to climb back from level 2 to
            // level 1.
            QVERIFY(writeFile(fixture.filePath(u"2.md"_s), "# Sin secciones\n\nTexto.\n"));
            source = fixture.path();
        }
        QTemporaryDir out;
        const QString pdf = out.filePath(u"m.pdf"_s);
        const ManualBuildResult built = BuildManualPdf(source, pdf);
        QVERIFY2(built.ok, qPrintable(built.message));

        QList<Bookmark> expected;
        for (const ManualContentsEntry &entry : built.contents)
            expected.append({entry.level, entry.title, entry.page});
        QString problem;
        const QList<Bookmark> bookmarks = readBookmarks(pdf, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Compared first because the loop uses one index for both lists; a mismatch leaves the
        // test before a missing bookmark is read.
        QCOMPARE(bookmarks.size(), expected.size());
        for (qsizetype index = 0; index < expected.size(); ++index) {
            QCOMPARE(bookmarks.at(index).title, expected.at(index).title);
            QCOMPARE(bookmarks.at(index).level, expected.at(index).level);
            QCOMPARE(bookmarks.at(index).page, expected.at(index).page);
        }
        // The reader opens with the panel shown, and the pages are still all there.
        const QByteArray bytes = readAll(pdf);
        QVERIFY(bytes.contains("/PageMode /UseOutlines"));
        QCOMPARE(pdfPageCount(bytes), built.pageCount);
    }

    // Every picture a chapter names is in the PDF, scaled to the page; a missing one stops the build.
    void picturesOfTheChapters()
    {
        QTemporaryDir source;
        // QImage::save does not create folders, so this one has to exist first.
        QVERIFY(QDir(source.path()).mkpath(u"images"_s));
        QImage wide(3000, 600, QImage::Format_RGB32);
        // Dark cyan is red 0, green 128, blue 128, a colour that neither black text nor white
        // paper can be mistaken for in the pixel search below.
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(source.filePath(u"images/ancha.png"_s)));
        QVERIFY(writeFile(source.filePath(u"1.md"_s), "# Uno\n\nAntes.\n\n![Ancha](images/ancha.png)\n\nDespués.\n"));
        QTemporaryDir out;
        const QString pdf = out.filePath(u"m.pdf"_s);
        ManualBuildResult built = BuildManualPdf(source.path(), pdf);
        QVERIFY2(built.ok, qPrintable(built.message));
        const QByteArray bytes = readAll(pdf);
        QVERIFY(bytes.contains("/Subtype /Image"));

        // The chapter's page as a reader draws it: the picture's colour spans the text's width, no more.
        QProcess render;
        const QString chapterPage = QString::number(built.contents.first().page);
        // First and last page are the same, so a single picture is written. The program adds the
        // page number to the name it is given, which is why the file is then looked up with a
        // wildcard.
        render.start(u"pdftoppm"_s, {u"-r"_s, u"30"_s, u"-png"_s, u"-f"_s, chapterPage, u"-l"_s, chapterPage, pdf,
                                     out.filePath(u"page"_s)});
        QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
        const QStringList pages = QDir(out.path()).entryList({u"page*.png"_s});
        QCOMPARE(pages.size(), 1);
        const QImage page(out.filePath(pages.first()));
        // The limits start crossed, left beyond the page and right before it. If no pixel matches
        // they stay that way, and the check that right is greater than left fails.
        int left = page.width();
        int right = -1;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor colour = page.pixelColor(x, y);
                // White fails on red and black on green. Bounds rather than exact values leave
                // room for slight changes of colour in scaling and rendering.
                if (colour.red() < 40 && colour.green() > 100 && colour.blue() > 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        QVERIFY2(right > left, "the picture is drawn");
        // The side margin is 18 mm of an A4 page 210 mm wide. At 30 dpi the page is about 248
        // pixels wide and the margin about 21, so with the 2 pixels allowed for rounding the
        // colour must lie between about 19 and 229.
        const double marginLeft = 18 / 210.0 * page.width();
        QVERIFY2(left >= marginLeft - 2 && right <= page.width() - marginLeft + 2,
                 qPrintable(u"%1..%2 of %3"_s.arg(left).arg(right).arg(page.width())));
        // The text takes 174 of the 210 mm, about 0.83 of the page, so 0.7 accepts rounding but
        // not a picture left clearly smaller than the column.
        QVERIFY2(right - left > page.width() * 0.7, "a wide picture takes the text's width");

        // The first chapter stays as it was and has just been built, so the failure can only come
        // from this one.
        QVERIFY(writeFile(source.filePath(u"2.md"_s), "# Dos\n\n![Falta](images/no-existe.png)\n"));
        // A new output name, because m.pdf already exists and could not show that a failed build
        // writes nothing.
        built = BuildManualPdf(source.path(), out.filePath(u"otro.pdf"_s));
        QVERIFY(!built.ok);
        QVERIFY2(built.message.contains(u"no-existe.png"_s), qPrintable(built.message));
        QVERIFY(!QFile::exists(out.filePath(u"otro.pdf"_s)));
    }

    void numbersAndPaginatesChapters()
    {
        QTemporaryDir source;
        // File names give the order, whatever order the files were written in.
        QVERIFY(writeFile(source.filePath(u"20-dos.md"_s), "# Dos\n\nFin.\n"));
        QVERIFY(writeFile(source.filePath(u"10-uno.md"_s),
                          "# Uno\n\n" + paragraphs(2) + "## Primera\n\n" + paragraphs(30) + "## Segunda\n\nTexto.\n"));
        // The chapter with the contents marker is front matter: neither of its headings may be
        // numbered or listed, so the contents below hold four entries and "Uno" is chapter 1.
        QVERIFY(writeFile(source.filePath(u"00-portada.md"_s), "# Portada\n\n## No numerada\n\n%%CONTENIDO%%\n"));
        // Only the .md files are chapters. If this one were taken too, the contents would have a
        // fifth entry.
        QVERIFY(writeFile(source.filePath(u"notas.txt"_s), "# Ignorada\n"));

        QTemporaryDir out;
        const ManualBuildResult built = BuildManualPdf(source.path(), out.filePath(u"m.pdf"_s));
        QVERIFY2(built.ok, qPrintable(built.message));
        QCOMPARE(built.contents.size(), 4);
        QCOMPARE(built.contents.at(0).level, 1);
        QCOMPARE(built.contents.at(0).title, u"1. Uno"_s);
        // Front matter and contents take pages 1 and 2.
        QCOMPARE(built.contents.at(0).page, 3);
        QVERIFY(built.contents.at(0).pagePosition < 0.05); // opens its page
        QCOMPARE(built.contents.at(1).level, 2);
        QCOMPARE(built.contents.at(1).title, u"1.1 Primera"_s);
        QCOMPARE(built.contents.at(1).page, 3);
        QCOMPARE(built.contents.at(2).title, u"1.2 Segunda"_s);
        QVERIFY(built.contents.at(2).page > 3); // thirty paragraphs do not fit on one page
        QCOMPARE(built.contents.at(3).title, u"2. Dos"_s);
        // Equal is allowed, as a short chapter may start on the page where the one before it ends.
        QVERIFY(built.contents.at(3).page >= built.contents.at(2).page);
        // "Dos" is the last chapter and has one line of text, so the page it starts on is also the
        // last page of the manual.
        QCOMPARE(built.pageCount, built.contents.at(3).page);
        QCOMPARE(pdfPageCount(readAll(out.filePath(u"m.pdf"_s))), built.pageCount);
    }

    void contentsOpenManualWithoutMarker()
    {
        QTemporaryDir source;
        QVERIFY(writeFile(source.filePath(u"a.md"_s), "# Único\n\n## Parte\n\nTexto.\n"));
        QTemporaryDir out;
        const ManualBuildResult built = BuildManualPdf(source.path(), out.filePath(u"m.pdf"_s));
        QVERIFY2(built.ok, qPrintable(built.message));
        QCOMPARE(built.contents.size(), 2);
        QCOMPARE(built.contents.at(0).title, u"1. Único"_s);
        QCOMPARE(built.contents.at(1).title, u"1.1 Parte"_s);
        QCOMPARE(built.contents.at(0).page, 2); // the contents have the first page to themselves
    }

    void paintsEveryPage()
    {
        ManualDocument manual;
        QVERIFY(manual.load(manualSourceFolder()).ok);
        constexpr int dpi = 40;
        // The page is A4 with 18 mm at the sides, the same margin that picturesOfTheChapters
        // measures. The full rectangle sizes the image and the inner one the text.
        const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 12),
                                 QPageLayout::Millimeter);
        const QRect full = layout.fullRectPixels(dpi);
        const QRect body = layout.paintRectPixels(dpi);
        QImage page(full.size(), QImage::Format_RGB32);
        // Font sizes in points become pixels through the resolution of the device. 40 dpi is about
        // 1575 dots per metre; without these two calls the text would be measured at the image's
        // default resolution and no longer fit the body rectangle as intended.
        page.setDotsPerMeterX(qRound(dpi / 0.0254));
        page.setDotsPerMeterY(qRound(dpi / 0.0254));
        // Must come before pageCount, contents and paintPage are used, since the pages depend on
        // the device and on the size of the body.
        manual.layOut(&page, QSizeF(body.size()));
        QVERIFY(manual.pageCount() > 5);
        QVERIFY(manual.contents().last().page <= manual.pageCount());

        // paintPage counts from 0, while the contents and the failure message count from 1.
        for (int index = 0; index < manual.pageCount(); ++index) {
            page.fill(Qt::white);
            QPainter painter(&page);
            // paintPage draws from the corner of the text area, so the painter's origin is moved
            // inside the margins.
            painter.translate(body.topLeft());
            manual.paintPage(painter, index);
            // Ends the painting before the pixels are read.
            painter.end();
            int inked = 0;
            for (int y = 0; y < page.height(); ++y) {
                // Holds because the image is Format_RGB32, one 32-bit QRgb per pixel; another
                // format would need another way of reading the line.
                const QRgb *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
                for (int x = 0; x < page.width(); ++x)
                    inked += qGray(line[x]) < 160;
            }
            // At 40 dpi a page has about 155,000 pixels, so 200 dark ones are a low bar that a
            // page with a few words should pass and an empty one cannot.
            QVERIFY2(inked > 200, qPrintable(u"page "_s + QString::number(index + 1) + u" is blank"_s));
        }
    }

    void reportsUnusableSource_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QByteArray>("strayFile");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("missing folder") << u"no-existe"_s << QByteArray() << u"No se encuentra la carpeta del manual"_s;
        QTest::newRow("empty folder") << u"vacia"_s << QByteArray() << u"La carpeta "_s;
        // The folder has a file, but not a .md one, so it is reported in the same way as an empty
        // folder.
        QTest::newRow("no chapters") << u"sin-capitulos"_s << QByteArray("léame.txt") << u"La carpeta "_s;
    }

    void reportsUnusableSource()
    {
        QFETCH(QString, folderName);
        QFETCH(QByteArray, strayFile);
        QFETCH(QString, expectedStart);
        QTemporaryDir temp;
        const QString folder = temp.filePath(folderName);
        // The first row needs its folder to stay missing; the others need theirs to exist.
        if (folderName != u"no-existe"_s)
            QVERIFY(QDir().mkpath(folder));
        if (!strayFile.isEmpty())
            QVERIFY(writeFile(folder + u'/' + QString::fromUtf8(strayFile), "# Texto\n"));
        const QString output = temp.filePath(u"Manual.pdf"_s);
        // An earlier manual is put in place so that the end of the test can tell whether a failed
        // build touched it.
        QVERIFY(writeFile(output, "manual anterior"));

        const ManualBuildResult built = BuildManualPdf(folder, output);
        QVERIFY(!built.ok);
        QVERIFY2(built.message.startsWith(expectedStart), qPrintable(built.message));
        QVERIFY2(built.message.contains(folder), qPrintable(built.message));
        QCOMPARE(built.pageCount, 0);
        QCOMPARE(readAll(output), QByteArray("manual anterior")); // a failed build leaves the old file
    }

    void reportsUnwritableOutput()
    {
        QTemporaryDir temp;
        const QString blocker = temp.filePath(u"fichero"_s);
        // A plain file stands where the output's folder should be. The path below it can't be
        // created whatever rights the user has, which a read-only folder would not guarantee.
        QVERIFY(writeFile(blocker, "no es una carpeta"));
        const QString output = blocker + u"/Manual.pdf"_s;
        const ManualBuildResult built = BuildManualPdf(manualSourceFolder(), output);
        QVERIFY(!built.ok);
        QVERIFY2(built.message.startsWith(u"No se ha podido escribir el manual "_s), qPrintable(built.message));
        QVERIFY(!QFile::exists(output));
    }

    void opensManualWithDesktop()
    {
        QTemporaryDir programFolder;
        UrlRecorder recorder;
        // From here on the whole process sends file URLs to the recorder instead of the desktop,
        // so no PDF viewer opens during the test.
        QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
        const QString name = u"Quorvia Náutica"_s;

        QVERIFY(!OpenHelpManual(programFolder.path() + u'/', name));
        QVERIFY(recorder.opened.isEmpty()); // nothing to open, nothing handed to the desktop

        const QString path = HelpManualPath(programFolder.path() + u'/', name);
        // The header alone will do, as the recorder notes the URL and does not read the file.
        QVERIFY(writeFile(path, "%PDF-1.4\n"));
        QVERIFY(OpenHelpManual(programFolder.path() + u'/', name));
        // Removed before the comparison, which leaves the test when it fails and would otherwise
        // skip this call.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(recorder.opened, QList<QUrl>({QUrl::fromLocalFile(path)}));
    }

    void cliCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedOutput");
        QTest::newRow("no arguments") << QStringList() << 2 << u"Uso: quorvia-cli manual"_s;
        QTest::newRow("output missing") << QStringList({manualSourceFolder()}) << 2 << u"Uso: quorvia-cli manual"_s;
        // "%1" stands for a temporary folder that doesn't exist yet when the rows are made;
        // cliCommand puts its path in.
        QTest::newRow("missing source") << QStringList({u"%1/no-existe"_s, u"%1/m.pdf"_s}) << 1
                                        << u"No se encuentra la carpeta del manual"_s;
        QTest::newRow("built") << QStringList({manualSourceFolder(), u"%1/Manual Quorvia Doredididoziv.pdf"_s}) << 0
                               << u"Manual creado: "_s;
    }

    void cliCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedOutput);
        QTemporaryDir temp;
        for (QString &argument : arguments)
            argument.replace(u"%1"_s, temp.path());

        const TestSupport::CliRun cli = TestSupport::RunCli(QStringList{u"manual"_s} + arguments);
        // Both streams are joined, so the test does not depend on which of them carries a message.
        const QString output = cli.out + cli.err;
        QCOMPARE(cli.exitCode, exitCode);
        QVERIFY2(output.contains(expectedOutput), qPrintable(output));
        // With two arguments the last one is the output file. The size check below keeps out the
        // rows with fewer: an empty list has no last element, and a lone argument is the source
        // folder, which does exist.
        if (exitCode == 0)
            QVERIFY(readAll(arguments.last()).startsWith("%PDF-"));
        else if (arguments.size() == 2)
            QVERIFY(!QFile::exists(arguments.last()));
    }
};

QV_TEST_MAIN(HelpManualTest)
#include "tst_helpmanual.moc"
