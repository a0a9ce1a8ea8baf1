// The pages of each product, their galleries and picture pages, and the values
// the other builders take from a product.

#include "catalog/TextRecords.h"
#include "generator/PageText.h"
#include "generator/ParallelWork.h"
#include "generator/PictureOutput.h"
#include "generator/SiteGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The stored value as a number, for option indices: digits with an optional sign.
std::optional<int> wholeNumber(const QString &text)
{
    // toInt takes plain integers such as "3" but refuses "3.0", which then falls through to the
    // double parse below.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok)
        return value;
    const double real = text.trimmed().toDouble(&ok);
    // Infinity and NaN are refused, and the bound keeps the conversion inside the range of int.
    // Halves go to the even neighbour: "2.5" gives 2, "3.5" gives 4.
    if (ok && std::isfinite(real) && std::abs(real) < 1e9)
        return int(std::nearbyint(real));
    return std::nullopt;
}

} // namespace

QString ReplaceFieldValue(const QString &text, const QString &placeholder, const FieldValueItem &item,
                          const QString &emptyValue)
{
    // Emptiness is settled before the token flag is looked at, so a cleared item shows emptyValue
    // whatever its flag says.
    if (item.value.isEmpty())
        return ReplacePlaceholder(text, placeholder, emptyValue);
    // Tokens are markers set by ProductFieldValues itself, such as %SI%, %NO% or the non-breaking
    // space. Text from the catalogue takes the other path, so the flag has to travel with the
    // value wherever it is copied.
    return item.token ? ReplacePlaceholder(text, placeholder, item.value)
                      : ReplaceCatalogPlaceholder(text, placeholder, item.value);
}

QString SiteGenerator::priceText(double price) const
{
    // Whole amounts without ",00", as the site writes them everywhere.
    const double cents = NumberFormat::rounded(price, 2);
    // The rounded amount only picks the pattern; the formatter still gets the price as stored. So
    // 1200.004 counts as whole, while 1200.5 takes the pattern with decimals.
    if (cents == std::trunc(cents))
        return m_numbers.format(price, NumberPattern::GroupedWhole);
    return m_numbers.format(price, NumberPattern::GroupedOptionalWhole);
}

// Leaves %FK% and %LID% in the name. Callers put the slug in before this call and the language
// after it; pageSlug depends on that when it measures the rest of the name.
QString SiteGenerator::productFileName(QString pattern, const ProductRow &product) const
{
    const QString id = QString::number(product.ProductId);
    pattern = ReplacePlaceholder(pattern, u"%%PRODUCTID%%"_s, id);
    pattern = ReplacePlaceholder(pattern, u"%%PRID%%"_s, id);
    pattern = ReplacePlaceholder(pattern, u"%%PRICEAMOUNT%%"_s, priceText(product.PriceAmount));
    pattern = ReplacePlaceholder(pattern, u"%%PRICECURRENCY%%"_s, product.PriceCurrency);
    return ReplacePlaceholder(pattern, u"%%SALEZONE%%"_s, product.SaleZone);
}

// Cuts the slug so that the finished file name stays within kMaxPageNameLength. It always measures
// the ProductPage name, even while a sheet is being built, so a product has one slug per language
// text in both modes.
QString SiteGenerator::pageSlug(const ProductRow &product, const QString &shortDesc) const
{
    const QString slug = MakeSlug(shortDesc);
    const int index = m_design.FindEntryByKind(EntryKind::ProductPage);
    if (index < 0)
        return slug;
    const QString pattern = WithoutPadding(m_design.entries().at(index).name);
    // The same slug goes into every %FK%, so the room left has to be shared among them. A name
    // without %FK% sets no limit and the slug stays whole for use in the page text.
    const qsizetype uses = pattern.count(u"%FK%"_s);
    if (uses == 0)
        return slug;
    // The language code takes two characters of the final name.
    const qsizetype rest =
        productFileName(QString(pattern).remove(u"%FK%"_s), product).replace(u"%LID%"_s, u"XX"_s).size();
    // If the limit were 100 and the rest of the name took 30, one %FK% would get 70 characters and
    // two would get 35 each. When the rest alone passes the limit the length becomes 0, not
    // negative.
    return CutSlug(slug, std::max<qsizetype>(0, (kMaxPageNameLength - rest) / uses));
}

