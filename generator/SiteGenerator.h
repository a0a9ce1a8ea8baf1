#pragma once

#include "core/NumberFormat.h"
#include "core/ProgressBar.h"
#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/OutputFileList.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class PictureOutput;
class Settings;

// What a run reads besides the snapshot and the template: a copy of the
// settings it depends on, taken when the run starts.
struct GenerationOptions
{
    QString dataFolder;                       // DBpath: stored pictures, custom files, the preview folder
    QString userLangs = QStringLiteral("ES"); // site languages joined by "|"
    QString defaultLang = QStringLiteral("ES");
    QString uiCurrentLang = QStringLiteral("ES");
    QString lastWebUpdate;    // empty: never published
    bool generateAll = false; // "Generar todo el Sitio Web"
    bool showApiLogo = false;
    QString loanInterest;
    int loanPerc = 0;
    int loanYears = 0;
    QString version;            // major.minor.revision
    QLocale locale;             // separators of prices, the short date of %%LASTUPDATE%%
    QDate today;                // invalid: the current date
    QString stagingFolder;      // where rendered photos go; empty: a folder of the run's own
    int pictureThreads = 0;     // 0: one per core
    int pageThreads = 0;        // threads building and finishing pages; 0: one per core
    QString pictureCacheFolder; // outputs kept for the next runs; empty: none
    qint64 pictureCacheBytes = qint64(4) * 1024 * 1024 * 1024; // the cache's size limit
    QString siteAddress; // the site's public address ending in "/"; empty: no absolute links, no sitemap
};

// A public address of the site as the pages name it: http or https with a
// host, ending in "/"; "" for anything else.
QString PublicSiteAddress(const QString &text);

// As many site languages as the configuration window offers.
inline constexpr int MaxSiteLanguages = 4;

struct SiteLanguagesCheck
{
    QStringList codes; // in order; empty when refused
    QString message;   // Spanish, naming the code at fault; empty when accepted
};

// The site languages of a "|"-joined list ("" stands for "ES"): each two capital
// letters, none twice, at most MaxSiteLanguages, each a code of catalogCodes
// (the catalog's Languages; an empty list checks only the form).
SiteLanguagesCheck CheckSiteLanguages(const QString &langs, const QStringList &catalogCodes);

// The settings' values, the program's version, the system locale and the
// user's picture cache.
GenerationOptions GenerationOptionsFrom(const Settings &settings, bool generateAll);

// How a run shows where it is; every member may be left empty.
struct GenerationProgress
{
    std::function<void(int value, int maximum, int minimum, ProgressBar bar)> setProgress;
    std::function<void()> nextStep;
    std::function<void()> failStep;
    const std::atomic_bool *cancel = nullptr;
};

struct GenerationResult
{
    bool ok = false;
    bool cancelled = false;
    QString message;     // Spanish, why the run failed (empty when cancelled)
    QStringList notices; // what was left out: skipped photos, refused names
    // What the site could have with more settings (no public address): said by the
    // command line; the window's summary may show it, it asks for no answer.
    QStringList remarks;
};

// Block of one language: the entry name it replaces and its text.
struct LanguageBlock
{
    QString placeholder;
    QString content;
    QString lang;
};

// One (property type, zone, language) of the zone pages.
struct ZoneEntry
{
    QString type;
    QString zone;
    QString lang;
    QString content;
    bool changed = false;
    bool typeToken = false; // type is %SI% or %NO% of a yes/no field
};

// The blocks built during a run and put into the pages by the final pass.
struct PageBlocks
{
    QList<LanguageBlock> ZoneChoiceBlocks; // lang unused: the same in every language
    QList<LanguageBlock> ChoiceListBlocks;
    QList<LanguageBlock> FeaturedBlocksA; // indexed like the site languages
    QList<LanguageBlock> FeaturedBlocksB;
    QList<LanguageBlock> ZoneMenuBlocks;
    LanguageBlock LanguageSelector;
};

struct FieldValueItem
{
    QString name;       // FieldDefId in decimal
    QString choiceId;   // stored value of an option field, else ""
    QString value;      // what the page shows
    bool token = false; // value is the generator's own (%SI%, %NO%, &nbsp;), not catalog text
};

// A field's value into text: catalog text made safe where it lands, the
// generator's tokens as they are.
QString ReplaceFieldValue(const QString &text, const QString &placeholder, const FieldValueItem &item,
                          const QString &emptyValue = QString());

struct MultiLangValueItem
{
    QString name; // FieldName in upper case
    QString value;
};

struct LanguageTextSet
{
    QString code;
    QList<std::pair<QString, QString>> texts; // (key, text)
};

// A page made away from the list, with the name and language it goes in with.
struct BuiltPage
{
    QString name;
    QString lang;
    QByteArray bytes;
};

// What one product gives the run: made on any thread, put into the list in product order.
struct ProductPageSet
{
    bool changed = false;    // its pages and photos are made again
    QList<BuiltPage> pages;  // picture pages and product page of each language, in list order
    QList<ZoneEntry> zones;  // to register, in order
    QString previewName;     // its page in the window's language
    QStringList shownFields; // sheet mode: the fields with a value, packed to the front
};

// Turns a snapshot and a design template into the files of the site, in memory.
// One generator serves one run or one preview; it never touches the catalog.
class SiteGenerator
{
public:
    SiteGenerator(GenerationSnapshot snapshot, GenerationOptions options);
    ~SiteGenerator();
    SiteGenerator(const SiteGenerator &) = delete;
    SiteGenerator &operator=(const SiteGenerator &) = delete;

