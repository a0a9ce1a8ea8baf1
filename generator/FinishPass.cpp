// The final pass over the output list: the comment stamp, the blocks, the
// agency's details, dates, loan defaults and language texts, the final names
// and the digests.

#include "catalog/CorporateInfo.h"
#include "catalog/TextRecords.h"
#include "core/Md5.h"
#include "generator/PageText.h"
#include "generator/ParallelWork.h"
#include "generator/SiteGenerator.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Works on its own copy of text, so the caller's string stays as it was and calls can be nested to
// remove two markers in one expression.
QString removeAll(QString text, const QString &what)
{
    return text.remove(what);
}

// The locale's short date with two-digit day and month and a four-digit year
// (21/03/2026), as the desktop's short date shows it.
QString shortDate(const QLocale &locale, const QDate &date)
{
    // The patterns below widen only a day or month letter standing alone and a year of exactly two
    // letters; the lookarounds leave longer runs untouched. A locale format of "d/M/yy" becomes
    // "dd/MM/yyyy", so 21 March 2026 gives 21/03/2026, while "dd/MM/yyyy" passes through
    // unchanged.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression loneDay(u"(?<!d)d(?!d)"_s);
    static const QRegularExpression loneMonth(u"(?<!M)M(?!M)"_s);
    static const QRegularExpression shortYear(u"(?<!y)yy(?!y)"_s);
    format.replace(loneDay, u"dd"_s);
    format.replace(loneMonth, u"MM"_s);
    format.replace(shortYear, u"yyyy"_s);
    return locale.toString(date, format);
}

} // namespace

QString SiteGenerator::fieldCaption(const FieldDefinition &definition, const QString &lang) const
{
    return PickTranslation(definition.Caption, lang, 0);
}

// Works out once the values that are the same for every file, then hands each file to finishFile.
// The values are complete before the first worker starts and are only read after that.
void SiteGenerator::FinishOutputFiles()
{
    if (!m_options.siteAddress.isEmpty())
        buildProductVersions();
    FinishValues values;
    values.today = shortDate(m_options.locale, m_options.today);
    values.loanInterest = m_options.loanInterest;
    // A decimal comma becomes a point before the number goes into the pages: "5,25" is written as
    // "5.25".
    values.loanInterest.replace(u',', u'.');
    values.brandColor = NormalizedBrandColor(m_snapshot.corpInfo() ? m_snapshot.corpInfo()->BrandColor : QString());
    // With no CorpInfo row, or a colour that normalizes to nothing, the default colour is used.
    // The text colour is derived afterwards, so it matches the colour really used.
    if (values.brandColor.isEmpty())
        values.brandColor = DefaultBrandColor.toString();
    values.brandTextColor = TextColorOn(values.brandColor);
    // Counted after buildProductVersions, so that the count and the pointer below describe the
    // same list.
    const qsizetype count = m_output.size();
    const qsizetype last = count - 1;
    // Each file is finished on its own from what the run built before: any thread may take it.
    OutputFile *files = m_output.files().data();
    // The workers index straight into the list's storage, so no file may be added to or removed
    // from m_output until this call returns.
    RunInParallel(
        count, PageThreadCount(m_options.pageThreads),
        [&](qsizetype k) {
            // After a cancel the remaining files are passed over and get neither replacements nor
            // a digest here.
            if (!cancelled())
                finishFile(files[k], values);
        },
        [this, last](qsizetype done) {
            // The bar runs from 0 to count - 1, so the number of finished files is capped: with 10
            // files, the tenth still reports 9 of 9.
            setProgress(int(std::min(done, last)), int(last), 0, ProgressBar::CurrentTask);
        });
}