// Converts at the fixed rate of 166.386 pesetas to the euro and rounds to whole pesetas before
// formatting: 100 gives 16638.6, which becomes 16639.
QString SiteGenerator::pesetaText(double price) const
{
    // The default rounding mode rounds halves to even.
    const double pesetas = std::nearbyint(price * 166.386);
    return m_numbers.format(pesetas, NumberPattern::GroupedOptional);
}

QString SiteGenerator::plainPriceText(double price) const
{
    // Fifteen significant digits hide binary noise and drop trailing zeros, so 1200.50 comes out
    // as "1200.5". QString::number always writes a point, which is why the site's separator is
    // swapped in afterwards.
    QString text = QString::number(price, 'g', 15);
    return text.replace(u'.', m_numbers.decimalSeparator());
}

// Decides whether productPages builds pages or only reports zones. A request for one product,
// generateAll or the lack of a last publication date each force a rebuild without looking at the
// product's own date.
bool SiteGenerator::isChanged(const ProductRow &product, bool single) const
{
    if (single || m_options.generateAll || m_options.lastWebUpdate.isEmpty())
        return true;
    const QDateTime changed = AsDateOrEmpty(product.lastUpdateNull ? QVariant() : QVariant(product.LastUpdate));
    if (!changed.isValid())
        return true; // an empty date is later than any date
    // This check comes after the one on the product's date, so a product without a valid date is
    // rebuilt even when the publication date cannot be read.
    const QDateTime published = AsDateOrEmpty(m_options.lastWebUpdate);
    if (!published.isValid())
        return false; // and nothing is later than an empty date
    // The comparison is strict: a product updated at the very moment of publication counts as
    // unchanged.
    return changed > published;
}

// Gives one item per stored field row, in the snapshot's order, named by field id. Outside sheet
// mode the positions matter: productPages takes item 1 as the zone's type and BuildPropertyFeed
// reads items 0 to 4 by position. Sheet mode moves values between items, so its result must not be
// read that way.
QList<FieldValueItem> SiteGenerator::ProductFieldValues(qint64 productId, const QString &lang, bool sheetMode,
                                                        QStringList *shownFields) const
{
    QList<FieldValueItem> items;
    for (const FieldValueRow *row : m_snapshot.fieldValuesOfProduct(productId)) {
        FieldValueItem item;
        item.name = QString::number(row->FieldDefId);
        const QString stored = row->FieldValue;
        const FieldDefinition *definition = m_snapshot.fieldDefinition(row->FieldDefId);
        if (!definition) {
            item.value = stored;
        } else if (definition->isYesNo()) {
            // Only the exact text "1" means yes; an empty or any other value shows as no.
            item.value = stored == u"1"_s ? u"%SI%"_s : u"%NO%"_s;
            item.token = true;
        } else if (definition->isOption()) {
            // The stored choice is kept beside the translated text. Stored text that is not a
            // number is shown as it is instead of being looked up among the choices.
            item.choiceId = stored;
            const std::optional<int> index = wholeNumber(stored);
            item.value = index ? PickTranslation(definition->Choices, lang, *index) : stored;
        } else {
            item.value = stored;
        }
        items.append(std::move(item));
    }
    if (!sheetMode)
        return items;

    // The sheet shows only the fields that are set, packed to the front.
    for (FieldValueItem &item : items)
        if (item.value == u"%NO%"_s)
            item.value.clear();
    // The names have to be collected before the packing below, which moves values but leaves names
    // where they are. Afterwards an item's name no longer tells which field its value came from.
    // The list is cleared first, so a caller that passes it again gets the last call's fields
    // only.
    if (shownFields) {
        shownFields->clear();
        for (const FieldValueItem &item : std::as_const(items))
            if (!item.value.isEmpty())
                shownFields->append(item.name);
    }
    // Passes repeat until none moves a value. With A, empty, empty, B the first pass gives A,
    // empty, B, empty, the second gives A, B, empty, empty, and the third finds nothing to do and
    // ends the loop.
    bool moved = true;
    while (moved) {
        moved = false;
        for (qsizetype j = 0; j + 1 < items.size(); ++j) {
            FieldValueItem &here = items[j];
            FieldValueItem &next = items[j + 1];
            // A dash counts as a gap too, but only a filled neighbour may move into one. Without
            // that test two adjacent gaps would set moved on each pass and the loop would not end.
            if ((here.value.isEmpty() || here.value == u"-"_s) && !next.value.isEmpty()) {
                here.value = next.value;
                here.choiceId = next.choiceId;
                // The flag moves with the value, or a shifted %SI% would be inserted as catalogue
                // text. The old slot keeps a stale flag, which does no harm: it is either filled
                // again or set by the last loop.
                here.token = next.token;
                next.value.clear();
                moved = true;
            }
        }
    }
    for (FieldValueItem &item : items)
        if (item.value.isEmpty()) {
            // With each gap filled here, ReplaceFieldValue never falls back to its dash for a
            // sheet.
            item.value = u"&nbsp;"_s;
            item.token = true;
        }
    return items;
}

