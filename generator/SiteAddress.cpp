// What the site's public address brings: canonical and alternate links between
// the language versions of a page, absolute addresses for social cards and
// structured data, sitemap.xml and robots.txt.

#include "catalog/CatalogTextFolding.h"
#include "catalog/TextRecords.h"
#include "generator/PageText.h"
#include "generator/PictureGeometry.h"
#include "generator/SiteGenerator.h"

#include <QSet>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Text between these two markers is kept only when the site has an address. BuildSitemap also
// takes the opening one as a sign that the design needs an address.
const QString kIfAddress = u"%%IFSITEADDRESS%%"_s;
const QString kEndIfAddress = u"%%ENDIFSITEADDRESS%%"_s;

// Without an address the parts that need one go, markers and all; with it only the markers.
QString conditionalParts(QString text, bool keep)
{
    if (keep)
        return text.remove(kIfAddress).remove(kEndIfAddress);
    // The search resumes at the same position, because the removal has pulled the following text
    // up to it.
    for (qsizetype at = text.indexOf(kIfAddress); at >= 0; at = text.indexOf(kIfAddress, at)) {
        const qsizetype end = text.indexOf(kEndIfAddress, at);
        // An opening marker without an end loses only itself, so the rest of the page survives.
        // Otherwise everything up to and including the first end marker goes.
        text.remove(at, end < 0 ? kIfAddress.size() : end + kEndIfAddress.size() - at);
    }
    // End markers left without an opening one are dropped as well.
    return text.remove(kEndIfAddress);
}

// A site name in an address: letters beyond ASCII in UTF-8, as servers read them.
QString addressOf(const QString &siteAddress, const QString &name)
{
    // The listed characters stay as they are, including the slash between folders. Others are
    // encoded, so a space becomes %20 and "ñ" becomes %C3%B1, and a "?" or "#" in a name cannot
    // start a query or fragment. The two parts are simply joined, so siteAddress has to end in a
    // slash.
    return siteAddress + QString::fromLatin1(QUrl::toPercentEncoding(name, "/-._~!$&'()*+,;=:@"));
}

QString xmlEscaped(const QString &text)
{
    // The ampersand has to come first, or the ones brought in by the later replacements would be
    // escaped again and "<" would end up as "&amp;lt;".
    return QString(text)
        .replace(u'&', u"&amp;"_s)
        .replace(u'<', u"&lt;"_s)
        .replace(u'>', u"&gt;"_s)
        .replace(u'"', u"&quot;"_s)
        .replace(u'\'', u"&apos;"_s);
}

} // namespace

// Turns typed text into a base that file names can be appended to. An empty result means the text
// is not usable as a public address.
QString PublicSiteAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host are accepted. A query or fragment would swallow the file
    // names added after it, and user data has no place in published links.
    if (!url.isValid() || (scheme != u"https"_s && scheme != u"http"_s) || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    QString address = url.toString(QUrl::FullyEncoded);
    // addressOf relies on this slash: without it a base ending in "casas" and the name
    // "index.html" would run together.
    if (!address.endsWith(u'/'))
        address += u'/';
    return address;
}

// Works out the name a product's page gets in one language without building the page. The order is
// that of productPages: slug, then product values, then language. Returns an empty name when the
// template has no ProductPage.
QString SiteGenerator::productPageName(const ProductRow &product, const QString &lang) const
{
    const int index = m_design.FindEntryByKind(EntryKind::ProductPage);
    if (index < 0)
        return {};
    QString name = WithoutPadding(m_design.entries().at(index).name);
    for (const MultiLangValueItem &item : MultiLangValues(QString::number(product.ProductId), u"Products"_s, lang))
        if (item.name == u"SHORTDESC"_s)
            name = ReplacePlaceholder(name, u"%FK%"_s, pageSlug(product, item.value));
    return productFileName(name, product).replace(u"%LID%"_s, lang);
}

// Maps the final name of each language version to the full list of versions, so pageVersions can
// find them from any one of them. With two languages a product has two keys holding the same list.
// It has to run before placeSiteAddress handles product pages.
void SiteGenerator::buildProductVersions()
{
    m_productVersions.clear();
    for (const ProductRow &product : m_snapshot.products()) {
        QList<std::pair<QString, QString>> versions;
        // The whole list is built first, since every key needs all the versions and not just those
        // met so far.
        for (const QString &siteLang : std::as_const(m_siteLanguages))
            versions.append({siteLang, productPageName(product, siteLang)});
        for (const auto &version : std::as_const(versions))
            m_productVersions.insert(version.second, versions);
    }
}

