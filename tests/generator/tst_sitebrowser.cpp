// Every shipped design on the demo catalog, opened in headless Chromium: pages
// load without script errors or broken pictures, every link of the site
// resolves, and the list page's search and filters work from the address.

#include "core/Cp1252.h"
#include "support/CliRun.h"
#include "support/HeadlessChromium.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Injected as the first script of a page: records every error event (script
// errors and, in the capture phase, failed pictures, scripts and style sheets)
// and, after the load, every picture that has no pixels, into <pre id="qv-check">.
const char kCheckerScript[] =
    "(function () {\n"
    "  var report = { errors: [], brokenImages: [] };\n"
    "  window.addEventListener('error', function (event) {\n"
    "    var target = event.target;\n"
    "    if (target && target !== window && target.nodeType === 1)\n"
    "      report.errors.push('resource ' + target.tagName + ' ' + (target.getAttribute('src') || "
    "target.getAttribute('href')));\n"
    "    else\n"
    "      report.errors.push('script ' + event.message + ' at ' + event.filename + ':' + event.lineno);\n"
    "  }, true);\n"
    "  window.addEventListener('unhandledrejection', function (event) {\n"
    "    report.errors.push('promise ' + event.reason);\n"
    "  });\n"
    "  window.addEventListener('load', function () {\n"
    "    setTimeout(function () {\n"
    "      Array.prototype.forEach.call(document.images, function (image) {\n"
    "        if (image.complete && image.naturalWidth === 0) report.brokenImages.push(image.getAttribute('src') || "
    "image.outerHTML);\n"
    "      });\n"
    "      var root = document.documentElement;\n"
    "      report.overflow = root.scrollWidth - root.clientWidth;\n"
    "      report.unnamed = [];\n"
    "      Array.prototype.forEach.call(document.querySelectorAll('a[href]'), function (link) {\n"
    "        var name = (link.textContent || '').trim() || link.getAttribute('aria-label') || "
    "link.getAttribute('title') ||\n"
    "          Array.prototype.map.call(link.querySelectorAll('img[alt]'), function (i) { return i.alt.trim(); "
    "}).join('');\n"
    "        if (!name) report.unnamed.push(link.outerHTML.slice(0, 120));\n"
    "      });\n"
    "      Array.prototype.forEach.call(document.images, function (image) {\n"
    "        if (!(image.getAttribute('alt') || '').trim()) report.unnamed.push(image.outerHTML.slice(0, 120));\n"
    "      });\n"
    "      var pre = document.createElement('pre');\n"
    "      pre.id = 'qv-check';\n"
    "      pre.textContent = JSON.stringify(report);\n"
    "      document.body.appendChild(pre);\n"
    "    }, 0);\n"
    "  });\n"
    "})();\n";

constexpr char kCheckerName[] = "qv-check.js";
constexpr char kCopyPrefix[] = "qvtest-";

QString htmlUnescaped(QString text)
{
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

// Every href and src value of a page, as the browser reads it.
QStringList linkTargets(const QString &html)
{
    static const QRegularExpression attribute(u"\\s(?:href|src)\\s*=\\s*\"([^\"]*)\""_s);
    QStringList targets;
    for (const QRegularExpressionMatch &match : attribute.globalMatch(html))
        targets << htmlUnescaped(match.captured(1)).trimmed();
    return targets;
}

// The file of the site a link leads to, or "" for links outside it.
QString siteFileOf(const QString &target)
{
    static const QRegularExpression outside(u"^(?:https?:|mailto:|tel:|javascript:|data:|#)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    if (target.isEmpty() || outside.match(target).hasMatch())
        return {};
    QString path = target.section(u'#', 0, 0).section(u'?', 0, 0);
    return QUrl::fromPercentEncoding(path.toUtf8());
}

struct PageRun
{
    bool ran = false;
    QString failure; // why there is no report
    QString dom;
    QStringList errors;
    QStringList brokenImages;
    int overflow = 0;    // pixels the page is wider than its window
    QStringList unnamed; // links and pictures without an accessible name
};

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// The product page names of the list page's results, in their order.
QStringList resultPages(const QString &dom)
{
    const qsizetype start = dom.indexOf(u"id=\"qv-resultados\""_s);
    const qsizetype end = dom.indexOf(u"</main>"_s, start);
    if (start < 0 || end < 0)
        return {};
    static const QRegularExpression productLink(u"<h3><a href=\"([^\"]+)\""_s);
    QStringList pages;
    for (const QRegularExpressionMatch &match : productLink.globalMatch(dom.mid(start, end - start)))
        pages << htmlUnescaped(match.captured(1));
    return pages;
}

// What one list has that the other lacks, for the failure message.
QString differences(const QStringList &actual, const QStringList &expected)
{
    const QSet<QString> a(actual.begin(), actual.end());
    const QSet<QString> e(expected.begin(), expected.end());
    QStringList extra = (a - e).values();
    QStringList missing = (e - a).values();
    extra.sort();
    missing.sort();
    return u"listed but not expected: "_s + extra.join(u", "_s) + u"; expected but not listed: "_s +
           missing.join(u", "_s);
}

QString folded(const QString &text)
{
    QString plain;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            plain += c;
    }
    return plain.toLower();
}

} // namespace