// Gives one item per text defined for the table, with an empty value where this language has none.
// Callers can therefore clear each placeholder, and BuildPropertyFeed can pick texts by position.
QList<MultiLangValueItem> SiteGenerator::MultiLangValues(const QString &itemId, const QString &tableName,
                                                         const QString &lang) const
{
    QList<MultiLangValueItem> items;
    for (const TextNameRow *definition : m_snapshot.textNamesOf(tableName)) {
        MultiLangValueItem item;
        // Upper case, because the placeholders and the test for SHORTDESC compare against
        // upper-case names.
        item.name = definition->FieldName.toUpper();
        if (const TextRow *row = m_snapshot.text(tableName, itemId, lang, definition->FieldDefId))
            item.value = row->FieldValue;
        items.append(std::move(item));
    }
    return items;
}

QString SiteGenerator::PictureIdAt(qint64 productId, int order) const
{
    const PictureRow *picture = m_snapshot.pictureAt(productId, order);
    // The same word stands for the picture id in the names of the no-picture images, so a page
    // lacking a photo points at one of those.
    return picture ? QString::number(picture->PictureId) : u"nopicture"_s;
}

// Returns the placeholder and the block that replaces it, and appends one picture page per photo
// to pages when the template has a PicturePage. Without a GalleryBlock entry it returns an empty
// pair and makes no picture pages either.
std::pair<QString, QString> SiteGenerator::BuildGallery(const ProductRow &product, const QString &lang,
                                                        QList<BuiltPage> &pages) const
{
    const int galleryIndex = m_design.FindEntryByKind(EntryKind::GalleryBlock);
    if (galleryIndex < 0)
        return {};
    const int pageIndex = m_design.FindEntryByKind(EntryKind::PicturePage);
    const QString placeholder = m_design.entries().at(galleryIndex).name;
    const EntrySectionTexts sections = m_design.EntrySections(galleryIndex);
    const QString pageText = pageIndex >= 0 ? m_design.EntryText(pageIndex) : QString();
    const QString pageName = pageIndex >= 0 ? WithoutPadding(m_design.entries().at(pageIndex).name) : QString();
    const QString productId = QString::number(product.ProductId);

    // The start and end sections go in as written; only the middle section gets the values of a
    // picture. Three pictures give start, middle for the second, middle for the third, end.
    QString block = sections.start;
    const QList<const PictureRow *> pictures = m_snapshot.picturesOfProduct(product.ProductId);
    // These texts are the same for every picture of the product, so they are fetched once, and
    // only if picture pages will use them.
    const QList<MultiLangValueItem> productTexts =
        pageIndex >= 0 ? MultiLangValues(productId, u"Products"_s, lang) : QList<MultiLangValueItem>();
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const PictureRow &picture = *pictures.at(i);
        const QString pictureId = QString::number(picture.PictureId);
        const QList<MultiLangValueItem> texts = MultiLangValues(pictureId, u"Pictures"_s, lang);
        const auto pictureReplacements = [&](QString text) {
            // The neighbours first: their names hold the picture's own placeholder.
            const qsizetype count = pictures.size();
            // The pictures form a ring. With three, the first has (0 + 3 - 1) % 3 = 2, the last,
            // before it, and the last has (2 + 1) % 3 = 0 after it. Adding count keeps the left
            // side from going negative; a single picture is its own neighbour.
            text = ReplacePlaceholder(text, u"%%PREVPICTUREID%%"_s,
                                      QString::number(pictures.at((i + count - 1) % count)->PictureId));
            text = ReplacePlaceholder(text, u"%%NEXTPICTUREID%%"_s,
                                      QString::number(pictures.at((i + 1) % count)->PictureId));
            text = ReplacePlaceholder(text, u"%%PICTURENUMBER%%"_s, QString::number(i + 1));
            text = ReplacePlaceholder(text, u"%%PICTURECOUNT%%"_s, QString::number(count));
            text = ReplacePlaceholder(text, u"%%PICTUREID%%"_s, pictureId);
            text = ReplacePlaceholder(text, u"%%PRODUCTID%%"_s, productId);
            text = ReplacePlaceholder(text, u"%%PRODPICTUREID%%"_s, QString::number(picture.ProdPictureId));
            text = ReplacePlaceholder(text, u"%LID%"_s, lang);
            // The picture's texts go in last, so the fixed placeholders above are not searched for
            // inside them.
            for (const MultiLangValueItem &item : texts)
                text = ReplaceCatalogPlaceholder(text, u"%%"_s + item.name + u"%%"_s, item.value);
            return text;
        };
        if (i > 0)
            block += pictureReplacements(sections.middle);
        if (pageIndex >= 0) {
            QString name = ReplacePlaceholder(pageName, u"%%PICTUREID%%"_s, pictureId);
            name = ReplacePlaceholder(name, u"%%PRODUCTID%%"_s, productId);
            // A picture page gets its language in the name here, while the product page's name
            // keeps %LID% when it goes into the set.
            name.replace(u"%LID%"_s, lang);
            // A picture page names its product: title, zone and price, as its own page does.
            QString page = pictureReplacements(pageText);
            // The picture's own texts were placed first, so a text name defined for both tables
            // shows the picture's value. Empty product texts become a dash, as on the product
            // page.
            for (const MultiLangValueItem &item : productTexts)
                page = ReplaceCatalogPlaceholder(page, u"%%"_s + item.name + u"%%"_s,
                                                 item.value.isEmpty() ? u"-"_s : item.value);
            page = ReplaceCatalogPlaceholder(page, u"%%SALEZONE%%"_s, product.SaleZone);
            page = ReplaceCatalogPlaceholder(page, u"%%PRODUCTREF%%"_s, product.ProductRef);
            pages.append({name, lang, TextToAnsiBytes(page)});
        }
    }
    block += sections.end;
    return {placeholder, block};
}

