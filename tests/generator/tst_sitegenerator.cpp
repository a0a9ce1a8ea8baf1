// The site generator on small in-memory templates and catalogs: which files a
// run produces, in which order and language, and what each placeholder becomes.

#include "core/Md5.h"
#include "generator/OutputFileList.h"
#include "generator/PageText.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/CliRun.h"
#include "support/SiteRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Entry = TestSupport::TemplateEntry;
using TestSupport::EntryOf;
using TestSupport::Picture;
using TestSupport::Product;
using TestSupport::SectionedEntryOf;

// Captions and choices are written as a two-letter language code followed directly by its text,
// with # between languages: "ESTipo#ENType" is Tipo on a Spanish page and Type on an English one.
// Only option fields need the last argument.
FieldDefinition definition(int id, const QString &type, const QString &caption, const QString &choices = QString())
{
    FieldDefinition row;
    row.FieldDefId = id;
    row.Type = type;
    row.Caption = caption;
    row.Choices = choices;
    return row;
}

// The bar separates the choices, and a stored value is a position counted from 0: "0" is Piso or
// Flat, "1" Casa or House, "2" Ático or Penthouse, "3" Local or Shop. Many expected strings below
// rest on this order.
const QString kTypeChoices = u"ESPiso#ENFlat|ESCasa#ENHouse|ESÁtico#ENPenthouse|ESLocal#ENShop"_s;

// Area (text), property type (option) and garage (yes/no): the second field is the type.
QList<FieldDefinition> standardDefinitions()
{
    // The field ids equal the positions here, and templates address a field by its id: %%1%% is
    // the value of the property type and %%FIELDDEF1%% its caption.
    return {definition(0, u"T"_s, u"ESSuperficie#ENArea"_s), definition(1, u"O"_s, u"ESTipo#ENType"_s, kTypeChoices),
            definition(2, u"B"_s, u"ESGaraje#ENGarage"_s), definition(3, u"T"_s, u"ESNotas#ENNotes"_s)};
}

// The number counts per table and is what a row of rows.texts refers to. The placeholder is the
// name in capitals, so ShortDesc is reached as %%SHORTDESC%%.
QList<TextNameRow> standardTextNames()
{
    return {{u"Products"_s, 0, u"ShortDesc"_s},
            {u"Pictures"_s, 0, u"PICTITLE"_s},
            {u"CorpInfo"_s, 0, u"CORPPRESENT"_s},
            {u"Products"_s, 1, u"LONGDESC"_s}};
}

// Takes off the stamp that the final pass puts in front of pages and scripts, so tests can compare
// just the body. The search runs to the end mark, which also skips the version number that
// index.html carries. Data without a stamp comes back unchanged.
QString bodyOf(const QByteArray &data)
{
    QString text = AnsiBytesToText(data);
    static const QString headEnd = u"--> \r\n\r\n\r\n\r\n"_s;
    if (text.startsWith(u"<!-- Web Generada con Quorvia Doredididoziv"_s)) {
        const qsizetype at = text.indexOf(headEnd);
        if (at >= 0)
            text = text.mid(at + headEnd.size());
    }
    return text;
}

// One run with the standard fields, texts and agency.
struct Site : TestSupport::TemplateSite
{
    // Gives each test a working catalog to start from. A test changes rows, options and image
    // before it calls generate(), replacing whole lists where the standard ones do not fit.
    Site() : TemplateSite(u"Prueba"_s)
    {
        rows.fieldDefinitions = standardDefinitions();
        rows.textNames = standardTextNames();
        rows.corpInfo = {TestSupport::Agency()};
    }

    // The last entry of that name (the one a folder ends up with), or nullptr.
    const OutputFile *file(const QString &name, const QString &lang = u"*"_s) const
    {
        // Searching from the end finds the last of several entries with one name. The language "*"
        // accepts any, which leaves the empty string free to ask for a file without a language.
        // The pointer leads into the generator's own list, so it is of no use once the generator
        // is reset.
        const QList<OutputFile> &files = generator->output().files();
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            if (files.at(i).fileName == name && (lang == u"*"_s || files.at(i).langCode == lang))
                return &files.at(i);
        return nullptr;
    }

    QString body(const QString &name, const QString &lang = u"*"_s) const
    {
        // A missing file gives a text that no page contains, so a comparison fails with the name
        // in its message instead of dereferencing a null pointer.
        const OutputFile *found = file(name, lang);
        return found ? bodyOf(found->data) : u"<missing "_s + name + u'>';
    }
};

} // namespace

class SiteGeneratorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- run, languages, static, home and custom files ----
    // The run's own staging folder goes with the run; one a crashed run left a day
    // ago is removed, one of a run going on beside it is not.
    void stagingFoldersOfEarlierRunsAreRemoved()
    {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString stale = QDir(cache).filePath(u"staging-crashed"_s);
        const QString busy = QDir(cache).filePath(u"staging-busy"_s);
        // Both folders exist before the run and differ only in age and content, so whatever
        // happens to one and not to the other comes from those differences.
        QVERIFY(QDir().mkpath(stale) && QDir().mkpath(busy));
        // The file makes the folder non-empty, so removing it takes more than a plain rmdir. It
        // must be written before the time is set back, because creating a file in a folder renews
        // the folder's modification time.
        QVERIFY(TestSupport::WriteFile(QDir(stale).filePath(u"picture-1.jpg"_s), QByteArray("x")));
        // 25 hours put the folder safely past the one-day limit. The pair holds the access time
        // and the modification time; staging-busy keeps the time of its creation a moment ago.
        const timespec dayAndHourAgo{::time(nullptr) - 25 * 3600, 0};
        const timespec times[2] = {dayAndHourAgo, dayAndHourAgo};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), times, 0), 0);

        Site site;
        site.image.entries = {EntryOf(EntryKind::IndexPage, u"index.html"_s, u"<p>x</p>"_s),
                              EntryOf(EntryKind::PictureSize, u"%%PICTUREID%%.jpg"_s, QString(), u"RESIZE=40X30"_s)};
        QVERIFY(site.generate());
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(busy));
        // Destroying the generator ends the run. After it, the cache may hold no staging folder
        // but the busy one, so the run's own folder must have gone too.
        site.generator.reset();
        const QStringList left = QDir(cache).entryList({u"staging-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{u"staging-busy"_s});
    }

    // The lists give the order as well as the names: one page per language in the order of langs,
    // with index.html directly after the page of the default language. With "ES|EN" and default EN
    // that is indexES, indexEN, index. A default that is not published gives no index.html.
    void homePages_data()
    {
        QTest::addColumn<QString>("langs");
        QTest::addColumn<QString>("defaultLang");
        QTest::addColumn<bool>("withIndex");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ES|EN, default EN")
            << u"ES|EN"_s << u"EN"_s << true << QStringList{u"indexES.html"_s, u"indexEN.html"_s, u"index.html"_s};
        QTest::newRow("ES|EN, default ES")
            << u"ES|EN"_s << u"ES"_s << true << QStringList{u"indexES.html"_s, u"index.html"_s, u"indexEN.html"_s};
        QTest::newRow("default not published") << u"ES"_s << u"EN"_s << true << QStringList{u"indexES.html"_s};
        QTest::newRow("no IndexPage") << u"ES|EN"_s << u"EN"_s << false << QStringList{};
    }

    void homePages()
    {
        QFETCH(QString, langs);
        QFETCH(QString, defaultLang);
        QFETCH(bool, withIndex);
        QFETCH(QStringList, expected);
        Site site;
        site.options.userLangs = langs;
        site.options.defaultLang = defaultLang;
        // The name in the entry has no effect on the output: the pages are called index plus the
        // language, and index.html. The body holds just the language mark, so it shows which
        // language index.html was made in.
        if (withIndex)
            site.image.entries << EntryOf(EntryKind::IndexPage, u"ignored.html"_s, u"<p>%LID%</p>"_s);
        QVERIFY2(site.generate(), qPrintable(site.result.message));
        QCOMPARE(site.names(), expected);
        if (expected.contains(u"index.html"_s)) {
            QCOMPARE(site.file(u"index.html"_s)->langCode, defaultLang);
            QCOMPARE(site.body(u"index.html"_s), QString(u"<p>"_s + defaultLang + u"</p>"_s));
        }
    }

    // A language code becomes part of file names: only two capital letters of the
    // catalog's Languages, none twice, four at most.
    void siteLanguagesChecked_data()
    {
        QTest::addColumn<QString>("langs");
        QTest::addColumn<QString>("refused"); // what the message names; empty: accepted
        QTest::newRow("up a folder") << u"ES|../"_s << u"\"../\""_s;
        QTest::newRow("a folder inside") << u"A/B"_s << u"\"A/B\""_s;
        QTest::newRow("blank inside") << u"E S"_s << u"\"E S\""_s;
        QTest::newRow("lower case") << u"es"_s << u"\"es\""_s;
        QTest::newRow("long name") << u"ESPAÑOL"_s << u"\"ESPAÑOL\""_s;
        QTest::newRow("empty item") << u"ES||EN"_s << u"\"\""_s;
        QTest::newRow("twice") << u"ES|EN|ES"_s << u"\"ES\" está repetido"_s;
        QTest::newRow("not in the catalog") << u"ES|XX"_s << u"\"XX\" no está en la tabla"_s;
        QTest::newRow("five") << u"ES|EN|FR|DE|IT"_s << u"tiene 5"_s;
        // Builds the codes AA to ZZ joined by bars, 26 times 26, which makes 676. Of these, 671
        // are also missing from the catalog's five languages, yet the message is expected to give
        // the count.
        QString every;
        for (char16_t a = u'A'; a <= u'Z'; ++a)
            for (char16_t b = u'A'; b <= u'Z'; ++b)
                every += (every.isEmpty() ? QString() : u"|"_s) + QChar(a) + QChar(b);
        QTest::newRow("every pair of letters") << every << u"tiene 676"_s;
        QTest::newRow("four") << u"ES|EN|FR|DE"_s << QString();
        QTest::newRow("empty stands for ES") << QString() << QString();
    }
    void siteLanguagesChecked()
    {
        QFETCH(QString, langs);
        QFETCH(QString, refused);
        Site site;
        // The catalog knows all five codes used in the "five" row, so that row can fail on the
        // number of languages and not on an unknown one.
        site.rows.languageCodes = {u"ES"_s, u"EN"_s, u"FR"_s, u"DE"_s, u"IT"_s};
        site.options.userLangs = langs;
        // The home page gives an accepted run something to produce. With an empty langs value it
        // still yields index.html, which shows that the site got a language.
        site.image.entries << EntryOf(EntryKind::IndexPage, u"index.html"_s, u"<p>%LID%</p>"_s);
        const bool generated = site.generate();
        if (refused.isEmpty()) {
            QVERIFY2(generated, qPrintable(site.result.message));
            QVERIFY(site.names().contains(u"index.html"_s));
            return;
        }
        QVERIFY(!generated);
        QVERIFY2(site.result.message.contains(refused), qPrintable(site.result.message));
        // A refused list must stop the run before any file is added. The preview path has to apply
        // the same check; it returns just a path, so its message is read from the generator's
        // result.
        QCOMPARE(site.generator->output().size(), qsizetype(0));
        QCOMPARE(site.preview(u"ABOUTUS"_s), QString());
        QVERIFY2(site.generator->result().message.contains(refused), qPrintable(site.generator->result().message));
    }

    // The command line refuses them too, with the message and a failing exit code.
    void commandLineRefusesLanguages_data()
    {
        // Each row is appended to an otherwise valid generate command. The last one passes a good
        // --langs and a bad --default-lang, so the default language is seen to be checked on its
        // own account.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("refused");
        QTest::newRow("up a folder") << QStringList{u"--langs"_s, u"../"_s} << u"\"../\""_s;
        QTest::newRow("not in the catalog") << QStringList{u"--langs"_s, u"ES|XX"_s} << u"\"XX\""_s;
        QTest::newRow("five") << QStringList{u"--langs"_s, u"ES|EN|FR|DE|IT"_s} << u"tiene 5"_s;
        QTest::newRow("default language")
            << QStringList{u"--langs"_s, u"ES"_s, u"--default-lang"_s, u"e/"_s} << u"\"e/\""_s;
    }
    void commandLineRefusesLanguages()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, refused);
        QTemporaryDir work;
        // The init command creates the data folder that generate reads. It is checked separately,
        // so a failure there is not mistaken for the refusal under test.
        const TestSupport::CliRun init = TestSupport::RunCli({u"init"_s, work.filePath(u"data"_s)});
        QVERIFY2(init.ok(), qPrintable(init.err));
        const QString out = work.filePath(u"site"_s);
        const TestSupport::CliRun run = TestSupport::RunCli(
            QStringList{u"generate"_s, u"--data"_s, work.filePath(u"data"_s), u"--out"_s, out} + arguments);
        QVERIFY2(run.exitCode > 0, qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains(refused), qPrintable(run.err));
        // The output folder must not even exist, which shows that the languages are checked before
        // anything is written.
        QVERIFY(!QFileInfo::exists(out));
    }

    // A style sheet is listed once without a language, a script once per language. An empty
    // lastWebUpdate makes the run complete even with generateAll off; after an update, unchanged
    // static files come back only with generateAll on.
    void staticFiles_data()
    {
        QTest::addColumn<QString>("lastWebUpdate");
        QTest::addColumn<bool>("generateAll");
        QTest::addColumn<QStringList>("expected"); // name and language
        const QStringList all{u"estilos.css|"_s, u"menu.js|ES"_s, u"menu.js|EN"_s};
        QTest::newRow("first run, changed only") << QString() << false << all;
        QTest::newRow("changed only after an update") << u"2026-12-01T00:00:00"_s << false << QStringList{};
        QTest::newRow("everything after an update") << u"2026-12-01T00:00:00"_s << true << all;
    }

    void staticFiles()
    {
        QFETCH(QString, lastWebUpdate);
        QFETCH(bool, generateAll);
        QFETCH(QStringList, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.options.lastWebUpdate = lastWebUpdate;
        site.options.generateAll = generateAll;
        // The style sheet contains placeholders on purpose: they have to come out untouched. The
        // blank in "esti los.css" checks the name, which is listed as estilos.css.
        const QByteArray css = "body { content: '%LID% %%CORPINFO.NAME%%'; }";
        site.image.entries << Entry{qint16(EntryKind::StaticFile), u"esti los.css"_s, QString(), css}
                           << EntryOf(EntryKind::StaticFile, u"menu.js"_s, u"var idioma = '%LID%';"_s);
        QVERIFY(site.generate());
        QStringList got;
        for (const OutputFile &file : site.generator->output().files())
            got << file.fileName + u'|' + file.langCode;
        QCOMPARE(got, expected);
        // With no files there is nothing to look up, and the pointers used below would be null.
        if (expected.isEmpty())
            return;
        // A style sheet passes unchanged; a script is finished per language.
        const OutputFile *sheet = site.file(u"estilos.css"_s);
        QCOMPARE(sheet->data, css);
        QCOMPARE(sheet->digest, Md5Hex(css));
        QCOMPARE(site.body(u"menu.js"_s, u"EN"_s), u"var idioma = 'EN';"_s);
        QVERIFY(AnsiBytesToText(site.file(u"menu.js"_s, u"ES"_s)->data).startsWith(u"<!-- Web Generada"_s));
    }

    // The names are separated by commas and trimmed, as " nohay.txt " shows. A missing or empty
    // file is passed over without a notice, while a path leading out of the data folder, an
    // absolute path or a backslash is refused and named in the notices.
    void customFiles_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no CUSTOMFILES") << u"OTRO=1"_s << QStringList{} << QString();
        QTest::newRow("empty CUSTOMFILES") << u"CUSTOMFILES=;OTRO=1"_s << QStringList{} << QString();
        QTest::newRow("missing and empty files skipped")
            << u"CUSTOMFILES=banner.jpg, nohay.txt ,vacio.txt"_s << QStringList{u"banner.jpg"_s} << QString();
        QTest::newRow("outside the data folder")
            << u"CUSTOMFILES=../secreto.txt,banner.jpg"_s << QStringList{u"banner.jpg"_s} << u"../secreto.txt"_s;
        QTest::newRow("absolute path") << u"CUSTOMFILES=/etc/hostname"_s << QStringList{} << u"/etc/hostname"_s;
        QTest::newRow("backslash") << u"CUSTOMFILES=..\\secreto.txt"_s << QStringList{} << u"..\\secreto.txt"_s;
    }

    void customFiles()
    {
        QFETCH(QString, params);
        QFETCH(QStringList, expected);
        QFETCH(QString, notice);
        Site site;
        // The bytes are not plain text and contain a language mark, so the comparison below fails
        // if the file is converted or has its placeholders filled on the way.
        const QByteArray banner("\xff\xd8\xff banner %LID%");
        QVERIFY(TestSupport::WriteFile(site.dataFolder() + u"banner.jpg"_s, banner));
        QVERIFY(TestSupport::WriteFile(site.dataFolder() + u"vacio.txt"_s, QByteArray()));
        QVERIFY(TestSupport::WriteFile(site.dir.filePath(u"secreto.txt"_s), "clave"));
        site.image.params = params;
        QVERIFY(site.generate());
        QCOMPARE(site.names(), expected);
        if (!expected.isEmpty()) {
            const OutputFile *file = site.file(u"banner.jpg"_s);
            QCOMPARE(file->langCode, QString());
            QCOMPARE(file->data, banner);
            QCOMPARE(file->digest, Md5Hex(banner));
        }
        // The absence of notices is checked as strictly as their presence, so a harmless row that
        // starts to report something fails.
        if (notice.isEmpty())
            QVERIFY2(site.result.notices.isEmpty(), qPrintable(site.notices()));
        else
            QVERIFY2(site.notices().contains(notice), qPrintable(site.notices()));
    }

    // Two failures that stop at different points share one set of callbacks. A template that
    // cannot be found returns before any step is marked as failed; one that can be read but has
    // the wrong mark fails one step. The counter runs through both, hence 0 and then 1.
    void missingOrWrongTemplate()
    {
        Site site;
        int failed = 0;
        QList<int> overall;
        GenerationProgress progress;
        progress.failStep = [&] { ++failed; };
        progress.setProgress = [&](int value, int, int, ProgressBar bar) {
            if (bar == ProgressBar::Overall)
                overall << value;
        };
        GenerationResult missing = site.make().GenerateSite(site.dir.filePath(u"nohay.qvt"_s), progress);
        QVERIFY(!missing.ok);
        QVERIFY(!missing.message.isEmpty());
        QCOMPARE(failed, 0); // before the step list is touched

        const QString wrong = site.dir.filePath(u"mala.qvt"_s);
        // 700 bytes of "x" make a file that exists and can be read, so the failure comes from its
        // content and the message can be compared exactly.
        QVERIFY(TestSupport::WriteFile(wrong, QByteArray(700, 'x')));
        const GenerationResult result = site.make().GenerateSite(wrong, progress);
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QCOMPARE(result.message, TemplateWrongMarkMessage());
        QCOMPARE(failed, 1);
        // The overall bar was not touched in either call, so a refused template does not leave it
        // part-way.
        QVERIFY(overall.isEmpty());
    }

    void progressOfARun()
    {
        Site site;
        site.rows.products = {Product(1, u"Centro"_s, 1000)};
        site.image.entries << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"x"_s);
        QList<int> overall;
        int steps = 0;
        GenerationProgress progress;
        // One callback serves both bars, so the values of the current task have to be filtered
        // out. QCOMPARE returns from the lambda alone here, but it still marks the test as failed.
        progress.setProgress = [&](int value, int maximum, int, ProgressBar bar) {
            if (bar == ProgressBar::Overall) {
                overall << value;
                QCOMPARE(maximum, 10);
            }
        };
        progress.nextStep = [&] { ++steps; };
        QVERIFY(site.generate(progress));
        // The overall bar has ten parts and a generator run reports 0 to 3 of them, so a
        // successful run does not bring it to its maximum.
        QCOMPARE(overall, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(steps, 1); // the second step is the publisher's
    }

    // Cancels from inside the progress callback, which makes the moment exact without a second
    // thread or a wait: the flag is set while product 1 is being built.
    void cancelDuringProductPages()
    {
        Site site;
        site.rows.products = {Product(1, u"Centro"_s, 1000), Product(2, u"Centro"_s, 2000), Product(3, u"Sur"_s, 3000)};
        site.image.entries << EntryOf(EntryKind::IndexPage, u"i"_s, u"inicio"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"%%PRODUCTID%%"_s);
        // GenerationProgress holds a pointer to the flag, so the flag has to outlive the run.
        std::atomic_bool cancel{false};
        int steps = 0;
        GenerationProgress progress;
        progress.cancel = &cancel;
        progress.nextStep = [&] { ++steps; };
        progress.setProgress = [&](int value, int, int, ProgressBar bar) {
            if (bar == ProgressBar::CurrentTask && value == 1)
                cancel = true; // the first product's progress
        };
        QVERIFY(!site.generate(progress));
        QVERIFY(site.result.cancelled);
        QCOMPARE(steps, 0);
        // The product being built is finished, the next ones are not started,
        // and the final pass never ran.
        QVERIFY(site.file(u"p1.html"_s));
        QVERIFY(!site.file(u"p2.html"_s));
        // Digests are filled in by the final pass, so an empty digest on each listed file is the
        // sign that the pass did not run.
        for (const OutputFile &file : site.generator->output().files())
            QVERIFY2(file.digest.isEmpty(), qPrintable(file.fileName));
    }

    // ---- product pages ----

    void prices_data()
    {
        // The expected text holds the formatted price, the second amount and the plain number. The
        // second amount is the price times 166.386 without decimals: 250000 gives 41.596.500, and
        // 1234.5 gives 205403.5, shown as 205.404.
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("1234.5") << 1234.5 << u"1.234,50|205.404|1234,5"_s << u"1.234,50ES.html"_s;
        // Whole amounts without ",00", as the list page's script writes them too.
        QTest::newRow("250000") << 250000.0 << u"250.000|41.596.500|250000"_s << u"250.000ES.html"_s;
        // Rounded to two decimals 1234.999 is 1235.00, which counts as a whole amount and loses
        // its ",00". The plain form keeps 1234,999.
        QTest::newRow("whole once rounded") << 1234.999 << u"1.235|205.487|1234,999"_s << u"1.235ES.html"_s;
        // An amount below one is written without a zero in front of the comma. The second amount
        // is 83.193, shown as 83.
        QTest::newRow("0.5") << 0.5 << u",50|83|0,5"_s << u",50ES.html"_s;
        // A price of 0 leaves placeholders in the body: %%ACONSULTAR%% is for the template's
        // language texts to fill, and this template has none. The file name gets a plain 0
        // instead.
        QTest::newRow("on request") << 0.0 << u"%%ACONSULTAR%%|%%ACONSULTAR%%|%%PRICEAMOUNTNOFORMAT%%"_s
                                    << u"0ES.html"_s;
    }

    void prices()
    {
        QFETCH(double, price);
        QFETCH(QString, expected);
        QFETCH(QString, fileName);
        Site site;
        site.rows.products = {Product(12, u"Centro"_s, price)};
        // The price and the language are both part of the file name, so the test also covers how
        // an amount is written in a name. Between them, two closing percent signs are followed by
        // the one that opens %LID%.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"%%PRICEAMOUNT%%%LID%.html"_s,
                                      u"%%PRICEAMOUNT%%|%%PRICEAMOUNT2%%|%%PRICEAMOUNTNOFORMAT%%"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.names(), QStringList{fileName});
        QCOMPARE(site.body(fileName), expected);
    }

    // Yes/no values become the marks %SI% and %NO%, which the language texts of a template replace
    // later; only "1" counts as yes. An option value is a position in the choices, so "9" gives a
    // dash, while a value that is not a number is shown as stored.
    void fieldValues_data()
    {
        QTest::addColumn<int>("fieldDefId");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yes") << 2 << u"1"_s << u"ES"_s << u"%SI%"_s;
        QTest::newRow("no") << 2 << u"0"_s << u"ES"_s << u"%NO%"_s;
        QTest::newRow("yes/no other text") << 2 << u"S"_s << u"EN"_s << u"%NO%"_s;
        QTest::newRow("option 2, Spanish page") << 1 << u"2"_s << u"ES"_s << u"Ático"_s;
        QTest::newRow("option 2, English page") << 1 << u"2"_s << u"EN"_s << u"Penthouse"_s;
        QTest::newRow("option 0") << 1 << u"0"_s << u"EN"_s << u"Flat"_s;
        QTest::newRow("option non-numeric") << 1 << u"Chalet"_s << u"ES"_s << u"Chalet"_s;
        QTest::newRow("option beyond the choices") << 1 << u"9"_s << u"ES"_s << u"-"_s;
        QTest::newRow("text") << 0 << u"120"_s << u"ES"_s << u"120"_s;
        QTest::newRow("empty text") << 0 << QString() << u"EN"_s << u"-"_s;
        QTest::newRow("no definition") << 7 << u"libre"_s << u"ES"_s << u"libre"_s;
    }

    void fieldValues()
    {
        QFETCH(int, fieldDefId);
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.rows.fieldValues = {{12, fieldDefId, stored}};
        // The placeholder is built from the field id, so id 2 asks for [%%2%%]. Id 7 has a value
        // but no definition, which shows that such a value is written as it is.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"f_%LID%.html"_s,
                                      u"[%%"_s + QString::number(fieldDefId) + u"%%]"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"f_"_s + lang + u".html"_s), QString(u'[' + expected + u']'));
    }

    // %FK% is the short description in lower case, without accents and with hyphens, closed by one
    // more hyphen, so the product id can follow at once: "Piso en Málaga" and 12 give
    // piso-en-malaga-12.
    void productPageNameAndTexts()
    {
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.rows.products = {Product(12, u"Centro"_s, 1000, u"2026-12-20T10:00:00"_s, 0, u"A-12"_s)};
        // There is no Spanish long description, so the Spanish page shows a dash where the English
        // one has "Sunny". The other language's text is not borrowed.
        site.rows.texts = {{u"Products"_s, u"12"_s, u"ES"_s, 0, u"Piso en Málaga"_s},
                           {u"Products"_s, u"12"_s, u"EN"_s, 0, u"Flat in Malaga"_s},
                           {u"Products"_s, u"12"_s, u"EN"_s, 1, u"Sunny"_s}};
        // The .DOCWRITE suffix turns the value in front of it into a document.writeln call with a
        // line end, as the end of both expected bodies shows.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"%FK%%%PRID%%_%LID%.html"_s,
                                      u"%FK%|%%SHORTDESC%%|%%LONGDESC%%|%%PRODUCTREF%%|%%PRICECURRENCY%%|"
                                      u"%%PRODUCTID%%|%%PRID%%|%%SALEZONE%%.DOCWRITE"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.names(), (QStringList{u"piso-en-malaga-12_ES.html"_s, u"flat-in-malaga-12_EN.html"_s}));
        QCOMPARE(site.file(u"piso-en-malaga-12_ES.html"_s)->langCode, u"ES"_s);
        QCOMPARE(site.body(u"piso-en-malaga-12_ES.html"_s),
                 u"piso-en-malaga-|Piso en Málaga|-|A-12|€|12|12|document.writeln('Centro');\r\n"_s);
        QCOMPARE(site.body(u"flat-in-malaga-12_EN.html"_s),
                 u"flat-in-malaga-|Flat in Malaga|Sunny|A-12|€|12|12|document.writeln('Centro');\r\n"_s);
    }

    // A long title: the page name fits the 60 characters the sent-file control keeps, cut at a
    // word, and the list page and the featured blocks link the same name.
    void longTitlePageName()
    {
        // The expected name has 59 characters. The next word, vistas, would add seven more with
        // its hyphen and pass 60, so the title is cut before it. The id, language and extension
        // stay whole.
        Site site;
        site.rows.products = {Product(123456, u"Centro"_s, 1000)};
        site.rows.texts = {{u"Products"_s, u"123456"_s, u"ES"_s, 0,
                            u"Magnífico chalet independiente con piscina y vistas al mar en primera línea"_s}};
        // The same name is built in three places: the page itself, the list page and a featured
        // block. %%LISTPRODUCTFKID%% holds the part up to the id, without language or extension.
        // If one place cut the title differently, its links would lead nowhere.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"%FK%%%PRID%%_%LID%.html"_s, u"%FK%"_s)
                           << EntryOf(EntryKind::ListPage, u"lista%LID%.js"_s, u"%%LISTPRODUCTFKID%%"_s)
                           << SectionedEntryOf(EntryKind::FeaturedBlockA, u"%%DESTACADOSA%%"_s, QString(),
                                               u"<a href='%FK%%%PRID%%_%LID%.html'>"_s, QString())
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%DESTACADOSA%%"_s);
        site.image.featuredA = 1;
        QVERIFY(site.generate());
        const QString name = u"magnifico-chalet-independiente-con-piscina-y-123456_ES.html"_s;
        QVERIFY2(site.file(name), qPrintable(site.names().join(u' ')));
        QVERIFY(name.size() <= 60);
        QCOMPARE(site.body(u"listaES.js"_s), u"'magnifico-chalet-independiente-con-piscina-y-123456' "_s);
        QCOMPARE(site.body(u"indexES.html"_s), u"<a href='"_s + name + u"'>"_s);
    }

    // Letters that Windows-1252 lacks reach the page as character references, scripts as escapes.
    void textsBeyondTheCodePage()
    {
        Site site;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.rows.texts = {{u"Products"_s, u"12"_s, u"ES"_s, 0, u"Dom w Łodzi 🏠"_s}};
        // The text appears in an element, an attribute and a script string, because the right form
        // depends on the place: a character reference inside a script would be shown as written.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"p%%PRID%%_%LID%.html"_s,
                                      u"<title>%%SHORTDESC%%</title><p title=\"%%SHORTDESC%%\">%%SHORTDESC%%</p>"
                                      u"<script>var t = '%%SHORTDESC%%';</script>"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"p12_ES.html"_s),
                 u"<title>Dom w &#321;odzi &#127968;</title><p title=\"Dom w &#321;odzi &#127968;\">"
                 u"Dom w &#321;odzi &#127968;</p><script>var t = 'Dom w \\u0141odzi \\uD83C\\uDFE0';</script>"_s);
    }

    // A product without a date counts as changed. An unreadable lastWebUpdate is not treated like
    // an empty one: it does not start a complete run, and the product counts as unchanged.
    void changedProducts_data()
    {
        QTest::addColumn<QString>("lastUpdate");
        QTest::addColumn<QString>("lastWebUpdate");
        QTest::addColumn<bool>("generateAll");
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed since") << u"2026-12-20T10:00:00"_s << u"2026-12-01T00:00:00"_s << false << true;
        QTest::newRow("older") << u"2026-11-01T08:00:00"_s << u"2026-12-01T00:00:00"_s << false << false;
        QTest::newRow("older, everything") << u"2026-11-01T08:00:00"_s << u"2026-12-01T00:00:00"_s << true << true;
        QTest::newRow("first run") << u"2026-11-01T08:00:00"_s << QString() << false << true;
        QTest::newRow("no LastUpdate") << QString() << u"2026-12-01T00:00:00"_s << false << true;
        QTest::newRow("unreadable LastWebUpdate") << u"2026-12-20T10:00:00"_s << u"ayer"_s << false << false;
    }

    void changedProducts()
    {
        QFETCH(QString, lastUpdate);
        QFETCH(QString, lastWebUpdate);
        QFETCH(bool, generateAll);
        QFETCH(bool, changed);
        Site site;
        site.options.lastWebUpdate = lastWebUpdate;
        site.options.generateAll = generateAll;
        site.rows.products = {Product(12, u"Centro"_s, 1000, lastUpdate)};
        // Field 1 is the property type and "1" is Casa, which is where the file name
        // casa-centro-es.html below comes from.
        site.rows.fieldValues = {{12, 0, u"90"_s}, {12, 1, u"1"_s}};
        site.rows.zones = {{u"Centro"_s, 1}};
        // The zone page's entry name, zona.html, is not used in the output: pages are named after
        // type, zone and language. The home page carries the zone menu, so one run shows both the
        // page and the link to it.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"x"_s)
                           << SectionedEntryOf(EntryKind::ZoneListBlock, u"%%LISTAZONA%%"_s, QString(),
                                               u"<p>%%PRODUCTID%%</p>"_s, QString())
                           << EntryOf(EntryKind::ZonePage, u"zona.html"_s, u"%%SALEZONE%%/%%TIPVIV%%:%%LISTAZONA%%"_s)
                           << SectionedEntryOf(EntryKind::ZoneMenuBlock, u"%%MENUZONAS%%"_s, QString(),
                                               u"<a href='%%FILENAME%%'>%%TIPVIV%% en %%SALEZONE%%</a>"_s, QString())
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%MENUZONAS%%"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.file(u"p12.html"_s) != nullptr, changed);
        // Only a changed product's zone page is made again ...
        QCOMPARE(site.file(u"casa-centro-es.html"_s) != nullptr, changed);
        // The name without a type belongs to products that have none, so it must not appear for a
        // product with type Casa.
        QCOMPARE(site.file(u"centro-es.html"_s), nullptr);
        // ... but either way its zone is listed, so the menu links it.
        QCOMPARE(site.body(u"indexES.html"_s), u"<a href='casa-centro-es.html'>Casa en Centro</a>"_s);
    }

    void galleryAndPicturePages()
    {
        Site site;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        // Picture 70 belongs to product 13, which is not in the catalog, so no page may appear for
        // it.
        site.rows.pictures = {Picture(57, 12, 0), Picture(58, 12, 1), Picture(59, 12, 2), Picture(70, 13, 0)};
        site.rows.texts = {{u"Pictures"_s, u"57"_s, u"ES"_s, 0, u"Salón"_s},
                           {u"Pictures"_s, u"59"_s, u"ES"_s, 0, u"Cocina"_s}};
        // %%PRODPICTUREID%% is the place within the product counted from 1, so the gallery, which
        // leaves out the main picture, starts at 2. The digit after %%PICTUREID%% counts from the
        // picture after the main one: 1 is 58, 2 is 59, and 3 has none and gives "nopicture".
        site.image.entries << SectionedEntryOf(
                                  EntryKind::GalleryBlock, u"%%GALERIA%%"_s, u"<ul>"_s,
                                  u"<li>%%PICTUREID%%/%%PRODUCTID%%/%%PRODPICTUREID%%/%LID%/%%PICTITLE%%</li>"_s,
                                  u"</ul>"_s)
                           << EntryOf(EntryKind::PicturePage, u"f%%PICTUREID%%%LID%.html"_s,
                                      u"%%PICTUREID%%:%%PICTITLE%%:%%PRODUCTID%%"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s,
                                      u"%%GALERIA%%|%%MAINPICTUREID%%|%%PICTUREID%%1|%%PICTUREID%%2|%%PICTUREID%%3"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.names(), (QStringList{u"f57ES.html"_s, u"f58ES.html"_s, u"f59ES.html"_s, u"p12.html"_s}));
        // Two items (the first picture is the main one); an empty text stays empty.
        QCOMPARE(site.body(u"p12.html"_s),
                 u"<ul><li>58/12/2/ES/</li><li>59/12/3/ES/Cocina</li></ul>|57|58|59|nopicture"_s);
        QCOMPARE(site.body(u"f57ES.html"_s), u"57:Salón:12"_s);
        QCOMPARE(site.body(u"f58ES.html"_s), u"58::12"_s);
    }

    // A field without a value, or a yes/no field that says no, is left out and the later ones move
    // up. With garage "0" the type takes the second place and the last two are blank, with &nbsp;
    // for the value. The notes are empty in each row, so at least one place is blank.
    void productSheet_data()
    {
        QTest::addColumn<QString>("garage");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no garage: the type moves up")
            << u"0"_s << u"ES"_s << u"[Superficie:120][Tipo:Casa][:&nbsp;][:&nbsp;]"_s;
        QTest::newRow("garage shown") << u"1"_s << u"ES"_s << u"[Superficie:120][Garaje:%SI%][Tipo:Casa][:&nbsp;]"_s;
        QTest::newRow("English captions") << u"0"_s << u"EN"_s << u"[Area:120][Type:House][:&nbsp;][:&nbsp;]"_s;
    }

    void productSheet()
    {
        QFETCH(QString, garage);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.options.uiCurrentLang = lang;
        // Unlike the standard definitions, these put the yes/no field between two others, so
        // moving up can be seen. The type is field 2 here.
        site.rows.fieldDefinitions = {
            definition(0, u"T"_s, u"ESSuperficie#ENArea"_s), definition(1, u"B"_s, u"ESGaraje#ENGarage"_s),
            definition(2, u"O"_s, u"ESTipo#ENType"_s, kTypeChoices), definition(3, u"T"_s, u"ESNotas#ENNotes"_s)};
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.rows.fieldValues = {{12, 0, u"120"_s}, {12, 1, garage}, {12, 2, u"1"_s}, {12, 3, QString()}};
        site.image.entries << EntryOf(EntryKind::ProductSheet, u"ficha%%PRID%%_%LID%.html"_s,
                                      u"[%%FIELDDEF0%%:%%0%%][%%FIELDDEF1%%:%%1%%][%%FIELDDEF2%%:%%2%%]"
                                      u"[%%FIELDDEF3%%:%%3%%]"_s);
        // The sheet is made through a preview. Its language is uiCurrentLang, and the file goes
        // into the temp folder inside the data folder.
        const QString path = site.preview(u"LAYOUT|12"_s);
        const QString name = u"ficha12_"_s + lang + u".html"_s;
        QCOMPARE(path, QString(site.dataFolder() + u"temp/"_s + name));
        QCOMPARE(bodyOf(TestSupport::ReadFile(path)), expected);
    }

    // Captions need no product, so a general page can show them in each language. Field 9 has no
    // definition, and its placeholder stays in the page as written.
    void fieldCaptionsInPages()
    {
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.image.entries << EntryOf(EntryKind::GeneralPage, u"campos%LID%.html"_s,
                                      u"%%FIELDDEF0%%|%%FIELDDEF1%%|%%FIELDDEF9%%"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"camposES.html"_s), u"Superficie|Tipo|%%FIELDDEF9%%"_s);
        QCOMPARE(site.body(u"camposEN.html"_s), u"Area|Type|%%FIELDDEF9%%"_s);
    }

    // ---- list page, zones, featured and choice blocks ----

    void listPage_data()
    {
        // Each line is one script array. Text items are quoted and prices are not; .ID gives the
        // stored position of an option field and an empty item for other fields or texts. Field 5
        // has no value in the one-product catalog, so its placeholder is left alone.
        QTest::addColumn<bool>("threeProducts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one product") << false
                                     << QStringList{
                                            u"ids=[('12' )]"_s,
                                            u"fk=[('piso-en-malaga-12' )]"_s,
                                            u"refs=[('A-12' )]"_s,
                                            u"zones=[('Centro' )]"_s,
                                            u"codes=[('64' )]"_s,
                                            u"prices=[(1234.5 )]"_s,
                                            u"pics=[('57' )]"_s,
                                            u"f0=[('120' )]"_s,
                                            u"f0id=[('' )]"_s,
                                            u"f1=[('Piso' )]"_s,
                                            u"f1id=[('0' )]"_s,
                                            u"sd=[('Piso en Málaga' )]"_s,
                                            u"ld=[('Luminoso\\r\\ncon \\\"vistas\\\" \\\\ y <\\/script>' )]"_s,
                                            u"ldid=[('' )]"_s,
                                            u"f5=[(%%LIST5%%)]"_s,
                                        };
        // Quotes and backslashes in values are escaped, so O'Neil becomes O\'Neil and B\30 gets a
        // second backslash, while short descriptions carry the quote as &#39. Product 7 has no
        // picture and gets "nopicture", which keeps the arrays the same length.
        QTest::newRow("three products") << true
                                        << QStringList{
                                               u"ids=[('12','7','30' )]"_s,
                                               u"fk=[('piso-en-malaga-12','casa-de-l-eixample-7','atico-30' )]"_s,
                                               u"refs=[('A-12','O\\'Neil','B\\\\30' )]"_s,
                                               u"zones=[('Centro','L\\'Eixample','Centro' )]"_s,
                                               u"codes=[('64','65','64' )]"_s,
                                               u"prices=[(1234.5,0,250000 )]"_s,
                                               u"pics=[('57','nopicture','90' )]"_s,
                                               // Product 30 has no area: an empty item keeps item j product j's.
                                               u"f0=[('120','8\\'5','' )]"_s,
                                               u"f0id=[('','','' )]"_s,
                                               u"f1=[('Piso','Casa','Piso' )]"_s,
                                               u"f1id=[('0','1','0' )]"_s,
                                               u"sd=[('Piso en Málaga','Casa de l&#39Eixample','Ático' )]"_s,
                                               u"ld=[('Luminoso\\r\\ncon \\\"vistas\\\" \\\\ y <\\/script>','','' )]"_s,
                                               u"ldid=[('','','' )]"_s,
                                               // A field only the last product has: empty items in front of its value.
                                               u"f5=[('','','patio' )]"_s,
                                           };
    }

    void listPage()
    {
        QFETCH(bool, threeProducts);
        QFETCH(QStringList, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.rows.products = {Product(12, u"Centro"_s, 1234.5, u"2026-12-20T10:00:00"_s, 0, u"A-12"_s)};
        site.rows.fieldValues = {{12, 0, u"120"_s}, {12, 1, u"0"_s}};
        site.rows.pictures = {Picture(57, 12, 0), Picture(90, 30, 0)};
        site.rows.zones = {{u"Centro"_s, 1}};
        site.rows.texts = {
            {u"Products"_s, u"12"_s, u"ES"_s, 0, u"Piso en Málaga"_s},
            {u"Products"_s, u"12"_s, u"ES"_s, 1, u"Luminoso\r\ncon \"vistas\" \\ y </script>"_s},
        };
        if (threeProducts) {
            site.rows.products << Product(7, u"L'Eixample"_s, 0, u"2026-12-19T10:00:00"_s, 0, u"O'Neil"_s)
                               << Product(30, u"Centro"_s, 250000, u"2026-12-18T10:00:00"_s, 0, u"B\\30"_s);
            // The values are sorted by product id while the products come as 12, 7, 30. Each item
            // must therefore be found by its product's id; reading both lists side by side would
            // give product 7 the area of product 12.
            site.rows.fieldValues = {{7, 0, u"8'5"_s}, {7, 1, u"1"_s},  {12, 0, u"120"_s},
                                     {12, 1, u"0"_s},  {30, 1, u"0"_s}, {30, 5, u"patio"_s}};
            site.rows.zones = {{u"Centro"_s, 2}, {u"L'Eixample"_s, 1}};
            site.rows.texts << TextRow{u"Products"_s, u"7"_s, u"ES"_s, 0, u"Casa de l'Eixample"_s}
                            << TextRow{u"Products"_s, u"30"_s, u"ES"_s, 0, u"Ático"_s};
        }
        // One placeholder per line and in the order of the expected lists, since the results are
        // compared line by line. A new placeholder needs its line in both rows of the table.
        const QStringList placeholders{
            u"ids=[(%%LISTPRODUCTID%%)]"_s,
            u"fk=[(%%LISTPRODUCTFKID%%)]"_s,
            u"refs=[(%%LISTPRODUCTREF%%)]"_s,
            u"zones=[(%%LISTSALEZONE%%)]"_s,
            u"codes=[(%%LISTSALEZONECODE%%)]"_s,
            u"prices=[(%%LISTPRICEAMOUNT%%)]"_s,
            u"pics=[(%%LISTMAINPICTUREID%%)]"_s,
            u"f0=[(%%LIST0%%)]"_s,
            u"f0id=[(%%LIST0%%.ID)]"_s,
            u"f1=[(%%LIST1%%)]"_s,
            u"f1id=[(%%LIST1%%.ID)]"_s,
            u"sd=[(%%LISTSHORTDESC%%)]"_s,
            u"ld=[(%%LISTLONGDESC%%)]"_s,
            u"ldid=[(%%LISTLONGDESC%%.ID)]"_s,
            u"f5=[(%%LIST5%%)]"_s,
        };
        site.image.entries << EntryOf(EntryKind::ListPage, u"lista%LID%.js"_s, placeholders.join(u'\n'));
        QVERIFY(site.generate());
        QCOMPARE(site.names(), (QStringList{u"listaES.js"_s, u"listaEN.js"_s}));
        const QStringList lines = site.body(u"listaES.js"_s).split(u'\n');
        // The sizes must agree before the loop, which indexes both lists with the same number.
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), expected.at(i));
        // No value can end the script element or a string early.
        const QString english = site.body(u"listaEN.js"_s);
        QVERIFY(!english.contains(u"</script"_s, Qt::CaseInsensitive));
        QVERIFY(english.contains(threeProducts ? u"pics=[('57','nopicture','90' )]"_s : u"pics=[('57' )]"_s));
    }

    // Without products a list placeholder becomes nothing at all, not even an empty pair of
    // quotes, so the arrays around it stay valid and empty.
    void emptyCatalogListPage()
    {
        Site site;
        site.image.entries << EntryOf(EntryKind::ListPage, u"lista.js"_s,
                                      u"a=[%%LISTPRODUCTID%%];b=[%%LISTPRICEAMOUNT%%]"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"lista.js"_s), u"a=[];b=[]"_s);
    }

    // A zone's code is 100 plus its position from 0, written in hexadecimal: the first zone is 64,
    // the second 65. The chooser and the list page have to agree on these codes, because a page's
    // script can match products to zones only through them.
    void zoneCodesAndChooser()
    {
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.rows.zones = {{u"Alfa"_s, 1}, {u"Beta"_s, 2}, {u"Centro"_s, 1}};
        site.image.entries << SectionedEntryOf(
                                  EntryKind::ZoneChoiceBlock, u"%%ZONAS%%"_s, u"<select>"_s,
                                  u"<option value='%%SALEZONEID%%'>%%SALEZONE%% %%CORPINFO.NAME%%</option>"_s,
                                  u"</select>"_s)
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%ZONAS%%"_s);
        QVERIFY(site.generate());
        const QString expected = u"<select><option value='64'>Alfa Inmobiliaria Sol</option>"
                                 u"<option value='65'>Beta Inmobiliaria Sol</option>"
                                 u"<option value='66'>Centro Inmobiliaria Sol</option></select>"_s;
        QCOMPARE(site.body(u"indexES.html"_s), expected);
        QCOMPARE(site.body(u"indexEN.html"_s), expected);

        // The list page gives each product its zone's code: the name as written, or none.
        Site listed;
        listed.rows.zones = site.rows.zones;
        // The name has to match exactly: Beta is the second zone and gets 65. "beta" differs in
        // case and Sur is not among the zones, so both get an empty item and the array keeps three
        // entries.
        listed.rows.products = {Product(1, u"Beta"_s, 1000), Product(2, u"beta"_s, 1000), Product(3, u"Sur"_s, 1000)};
        listed.image.entries << EntryOf(EntryKind::ListPage, u"lista.js"_s, u"[%%LISTSALEZONECODE%%]"_s);
        QVERIFY(listed.generate());
        QCOMPARE(listed.body(u"lista.js"_s), u"['65','','' ]"_s);

        // Codes go on in upper-case hexadecimal.
        Site many;
        // 160 zones take the codes past two digits: position 9 is 109, or 6D; position 155 is 255,
        // or FF; position 156 is 256, or 100; and the last, 159, is 103. The names start at 1000
        // so that they have equal length and sort in the order they are added.
        for (int i = 0; i < 160; ++i)
            many.rows.zones << ZoneCount{u"Z"_s + QString::number(1000 + i), 1};
        many.image.entries << SectionedEntryOf(EntryKind::ZoneChoiceBlock, u"%%ZONAS%%"_s, QString(),
                                               u"%%SALEZONEID%%=%%SALEZONE%%;"_s, QString())
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%ZONAS%%"_s);
        QVERIFY(many.generate());
        const QString codes = many.body(u"indexES.html"_s);
        QVERIFY(codes.startsWith(u"64=Z1000;65=Z1001;"_s));
        QVERIFY(codes.contains(u";6D=Z1009;"_s));
        QVERIFY(codes.contains(u";FF=Z1155;100=Z1156;"_s));
        QVERIFY(codes.endsWith(u";103=Z1159;"_s));
    }

    // A description reads id, type, "new" or "old" and an optional fourth part for featured. The
    // written pages and the menu are separate columns because a type without a changed product
    // still gets its link.
    void zonePages_data()
    {
        // Products in snapshot order: id, type ("" without fields), changed since the last update, featured.
        QTest::addColumn<QStringList>("products");
        QTest::addColumn<QStringList>("written"); // file name = body
        QTest::addColumn<QString>("menu");
        QTest::newRow("Piso changed, Casa unchanged")
            << QStringList{u"1|Piso|new"_s, u"2|Casa|old"_s}
            << QStringList{u"piso-centro-es.html=Centro/Piso:<h1>1</h1><p>1 100.000 Piso</p><hr>"_s}
            << u"<a href='piso-centro-es.html'>Piso en Centro</a><a href='casa-centro-es.html'>Casa en Centro</a>"_s;
        // Product 3 has no fields, so its page is centro-es.html and holds the whole zone, product
        // 1 included. Its own %%1%% stays unfilled, and the menu has no link for the empty type.
        QTest::newRow("empty type lists the whole zone")
            << QStringList{u"3||new"_s, u"1|Piso|old"_s}
            << QStringList{u"centro-es.html=Centro/:<h1>3</h1><p>3 300.000 %%1%%</p><p>1 100.000 Piso</p><hr>"_s}
            << u"<a href='piso-centro-es.html'>Piso en Centro</a>"_s;
        QTest::newRow("first added unchanged keeps its mark")
            << QStringList{u"5|Piso|old|featured"_s, u"1|Piso|new"_s} << QStringList{}
            << u"<a href='piso-centro-es.html'>Piso en Centro</a>"_s;
        QTest::newRow("each item its own product's values")
            << QStringList{u"1|Piso|new"_s, u"4|Piso|new"_s, u"2|Casa|new"_s}
            << QStringList{u"piso-centro-es.html=Centro/Piso:<h1>1</h1><p>1 100.000 Piso</p>"
                           u"<p>4 400.000 Piso</p><hr>"_s,
                           u"casa-centro-es.html=Centro/Casa:<h1>2</h1><p>2 200.000 Casa</p><hr>"_s}
            << u"<a href='piso-centro-es.html'>Piso en Centro</a><a href='casa-centro-es.html'>Casa en Centro</a>"_s;
    }

    void zonePages()
    {
        QFETCH(QStringList, products);
        QFETCH(QStringList, written);
        QFETCH(QString, menu);
        Site site;
        site.options.lastWebUpdate = u"2026-12-01T00:00:00"_s;
        for (const QString &description : std::as_const(products)) {
            const QStringList parts = description.split(u'|');
            const qint64 id = parts.at(0).toLongLong();
            const bool changed = parts.at(2) == u"new"_s;
            // The price follows from the id, product 4 costing 400000, so each line of a zone page
            // shows whose values it holds. The two dates lie on either side of lastWebUpdate and
            // decide whether the product counts as changed.
            site.rows.products << Product(id, u"Centro"_s, id * 100000.0,
                                          changed ? u"2026-12-20T10:00:00"_s : u"2026-11-01T10:00:00"_s,
                                          parts.size() > 3 ? 1 : 0);
            if (!parts.at(1).isEmpty())
                site.rows.fieldValues << FieldValueRow{id, 0, u"90"_s}
                                      << FieldValueRow{id, 1, parts.at(1) == u"Piso"_s ? u"0"_s : u"1"_s};
        }
        site.rows.zones = {{u"Centro"_s, int(products.size())}};
        // The three parts are the head, the item and the foot. The head is filled with the first
        // product of the page, as <h1>3</h1> shows in the row without a type; the item repeats for
        // each product.
        site.image.entries << SectionedEntryOf(EntryKind::ZoneListBlock, u"%%LISTAZONA%%"_s,
                                               u"<h1>%%PRODUCTID%%</h1>"_s,
                                               u"<p>%%PRODUCTID%% %%PRICEAMOUNT%% %%1%%</p>"_s, u"<hr>"_s)
                           << EntryOf(EntryKind::ZonePage, u"zona.html"_s, u"%%SALEZONE%%/%%TIPVIV%%:%%LISTAZONA%%"_s)
                           << SectionedEntryOf(EntryKind::ZoneMenuBlock, u"%%MENUZONAS%%"_s, QString(),
                                               u"<a href='%%FILENAME%%'>%%TIPVIV%% en %%SALEZONE%%</a>"_s, QString())
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%MENUZONAS%%"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"p"_s);
        QVERIFY(site.generate());

        // Zone pages end in a lower-case -es.html, which tells them apart from indexES.html and
        // the product pages. Joining name and body checks the order of the pages too.
        QStringList pages;
        for (const OutputFile &file : site.generator->output().files())
            if (file.fileName.endsWith(u"-es.html"_s))
                pages << file.fileName + u'=' + bodyOf(file.data);
        QCOMPARE(pages, written);
        QCOMPARE(site.body(u"indexES.html"_s), menu);
    }

    // Block A takes its products first and block B goes on where A stopped: 4 and 2 with 5
    // products leave one for B. A block that gets no product still writes its head and foot, as in
    // "B:.".
    void featuredBlocks_data()
    {
        QTest::addColumn<int>("featuredA");
        QTest::addColumn<int>("featuredB");
        QTest::addColumn<int>("products");
        QTest::addColumn<QString>("expected");
        QTest::newRow("4 and 2 with 5 products") << 4 << 2 << 5 << u"A:[1|EN][2|EN][3|EN][4|EN]. B:[5]."_s;
        QTest::newRow("4 and 2 with 7 products") << 4 << 2 << 7 << u"A:[1|EN][2|EN][3|EN][4|EN]. B:[5][6]."_s;
        QTest::newRow("4 and 2 with 3 products") << 4 << 2 << 3 << u"A:[1|EN][2|EN][3|EN]. B:."_s;
        QTest::newRow("0 and 2 with 5 products") << 0 << 2 << 5 << u"A:. B:[1][2]."_s;
    }

    void featuredBlocks()
    {
        QFETCH(int, featuredA);
        QFETCH(int, featuredB);
        QFETCH(int, products);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        // The sizes are single bytes in the template image, hence the casts from the int columns.
        site.image.featuredA = quint8(featuredA);
        site.image.featuredB = quint8(featuredB);
        for (int id = 1; id <= products; ++id)
            site.rows.products << Product(id, u"Centro"_s, 1000);
        // A block's %LID% is filled by the final pass; there is no %%PRODUCTREF%% in a block.
        site.image.entries << SectionedEntryOf(EntryKind::FeaturedBlockA, u"%%DESTACADOSA%%"_s, u"A:"_s,
                                               u"[%%PRODUCTID%%|%LID%%%PRODUCTREF%%]"_s, u"."_s)
                           << SectionedEntryOf(EntryKind::FeaturedBlockB, u"%%DESTACADOSB%%"_s, u"B:"_s,
                                               u"[%%PRID%%]"_s, u"."_s)
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"%%DESTACADOSA%% %%DESTACADOSB%%"_s);
        QVERIFY(site.generate());
        QString body = site.body(u"indexEN.html"_s);
        // The unfilled placeholder has to be seen before the next line removes it, because
        // QString::remove changes the body in place. A block A without items cannot contain it, so
        // those cases are let through.
        QVERIFY(body.contains(u"%%PRODUCTREF%%"_s) || products == 0 || featuredA == 0);
        QCOMPARE(body.remove(u"%%PRODUCTREF%%"_s), expected);
    }

    // A value that several products share gives one option, and a blank value gives none. Without
    // any value the item is still written once, with both placeholders empty, so the select
    // element does not end up without an option.
    void choiceListBlocks_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("spanish");
        QTest::addColumn<QString>("english");
        QTest::newRow("1, 3, 1") << QStringList{u"1"_s, u"3"_s, u"1"_s}
                                 << u"<option value='1'>Casa</option><option value='3'>Local</option>"_s
                                 << u"<option value='1'>House</option><option value='3'>Shop</option>"_s;
        QTest::newRow("blank before the first value")
            << QStringList{QString(), u"2"_s, u"2"_s} << u"<option value='2'>Ático</option>"_s
            << u"<option value='2'>Penthouse</option>"_s;
        QTest::newRow("no values") << QStringList{} << u"<option value=''></option>"_s
                                   << u"<option value=''></option>"_s;
    }

    void choiceListBlocks()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, spanish);
        QFETCH(QString, english);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        // One product per value, with ids counted from 1. The value goes into field 1, the field
        // that the block's FIELDDEFID=1 parameter selects.
        for (qsizetype i = 0; i < values.size(); ++i) {
            site.rows.products << Product(i + 1, u"Centro"_s, 1000);
            site.rows.fieldValues << FieldValueRow{i + 1, 1, values.at(i)};
        }
        site.image.entries << SectionedEntryOf(EntryKind::ChoiceListBlock, u"%%TIPOS%%"_s, u"<select>"_s,
                                               u"<option value='%%CHOICEVALUE%%'>%%CHOICE%%</option>"_s, u"</select>"_s,
                                               u"FIELDDEFID=1"_s)
                           << EntryOf(EntryKind::GeneralPage, u"tipos%LID%.html"_s, u"%%TIPOS%%"_s);
        QVERIFY(site.generate());
        // The option value is the same in both languages and the label is not: 3 is Local in
        // Spanish and Shop in English. A script can therefore compare values whatever the page's
        // language.
        QCOMPARE(site.body(u"tiposES.html"_s), QString(u"<select>"_s + spanish + u"</select>"_s));
        QCOMPARE(site.body(u"tiposEN.html"_s), QString(u"<select>"_s + english + u"</select>"_s));
    }

    // ---- the final pass ----

    void stampOnPagesAndScripts()
    {
        // These comparisons skip bodyOf and look at the full text. The version appears only on
        // index.html here, while the language pages and the script get the plain stamp.
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.image.entries << EntryOf(EntryKind::IndexPage, u"i"_s, u"x"_s)
                           << EntryOf(EntryKind::StaticFile, u"menu.js"_s, u"y"_s);
        QVERIFY(site.generate());
        const QString plain = u"<!-- Web Generada con Quorvia Doredididoziv--> \r\n\r\n\r\n\r\n"_s;
        QCOMPARE(AnsiBytesToText(site.file(u"index.html"_s)->data),
                 u"<!-- Web Generada con Quorvia Doredididoziv (V.2.2.56)--> \r\n\r\n\r\n\r\nx"_s);
        QCOMPARE(AnsiBytesToText(site.file(u"indexES.html"_s)->data), plain + u"x"_s);
        QCOMPARE(AnsiBytesToText(site.file(u"indexEN.html"_s)->data), plain + u"x"_s);
        QCOMPARE(AnsiBytesToText(site.file(u"menu.js"_s, u"EN"_s)->data), plain + u"y"_s);
        // The digest covers the stamp as well, so it has to be computed after the stamp is put in
        // front.
        for (const OutputFile &file : site.generator->output().files())
            QCOMPARE(file.digest, Md5Hex(file.data));
    }

    // Optional parts are hidden by leaving them inside an HTML comment. With a CIF, the marks
    // <!--CIF and CIF--> are removed and the blanks around the value stay; without one they
    // remain, and the part is invisible. An empty first register text leaves the whole register
    // part commented out, with its placeholders unfilled.
    void corporatePlaceholders_data()
    {
        QTest::addColumn<bool>("showApiLogo");
        QTest::addColumn<QString>("cif");
        QTest::addColumn<QString>("register0");
        QTest::addColumn<QString>("expected");
        QTest::newRow("everything shown") << true << u"B12345678"_s << u"Registro de Madrid"_s
                                          << u" logo | B12345678 | Registro de Madrid/Tomo 1/ "_s;
        QTest::newRow("everything hidden")
            << false << QString() << QString()
            << u"<!-- logo -->|<!--CIF  CIF-->|<!--MRINFO %%CORPINFO.MRINFO.0%%/%%CORPINFO.MRINFO.1%%/"
               u"%%CORPINFO.MRINFO.7%% MRINFO-->"_s;
    }

    void corporatePlaceholders()
    {
        QFETCH(bool, showApiLogo);
        QFETCH(QString, cif);
        QFETCH(QString, register0);
        QFETCH(QString, expected);
        Site site;
        site.options.showApiLogo = showApiLogo;
        // The Site constructor puts one agency into corpInfo, so index 0 exists. Setting only
        // these members keeps the rest of the standard agency for the lines below.
        site.rows.corpInfo[0].CIF = cif;
        site.rows.corpInfo[0].MRinfo0 = register0;
        site.image.entries << EntryOf(
            EntryKind::GeneralPage, u"info%LID%.html"_s,
            u"%%HIDELOGOAPI%%.START logo %%HIDELOGOAPI%%.END|<!--CIF %%CORPINFO.CIF%% CIF-->|<!--MRINFO "
            u"%%CORPINFO.MRINFO.0%%/%%CORPINFO.MRINFO.1%%/%%CORPINFO.MRINFO.7%% MRINFO-->\n"
            u"%%CORPINFO.ADDRESS%%|%%CORPINFO.NAME%%|%%CORPINFO.PHONE%%|%%CORPINFO.FAX%%|%%CORPINFO.CELLULAR%%|"
            u"%%CORPINFO.POSTALCODE%%|%%CORPINFO.ZONE%%|%%CORPINFO.CONTACTEMAIL%%\n"
            u"%%LASTUPDATE%%|%%VERSION%%|%%LOANINTEREST%%|%%LOANPERC%%|%%LOANYEARS%%|%%CORPINFO.NAME%%.DOCWRITE"_s);
        QVERIFY(site.generate());
        // value() gives an empty string past the end, so a page that is too short fails a
        // comparison instead of asserting. Splitting at the line feed leaves the carriage return
        // of .DOCWRITE at the end of the fourth line.
        const QStringList lines = site.body(u"infoES.html"_s).split(u'\n');
        QCOMPARE(lines.value(0), expected);
        // The lone line feed of the address stays as it is.
        QCOMPARE(lines.value(1), u"Calle Mayor 3<br>Madrid"_s);
        QCOMPARE(lines.value(2), u"Bajo|Inmobiliaria Sol|910 000 000|910 000 001|600 000 000|28013|Madrid|"
                                 u"info@example.com"_s);
        QCOMPARE(lines.value(3), u"21/12/2026|2.2.56|3.75|80|25|document.writeln('Inmobiliaria Sol');\r"_s);
    }

    // The brand colour reaches style only as a colour: anything else gives the default.
    void brandColor_data()
    {
        // The second colour is the text colour that goes on the brand colour. Accepted input is
        // trimmed and written in lower case. Only # with six hexadecimal digits passes, so "#abc"
        // and "red" fall back to the default pair although a browser would understand them.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dark colour, white text") << u"#8B1E3F"_s << u"#8b1e3f|#ffffff"_s;
        QTest::newRow("light colour, black text") << u" #f5d547 "_s << u"#f5d547|#000000"_s;
        QTest::newRow("mid grey takes black") << u"#808080"_s << u"#808080|#000000"_s;
        QTest::newRow("none chosen") << QString() << u"#1f4e79|#ffffff"_s;
        QTest::newRow("short form") << u"#abc"_s << u"#1f4e79|#ffffff"_s;
        QTest::newRow("a colour name") << u"red"_s << u"#1f4e79|#ffffff"_s;
        // The value starts with a valid colour, so a check of just the first seven characters
        // would let the rest through into the style sheet.
        QTest::newRow("style breaking out") << u"#000000;}</style><script>alert(1)</script>"_s << u"#1f4e79|#ffffff"_s;
    }

    void brandColor()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Site site;
        site.rows.corpInfo[0].BrandColor = stored;
        site.image.entries << EntryOf(EntryKind::GeneralPage, u"marca%LID%.html"_s,
                                      u"%%CORPINFO.BRANDCOLOR%%|%%CORPINFO.BRANDTEXTCOLOR%%"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"marcaES.html"_s), expected);
    }

    // The limit is checked on both sides: 349 characters stay whole and 350 are cut.
    void corporateTexts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");
        QTest::newRow("400 characters") << 400 << true;
        QTest::newRow("350 characters") << 350 << true;
        QTest::newRow("349 characters") << 349 << false;
        QTest::newRow("no text") << 0 << false;
    }

    void corporateTexts()
    {
        QFETCH(int, length);
        QFETCH(bool, cut);
        Site site;
        // The last letter differs from the others, so it shows whether the end of the text
        // survived. With length 350 the text is 349 times "a" and then "z", and the cut removes
        // just the "z".
        const QString text = length > 0 ? QString(length - 1, u'a') + u'z' : QString();
        if (length > 0)
            site.rows.texts = {{u"CorpInfo"_s, u"0"_s, u"ES"_s, 0, text}};
        site.image.entries << EntryOf(EntryKind::AboutUsPage, u"quienes%LID%.html"_s,
                                      u"%%CORPPRESENT%%.SHORT|%%CORPPRESENT%%"_s);
        QVERIFY(site.generate());
        // The cut form is 349 characters plus " [...]", so for a text of 350 it is longer than the
        // original. Without a text the short form is empty, while the full placeholder gives a
        // dash.
        const QString shortText = cut ? text.left(349) + u" [...]"_s : text;
        QCOMPARE(site.body(u"quienesES.html"_s), QString(shortText + u'|' + (text.isEmpty() ? u"-"_s : text)));
    }

    // A custom file has no language, so whatever depends on one stays as written: %LID%, the loan
    // figures and the language selector. The agency name, version, date and zone chooser are the
    // same in each language and are filled. Being an HTML file, it is also stamped.
    void customPageWithoutLanguage()
    {
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.image.params = u"CUSTOMFILES=aviso.html"_s;
        QVERIFY(
            TestSupport::WriteFile(site.dataFolder() + u"aviso.html"_s,
                                   "%LID%|%%LOANINTEREST%%|%%LOANPERC%%|%%LOANYEARS%%|%%IDIOMAS%%|%%CORPINFO.NAME%%|"
                                   "%%VERSION%%|%%LASTUPDATE%%|%%ZONAS%%|%%HIDELOGOAPI%%.START"));
        site.rows.zones = {{u"Centro"_s, 1}};
        site.image.entries << SectionedEntryOf(EntryKind::ZoneChoiceBlock, u"%%ZONAS%%"_s, QString(),
                                               u"%%SALEZONEID%%=%%SALEZONE%%"_s, QString())
                           << SectionedEntryOf(EntryKind::LanguageSelector, u"%%IDIOMAS%%"_s, QString(), u"[%LID%]"_s,
                                               QString());
        QVERIFY(site.generate());
        const OutputFile *file = site.file(u"aviso.html"_s);
        QVERIFY(file);
        QCOMPARE(file->langCode, QString());
        QVERIFY(AnsiBytesToText(file->data).startsWith(u"<!-- Web Generada"_s));
        QCOMPARE(bodyOf(file->data), u"%LID%|%%LOANINTEREST%%|%%LOANPERC%%|%%LOANYEARS%%|%%IDIOMAS%%|"
                                     u"Inmobiliaria Sol|2.2.56|21/12/2026|64=Centro|<!--"_s);
        QCOMPARE(file->digest, Md5Hex(file->data));
    }

    void binaryFilesKeepTheirBytes()
    {
        Site site;
        // The length is given because the data contains a zero byte; without it the array would
        // end after the first six characters. 6 for the start, 1 for the zero, 5 for the language
        // mark, 17 for the name placeholder and 1 for the last byte make 30.
        const QByteArray gif("GIF89a\x00%LID%%%CORPINFO.NAME%%\xff", 30);
        // The second file has the same kind but an upper-case HTML extension and is finished like
        // a page, so it is the extension that decides between copying and filling.
        site.image.entries << Entry{qint16(EntryKind::StaticFile), u"logo.gif"_s, QString(), gif}
                           << Entry{qint16(EntryKind::StaticFile), u"LEEME.HTML"_s, QString(), "%LID%"};
        QVERIFY(site.generate());
        const OutputFile *file = site.file(u"logo.gif"_s);
        QCOMPARE(file->data, gif);
        QCOMPARE(file->digest, Md5Hex(gif));
        // The extension is compared without regard to case.
        QCOMPARE(site.body(u"LEEME.HTML"_s), u"ES"_s);
    }

    void blocksOfEachLanguage()
    {
        // Blocks are kept by the language's place in the site's list, which need not be
        // the catalog's order: each page gets its own language's.
        Site site;
        // The field definitions name Spanish first, so the reversed list would expose blocks that
        // were stored by one order and read by the other.
        site.options.userLangs = u"EN|ES"_s;
        site.image.featuredA = 1;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.rows.fieldValues = {{12, 0, u"90"_s}, {12, 1, u"0"_s}};
        site.rows.zones = {{u"Centro"_s, 1}};
        site.rows.texts = {{u"Products"_s, u"12"_s, u"ES"_s, 0, u"Piso alto"_s},
                           {u"Products"_s, u"12"_s, u"EN"_s, 0, u"Top flat"_s}};
        site.image.entries << SectionedEntryOf(EntryKind::FeaturedBlockA, u"%%DESTACADOS%%"_s, QString(),
                                               u"[%%PRID%% %%SHORTDESC%%]"_s, QString())
                           << SectionedEntryOf(EntryKind::ZoneMenuBlock, u"%%MENU%%"_s, QString(),
                                               u"<%%TIPVIV%% %%SALEZONE%%>"_s, QString())
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%%LID%.html"_s, u"p"_s)
                           << EntryOf(EntryKind::GeneralPage, u"g%LID%.html"_s,
                                      u"%%DESTACADOS%%|%%MENU%%|%LID%|%%CORPINFO.NAME%%|%%LOANYEARS%%"_s);
        QVERIFY(site.generate());
        // Each part checks another source of language: the product text, the option label in the
        // zone menu and the mark filled by the final pass. Value "0" of field 1 is Flat here and
        // Piso on the Spanish page.
        QCOMPARE(site.body(u"gEN.html"_s), u"[12 Top flat]|<Flat Centro>|EN|Inmobiliaria Sol|25"_s);
        QCOMPARE(site.body(u"gES.html"_s), u"[12 Piso alto]|<Piso Centro>|ES|Inmobiliaria Sol|25"_s);
    }

    // With a single language the whole block disappears, head and foot included, so no empty list
    // is left in the page.
    void languageSelector_data()
    {
        QTest::addColumn<QString>("langs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one language") << u"ES"_s << u"[]"_s;
        QTest::newRow("two languages") << u"ES|EN"_s
                                       << u"[<ul><li><a href='indexES.html'>ES</a></li>"
                                          u"<li><a href='indexEN.html'>EN</a></li></ul>]"_s;
    }

    void languageSelector()
    {
        QFETCH(QString, langs);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = langs;
        // Inside the item, %LID% is the language being listed and not that of the page, so the ES
        // and EN pages both get the same two links.
        site.image.entries << SectionedEntryOf(EntryKind::LanguageSelector, u"%%IDIOMAS%%"_s, u"<ul>"_s,
                                               u"<li><a href='index%LID%.html'>%LID%</a></li>"_s, u"</ul>"_s)
                           << EntryOf(EntryKind::IndexPage, u"i"_s, u"[%%IDIOMAS%%]"_s);
        QVERIFY(site.generate());
        for (const QString &lang : langs.split(u'|'))
            QCOMPARE(site.body(u"index"_s + lang + u".html"_s), expected);
    }

    // An empty text is a text: %%VACIO%% becomes nothing in Spanish and English. A key without a
    // text, as in the short German list, and a language the template does not name both leave the
    // placeholder as it is.
    void languageTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ES") << u"ES"_s << u"Inicio||Consultar|Sí|No"_s;
        QTest::newRow("EN") << u"EN"_s << u"Home||On request|Yes|No"_s;
        QTest::newRow("fewer texts than keys") << u"DE"_s << u"Start|%%VACIO%%|%%ACONSULTAR%%|%SI%|%NO%"_s;
        QTest::newRow("not in the template") << u"FR"_s << u"%%TXTHOME%%|%%VACIO%%|%%ACONSULTAR%%|%SI%|%NO%"_s;
    }

    void languageTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = u"ES|EN|FR|DE"_s;
        // Price 0 and the two yes/no values put %%ACONSULTAR%%, %SI% and %NO% into the page while
        // the product is filled in. The test thus shows that the language texts are applied after
        // that step.
        site.rows.products = {Product(12, u"Centro"_s, 0)};
        site.rows.fieldValues = {{12, 2, u"1"_s}, {12, 3, u"0"_s}};
        site.rows.fieldDefinitions = {definition(2, u"B"_s, u"ESGaraje"_s), definition(3, u"B"_s, u"ESPiscina"_s)};
        // The entry's name lists the languages, and blanks around them do not count. The body has
        // the keys first and then one part per language in the same order, with # between the
        // items. German is third here and fourth in userLangs, so the part has to be found by its
        // code.
        site.image.entries << EntryOf(EntryKind::LanguageTexts, u"ES | EN|DE"_s,
                                      u"%%TXTHOME%%#%%VACIO%%#%%ACONSULTAR%%#%SI%#%NO%|Inicio##Consultar#Sí#No|"
                                      u"Home##On request#Yes#No|Start"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%LID%.html"_s,
                                      u"%%TXTHOME%%|%%VACIO%%|%%PRICEAMOUNT%%|%%2%%|%%3%%"_s);
        QVERIFY(site.generate());
        QCOMPARE(site.body(u"p"_s + lang + u".html"_s), expected);
    }

    // ---- names that would leave the site or data folder ----

    void unsafeNames_data()
    {
        // The rows cover the ways out of a folder: parent steps, absolute paths, backslashes and a
        // drive letter. "sub/../../x.html" starts inside and still ends outside. The later rows
        // repeat this for other kinds of entry, and "../%LID%.html" has the parent step beside a
        // placeholder.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        const int general = int(EntryKind::GeneralPage);
        QTest::newRow("parent folder") << general << u"../x.html"_s;
        QTest::newRow("absolute") << general << u"/tmp/qv-x.html"_s;
        QTest::newRow("backslash") << general << u"a\\b.html"_s;
        QTest::newRow("drive") << general << u"C:x.html"_s;
        QTest::newRow("down and up") << general << u"sub/../../x.html"_s;
        QTest::newRow("language in a parent") << general << u"../%LID%.html"_s;
        QTest::newRow("static file") << int(EntryKind::StaticFile) << u"../estilos.css"_s;
        QTest::newRow("product page") << int(EntryKind::ProductPage) << u"../p%%PRID%%.html"_s;
        QTest::newRow("picture page") << int(EntryKind::PicturePage) << u"../f%%PICTUREID%%.html"_s;
        QTest::newRow("list page") << int(EntryKind::ListPage) << u"/tmp/qv-lista.js"_s;
    }

    void unsafeNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        Site site;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.rows.pictures = {Picture(57, 12, 0)};
        site.image.entries << Entry{qint16(kind), name, QString(), "peligro"}
                           << EntryOf(EntryKind::GalleryBlock, u"%%GALERIA%%"_s)
                           << EntryOf(EntryKind::AuxiliaryPage, u"sub/bien%LID%.html"_s, u"bien"_s);
        // When the product page is not the entry under test, a harmless one is added. The run then
        // has good files beside the refused name, and the expected list below shows that they are
        // still made.
        if (kind != int(EntryKind::ProductPage))
            site.image.entries << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"p"_s);
        // A refused name costs that file and adds a notice; the run itself succeeds.
        QVERIFY2(site.generate(), qPrintable(site.result.message));
        for (const QString &written : site.names())
            QVERIFY2(IsSafeSiteName(written), qPrintable(written));
        QVERIFY2(!site.notices().isEmpty(), "no notice for a refused name");
        QVERIFY2(site.notices().contains(u"no permitido"_s), qPrintable(site.notices()));

        // The site folder lies one level down in web, and the comparison lists all of web. A file
        // written with ../ would land in web/ and appear as an extra name.
        const QString folder = site.dir.filePath(u"web/sitio"_s);
        const WriteOutputResult written = WriteOutputFiles(site.generator->output(), folder);
        QVERIFY2(written.ok, qPrintable(written.message));
        QStringList expected{u"sitio/sub/bienES.html"_s};
        // The product page goes first because the expected list is in name order, where p12.html
        // comes before sub/.
        if (kind != int(EntryKind::ProductPage))
            expected.prepend(u"sitio/p12.html"_s);
        QCOMPARE(TestSupport::FilesUnder(site.dir.filePath(u"web"_s)), expected);
        QVERIFY(!QFile::exists(u"/tmp/qv-x.html"_s));
        QVERIFY(!QFile::exists(u"/tmp/qv-lista.js"_s));
    }

    // The preview folder is temp inside the data folder, so a name starting with ../ would put the
    // page into the data folder itself. That is why p12.html is looked for there.
    void unsafeNameInAPreview()
    {
        Site site;
        site.rows.products = {Product(12, u"Centro"_s, 1000)};
        site.image.entries << EntryOf(EntryKind::ProductPage, u"../p%%PRID%%.html"_s, u"p"_s);
        QCOMPARE(site.preview(u"PRODUCT|12"_s), QString());
        QVERIFY(!QFile::exists(site.dataFolder() + u"p12.html"_s));
    }

    // ---- writing the list ----

    void writeOutputFiles()
    {
        QTemporaryDir dir;
        OutputFileList list;
        QVERIFY(list.AddOutputFile(u"index.html"_s, u"ES"_s, "primero"));
        QVERIFY(list.AddOutputFile(u"css/estilos.css"_s, QString(), "body{}"));
        // A name of blanks is accepted by the call but must not lead to a file, as the folder
        // listing below shows.
        QVERIFY(list.AddOutputFile(u"   "_s, QString(), "nunca"));
        QVERIFY(list.AddOutputFile(u"index.html  "_s, u"ES"_s, "segundo")); // replaces the first
        const QString staged = dir.filePath(u"staged.jpg"_s);
        QVERIFY(TestSupport::WriteFile(staged, "jpeg"));
        // Reserving gives the file its place in the list before its content exists; fillStaged
        // then adds the path, size and digest. This lets photos be finished in any order without
        // changing the list.
        const qsizetype slot = list.reserveFile(u"fotos/57.jpg"_s, QString());
        QVERIFY(slot >= 0);
        list.fillStaged(slot, staged, 4, Md5Hex("jpeg"));

        const QString folder = dir.filePath(u"no/existe/sitio"_s);
        QVERIFY(TestSupport::WriteFile(dir.filePath(u"old.txt"_s), "x"));
        const WriteOutputResult result = WriteOutputFiles(list, folder);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Four writes make three files, because index.html is in the list twice and the second one
        // lands on the first.
        QCOMPARE(result.files, 4);
        // Nothing else: no temporary file is left behind.
        QCOMPARE(TestSupport::FilesUnder(folder),
                 (QStringList{u"css/estilos.css"_s, u"fotos/57.jpg"_s, u"index.html"_s}));
        QCOMPARE(TestSupport::ReadFile(folder + u"/index.html"_s), QByteArray("segundo"));
        QCOMPARE(TestSupport::ReadFile(folder + u"/fotos/57.jpg"_s), QByteArray("jpeg"));
        // The staged photo was moved there, not copied; the list names it in its new place.
        QVERIFY(!QFile::exists(staged));
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link. The check also needs the file to exist, since a missing one gives an
        // empty path.
        QCOMPARE(QFileInfo(list.at(slot).stagedPath).canonicalFilePath(),
                 QFileInfo(folder + u"/fotos/57.jpg"_s).canonicalFilePath());
        QCOMPARE(OutputFileList::contents(list.at(slot)), std::optional<QByteArray>("jpeg"));
        // Written again elsewhere, it is copied: the first site keeps it.
        const QString second = dir.filePath(u"otro"_s);
        // The staged path now points into the first site. Moving the photo again would take it out
        // of there, so both folders are read afterwards.
        QVERIFY(WriteOutputFiles(list, second).ok);
        QCOMPARE(TestSupport::ReadFile(second + u"/fotos/57.jpg"_s), QByteArray("jpeg"));
        QCOMPARE(TestSupport::ReadFile(folder + u"/fotos/57.jpg"_s), QByteArray("jpeg"));

        // An existing file is replaced whole.
        QVERIFY(TestSupport::WriteFile(folder + u"/css/estilos.css"_s, "una hoja mucho mas larga que la nueva"));
        // The old style sheet is longer than the new one, so bytes left over from it would show.
        // The photo's staged path already lies in this folder, and the count of 3 shows that
        // writing it onto its own place does not lose it.
        QVERIFY(WriteOutputFiles(list, folder).ok);
        QCOMPARE(TestSupport::ReadFile(folder + u"/css/estilos.css"_s), QByteArray("body{}"));
        QCOMPARE(TestSupport::FilesUnder(folder).size(), 3);
    }

    // A staging folder on another file system cannot be renamed from: the photo is copied.
    void stagedFileOnAnotherFileSystem()
    {
        QTemporaryDir site;
        // /dev/shm is usually a file system in memory and so separate from the temporary folder.
        // Where it is missing or turns out to be the same one, the case cannot be set up and the
        // test is skipped.
        QTemporaryDir memory(u"/dev/shm/qv-staging-XXXXXX"_s);
        if (!memory.isValid())
            QSKIP("no /dev/shm here");
        // The struct keyword is needed because the function stat has the same name and hides the
        // type.
        struct stat siteStat
        {
        };
        struct stat memoryStat
        {
        };
        QCOMPARE(::stat(QFile::encodeName(site.path()).constData(), &siteStat), 0);
        QCOMPARE(::stat(QFile::encodeName(memory.path()).constData(), &memoryStat), 0);
        // Equal device numbers mean that a plain rename would work, and the copy would go
        // untested.
        if (siteStat.st_dev == memoryStat.st_dev)
            QSKIP("/dev/shm is on the same file system as the temporary folder");
        OutputFileList list;
        const QString staged = memory.filePath(u"picture-0.jpg"_s);
        QVERIFY(TestSupport::WriteFile(staged, "jpeg"));
        const qsizetype slot = list.reserveFile(u"fotos/57.jpg"_s, QString());
        list.fillStaged(slot, staged, 4, Md5Hex("jpeg"));
        const WriteOutputResult result = WriteOutputFiles(list, site.path());
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.bytes, 4);
        QCOMPARE(TestSupport::ReadFile(site.filePath(u"fotos/57.jpg"_s)), QByteArray("jpeg"));
        QCOMPARE(TestSupport::FilesUnder(site.path()), QStringList{u"fotos/57.jpg"_s});
        // The copy leaves the list pointing at the staged file, unlike the move in
        // writeOutputFiles, after which the entry names its new place.
        QCOMPARE(list.at(slot).stagedPath, staged);
    }

    void writeOutputFilesFailures()
    {
        QTemporaryDir dir;
        OutputFileList list;
        QVERIFY(list.AddOutputFile(u"index.html"_s, u"ES"_s, "x"));
        // A refused name returns false, is remembered in refusedNames and adds no entry, so the
        // list still has one file.
        QVERIFY(!list.AddOutputFile(u"../fuera.html"_s, u"ES"_s, "x"));
        QCOMPARE(list.refusedNames(), QStringList{u"../fuera.html"_s});
        QCOMPARE(list.size(), 1);

        // A folder that cannot be made (a file is in the way).
        QVERIFY(TestSupport::WriteFile(dir.filePath(u"fichero"_s), "x"));
        // A folder below an ordinary file cannot be created whatever rights the test runs with; a
        // folder made read-only would not stop a test run as root.
        const WriteOutputResult blocked = WriteOutputFiles(list, dir.filePath(u"fichero/sitio"_s));
        QVERIFY(!blocked.ok);
        QVERIFY(!blocked.message.isEmpty());

        // A name slipped into the list past AddOutputFile is still not written.
        OutputFile sneaky;
        sneaky.fileName = u"../fuera.html"_s;
        sneaky.data = "x";
        list.files().append(sneaky);
        const WriteOutputResult refused = WriteOutputFiles(list, dir.filePath(u"sitio"_s));
        QVERIFY(!refused.ok);
        QVERIFY(!QFile::exists(dir.filePath(u"fuera.html"_s)));
    }

    // ---- previews ----

    void previews_data()
    {
        // A request is a word, followed by a bar and the product id where one is needed. An
        // unknown product, a page the template lacks, an unknown word or an editing language that
        // is not published all give an empty path instead of a file.
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("uiLang");
        QTest::addColumn<QString>("expected"); // inside the preview folder, "" for none
        QTest::newRow("product page in English") << u"PRODUCT|12"_s << u"EN"_s << u"p12_EN.html"_s;
        QTest::newRow("product page in Spanish") << u"PRODUCT|12"_s << u"ES"_s << u"p12_ES.html"_s;
        QTest::newRow("unknown product") << u"PRODUCT|99"_s << u"EN"_s << QString();
        QTest::newRow("about us") << u"ABOUTUS"_s << u"EN"_s << u"quienesEN.html"_s;
        QTest::newRow("find us without its page") << u"FINDUS"_s << u"EN"_s << QString();
        QTest::newRow("unknown request") << u"OTRA|12"_s << u"EN"_s << QString();
        QTest::newRow("editing language not published") << u"PRODUCT|12"_s << u"FR"_s << QString();
    }

    void previews()
    {
        QFETCH(QString, request);
        QFETCH(QString, uiLang);
        QFETCH(QString, expected);
        Site site;
        site.options.userLangs = u"ES|EN"_s;
        site.options.uiCurrentLang = uiLang;
        // Product 13 is there so that the test can show its pages are not written when product 12
        // is requested.
        site.rows.products = {Product(12, u"Centro"_s, 1000), Product(13, u"Centro"_s, 2000)};
        // The text exists in English only, so the Spanish preview shows a dash and the two
        // languages can be told apart by their bodies.
        site.rows.texts = {{u"Products"_s, u"12"_s, u"EN"_s, 0, u"Flat"_s}};
        site.image.entries << EntryOf(EntryKind::IndexPage, u"i"_s, u"inicio"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%_%LID%.html"_s, u"%%SHORTDESC%%|%LID%"_s)
                           << EntryOf(EntryKind::AboutUsPage, u"quienes%LID%.html"_s, u"%%CORPINFO.NAME%%|%LID%"_s);
        const QString path = site.preview(request);
        if (expected.isEmpty()) {
            QCOMPARE(path, QString());
            return;
        }
        QCOMPARE(path, QString(site.dataFolder() + u"temp/"_s + expected));
        QVERIFY(QFile::exists(path));
        const QString body = bodyOf(TestSupport::ReadFile(path));
        // The pages end in the language mark, so the end of the body shows which language they
        // were made in, whatever stands before it.
        QVERIFY2(body.endsWith(QString(u"|"_s + uiLang)), qPrintable(body));
        if (request.startsWith(u"PRODUCT"_s))
            QCOMPARE(body, uiLang == u"EN"_s ? u"Flat|EN"_s : u"-|ES"_s);
        // Only that product's pages, and no home page.
        const QStringList written = TestSupport::FilesUnder(site.dataFolder() + u"temp"_s);
        QVERIFY(!written.contains(u"index.html"_s));
        QVERIFY(!written.contains(u"p13_ES.html"_s));
    }
};

// The test class is declared in this source file, so the moc output has to be included here, below
// the class, or its Q_OBJECT members would be undefined at link time.
QV_TEST_GUILESS_MAIN(SiteGeneratorTest)
#include "tst_sitegenerator.moc"
