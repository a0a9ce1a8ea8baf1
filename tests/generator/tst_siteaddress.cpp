// The shipped design on the demo catalog with and without the site's public
// address: sitemap.xml valid against the sitemaps.org schema and naming only
// files of the site, robots.txt naming it, canonical and alternate links
// between the language versions, social cards and structured data that parse;
// without the address none of them, and one notice.

#include "core/Cp1252.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Runs the command line program to build a demo catalog once, then generates two sites from it
// that differ in the output folder and the base address. The set-up slot keeps the paths of both
// sites and the output of the second run in members, and the test slots read them, so nothing but
// the refusal test generates again. Checks on links turn an absolute address back into a file name
// below the site folder and look for that file. Pages are decoded as Windows-1252, but the sitemap
// and robots.txt as UTF-8.
const QString kAddress = u"https://www.inmo-ejemplo.es/web/"_s;

QString htmlUnescaped(QString text)
{
    // The ampersand goes last so that text is unescaped just once: "&amp;quot;" ends as "&quot;",
    // whereas replacing "&amp;" first would turn it into a quotation mark.
    return text.replace(u"&quot;"_s, u"\""_s).replace(u"&#39;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
}

// Returns the first capture group of each match, in text order, so a pattern needs at least one
// group. No match gives an empty list, which callers detect by size or with value(0).
QStringList captures(const QString &text, const QString &pattern)
{
    QStringList found;
    // The dot must match line breaks too, because a JSON-LD block may span several lines.
    const QRegularExpression expression(pattern, QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &match : expression.globalMatch(text))
        found << match.captured(1);
    return found;
}

} // namespace

class SiteAddressTest : public QObject
{
    Q_OBJECT

private:
    // Parent of everything the tests write: data, site, plain and refused. It is wiped at the
    // start of a run.
    QString m_work;
    QString m_site;  // generated with the address
    QString m_plain; // generated without it
    // Standard output followed by standard error of the run without an address, so a notice is
    // counted whichever stream it went to.
    QString m_plainOutput;

    QString page(const QString &name) const { return DecodeCp1252(TestSupport::ReadFile(m_site + u'/' + name)); }

    // The file of the site an absolute address of it names, or "" for any other address.
    QString fileOf(const QString &address) const
    {
        if (!address.startsWith(kAddress))
            return {};
        return QUrl::fromPercentEncoding(address.mid(kAddress.size()).toUtf8());
    }

    // A failed QVERIFY2 records the failure but returns only from this helper; the calling test
    // goes on with its next statement.
    void verifyNamesFile(const QString &address) const
    {
        const QString file = fileOf(address);
        QVERIFY2(!file.isEmpty(), qPrintable(address + u" is not an address of the site"_s));
        QVERIFY2(QFileInfo(m_site + u'/' + file).isFile(), qPrintable(address + u" names no file"_s));
    }