// Runs on several threads at once, so it changes no member and returns pages, zones and sheet
// fields in the set; BuildProductPages applies them afterwards in product order.
ProductPageSet SiteGenerator::productPages(const ProductRow &product, bool single, bool sheetMode,
                                           const QString &pageText, const QString &namePattern) const
{
    ProductPageSet set;
    if (!isChanged(product, single)) {
        for (const QString &lang : std::as_const(m_siteLanguages)) {
            // An unchanged product still reports its zones, marked as not changed, so that the
            // zone list covers it. Sheet mode is off here to keep the type at position 1.
            const QList<FieldValueItem> fields = ProductFieldValues(product.ProductId, lang, false);
            set.zones.append({fields.size() > 1 ? fields.at(1).value : QString(), product.SaleZone, lang, QString(),
                              false, fields.size() > 1 && fields.at(1).token});
        }
        return set;
    }
    set.changed = true;
    const QString id = QString::number(product.ProductId);
    const bool priced = product.PriceAmount != 0;
    for (const QString &lang : std::as_const(m_siteLanguages)) {
        const QList<FieldValueItem> fields =
            ProductFieldValues(product.ProductId, lang, sheetMode, sheetMode ? &set.shownFields : nullptr);
        QString page = pageText;
        page = ReplacePlaceholder(page, u"%%PRODUCTID%%"_s, id);
        page = ReplacePlaceholder(page, u"%%PRID%%"_s, id);
        // A price of zero means no price is given: the marker %%ACONSULTAR%% goes in where the
        // figure would be.
        page = ReplacePlaceholder(page, u"%%PRICEAMOUNT%%"_s,
                                  priced ? priceText(product.PriceAmount) : u"%%ACONSULTAR%%"_s);
        if (priced)
            page = ReplacePlaceholder(page, u"%%PRICEAMOUNTNOFORMAT%%"_s, plainPriceText(product.PriceAmount));
        // The price as structured data writes numbers: a point before the decimals, no grouping.
        page = ReplacePlaceholder(page, u"%%PRICEVALUE%%"_s,
                                  priced ? QString::number(product.PriceAmount, 'f', 2).remove(u".00"_s) : QString());
        page = ReplacePlaceholder(page, u"%%PRICEAMOUNT2%%"_s,
                                  priced ? pesetaText(product.PriceAmount) : u"%%ACONSULTAR%%"_s);
        page = ReplaceCatalogPlaceholder(page, u"%%PRICECURRENCY%%"_s, product.PriceCurrency);
        page = ReplaceCatalogPlaceholder(page, u"%%SALEZONE%%"_s, product.SaleZone);
        page = ReplaceCatalogPlaceholder(page, u"%%PRODUCTREF%%"_s, product.ProductRef);

        QString fileName = namePattern;
        for (const MultiLangValueItem &item : MultiLangValues(id, u"Products"_s, lang)) {
            page = ReplaceCatalogPlaceholder(page, u"%%"_s + item.name + u"%%"_s,
                                             item.value.isEmpty() ? u"-"_s : item.value);
            if (item.name == u"SHORTDESC"_s) {
                // Page text and file name get the same cut slug. productPageName repeats these
                // steps for the sitemap, the feed and the alternate links, so a change here has to
                // be made there too.
                const QString slug = pageSlug(product, item.value);
                page = ReplacePlaceholder(page, u"%FK%"_s, slug);
                fileName = ReplacePlaceholder(fileName, u"%FK%"_s, slug);
            }
        }
        fileName = productFileName(fileName, product);

        for (const FieldValueItem &item : fields)
            page = ReplaceFieldValue(page, u"%%"_s + item.name + u"%%"_s, item, u"-"_s);

        set.zones.append({fields.size() > 1 ? fields.at(1).value : QString(), product.SaleZone, lang, QString(), true,
                          fields.size() > 1 && fields.at(1).token});
        // Changed products also report the zone without a type; the unchanged branch above reports
        // only the typed one.
        set.zones.append({QString(), product.SaleZone, lang, QString(), false, false});

        // The gallery goes in after the texts and fields, so their replacements do not run over
        // it; the picture placeholders below still do. Its picture pages enter the set ahead of
        // the product page.
        const auto [galleryPlaceholder, gallery] = BuildGallery(product, lang, set.pages);
        page = ReplacePlaceholder(page, galleryPlaceholder, gallery);
        page = ReplacePlaceholder(page, u"%%MAINPICTUREID%%"_s, PictureIdAt(product.ProductId, 0));
        // The digit follows the closing marks: %%PICTUREID%%3 takes the picture at order 3. Order
        // 0 is the main picture, and positions without a photo give "nopicture".
        for (int k = 1; k <= 7; ++k)
            page = ReplacePlaceholder(page, u"%%PICTUREID%%"_s + QString::number(k), PictureIdAt(product.ProductId, k));

        set.pages.append({fileName, lang, TextToAnsiBytes(page)});
        if (lang == m_options.uiCurrentLang)
            set.previewName = QString(fileName).replace(u"%LID%"_s, lang);
    }
    return set;
}