QList<std::pair<QString, QString>> SiteGenerator::pageVersions(const OutputFile &file) const
{
    const QString &lang = file.langCode;
    const QString name = QString(file.fileName).replace(u"%LID%"_s, lang);
    // Products are looked up first because their slugs come from translated texts: swapping only
    // the language code in the name would point at pages that do not exist.
    if (const auto found = m_productVersions.constFind(name); found != m_productVersions.cend())
        return *found;

    QList<std::pair<QString, QString>> versions;
    // The default language's home is index.html, which the search engines should show.
    if (name == u"index.html"_s || name == u"index"_s + lang + u".html"_s) {
        for (const QString &siteLang : std::as_const(m_siteLanguages))
            versions.append(
                {siteLang, siteLang == m_options.defaultLang ? u"index.html"_s : u"index"_s + siteLang + u".html"_s});
    } else if (file.fileName.contains(u"%LID%"_s)) {
        for (const QString &siteLang : std::as_const(m_siteLanguages))
            versions.append({siteLang, QString(file.fileName).replace(u"%LID%"_s, siteLang)});
    } else {
        versions.append({lang, name}); // zone pages name their type in each language
    }
    return versions;
}

// Fills the address placeholders of one page. The conditional parts are settled first, so without
// an address the placeholders inside them vanish along with their surroundings.
QString SiteGenerator::placeSiteAddress(QString text, const OutputFile &file) const
{
    const QString &address = m_options.siteAddress;
    // Taken before the text is changed; a page with neither placeholder is spared the search for
    // its versions.
    const bool used = text.contains(u"%%PAGEADDRESS%%"_s) || text.contains(u"%%ALTERNATES%%"_s);
    text = conditionalParts(std::move(text), !address.isEmpty());
    text = ReplacePlaceholder(text, u"%%SITEADDRESS%%"_s, address);
    if (address.isEmpty() || !used) {
        text = ReplacePlaceholder(text, u"%%PAGEADDRESS%%"_s, QString());
        return ReplacePlaceholder(text, u"%%ALTERNATES%%"_s, QString());
    }
    const QList<std::pair<QString, QString>> versions = pageVersions(file);
    // Stands in when no version matches the file's language code; a match in the loop below
    // replaces it.
    QString own = QString(file.fileName).replace(u"%LID%"_s, file.langCode);
    QString alternates;
    QString fallback;
    for (const auto &[lang, name] : versions) {
        if (lang == file.langCode)
            own = name;
        if (lang == m_options.defaultLang)
            fallback = name;
        // A page with one version needs no alternates. With versions ES and EN and ES as default,
        // the result is a link for es, one for en and an x-default that repeats the ES address.
        if (versions.size() > 1)
            alternates += u"<link rel=\"alternate\" hreflang=\""_s + lang.toLower() + u"\" href=\""_s +
                          addressOf(address, name) + u"\">\r\n"_s;
    }
    // x-default tells search engines which version to offer readers of other languages, so it is
    // left out when the default language has no version of this page.
    if (versions.size() > 1 && !fallback.isEmpty())
        alternates +=
            u"<link rel=\"alternate\" hreflang=\"x-default\" href=\""_s + addressOf(address, fallback) + u"\">\r\n"_s;
    text = ReplacePlaceholder(text, u"%%PAGEADDRESS%%"_s, addressOf(address, own));
    return ReplacePlaceholder(text, u"%%ALTERNATES%%"_s, alternates);
}

