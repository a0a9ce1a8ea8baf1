// The pages and blocks that span many products: the list page with its script
// arrays, the zone pages and their menu, the zone chooser, the featured blocks
// and the lists of option values in use.

#include "catalog/TextRecords.h"
#include "generator/PageText.h"
#include "generator/SiteGenerator.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Adds the quotes and escapes nothing: text that may hold a quote must go through
// EscapeScriptString first.
QString quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

// Text that is not a whole number gives 0 rather than an error: " 7 " gives 7, while "" and "3.5"
// give 0.
int numberOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The items of one script array, joined as the list page writes them: "," after
// each product's item, one blank after the last product's.
class ScriptList
{
public:
    // Call it once per product, with lastProduct set for the final one: three products give
    // "'1','2','3' ". The separator follows the item, so an item cannot be added after the last
    // product without losing its comma.
    void add(const QString &item, bool lastProduct)
    {
        m_text += item;
        m_text += lastProduct ? u' ' : u',';
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The flag given to RegisterZone picks the replacement: a type that is itself a token goes in as
// plain text, any other type goes in as catalog text.
QString placeZoneType(const QString &text, const ZoneEntry &entry)
{
    return entry.typeToken ? ReplacePlaceholder(text, u"%%TIPVIV%%"_s, entry.type)
                           : ReplaceCatalogPlaceholder(text, u"%%TIPVIV%%"_s, entry.type);
}

// A catalog text in a script list: its "%" signs form no placeholder.
QString listItem(const QString &text)
{
    // The quotes are added last, so that escaping does not touch the delimiters themselves.
    return quoted(ProtectCatalogPercents(EscapeScriptString(text)));
}

} // namespace

// Fills one product's placeholders in a piece of template text and returns the result. The
// replacements run one after another on the same text, so a later one also sees what the earlier
// ones put in. The featured blocks and the zone pages both build their items with it.
QString SiteGenerator::productReplacements(QString text, const ProductRow &product, const QString &lang)
{
    const QString id = QString::number(product.ProductId);
    // A price of 0 means no price is shown: both price placeholders turn into the %%ACONSULTAR%%
    // token, which this method leaves in the text.
    const bool priced = product.PriceAmount != 0;
    text = ReplacePlaceholder(text, u"%%PRODUCTID%%"_s, id);
    text = ReplacePlaceholder(text, u"%%PRID%%"_s, id);
    text =
        ReplacePlaceholder(text, u"%%PRICEAMOUNT%%"_s, priced ? priceText(product.PriceAmount) : u"%%ACONSULTAR%%"_s);
    text =
        ReplacePlaceholder(text, u"%%PRICEAMOUNT2%%"_s, priced ? pesetaText(product.PriceAmount) : u"%%ACONSULTAR%%"_s);
    text = ReplaceCatalogPlaceholder(text, u"%%PRICECURRENCY%%"_s, product.PriceCurrency);
    text = ReplaceCatalogPlaceholder(text, u"%%SALEZONE%%"_s, product.SaleZone);
    // Fields go before the product's texts, so where both have the same name the field's value
    // takes the placeholder.
    for (const FieldValueItem &item : ProductFieldValues(product.ProductId, lang, false))
        text = ReplaceFieldValue(text, u"%%"_s + item.name + u"%%"_s, item);
    for (const MultiLangValueItem &item : MultiLangValues(id, u"Products"_s, lang)) {
        text =
            ReplaceCatalogPlaceholder(text, u"%%"_s + item.name + u"%%"_s, item.value.isEmpty() ? u"-"_s : item.value);
        // The slug is made from the text as stored, not from the "-" shown for an empty one. A
        // product without a SHORTDESC item leaves %FK% in place.
        if (item.name == u"SHORTDESC"_s)
            text = ReplacePlaceholder(text, u"%FK%"_s, pageSlug(product, item.value));
    }
    return ReplacePlaceholder(text, u"%%MAINPICTUREID%%"_s, PictureIdAt(product.ProductId, 0));
}

// Keeps one entry per type, zone and language. The first call decides changed and typeToken; a
// repeat with the same three values is ignored, even if its flags differ. The content starts empty
// and is filled by BuildZonePages.
void SiteGenerator::RegisterZone(const QString &type, const QString &zone, const QString &lang, bool changed,
                                 bool typeToken)
{
    for (const ZoneEntry &entry : std::as_const(m_zoneList))
        if (entry.type == type && entry.zone == zone && entry.lang == lang)
            return;
    m_zoneList.append({type, zone, lang, QString(), changed, typeToken});
}

// Looks the name up in the table BuildZoneChoiceBlocks fills, so that method has to run first. A
// zone not in the table gives an empty string.
QString SiteGenerator::ZoneCode(const QString &zone) const
{
    for (const auto &[code, name] : m_zoneCodes)
        if (name == zone)
            return code;
    return QString();
}

// Numbers the zones, then builds one block for each zone chooser in the template. The codes are
// assigned even when the template has no chooser, because BuildListPage writes them too through
// ZoneCode.
void SiteGenerator::BuildZoneChoiceBlocks()
{
    m_zoneCodes.clear();
    const QList<ZoneCount> &zones = m_snapshot.zones();
    // The code is 100 plus the position, in upper-case hexadecimal: the first zone gets "64", the
    // second "65", the eleventh "6E". It depends on the order of the zones, so a zone's code can
    // change when the catalog does.
    for (qsizetype i = 0; i < zones.size(); ++i)
        m_zoneCodes.append({QString::number(100 + i, 16).toUpper(), zones.at(i).zone});

    m_blocks.ZoneChoiceBlocks.clear();
    const QList<TemplateEntry> &entries = m_design.entries();
    for (int index = 0; index < entries.size(); ++index) {
        if (entries.at(index).kind != qint16(EntryKind::ZoneChoiceBlock))
            continue;
        const EntrySectionTexts sections = m_design.EntrySections(index);
        QString content = sections.start;
        for (const auto &[code, zone] : std::as_const(m_zoneCodes)) {
            QString middle = ReplaceCatalogPlaceholder(sections.middle, u"%%SALEZONE%%"_s, zone);
            content += ReplacePlaceholder(middle, u"%%SALEZONEID%%"_s, code);
        }
        content += sections.end;
        // The empty language marks a block that is built once and not per language.
        m_blocks.ZoneChoiceBlocks.append({entries.at(index).name, content, QString()});
    }
}

// Builds one block per template entry and site language, listing the values products really use
// for a field rather than every choice defined for it.
void SiteGenerator::BuildChoiceListBlocks()
{
    m_blocks.ChoiceListBlocks.clear();
    const QList<TemplateEntry> &entries = m_design.entries();
    for (int index = 0; index < entries.size(); ++index) {
        if (entries.at(index).kind != qint16(EntryKind::ChoiceListBlock))
            continue;
        const EntrySectionTexts sections = m_design.EntrySections(index);
        bool numeric = false;
        // A missing or non-numeric FIELDDEFID is treated like a field nobody uses: no definition,
        // no rows, and so one empty item below.
        const int fieldDefId = TemplateParam(entries.at(index).params, u"FIELDDEFID").toInt(&numeric);
        const FieldDefinition *definition = numeric ? m_snapshot.fieldDefinition(fieldDefId) : nullptr;
        const QString choices = definition ? definition->Choices : QString();
        const QList<const FieldValueRow *> rows =
            numeric ? m_snapshot.valuesOfField(fieldDefId) : QList<const FieldValueRow *>();

        // Distinct values in order of first use; blanks before the first value are dropped.
        QStringList values;
        // For the rows "", "2", "", "2", "5" the list becomes "2", "", "5": the leading blank is
        // dropped, the later one is kept once. If every row is blank the list stays empty and the
        // block has only its start and end.
        for (const FieldValueRow *row : rows) {
            if (values.isEmpty() && row->FieldValue.isEmpty())
                continue;
            if (!values.contains(row->FieldValue))
                values.append(row->FieldValue);
        }
        // A field without rows still gets one empty item, so the middle section appears once.
        if (rows.isEmpty())
            values.append(QString());

        for (const QString &lang : std::as_const(m_siteLanguages)) {
            QString content = sections.start;
            for (const QString &value : std::as_const(values)) {
                // The value is the number of the choice whose caption is wanted. A blank value
                // kept from real rows asks for choice 0; only the single item of a field without
                // rows gets an empty caption.
                const QString caption =
                    value.isEmpty() && rows.isEmpty() ? QString() : PickTranslation(choices, lang, numberOrZero(value));
                QString middle = ReplaceCatalogPlaceholder(sections.middle, u"%%CHOICE%%"_s, caption);
                content += ReplaceCatalogPlaceholder(middle, u"%%CHOICEVALUE%%"_s, value);
            }
            content += sections.end;
            m_blocks.ChoiceListBlocks.append({entries.at(index).name, content, lang});
        }
    }
}

// Writes one list page per language, with the catalog as parallel script arrays in the order of
// the snapshot's products. ZoneCode is used here, so BuildZoneChoiceBlocks must have run before.
void SiteGenerator::BuildListPage()
{
    const int entryIndex = m_design.FindEntryByKind(EntryKind::ListPage);
    if (entryIndex < 0)
        return;
    QString pageText = m_design.EntryText(entryIndex);
    // NUL characters in the template text become blanks before anything is placed in it.
    pageText.replace(QChar(0), u' ');
    const QString pageName = WithoutPadding(m_design.entries().at(entryIndex).name);
    const QList<ProductRow> &products = m_snapshot.products();
    const qsizetype count = products.size();
    ScriptList mainPictures;

    for (qsizetype l = 0; l < m_siteLanguages.size(); ++l) {
        const QString &lang = m_siteLanguages.at(l);
        ScriptList ids, fkIds, refs, zones, zoneCodes, prices;
        QStringList fieldNames;                                       // in order of first appearance
        QHash<QString, std::pair<ScriptList, ScriptList>> fieldLists; // name -> (values, ids)

        for (qsizetype j = 0; j < count; ++j) {
            const ProductRow &product = products.at(j);
            const bool last = j + 1 == count;
            const QString id = QString::number(product.ProductId);
            ids.add(quoted(id), last);
            refs.add(listItem(product.ProductRef), last);
            zones.add(listItem(product.SaleZone), last);
            zoneCodes.add(quoted(EscapeScriptString(ZoneCode(product.SaleZone))), last);
            // The price goes in without quotes, so its decimal comma has to become a point: "12,5"
            // left as it is would read as two array items.
            prices.add(EscapeScriptString(plainPriceText(product.PriceAmount).replace(u',', u'.')), last);
            // The pictures do not depend on the language, so the list is filled in the first pass
            // and reused for the other pages.
            if (l == 0)
                mainPictures.add(quoted(PictureIdAt(product.ProductId, 0)), last);

            // Every field's arrays hold one item per product, "" where a product has
            // no value, so that item j is always product j's.
            QSet<QString> filled;
            // Returns a field's two lists and marks it as filled for this product. A name first
            // met at the third product (j = 2) starts with two '' items, so its value lands at
            // index 2. Use the returned reference before asking for another name: a new entry can
            // make QHash move its values.
            const auto listsOf = [&](const QString &name) -> std::pair<ScriptList, ScriptList> & {
                if (!fieldLists.contains(name)) {
                    fieldNames.append(name);
                    auto &[values, choiceIds] = fieldLists[name];
                    for (qsizetype earlier = 0; earlier < j; ++earlier) {
                        values.add(u"''"_s, false);
                        choiceIds.add(u"''"_s, false);
                    }
                }
                filled.insert(name);
                return fieldLists[name];
            };
            for (const FieldValueItem &item : ProductFieldValues(product.ProductId, lang, false)) {
                auto &[values, choiceIds] = listsOf(item.name);
                // A token keeps its "%" signs unprotected, so that it can still be recognised as a
                // placeholder; catalog text goes through listItem.
                values.add(item.token ? quoted(EscapeScriptString(item.value)) : listItem(item.value), last);
                choiceIds.add(listItem(item.choiceId), last);
            }
            for (const MultiLangValueItem &item : MultiLangValues(id, u"Products"_s, lang)) {
                if (item.name == u"SHORTDESC"_s)
                    fkIds.add(quoted(pageSlug(product, item.value) + id), last);
                auto &[values, choiceIds] = listsOf(item.name);
                QString value = item.value;
                value.replace(u'\'', u"&#39"_s);
                values.add(listItem(value), last);
                // These texts have no choice id, but the second list still needs an item to stay
                // as long as the first.
                choiceIds.add(u"''"_s, last);
            }
            // Names known from earlier products but absent from this one get '' here. Together
            // with the back-filling in listsOf, this keeps the arrays the same length.
            for (const QString &name : std::as_const(fieldNames)) {
                if (filled.contains(name))
                    continue;
                auto &[values, choiceIds] = fieldLists[name];
                values.add(u"''"_s, last);
                choiceIds.add(u"''"_s, last);
            }
        }

        QString page = pageText;
        page = ReplacePlaceholder(page, u"%%LISTPRODUCTID%%"_s, ids.text());
        page = ReplacePlaceholder(page, u"%%LISTPRODUCTFKID%%"_s, fkIds.text());
        page = ReplacePlaceholder(page, u"%%LISTPRODUCTREF%%"_s, refs.text());
        page = ReplacePlaceholder(page, u"%%LISTSALEZONE%%"_s, zones.text());
        page = ReplacePlaceholder(page, u"%%LISTSALEZONECODE%%"_s, zoneCodes.text());
        page = ReplacePlaceholder(page, u"%%LISTPRICEAMOUNT%%"_s, prices.text());
        page = ReplacePlaceholder(page, u"%%LISTMAINPICTUREID%%"_s, mainPictures.text());
        // Going through fieldNames and not the hash keeps the order of replacement the same from
        // run to run.
        for (const QString &name : std::as_const(fieldNames)) {
            const auto &[values, choiceIds] = fieldLists[name];
            // The ".ID" form must go first: it begins with the whole of the shorter placeholder,
            // so replacing that one first would put the values there and leave a stray ".ID"
            // behind.
            page = ReplacePlaceholder(page, u"%%LIST"_s + name + u"%%.ID"_s, choiceIds.text());
            page = ReplacePlaceholder(page, u"%%LIST"_s + name + u"%%"_s, values.text());
        }
        m_output.AddOutputFile(pageName, lang, TextToAnsiBytes(page));
    }
}

// Shares the first products of the catalog between two blocks, for each language. Both lists get
// one entry per language, in the order of m_siteLanguages; a block the template lacks gives an
// empty entry, so positions still match.
void SiteGenerator::BuildFeaturedBlocks()
{
    m_blocks.FeaturedBlocksA.clear();
    m_blocks.FeaturedBlocksB.clear();
    const int indexA = m_design.FindEntryByKind(EntryKind::FeaturedBlockA);
    const int indexB = m_design.FindEntryByKind(EntryKind::FeaturedBlockB);
    const int limitA = m_design.header().featuredA;
    // Both limits are row numbers counted from the start of the catalog, not sizes: with 4 and 6
    // featured products, A takes rows 0 to 3 and B rows 4 to 9.
    const int limitB = limitA + m_design.header().featuredB;
    const QList<ProductRow> &products = m_snapshot.products();

    for (const QString &lang : std::as_const(m_siteLanguages)) {
        // Both build calls advance this row, so A must be built before B. Without a block A it
        // stays at 0, and B starts from the first product and runs up to limitB.
        qsizetype row = 0;
        const auto build = [&](int index, int limit) -> LanguageBlock {
            const EntrySectionTexts sections = m_design.EntrySections(index);
            QString content = sections.start;
            while (row < products.size() && row < limit) {
                content += productReplacements(sections.middle, products.at(row), lang);
                ++row;
            }
            content += sections.end;
            return {m_design.entries().at(index).name, content, lang};
        };
        m_blocks.FeaturedBlocksA.append(indexA >= 0 ? build(indexA, limitA) : LanguageBlock{});
        m_blocks.FeaturedBlocksB.append(indexB >= 0 ? build(indexB, limitB) : LanguageBlock{});
    }
}

// Builds the list block and page of every registered zone entry marked as changed; the others are
// left as they are. RegisterZone must have been called for them before, and nothing is written
// unless the template has both the list block and the page.
void SiteGenerator::BuildZonePages()
{
    const int listIndex = m_design.FindEntryByKind(EntryKind::ZoneListBlock);
    const int pageIndex = m_design.FindEntryByKind(EntryKind::ZonePage);
    if (listIndex < 0 || pageIndex < 0)
        return;
    const EntrySectionTexts sections = m_design.EntrySections(listIndex);
    const QString listName = m_design.entries().at(listIndex).name;
    const QString pageText = m_design.EntryText(pageIndex);

    for (ZoneEntry &entry : m_zoneList) {
        if (!entry.changed)
            continue;
        // Each listed product fills its own item; the block's start takes the
        // values of the first product listed.
        QString content = sections.start;
        bool first = true;
        for (const ProductRow *product : m_snapshot.productsOfZone(entry.zone)) {
            // The type is compared with the product's second field value in the entry's language,
            // so the order of the fields matters. An entry without a type lists the whole zone.
            if (!entry.type.isEmpty()) {
                const QList<FieldValueItem> fields = ProductFieldValues(product->ProductId, entry.lang, false);
                if (fields.size() < 2 || fields.at(1).value != entry.type)
                    continue;
            }
            // For the first product the start and the item are filled in one go. Later items are
            // filled alone, before being appended, so they cannot change what is already there. If
            // no product matches, the start keeps its placeholders at this point.
            if (first)
                content = productReplacements(content + sections.middle, *product, entry.lang);
            else
                content += productReplacements(sections.middle, *product, entry.lang);
            first = false;
        }
        entry.content = content + sections.end;

        // The list block's own name is its placeholder in the page. It goes in first, so that the
        // zone and type replacements below also reach placeholders left inside the block.
        QString page = ReplacePlaceholder(pageText, listName, entry.content);
        page = ReplaceCatalogPlaceholder(page, u"%%SALEZONE%%"_s, entry.zone);
        page = placeZoneType(page, entry);
        const QString fileName = ZonePageName(entry.type, entry.zone, entry.lang);
        m_output.AddOutputFile(fileName, entry.lang, TextToAnsiBytes(page));
    }
}

// Builds one menu per language, with a link for each zone entry that has both a zone and a type.
// Entries not marked as changed are included too, so the menu keeps the links to pages this run
// does not rebuild.
void SiteGenerator::BuildZoneMenuBlocks()
{
    m_blocks.ZoneMenuBlocks.clear();
    const int index = m_design.FindEntryByKind(EntryKind::ZoneMenuBlock);
    if (index < 0)
        return;
    const EntrySectionTexts sections = m_design.EntrySections(index);
    for (const QString &lang : std::as_const(m_siteLanguages)) {
        QString content = sections.start;
        for (const ZoneEntry &entry : std::as_const(m_zoneList)) {
            if (entry.lang != lang || entry.zone.isEmpty() || entry.type.isEmpty())
                continue;
            QString middle = placeZoneType(sections.middle, entry);
            middle = ReplaceCatalogPlaceholder(middle, u"%%SALEZONE%%"_s, entry.zone);
            // The name comes from the same function and values as in BuildZonePages, which is what
            // makes the link match the file; lang equals entry.lang here.
            const QString fileName = ZonePageName(entry.type, entry.zone, lang);
            content += ReplacePlaceholder(middle, u"%%FILENAME%%"_s, fileName);
        }
        content += sections.end;
        m_blocks.ZoneMenuBlocks.append({m_design.entries().at(index).name, content, lang});
    }
}