    // Lists the product pages of one language, given as its two capital letters. It reads the
    // generated site, so it is of use only after initTestCase. Sorting by name keeps the first
    // entry, which several tests take as their sample product, the same from run to run.
    QStringList productPages(const QString &lang) const
    {
        static const QRegularExpression name(u"^[a-z0-9-]*\\d+_[A-Z]{2}\\.html$"_s);
        // Photo pages fit the product pattern too: "f12_ES.html" is a letter, digits and a
        // language. They have to be excluded by this second pattern.
        static const QRegularExpression photo(u"^f\\d+_[A-Z]{2}\\.html$"_s);
        QStringList pages;
        for (const QString &file : QDir(m_site).entryList({u"*_"_s + lang + u".html"_s}, QDir::Files, QDir::Name))
            if (name.match(file).hasMatch() && !photo.match(file).hasMatch())
                pages << file;
        return pages;
    }

private Q_SLOTS:
    // Qt Test runs this before the other slots and their data functions, which is why those may
    // look up product pages in the finished site. If it fails, the remaining tests are not run.
    void initTestCase()
    {
        const QString templatePath = TestSupport::ProgramDir() + u"/templates/Default.qvt"_s;
        QVERIFY2(QFileInfo(templatePath).isFile(), qPrintable(templatePath + u" has not been built"_s));
        m_work = qEnvironmentVariable("QV_TEST_TMP", QDir::tempPath()) + u"/siteaddress"_s;
        // Files left by an earlier run would otherwise satisfy the checks that a file exists, or
        // break those that it does not.
        QDir(m_work).removeRecursively();
        QVERIFY(QDir().mkpath(m_work));
        TestSupport::CliRun run = TestSupport::RunCli({u"demo"_s, m_work + u"/data"_s});
        QVERIFY2(run.ok(), qPrintable(run.out + run.err));
        // Both runs share these arguments, so differences between the two sites come from the
        // address. Spanish as the default language is what the x-default check relies on.
        const QStringList common{u"--data"_s,  m_work + u"/data"_s, u"--template"_s,     templatePath, u"--all"_s,
                                 u"--langs"_s, u"ES|EN"_s,          u"--default-lang"_s, u"ES"_s};
        m_site = m_work + u"/site"_s;
        // The address is given without its final slash while kAddress has one, so the tests also
        // require the generator to add it.
        run = TestSupport::RunCli(
            QStringList{u"generate"_s, u"--out"_s, m_site, u"--base-url"_s, u"https://www.inmo-ejemplo.es/web"_s} +
            common);
        QVERIFY2(run.ok(), qPrintable(run.out + run.err));
        QVERIFY2(!run.err.contains(u"dirección pública"_s), qPrintable(run.err));
        m_plain = m_work + u"/plain"_s;
        run = TestSupport::RunCli(QStringList{u"generate"_s, u"--out"_s, m_plain} + common);
        QVERIFY2(run.ok(), qPrintable(run.out + run.err));
        m_plainOutput = run.out + run.err;
    }