class SiteBrowserTest : public QObject
{
    Q_OBJECT

public:
    explicit SiteBrowserTest(const QString &templatePath) : m_templatePath(templatePath) {}

private:
    QString m_templatePath; // the design under test
    QString m_chromium;
    QString m_site;        // the generated site, with the checker and the checked copies
    QString m_starterSite; // the site of a new, empty catalog in Spanish only
    QString m_profile;     // Chromium's own profile folder
    QString m_productPage; // a Spanish product page reached from the home page's featured block
    QString m_productTitle;
    int m_productCount = 0; // Spanish product pages in the site

    static QString inSite(const QString &site, const QString &name) { return site + u'/' + name; }
    QString sitePath(const QString &name) const { return inSite(m_site, name); }

    bool runCli(const QStringList &arguments, QString *output)
    {
        const TestSupport::CliRun run = TestSupport::RunCli(arguments);
        *output = run.out + run.err;
        return run.ok();
    }

    // Opens a copy of the page with the checker put in front of its own scripts.
    PageRun openPageIn(const QString &site, const QString &page, const QString &query, int width = 0)
    {
        PageRun run;
        QByteArray html = TestSupport::ReadFile(inSite(site, page));
        const qsizetype head = html.indexOf("<head>");
        if (head < 0) {
            run.failure = u"the page has no <head>"_s;
            return run;
        }
        html.insert(head + 6, QByteArray("\n<script src=\"") + kCheckerName + "\"></script>");
        const QString copy = QString::fromLatin1(kCopyPrefix) + page;
        if (!TestSupport::WriteFile(inSite(site, copy), html)) {
            run.failure = u"cannot write "_s + copy;
            return run;
        }

        QUrl url = QUrl::fromLocalFile(inSite(site, copy));
        url.setQuery(query);
        if (width > 0 && width < 500) {
            // Headless windows are no narrower than 500 px: a phone's width is a frame's. The frame's
            // report is copied into the page that holds it.
            const QString frame = QString::fromLatin1(kCopyPrefix) + u"frame-"_s + page;
            const QByteArray holder =
                "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" style=\"border:0\" width=\"" +
                QByteArray::number(width) + "\" height=\"800\" src=\"" + QUrl::toPercentEncoding(copy) +
                (query.isEmpty() ? QByteArray() : "?" + query.toUtf8()) +
                "\"></iframe><script>var f = document.getElementById('f'); f.onload = function () { setTimeout("
                "function () { var r = f.contentDocument.getElementById('qv-check'); var p = "
                "document.createElement('pre'); p.id = 'qv-check'; p.textContent = r ? r.textContent : ''; "
                "document.body.appendChild(p); }, 100); };</script></body></html>";
            if (!TestSupport::WriteFile(inSite(site, frame), holder)) {
                run.failure = u"cannot write "_s + frame;
                return run;
            }
            url = QUrl::fromLocalFile(inSite(site, frame));
        }
        QStringList arguments = TestSupport::HeadlessChromiumArguments(m_profile, 5000, url);
        if (width >= 500) // the page's own address stays the last argument
            arguments.insert(arguments.size() - 1, u"--window-size="_s + QString::number(width) + u",900"_s);
        QProcess chromium;
        chromium.start(m_chromium, arguments);
        if (!chromium.waitForFinished(90000)) {
            chromium.kill();
            chromium.waitForFinished();
            run.failure = u"Chromium did not finish"_s;
            return run;
        }
        run.dom = QString::fromUtf8(chromium.readAllStandardOutput());
        static const QRegularExpression reportElement(u"<pre id=\"qv-check\">(.*?)</pre>"_s,
                                                      QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = reportElement.match(run.dom);
        if (!match.hasMatch()) {
            run.failure =
                u"no check report; Chromium said: "_s + QString::fromUtf8(chromium.readAllStandardError()).right(2000);
            return run;
        }
        QJsonParseError parseError;
        const QJsonDocument report = QJsonDocument::fromJson(htmlUnescaped(match.captured(1)).toUtf8(), &parseError);
        if (!report.isObject()) {
            run.failure = u"unreadable check report: "_s + parseError.errorString();
            return run;
        }
        run.errors = strings(report.object().value(u"errors"_s));
        run.brokenImages = strings(report.object().value(u"brokenImages"_s));
        run.overflow = report.object().value(u"overflow"_s).toInt();
        run.unnamed = strings(report.object().value(u"unnamed"_s));
        run.ran = true;
        return run;
    }

    // Links of the page that lead to no file of the site; the page's own copy stands for the page.
    QStringList missingTargetsIn(const QString &site, const QString &html) const
    {
        QStringList missing;
        for (const QString &target : linkTargets(html)) {
            QString file = siteFileOf(target);
            if (file.startsWith(QString::fromLatin1(kCopyPrefix)))
                file = file.mid(int(qstrlen(kCopyPrefix)));
            if (!file.isEmpty() && file != QString::fromLatin1(kCheckerName) && !QFileInfo(inSite(site, file)).isFile())
                missing << target;
        }
        missing.removeDuplicates();
        return missing;
    }

    PageRun openPage(const QString &page, const QString &query = {}) { return openPageIn(m_site, page, query); }
    QStringList missingTargets(const QString &html) const { return missingTargetsIn(m_site, html); }

    // Everything wrong with a page as the browser showed it: no report, errors
    // (but the tolerated ones), pictures without pixels, links to no file.
    QString problemsOf(const PageRun &run, const QString &site, const QStringList &tolerated = {}) const
    {
        if (!run.ran)
            return run.failure;
        QStringList problems;
        for (const QString &error : run.errors) {
            if (!tolerated.contains(error))
                problems << error;
        }
        for (const QString &image : run.brokenImages)
            problems << u"broken picture "_s + image;
        if (run.overflow > 0)
            problems << u"wider than the window by "_s + QString::number(run.overflow) + u" px"_s;
        for (const QString &element : run.unnamed)
            problems << u"no accessible name: "_s + element;
        for (const QString &target : missingTargetsIn(site, run.dom))
            problems << u"link to no file "_s + target;
        return problems.join(u'\n');
    }
    QString problemsOf(const PageRun &run) const { return problemsOf(run, m_site); }

    QString pageText(const QString &page) const { return DecodeCp1252(TestSupport::ReadFile(sitePath(page))); }

    QStringList spanishProductPages() const
    {
        static const QRegularExpression productName(u"^[a-z0-9-]*\\d+_ES\\.html$"_s);
        QStringList pages;
        static const QRegularExpression photoName(u"^f\\d+_ES\\.html$"_s);
        for (const QString &name : QDir(m_site).entryList({u"*_ES.html"_s}, QDir::Files, QDir::Name)) {
            if (productName.match(name).hasMatch() && !photoName.match(name).hasMatch() &&
                !name.startsWith(QString::fromLatin1(kCopyPrefix)))
                pages << name;
        }
        return pages;
    }

    QString firstMatch(const QString &page, const QString &pattern) const
    {
        const QRegularExpression expression(pattern, QRegularExpression::DotMatchesEverythingOption);
        return expression.match(pageText(page)).captured(1);
    }

    // The English page of a Spanish product page: the same id, its own translated name.
    QString englishPageOf(const QString &spanishPage) const
    {
        const QString id = spanishPage.section(u'-', -1).section(u'_', 0, 0);
        QStringList pages = QDir(m_site).entryList({u"*-"_s + id + u"_EN.html"_s}, QDir::Files);
        pages.removeIf([](const QString &name) { return name.startsWith(QString::fromLatin1(kCopyPrefix)); });
        return pages.size() == 1 ? pages.first() : QString();
    }

    // The first photo page linked from the product's gallery.
    QString photoPage(const QString &productPage) const
    {
        return firstMatch(productPage, u"class=\"miniatura\" href=\"([^\"]+)\""_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chromium = TestSupport::ChromiumProgram();
        if (m_chromium.isEmpty())
            QSKIP("Chromium is not installed");
        const QString &templatePath = m_templatePath;
        QVERIFY2(QFileInfo(templatePath).isFile(), qPrintable(templatePath + u" has not been built"_s));
        qInfo("Design %s", qPrintable(QFileInfo(templatePath).fileName()));

        const QString work = qEnvironmentVariable("QV_TEST_TMP", QDir::tempPath()) + u"/sitebrowser-"_s +
                             QFileInfo(templatePath).completeBaseName();
        QDir(work).removeRecursively();
        QVERIFY(QDir().mkpath(work));
        m_site = work + u"/site"_s;
        m_profile = work + u"/chromium-profile"_s;
        QString output;
        QVERIFY2(runCli({u"demo"_s, work + u"/data"_s}, &output), qPrintable(output));
        QVERIFY2(runCli({u"generate"_s, u"--data"_s, work + u"/data"_s, u"--template"_s, templatePath, u"--out"_s,
                         m_site, u"--all"_s, u"--langs"_s, u"ES|EN"_s, u"--default-lang"_s, u"ES"_s},
                        &output),
                 qPrintable(output));
        QVERIFY(TestSupport::WriteFile(sitePath(QString::fromLatin1(kCheckerName)), QByteArray(kCheckerScript)));

        m_starterSite = work + u"/starter-site"_s;
        QVERIFY2(runCli({u"init"_s, work + u"/starter"_s}, &output), qPrintable(output));
        QVERIFY2(runCli({u"generate"_s, u"--data"_s, work + u"/starter"_s, u"--template"_s, templatePath, u"--out"_s,
                         m_starterSite, u"--all"_s, u"--langs"_s, u"ES"_s, u"--default-lang"_s, u"ES"_s},
                        &output),
                 qPrintable(output));
        QVERIFY(TestSupport::WriteFile(inSite(m_starterSite, QString::fromLatin1(kCheckerName)),
                                       QByteArray(kCheckerScript)));

        m_productCount = int(spanishProductPages().size());
        QVERIFY2(m_productCount > 10, "the demo catalog's products have no pages");
        static const QRegularExpression featuredLink(
            u"<div class=\"rejilla rejilla-destacados\">.*?<a [^>]*href=\"([^\"]+_ES\\.html)\""_s,
            QRegularExpression::DotMatchesEverythingOption);
        m_productPage = featuredLink.match(pageText(u"index.html"_s)).captured(1);
        QVERIFY2(QFileInfo(sitePath(m_productPage)).isFile(), qPrintable(u"featured product "_s + m_productPage));
        m_productTitle = htmlUnescaped(firstMatch(m_productPage, u"<h1>(.*?)</h1>"_s)).trimmed();
        QVERIFY(!m_productTitle.isEmpty());
    }

    // Every page kind of the design, in both languages where it matters, on a phone and on a laptop.
    void pagesLoadCleanly_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("width");
        const QList<std::pair<const char *, QString>> pages{
            {"home", u"index.html"_s},         {"home in English", u"indexEN.html"_s},
            {"list", u"listaES.html"_s},       {"list in English", u"listaEN.html"_s},
            {"product", u"@product ES"_s},     {"product in English", u"@product EN"_s},
            {"photo page", u"@photo"_s},       {"zone page", u"@zone"_s},
            {"about us", u"quienesES.html"_s}, {"find us", u"dondeES.html"_s},
            {"contact", u"contactoES.html"_s}, {"mortgage calculator", u"hipotecaEN.html"_s},
        };
        for (const int width : {390, 1366})
            for (const auto &[name, page] : pages)
                QTest::addRow("%s, %d px", name, width) << page << width;
        // The narrowest phone and a wide desktop screen, on the pages that lay out the most.
        for (const int width : {320, 1920})
            for (const qsizetype index : {0, 2, 4})
                QTest::addRow("%s, %d px", pages.at(index).first, width) << pages.at(index).second << width;
    }

    void pagesLoadCleanly()
    {
        QFETCH(QString, page);
        if (page == u"@product ES"_s) {
            page = m_productPage;
        } else if (page == u"@product EN"_s) {
            page = englishPageOf(m_productPage);
        } else if (page == u"@photo"_s) {
            page = photoPage(m_productPage);
        } else if (page == u"@zone"_s) {
            page = firstMatch(u"index.html"_s, u"<ul class=\"menu-zonas\">.*?href=\"([^\"]+)\""_s);
        }
        QVERIFY2(!page.isEmpty() && QFileInfo(sitePath(page)).isFile(), qPrintable(u"no page "_s + page));

        QFETCH(int, width);
        const PageRun run = openPageIn(m_site, page, {}, width);
        const QString problems = problemsOf(run);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The links as published too, before the script changes any.
        const QStringList missing = missingTargets(pageText(page));
        QVERIFY2(missing.isEmpty(), qPrintable(u"in the file: "_s + missing.join(u", "_s)));
    }

    // What an agency sees before it enters its first product: no products, no
    // pictures of its own, no tax id, one language.
    void starterSiteLoadsCleanly_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("home") << u"index.html"_s;
        QTest::newRow("list") << u"listaES.html"_s;
        QTest::newRow("about us") << u"quienesES.html"_s;
        QTest::newRow("find us") << u"dondeES.html"_s;
    }