// Changes nothing but the file it is given, which lets several threads run it at once. The order
// of the replacements matters: a placeholder inside an inserted block is filled only by a
// replacement that comes later.
void SiteGenerator::finishFile(OutputFile &file, const FinishValues &values) const
{
    static const QString stamp = u"<!-- Web Generada con Quorvia Doredididoziv"_s;
    if (file.pending)
        return;
    // Staged files skip both this part and the digest below. Other files that are not pages or
    // scripts keep their bytes and only get a digest.
    if (!file.isStaged() && IsPageOrScriptName(file.fileName)) {
        // Without a CorpInfo row an empty one stands in, so the agency's placeholders are filled
        // with empty text instead of showing up in the page.
        const CorpInfoRow noCorpInfo;
        const CorpInfoRow &corp = m_snapshot.corpInfo() ? *m_snapshot.corpInfo() : noCorpInfo;
        QString text = AnsiBytesToText(file.data);
        QString head = stamp;
        // Blanks and letter case in the name are ignored. Only the index page carries the version
        // in its stamp, and the stamp has to be in place before %%VERSION%% is replaced below.
        if (QString(file.fileName).remove(u' ').toUpper() == u"INDEX.HTML"_s)
            head += u" (V.%%VERSION%%)"_s;
        head += u"--> \r\n\r\n\r\n\r\n"_s;
        text.prepend(head);

        // Zone choices go in first, so the replacements below also reach placeholders within their
        // content.
        for (const LanguageBlock &block : std::as_const(m_blocks.ZoneChoiceBlocks))
            text = ReplacePlaceholder(text, block.placeholder, block.content);
        text = ReplacePlaceholder(text, u"%%LASTUPDATE%%"_s, values.today);
        text = ReplacePlaceholder(text, u"%%VERSION%%"_s, m_options.version);
        // When the logo is shown both markers vanish; when it is hidden they turn into "<!--" and
        // "-->", which comments out whatever the template has between them.
        text = ReplacePlaceholder(text, u"%%HIDELOGOAPI%%.START"_s, m_options.showApiLogo ? QString() : u"<!--"_s);
        text = ReplacePlaceholder(text, u"%%HIDELOGOAPI%%.END"_s, m_options.showApiLogo ? QString() : u"-->"_s);
        // tel: addresses in the international form, which every phone dials.
        text = ReplacePlaceholder(text, u"%%CORPINFO.PHONETEL%%"_s, TelephoneAddress(corp.Phone));
        text = ReplacePlaceholder(text, u"%%CORPINFO.CELLULARTEL%%"_s, TelephoneAddress(corp.Cellular));
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.ADDRESS%%"_s, LineBreaksToBr(corp.Address));
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.CELLULAR%%"_s, corp.Cellular);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.CIF%%"_s, corp.CIF);
        // The template keeps this section inside an HTML comment. Removing the two markers reveals
        // it; without a CIF they stay and the browser shows nothing.
        if (!corp.CIF.isEmpty())
            text = removeAll(removeAll(text, u"<!--CIF"_s), u"CIF-->"_s);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.FAX%%"_s, corp.Fax);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.NAME%%"_s, corp.Name);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.PHONE%%"_s, corp.Phone);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.POSTALCODE%%"_s, corp.PostalCode);
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.CONTACTEMAIL%%"_s, corp.ContactEmail);
        // The first register text decides for the whole section: if it is empty, the section stays
        // commented out. The loop goes up to 7, for which registerText gives empty text, so that
        // placeholder is cleared too.
        if (!corp.registerText(0).isEmpty()) {
            text = removeAll(removeAll(text, u"<!--MRINFO"_s), u"MRINFO-->"_s);
            for (int i = 0; i <= 7; ++i)
                text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.MRINFO."_s + QString::number(i) + u"%%"_s,
                                                 corp.registerText(i));
        }
        text = ReplaceCatalogPlaceholder(text, u"%%CORPINFO.ZONE%%"_s, corp.Zone);
        // Into style sheets only as a checked colour, never as the catalog's text.
        text = ReplacePlaceholder(text, u"%%CORPINFO.BRANDCOLOR%%"_s, values.brandColor);
        text = ReplacePlaceholder(text, u"%%CORPINFO.BRANDTEXTCOLOR%%"_s, values.brandTextColor);

        // Files without a language skip this whole part, including the loan values and the
        // renaming.
        if (!file.langCode.isEmpty()) {
            const QString &lang = file.langCode;
            // The featured blocks and zone menus are looked up by the language's place in
            // m_siteLanguages, so those lists must keep its order. A language not found gives -1,
            // and the checks below then skip them.
            const qsizetype position = m_siteLanguages.indexOf(lang);
            for (const LanguageBlock &block : std::as_const(m_blocks.ChoiceListBlocks))
                if (block.lang == lang && !block.placeholder.trimmed().isEmpty())
                    text = ReplacePlaceholder(text, block.placeholder, block.content);

            // Without a field list the number in the placeholder is the field's own id; with one
            // it is a place in the list. For a list of 12 and 4, %%FIELDDEF0%% gets the caption of
            // field 12 and %%FIELDDEF1%% that of field 4.
            if (m_fieldDefIdList.isEmpty()) {
                for (const FieldDefinition &definition : m_snapshot.fieldDefinitions())
                    text = ReplaceCatalogPlaceholder(text,
                                                     u"%%FIELDDEF"_s + QString::number(definition.FieldDefId) + u"%%"_s,
                                                     fieldCaption(definition, lang));
            } else {
                for (qsizetype i = 0; i < m_fieldDefIdList.size(); ++i) {
                    bool numeric = false;
                    const int id = m_fieldDefIdList.at(i).toInt(&numeric);
                    if (const FieldDefinition *definition = numeric ? m_snapshot.fieldDefinition(id) : nullptr)
                        text = ReplaceCatalogPlaceholder(text, u"%%FIELDDEF"_s + QString::number(i) + u"%%"_s,
                                                         fieldCaption(*definition, lang));
                }
                // Clears placeholders the list did not fill, for the ids of known fields. It must
                // follow the loop above, or it would remove placeholders the list still has to
                // fill.
                for (const FieldDefinition &definition : m_snapshot.fieldDefinitions())
                    text.remove(u"%%FIELDDEF"_s + QString::number(definition.FieldDefId) + u"%%"_s);
            }

            text = ReplacePlaceholder(text, m_blocks.LanguageSelector.placeholder, m_blocks.LanguageSelector.content);
            if (position >= 0 && position < m_blocks.FeaturedBlocksA.size()) {
                const LanguageBlock &a = m_blocks.FeaturedBlocksA.at(position);
                text = ReplacePlaceholder(text, a.placeholder, a.content);
            }
            if (position >= 0 && position < m_blocks.FeaturedBlocksB.size()) {
                const LanguageBlock &b = m_blocks.FeaturedBlocksB.at(position);
                text = ReplacePlaceholder(text, b.placeholder, b.content);
            }
            // Comes after the blocks above so that a %LID% in their content is replaced as well.
            text = ReplacePlaceholder(text, u"%LID%"_s, lang);
            if (position >= 0 && position < m_blocks.ZoneMenuBlocks.size()) {
                const LanguageBlock &menu = m_blocks.ZoneMenuBlocks.at(position);
                text = ReplacePlaceholder(text, menu.placeholder, menu.content);
            }
            for (const MultiLangValueItem &item : MultiLangValues(u"0"_s, u"CorpInfo"_s, lang)) {
                // A text of up to 349 characters stays whole; a longer one becomes 349 characters
                // plus the six of " [...]", 355 in all.
                const QString shortText = item.value.size() > 349 ? item.value.left(349) + u" [...]"_s : item.value;
                // The short form must go first: its placeholder begins with the full one, and
                // replacing that first would leave a stray ".SHORT" in the page. An empty value
                // shows "-" in the full form only.
                text = ReplaceCatalogPlaceholder(text, u"%%"_s + item.name + u"%%.SHORT"_s, shortText);
                text = ReplaceCatalogPlaceholder(text, u"%%"_s + item.name + u"%%"_s,
                                                 item.value.isEmpty() ? u"-"_s : item.value);
            }
            text = ApplyLanguageTexts(text, lang);
            text = placeSiteAddress(std::move(text), file);

            text = ReplacePlaceholder(text, u"%%LOANINTEREST%%"_s, values.loanInterest);
            text = ReplacePlaceholder(text, u"%%LOANPERC%%"_s, QString::number(m_options.loanPerc));
            text = ReplacePlaceholder(text, u"%%LOANYEARS%%"_s, QString::number(m_options.loanYears));
            // The file's own name gets the language too: "page_%LID%.html" becomes "page_es.html"
            // for "es". Until here the name still holds the %LID% mark, also while
            // placeSiteAddress runs.
            file.fileName.replace(u"%LID%"_s, lang);
        }
        // Percent signs are restored only once every replacement is done. The size is then taken
        // from the encoded bytes, as the replacements have changed the length.
        file.data = TextToAnsiBytes(RestoreCatalogPercents(std::move(text)));
        file.size = file.data.size();
    }
    // Taken last, so that the digest covers the bytes as they are after all replacements.
    if (!file.isStaged())
        file.digest = Md5Hex(file.data);
}