    void sitemapValidatesAgainstTheSchema()
    {
        const QString xmllint = QStandardPaths::findExecutable(u"xmllint"_s);
        if (xmllint.isEmpty())
            QSKIP("xmllint is not installed (libxml2-utils)");
        QProcess check;
        check.start(xmllint,
                    {u"--noout"_s, u"--schema"_s, TestSupport::SourceDir() + u"/tests/fixtures/sitemap/sitemap.xsd"_s,
                     m_site + u"/sitemap.xml"_s});
        // Also false when the process could not be started, so the exit code below is read only
        // from a finished run.
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, qPrintable(QString::fromUtf8(check.readAllStandardError())));
    }

    // Every address of the sitemap is a page of the site, each product page of every language is in it,
    // and nothing else: no photo pages, no scripts.
    void sitemapNamesThePagesOfTheSite()
    {
        const QString xml = QString::fromUtf8(TestSupport::ReadFile(m_site + u"/sitemap.xml"_s));
        const QStringList addresses = captures(xml, u"<loc>([^<]*)</loc>"_s);
        // Without this, an empty sitemap would pass the comparison below as 0 equal to 0.
        QVERIFY(!addresses.isEmpty());
        // Equal counts stand for one well-formed date per address; the pattern checks the digits,
        // not whether the day exists.
        QCOMPARE(captures(xml, u"<lastmod>(\\d{4}-\\d{2}-\\d{2})</lastmod>"_s).size(), addresses.size());
        QSet<QString> files;
        for (const QString &address : addresses) {
            verifyNamesFile(htmlUnescaped(address));
            files.insert(fileOf(htmlUnescaped(address)));
        }
        // The set drops duplicates, so an address listed twice makes it smaller than the list.
        QCOMPARE(files.size(), addresses.size()); // each page once
        for (const QString &lang : {u"ES"_s, u"EN"_s}) {
            const QStringList products = productPages(lang);
            // Guards the loop below, which would prove nothing if no product pages were found.
            QVERIFY(products.size() > 10);
            for (const QString &product : products)
                QVERIFY2(files.contains(product), qPrintable(product + u" is not in the sitemap"_s));
        }
        for (const QString &file : std::as_const(files))
            QVERIFY2(file.endsWith(u".html"_s) && !file.startsWith(u"f1"_s), qPrintable(file));
        QVERIFY(files.contains(u"index.html"_s) && files.contains(u"indexEN.html"_s));
        QVERIFY(files.contains(u"listaES.html"_s) && files.contains(u"listaEN.html"_s));

        const QString robots = QString::fromUtf8(TestSupport::ReadFile(m_site + u"/robots.txt"_s));
        // The line breaks on both sides require the entry to be a whole line of its own, after at
        // least one other line.
        QVERIFY2(robots.contains(u"\nSitemap: "_s + kAddress + u"sitemap.xml\n"_s), qPrintable(robots));
    }

    // Each language version names itself as canonical and every version as an alternate.
    void canonicalAndAlternates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("home") << u"index.html"_s;
        QTest::newRow("English home") << u"indexEN.html"_s;
        QTest::newRow("list") << u"listaES.html"_s;
        QTest::newRow("product") << productPages(u"ES"_s).value(0);
        QTest::newRow("English product") << productPages(u"EN"_s).value(0);
    }

    void canonicalAndAlternates()
    {
        QFETCH(QString, name);
        const QString text = page(name);
        const QStringList canonical = captures(text, u"<link rel=\"canonical\" href=\"([^\"]*)\">"_s);
        QCOMPARE(canonical.size(), qsizetype(1));
        QCOMPARE(fileOf(canonical.first()), name == u"indexES.html"_s ? u"index.html"_s : name);
        QStringList languages;
        // The order matters: the checks after the loop use index 0 for Spanish, 1 for English and
        // 2 for the default.
        for (const QString &lang : {u"es"_s, u"en"_s, u"x-default"_s}) {
            const QStringList alternate =
                captures(text, u"<link rel=\"alternate\" hreflang=\""_s + lang + u"\" href=\"([^\"]*)\">"_s);
            QCOMPARE(alternate.size(), qsizetype(1));
            verifyNamesFile(alternate.first());
            languages << fileOf(alternate.first());
        }
        // The page's canonical address must be one of its own alternates, so the versions refer to
        // each other consistently.
        QVERIFY(languages.contains(fileOf(canonical.first())));
        QCOMPARE(languages.at(2), languages.at(0)); // the default language's version
        QVERIFY(languages.at(0) != languages.at(1));
    }

    // The product page's card and listing: its first photo, its price and its place.
    void productCardAndListing()
    {
        const QString name = productPages(u"ES"_s).value(0);
        const QString text = page(name);
        const QStringList image = captures(text, u"<meta property=\"og:image\" content=\"([^\"]*)\">"_s);
        QCOMPARE(image.size(), qsizetype(1));
        verifyNamesFile(image.first());
        QVERIFY(text.contains(u"<meta name=\"twitter:card\" content=\"summary_large_image\">"_s));

        const QStringList blocks = captures(text, u"<script type=\"application/ld\\+json\">(.*?)</script>"_s);
        QCOMPARE(blocks.size(), qsizetype(1));
        QJsonParseError error;
        const QJsonObject listing = QJsonDocument::fromJson(blocks.first().toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + blocks.first()));
        QCOMPARE(listing.value(u"@type"_s).toString(), u"RealEstateListing"_s);
        const QJsonObject offer = listing.value(u"offers"_s).toObject();
        QCOMPARE(offer.value(u"@type"_s).toString(), u"Offer"_s);
        QCOMPARE(offer.value(u"priceCurrency"_s).toString(), u"EUR"_s);
        // The price the page shows, 1.234.567 or 1.234,50, as a number.
        const QString shown = captures(text, u"<span class=\"importe\">([0-9.,]+)</span>"_s).value(0);
        QVERIFY2(!shown.isEmpty(), "the first product has no price");
        // Dots group thousands and the comma marks decimals: "1.234,50" loses its dot, becomes
        // "1234.50" and compares as 1234.5. The copy is needed because remove() changes the string
        // in place. The JSON price has to be a string, since toString() yields "" for a number.
        QCOMPARE(offer.value(u"price"_s).toString().toDouble(),
                 QString(shown).remove(u'.').replace(u',', u'.').toDouble());
        const QJsonObject address = listing.value(u"contentLocation"_s).toObject().value(u"address"_s).toObject();
        // The first part of the pattern is greedy, so the zone is what follows the last comma and
        // space of the description: "Piso, 3 dormitorios, Centro" gives "Centro".
        const QString zone =
            htmlUnescaped(captures(text, u"<meta name=\"description\" content=\"[^\"]*, ([^\"]*)\">"_s).value(0));
        QVERIFY(!zone.isEmpty());
        QCOMPARE(address.value(u"addressLocality"_s).toString(), zone);
        for (const QJsonValue &photo : listing.value(u"image"_s).toArray())
            verifyNamesFile(photo.toString());
    }

    void homeNamesTheAgency()
    {
        const QString text = page(u"index.html"_s);
        const QStringList blocks = captures(text, u"<script type=\"application/ld\\+json\">(.*?)</script>"_s);
        QCOMPARE(blocks.size(), qsizetype(1));
        QJsonParseError error;
        const QJsonObject agent = QJsonDocument::fromJson(blocks.first().toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(agent.value(u"@type"_s).toString(), u"RealEstateAgent"_s);
        QVERIFY(!agent.value(u"name"_s).toString().isEmpty());
        QCOMPARE(agent.value(u"url"_s).toString(), kAddress);
        QVERIFY(agent.value(u"telephone"_s).toString().startsWith(u"+34"_s));
        QVERIFY(agent.value(u"address"_s).toObject().contains(u"addressLocality"_s));
    }

    // Without an address: none of it, no placeholder left, and the run says so once.
    void withoutAddress()
    {
        QVERIFY(!QFileInfo::exists(m_plain + u"/sitemap.xml"_s));
        QVERIFY(!QFileInfo::exists(m_plain + u"/robots.txt"_s));
        // Exactly one: a notice repeated for each page or language would fail here, as would none.
        QCOMPARE(m_plainOutput.count(u"no tiene dirección pública"_s), qsizetype(1));
        const QDir site(m_plain);
        for (const QString &name : site.entryList({u"*.html"_s}, QDir::Files)) {
            const QString text = DecodeCp1252(TestSupport::ReadFile(m_plain + u'/' + name));
            // The test looks for x-default and not for hreflang alone, because the language
            // selector's ordinary links may carry hreflang without any public address.
            QVERIFY2(!text.contains(u"rel=\"canonical\""_s) && !text.contains(u"hreflang=\"x-default\""_s) &&
                         !text.contains(u"application/ld+json"_s) && !text.contains(u"og:image"_s),
                     qPrintable(name));
            QVERIFY2(!text.contains(u"SITEADDRESS"_s) && !text.contains(u"%%PAGEADDRESS%%"_s) &&
                         !text.contains(u"%%ALTERNATES%%"_s),
                     qPrintable(name));
        }
    }

    void refusesAnAddressThatIsNone_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no scheme") << u"www.inmo-ejemplo.es"_s;
        QTest::newRow("ftp") << u"ftp://www.inmo-ejemplo.es/"_s;
        QTest::newRow("no host") << u"https:///web/"_s;
    }

    void refusesAnAddressThatIsNone()
    {
        QFETCH(QString, address);
        const TestSupport::CliRun run =
            TestSupport::RunCli({u"generate"_s, u"--data"_s, m_work + u"/data"_s, u"--out"_s, m_work + u"/refused"_s,
                                 u"--base-url"_s, address});
        QVERIFY(!run.ok());
        QVERIFY2(run.err.contains(u"no es válida"_s), qPrintable(run.err));
        // A refusal must come before the home page is written. The rows share this folder, so a
        // page written by one would fail the following ones too.
        QVERIFY(!QFileInfo::exists(m_work + u"/refused/index.html"_s));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QV_TEST_GUILESS_MAIN(SiteAddressTest)
#include "tst_siteaddress.moc"