// Reads m_zoneList, so it has to run after BuildProductPages has filled it.
void SiteGenerator::BuildSitemap()
{
    const QString &address = m_options.siteAddress;
    if (address.isEmpty()) {
        // Only a design that has such parts misses them.
        bool wanted = false;
        // Stops at the first entry that mentions an address; without one the run ends quietly,
        // with no remark.
        for (int index = 0; index < m_design.entries().size() && !wanted; ++index) {
            const QString text = m_design.EntryText(index);
            wanted = text.contains(kIfAddress) || text.contains(u"%%PAGEADDRESS%%"_s) ||
                     text.contains(u"%%SITEADDRESS%%"_s) || text.contains(u"%%ALTERNATES%%"_s);
        }
        if (!wanted)
            return;
        m_result.remarks.append(
            u"El sitio no tiene dirección pública (Configuración, «Alojamiento Web»): se genera sin sitemap.xml, "
            u"robots.txt, enlaces canónicos ni datos para buscadores y redes sociales."_s);
        return;
    }
    QList<std::pair<QString, QDate>> pages;
    QSet<QString> listed;
    // Keeps the first date given for a name and skips empty names, which productPageName returns
    // without a ProductPage. A page whose name lacks %LID% is thus listed once, not once per
    // language.
    const auto add = [&](const QString &name, const QDate &changed) {
        if (!name.isEmpty() && !listed.contains(name)) {
            listed.insert(name);
            pages.append({name, changed});
        }
    };
    const QDate today = m_options.today;
    // These names have to match the ones pageVersions gives for the home pages.
    if (m_design.FindEntryByKind(EntryKind::IndexPage) >= 0)
        for (const QString &lang : std::as_const(m_siteLanguages))
            add(lang == m_options.defaultLang ? u"index.html"_s : u"index"_s + lang + u".html"_s, today);
    for (const EntryKind kind : {EntryKind::ListPage, EntryKind::AboutUsPage, EntryKind::FindUsPage,
                                 EntryKind::GeneralPage, EntryKind::AuxiliaryPage}) {
        const int index = m_design.FindEntryByKind(kind);
        if (index < 0)
            continue;
        const QString name = WithoutPadding(m_design.entries().at(index).name);
        for (const QString &lang : std::as_const(m_siteLanguages))
            add(QString(name).replace(u"%LID%"_s, lang), today);
    }
    // All products of the snapshot are listed, whether this run wrote their pages or not. The date
    // is the product's own, with today in its place when that is missing.
    for (const ProductRow &product : m_snapshot.products()) {
        const QDateTime changed = AsDateOrEmpty(product.lastUpdateNull ? QVariant() : QVariant(product.LastUpdate));
        for (const QString &lang : std::as_const(m_siteLanguages))
            add(productPageName(product, lang), changed.isValid() ? changed.date() : today);
    }
    // Zone pages of a type are on the site, written now or by an earlier run; one without a type only when written now.
    if (m_design.FindEntryByKind(EntryKind::ZonePage) >= 0 && m_design.FindEntryByKind(EntryKind::ZoneListBlock) >= 0)
        for (const ZoneEntry &entry : std::as_const(m_zoneList))
            if (entry.changed || !entry.type.isEmpty())
                add(ZonePageName(entry.type, entry.zone, entry.lang), today);

    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  u"<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"_s;
    // Percent-encoding leaves "&" and the apostrophe alone, so the address still has to be escaped
    // for XML.
    for (const auto &[name, changed] : std::as_const(pages))
        xml += u"  <url><loc>"_s + xmlEscaped(addressOf(address, name)) + u"</loc><lastmod>"_s +
               changed.toString(Qt::ISODate) + u"</lastmod></url>\n"_s;
    xml += u"</urlset>\n"_s;
    // Written as UTF-8 to agree with the XML declaration, and without a language code, as the file
    // serves all languages.
    m_output.AddOutputFile(u"sitemap.xml"_s, QString(), xml.toUtf8());
    m_output.AddOutputFile(
        u"robots.txt"_s, QString(),
        (u"User-agent: *\nAllow: /\n\nSitemap: "_s + addressOf(address, u"sitemap.xml"_s) + u'\n').toUtf8());
}

namespace {

// The feed's whole numbers: "90 m2" and "3,5" give 90 and 3; nothing numeric, nothing.
QString LeadingNumber(const QString &text)
{
    // Stops at the first character that is not a digit, so a leading sign or letter gives an empty
    // string. Callers then leave the element out instead of writing 0.
    QString digits;
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        digits += c;
    }
    return digits;
}

} // namespace