    // Opens the template and builds every page, block and picture, then the
    // final pass: the list is ready to be written or sent.
    GenerationResult GenerateSite(const QString &templatePath, const GenerationProgress &progress = {});

    // Builds the pages of one request ("PRODUCT|id", "LAYOUT|id", "ABOUTUS",
    // "FINDUS") and writes them into the preview folder (the data folder's
    // "temp"). The page's full path, or "" when there is none; result() says why.
    QString GeneratePreview(const QString &request, const QString &templatePath);

    const OutputFileList &output() const { return m_output; }
    OutputFileList &output() { return m_output; }
    const GenerationResult &result() const { return m_result; }
    const GenerationSnapshot &snapshot() const { return m_snapshot; }
    const GenerationOptions &options() const { return m_options; }
    QString previewFolder() const;

    // A product's field values and texts in one language, as its pages show them
    // (the portal's listings take them from here).
    // In sheet mode, shownFields gets the fields with a value, in the order the sheet shows them.
    QList<FieldValueItem> ProductFieldValues(qint64 productId, const QString &lang, bool sheetMode,
                                             QStringList *shownFields = nullptr) const;
    QList<MultiLangValueItem> MultiLangValues(const QString &itemId, const QString &tableName,
                                              const QString &lang) const;

private:
    // The steps of a run, in the order GenerateSite takes them. They read the
    // template and snapshot loaded by the run.
    bool loadTemplate(const QString &templatePath);
    // False, with the message in result(), when the list holds a code the site cannot use.
    bool BuildSiteLanguages();
    void BuildLanguageTextTable();
    QString ApplyLanguageTexts(const QString &text, const QString &lang) const;
    void BuildLanguageSelector();
    void AddStaticFiles();
    void AddCustomFiles();
    void AddHomePages();
    void AddGeneralPages();
    QString AddCorporatePages(const QString &request);

    QString BuildProductPages(const QString &productId, bool sheetMode);
    QString PictureIdAt(qint64 productId, int order) const;
    // The gallery block (placeholder, text); the picture pages go to pages.
    std::pair<QString, QString> BuildGallery(const ProductRow &product, const QString &lang,
                                             QList<BuiltPage> &pages) const;
    // Reads only the snapshot, the template and the options: safe on any thread.
    ProductPageSet productPages(const ProductRow &product, bool single, bool sheetMode, const QString &pageText,
                                const QString &namePattern) const;

    void RegisterZone(const QString &type, const QString &zone, const QString &lang, bool changed,
                      bool typeToken = false);
    QString ZoneCode(const QString &zone) const;
    void BuildZoneChoiceBlocks();
    void BuildChoiceListBlocks();
    void BuildListPage();
    void BuildFeaturedBlocks();
    void BuildZonePages();
    void BuildZoneMenuBlocks();
    // sitemap.xml and robots.txt, with the site's public address; without it one notice.
    void BuildSitemap();
    // kyero.xml: every published product in the property feed format that
    // portals import, with absolute addresses; nothing without the site's address.
    void BuildPropertyFeed();

    void FinishOutputFiles();

    // Whether a product gets its pages (and photos) rebuilt in this run.
    bool isChanged(const ProductRow &product, bool single) const;

    QString productReplacements(QString text, const ProductRow &product, const QString &lang);
    QString priceText(double price) const;
    // The page name pattern with the product's values, but for %FK% and %LID%.
    QString productFileName(QString pattern, const ProductRow &product) const;
    QString pageSlug(const ProductRow &product, const QString &shortDesc) const;
    QString productPageName(const ProductRow &product, const QString &lang) const;
    // Every product page's name with the names of all its languages, for the pages' alternates.
    void buildProductVersions();
    QList<std::pair<QString, QString>> pageVersions(const OutputFile &file) const;
    QString placeSiteAddress(QString text, const OutputFile &file) const;
    // What the final pass puts in every page, worked out once.
    struct FinishValues
    {
        QString today;
        QString loanInterest;
        QString brandColor;
        QString brandTextColor;
    };
    // The final pass of one file; reads only what the run built before it.
    void finishFile(OutputFile &file, const FinishValues &values) const;
    QString pesetaText(double price) const;
    QString plainPriceText(double price) const;
    QString fieldCaption(const FieldDefinition &definition, const QString &lang) const;
    void setProgress(int value, int maximum, int minimum, ProgressBar bar) const;
    bool cancelled() const;
    void startPictures();
    void finishPictures();

    GenerationSnapshot m_snapshot;
    GenerationOptions m_options;
    NumberFormat m_numbers; // prices in the options' locale
    GenerationProgress m_progress;
    DesignTemplate m_design;
    OutputFileList m_output;
    GenerationResult m_result;
    QStringList m_siteLanguages;
    QList<LanguageTextSet> m_languageTexts;
    PageBlocks m_blocks;
    QList<ZoneEntry> m_zoneList;
    QList<std::pair<QString, QString>> m_zoneCodes; // (code, zone)
    QStringList m_fieldDefIdList;
    // Each product page's name with the names of all its languages, (language, name), with a public address.
    QHash<QString, QList<std::pair<QString, QString>>> m_productVersions;
    std::unique_ptr<PictureOutput> m_pictures;
    QString m_ownStaging; // staging folder made by this generator, removed with it
};