    void starterSiteLoadsCleanly()
    {
        QFETCH(QString, page);
        const PageRun run = openPageIn(m_starterSite, page, {});
        // The agency's pictures are not there yet: the page asks for them (it
        // cannot know) and takes them out of sight when they fail.
        const QStringList absent{u"logo.jpg"_s, u"oficina.jpg"_s, u"mapa.jpg"_s};
        QStringList tolerated;
        for (const QString &picture : absent) {
            tolerated << u"resource IMG "_s + picture;
            QVERIFY2(!run.dom.contains(u"src=\""_s + picture + u'"'), qPrintable(picture + u" still shown"_s));
        }
        const QString problems = problemsOf(run, m_starterSite, tolerated);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY2(!run.dom.contains(QRegularExpression(u"class=\"tarjeta[ \"]"_s)), "product cards without products");
        if (page.startsWith(u"lista"_s))
            QVERIFY(run.dom.contains(u"class=\"aviso-simple\""_s));
    }

    // Placeholders the generator or the text table should have filled in.
    void noPlaceholderLeft()
    {
        // %%PRICEAMOUNTNOFORMAT%% stays in products without a price, by design; the script ignores it.
        static const QRegularExpression placeholder(
            u"%%(?!PRICEAMOUNTNOFORMAT%%)[A-Z][A-Z0-9_.]*%%|%(?:LID|FK|SI|NO)%"_s);
        QStringList found;
        QDirIterator files(m_site, {u"*.html"_s, u"*.js"_s}, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).fileName().startsWith(QString::fromLatin1(kCopyPrefix)))
                continue;
            const QRegularExpressionMatch match = placeholder.match(DecodeCp1252(TestSupport::ReadFile(path)));
            if (match.hasMatch())
                found << QFileInfo(path).fileName() + u": "_s + match.captured(0);
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.mid(0, 10).join(u"\n"_s)));
    }

    void listFindsProductByTitleWord_data()
    {
        QTest::addColumn<QString>("query");
        QString longest;
        const QStringList words = m_productTitle.split(u' ', Qt::SkipEmptyParts);
        for (const QString &word : words) {
            if (word.size() > longest.size())
                longest = word;
        }
        QTest::newRow("a word as written") << longest;
        QTest::newRow("in capitals") << longest.toUpper();
        QTest::newRow("without accents") << folded(longest);
        QTest::newRow("two words") << words.mid(0, 2).join(u' ');
    }

    void listFindsProductByTitleWord()
    {
        QFETCH(QString, query);
        const PageRun run = openPage(u"listaES.html"_s, u"q="_s + QString::fromUtf8(QUrl::toPercentEncoding(query)));
        const QString problems = problemsOf(run);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QStringList pages = resultPages(run.dom);
        QVERIFY2(pages.contains(m_productPage),
                 qPrintable(u"«"_s + query + u"» lists "_s + pages.join(u", "_s) + u", not "_s + m_productPage));
        QVERIFY2(pages.size() < m_productCount, "the search lists the whole catalog");
        QCOMPARE(pages.removeDuplicates(), qsizetype(0));
    }

    // Whole words or their beginnings, without regard to case or accents: "ático" is not found
    // inside "automático".
    void listSearchMatchesWordBeginnings()
    {
        static const QRegularExpression wordStart(u"(?:^|[^a-z0-9])atico"_s);
        QStringList expected;
        int inside = 0; // pages where "atico" only stands inside a longer word
        for (const QString &page : spanishProductPages()) {
            const QString text =
                folded(htmlUnescaped(firstMatch(page, u"<h1>(.*?)</h1>"_s) + u' ' +
                                     firstMatch(page, u"<section class=\"descripcion\">(.*?)</section>"_s) + u' ' +
                                     firstMatch(page, u"<p class=\"tarjeta-zona\">(.*?)</p>"_s)));
            if (wordStart.match(text).hasMatch())
                expected << page;
            else if (text.contains(u"atico"_s))
                ++inside;
        }
        QVERIFY2(inside > 0, "no product has \"atico\" inside a word: the case shows nothing");
        const PageRun run = openPage(u"listaES.html"_s, u"q=%C3%A1tico"_s);
        const QString problems = problemsOf(run);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QStringList pages = resultPages(run.dom);
        pages.sort();
        QVERIFY2(pages == expected, qPrintable(differences(pages, expected)));
    }

    // The list page carries its first cards, so it shows properties without script.
    void listPageHasCardsWithoutScript()
    {
        const QString page = pageText(u"listaES.html"_s);
        const qsizetype start = page.indexOf(u"id=\"qv-resultados\""_s);
        QVERIFY(start >= 0);
        const QString results = page.mid(start, page.indexOf(u"</main>"_s, start) - start);
        // The same cards as the home page's featured block, which come first in the list's order too.
        const QString home = pageText(u"index.html"_s);
        const qsizetype featured = home.indexOf(u"rejilla-destacados"_s);
        QVERIFY(featured >= 0);
        const qsizetype cards = home.mid(featured, home.indexOf(u"</section>"_s, featured) - featured)
                                    .count(u"<article class=\"tarjeta\">"_s);
        QVERIFY(cards > 0);
        QCOMPARE(results.count(u"<article class=\"tarjeta\">"_s), cards);
    }

    void listWithoutQueryShowsEverything()
    {
        const PageRun run = openPage(u"listaES.html"_s);
        QVERIFY2(run.ran, qPrintable(run.failure));
        QStringList pages = resultPages(run.dom);
        pages.sort();
        const QStringList expected = spanishProductPages();
        QVERIFY2(pages == expected, qPrintable(differences(pages, expected)));
    }

    void listWordNotInCatalogFindsNothing()
    {
        const PageRun run = openPage(u"listaES.html"_s, u"q=zzqxjw"_s);
        const QString problems = problemsOf(run);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(resultPages(run.dom), QStringList());
        QVERIFY(run.dom.contains(u"class=\"aviso-simple\""_s));
    }

    // A photo page leads back to its product through the list page, which knows the product's page name.
    void photoPageLeadsBackToProduct()
    {
        const QString photo = photoPage(m_productPage);
        QVERIFY2(!photo.isEmpty(), "the featured product has no gallery");
        const QString back = firstMatch(photo, u"<a class=\"boton\" href=\"([^\"]+)\" data-volver"_s);
        QVERIFY2(back.startsWith(u"lista"_s) && back.contains(u"?p="_s), qPrintable(back));
        const PageRun run = openPage(back.section(u'?', 0, 0), back.section(u'?', 1));
        // The list page hands over to the product page, which the checker is not part of.
        QVERIFY2(!run.ran, "the list page stayed");
        QVERIFY2(run.dom.contains(u"<h1>"_s + m_productTitle.toHtmlEscaped() + u"</h1>"_s) ||
                     run.dom.contains(u"<h1>"_s + m_productTitle + u"</h1>"_s),
                 qPrintable(run.dom.left(2000)));
    }

    // The language selector of a product page leads to the same product in the other language.
    void productLanguageLinkLeadsToSameProduct()
    {
        const PageRun run = openPage(m_productPage);
        QVERIFY2(run.ran, qPrintable(run.failure));
        const QRegularExpression englishLink(u"<a href=\"([^\"]+)\" hreflang=\"EN\""_s);
        const QString target = htmlUnescaped(englishLink.match(run.dom).captured(1));
        QVERIFY2(!target.isEmpty(), "no link to the English page");

        const QString english = englishPageOf(m_productPage);
        QVERIFY2(!english.isEmpty(), "no English page");
        const QString englishTitle = htmlUnescaped(firstMatch(english, u"<h1>(.*?)</h1>"_s)).trimmed();
        QVERIFY(!englishTitle.isEmpty() && englishTitle != m_productTitle);

        const PageRun followed = openPage(target.section(u'?', 0, 0), target.section(u'?', 1));
        QVERIFY2(htmlUnescaped(followed.dom).contains(u"<h1>"_s + englishTitle + u"</h1>"_s),
                 qPrintable(target + u" shows "_s + followed.dom.left(1500)));
    }

    // The zone codes of the zone chooser filter the list: each listed product is of that zone, and every one of it is
    // listed.
    void listFiltersByZoneCode()
    {
        const QString chooser = firstMatch(u"listaES.html"_s, u"(<select name=\"zona\".*?</select>)"_s);
        static const QRegularExpression option(u"<option value=\"([0-9A-F]+)\">([^<]+)</option>"_s);
        const QRegularExpressionMatch first = option.match(chooser);
        QVERIFY2(first.hasMatch(), qPrintable(chooser));
        const QString code = first.captured(1);
        const QString zone = htmlUnescaped(first.captured(2)).trimmed();

        QStringList expected;
        for (const QString &page : spanishProductPages()) {
            if (htmlUnescaped(firstMatch(page, u"<meta name=\"description\" content=\"[^\"]*, ([^\"]*)\">"_s)) == zone)
                expected << page;
        }
        QVERIFY(!expected.isEmpty());
        QVERIFY(expected.size() < m_productCount);

        const PageRun run = openPage(u"listaES.html"_s, u"zona="_s + code);
        const QString problems = problemsOf(run);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QStringList pages = resultPages(run.dom);
        pages.sort();
        QVERIFY2(pages == expected, qPrintable(differences(pages, expected)));
    }
};

// Every shipped design, one after the other.
int main(int argc, char **argv)
{
    if (!TestSupport::EnterIsolatedRun())
        return 2;
    QCoreApplication app(argc, argv);
    const QDir templates(TestSupport::ProgramDir() + u"/templates"_s);
    const QStringList designs = templates.entryList({u"*.qvt"_s}, QDir::Files, QDir::Name);
    if (designs.isEmpty()) {
        qCritical("No design has been built in %s", qPrintable(templates.path()));
        return 1;
    }
    int failed = 0;
    for (const QString &design : designs) {
        SiteBrowserTest test(templates.filePath(design));
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}
#include "tst_sitebrowser.moc"