// Writes kyero.xml, the Kyero property feed in version 3 of its format, with each product of the
// snapshot. It needs an address because its page and photo links are absolute.
void SiteGenerator::BuildPropertyFeed()
{
    const QString &address = m_options.siteAddress;
    if (address.isEmpty())
        return;
    // The photos at the largest size the design makes of them.
    QString photoName;
    qint64 largest = 0;
    for (const TemplateEntry &entry : m_design.entries()) {
        if (entry.kind != qint16(EntryKind::PictureSize))
            continue;
        const SizeRule rule = ParseSizeRule(entry.params);
        const qint64 area = qint64(rule.width) * rule.height;
        // Entries without a rule are passed over, and of equal areas the first one stays. 800 x
        // 600 is 480000 and wins over 400 x 300 with 120000; the 64-bit product cannot overflow.
        if (rule.rule != PictureRule::None && area > largest) {
            largest = area;
            photoName = WithoutPadding(entry.name);
        }
    }
    // A yes/no field named for a pool says whether there is one.
    QList<int> poolFields;
    for (const FieldDefinition &definition : m_snapshot.fieldDefinitions()) {
        // The Spanish caption is compared through SortKey, and several fields may match.
        if (definition.isYesNo() && SortKey(PickTranslation(definition.Caption, u"ES"_s, 0)).contains(u"piscina"_s))
            poolFields.append(definition.FieldDefId);
    }

    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                  u"  <kyero><feed_version>3</feed_version></kyero>\n"_s;
    const auto element = [&xml](const QString &indent, const QString &name, const QString &value) {
        xml += indent + u'<' + name + u'>' + xmlEscaped(value) + u"</"_s + name + u">\n"_s;
    };
    for (const ProductRow &product : m_snapshot.products()) {
        const QString id = QString::number(product.ProductId);
        QStringList values;
        // The feed reads fields by position: 0 built area, 1 type, 2 single bedrooms, 3 double
        // bedrooms, 4 bathrooms. Sheet mode must stay off, as packing would shift them. value()
        // gives an empty string past the end, so a product with fewer fields is no problem.
        for (const FieldValueItem &item : ProductFieldValues(product.ProductId, u"ES"_s, false))
            values.append(item.value);
        const QString type = values.value(1);
        const bool rental = SortKey(type) == u"alquiler"_s;
        xml += u"  <property>\n"_s;
        element(u"    "_s, u"id"_s, id);
        const QDateTime changed = AsDateOrEmpty(product.lastUpdateNull ? QVariant() : QVariant(product.LastUpdate));
        // A product without a valid date gets today at midnight, since QDateTime takes an invalid
        // time as the start of the day.
        element(u"    "_s, u"date"_s,
                (changed.isValid() ? changed : QDateTime(m_options.today, QTime())).toString(u"yyyy-MM-dd HH:mm:ss"_s));
        element(u"    "_s, u"ref"_s, product.ProductRef.trimmed());
        // The feed gets whole amounts, with halves rounded away from zero: 1250.5 becomes 1251.
        element(u"    "_s, u"price"_s, QString::number(qint64(std::llround(product.PriceAmount))));
        element(u"    "_s, u"currency"_s,
                product.PriceCurrency.trimmed().isEmpty() ? u"EUR"_s : product.PriceCurrency.trimmed());
        element(u"    "_s, u"price_freq"_s, rental ? u"month"_s : u"sale"_s);
        element(u"    "_s, u"type"_s, type);
        element(u"    "_s, u"town"_s, product.SaleZone.trimmed());
        // Single and double bedrooms together.
        const QString singles = LeadingNumber(values.value(2));
        const QString doubles = LeadingNumber(values.value(3));
        // An empty count adds 0, so "2" and nothing give 2. When both are empty the element is
        // left out, which differs from saying there are no bedrooms.
        if (!singles.isEmpty() || !doubles.isEmpty())
            element(u"    "_s, u"beds"_s, QString::number(singles.toLongLong() + doubles.toLongLong()));
        const QString baths = LeadingNumber(values.value(4));
        if (!baths.isEmpty())
            element(u"    "_s, u"baths"_s, baths);
        // Without such a field in the catalogue the feed says nothing about pools. With one, a
        // product needs a stored "1" in at least one of them; a missing row counts as no.
        if (!poolFields.isEmpty()) {
            bool pool = false;
            for (const FieldValueRow *row : m_snapshot.fieldValuesOfProduct(product.ProductId))
                pool = pool || (poolFields.contains(row->FieldDefId) && row->FieldValue == u"1"_s);
            element(u"    "_s, u"pool"_s, pool ? u"1"_s : u"0"_s);
        }
        const QString built = LeadingNumber(values.value(0));
        if (!built.isEmpty())
            xml += u"    <surface_area><built>"_s + built + u"</built></surface_area>\n"_s;
        xml += u"    <url>\n"_s;
        for (const QString &lang : std::as_const(m_siteLanguages))
            element(u"      "_s, lang.toLower(), addressOf(address, productPageName(product, lang)));
        xml += u"    </url>\n    <desc>\n"_s;
        for (const QString &lang : std::as_const(m_siteLanguages)) {
            const QList<MultiLangValueItem> texts = MultiLangValues(id, u"Products"_s, lang);
            // The second text is preferred, and the first steps in when it is blank in this
            // language. Positions follow the order of the definitions in MultiLangValues.
            const QString text = texts.value(1).value.trimmed().isEmpty() ? texts.value(0).value : texts.value(1).value;
            element(u"      "_s, lang.toLower(), text.trimmed());
        }
        xml += u"    </desc>\n    <images>\n"_s;
        // Without a usable picture size the images element stays empty.
        if (!photoName.isEmpty()) {
            int number = 0;
            for (const PictureRow *picture : m_snapshot.picturesOfProduct(product.ProductId)) {
                const QString name =
                    ReplacePlaceholder(photoName, u"%%PICTUREID%%"_s, QString::number(picture->PictureId));
                // Image ids start at 1 again for each product and follow album order.
                xml += u"      <image id=\"%1\"><url>"_s.arg(++number) + xmlEscaped(addressOf(address, name)) +
                       u"</url></image>\n"_s;
            }
        }
        xml += u"    </images>\n  </property>\n"_s;
    }
    xml += u"</root>\n"_s;
    m_output.AddOutputFile(u"kyero.xml"_s, QString(), xml.toUtf8());
}