// An empty productId means all products; otherwise only that one, rebuilt whatever its date.
// Returns the name of the page to preview, or an empty string when no page was made in the
// interface language.
QString SiteGenerator::BuildProductPages(const QString &productId, bool sheetMode)
{
    // Cleared ahead of the early return, so zones of an earlier call do not remain when the
    // template lacks the entry.
    m_zoneList.clear();
    const int entryIndex = m_design.FindEntryByKind(sheetMode ? EntryKind::ProductSheet : EntryKind::ProductPage);
    if (entryIndex < 0)
        return QString();
    const QString pageText = m_design.EntryText(entryIndex);
    const QString namePattern = WithoutPadding(m_design.entries().at(entryIndex).name);

    QList<const ProductRow *> rows;
    if (productId.isEmpty()) {
        for (const ProductRow &row : m_snapshot.products())
            rows.append(&row);
    } else {
        bool ok = false;
        const qint64 id = productId.toLongLong(&ok);
        // An id that is not a number or is not in the snapshot leaves rows empty, and the loop
        // below does nothing.
        if (const ProductRow *row = ok ? m_snapshot.product(id) : nullptr)
            rows.append(row);
    }

    // The pages of a batch of products are made on several threads; then, in product
    // order, they go into the list, their zones are registered and their photos asked
    // for, so the list is the same as one thread makes it. Batches keep the photo
    // pool fed while the pages of the next ones are made.
    constexpr qsizetype BatchSize = 64;
    const bool single = !productId.isEmpty();
    const int threads = PageThreadCount(m_options.pageThreads);
    QString previewName;
    const qsizetype count = rows.size();
    for (qsizetype start = 0; start < count && !cancelled(); start += BatchSize) {
        const qsizetype size = std::min(BatchSize, count - start);
        // One slot per product exists before the threads start. Each thread writes only its own
        // slot, so no lock is needed and nothing is reallocated under them.
        std::vector<ProductPageSet> sets(size_t(size), ProductPageSet{});
        RunInParallel(size, threads, [&](qsizetype i) {
            if (!cancelled())
                sets[size_t(i)] = productPages(*rows.at(start + i), single, sheetMode, pageText, namePattern);
        });
        for (qsizetype i = 0; i < size; ++i) {
            // Checked again before each product is merged, since a cancel during the parallel part
            // leaves empty sets behind.
            if (cancelled())
                break;
            const ProductPageSet &set = sets[size_t(i)];
            setProgress(int(start + i + 1), int(count), 0, ProgressBar::CurrentTask);
            for (const ZoneEntry &zone : set.zones)
                RegisterZone(zone.type, zone.zone, zone.lang, zone.changed, zone.typeToken);
            if (!set.changed)
                continue;
            // The flag is set on the entry just appended, hence only when AddOutputFile reports
            // success. Picture pages get it too, as they are in the same set.
            for (const BuiltPage &page : set.pages)
                if (m_output.AddOutputFile(page.name, page.lang, page.bytes))
                    m_output.at(m_output.size() - 1).productPage = true;
            // Each changed product replaces the list, so after a run over several the last one's
            // fields remain.
            if (sheetMode)
                m_fieldDefIdList = set.shownFields;
            if (!set.previewName.isEmpty())
                previewName = set.previewName;
            // Reached only by changed products, so unchanged ones ask for no photos.
            if (m_pictures)
                m_pictures->OutputProductPictures(m_snapshot, rows.at(start + i)->ProductId);
        }
    }
    return previewName;
}
