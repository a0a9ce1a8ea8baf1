/*
 * Builds a site in memory in two phases: the steps first add template blocks to m_output and
 * gather replacement texts in m_blocks, then the final pass works over the whole list. A full run
 * and a preview share these steps but choose and order them differently. Both start with
 * loadTemplate, which empties the state of an earlier call, and BuildSiteLanguages, whose list
 * drives the loops over languages. The steps that use m_pictures need startPictures before them,
 * and finishPictures must come before the final pass. Failures end up in m_result, while things
 * merely left out become notices there.
 */
#include "generator/SiteGenerator.h"

#include "core/DataFolderPath.h"
#include "core/FileServices.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "generator/PageText.h"
#include "generator/PictureOutput.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

SiteLanguagesCheck CheckSiteLanguages(const QString &langs, const QStringList &catalogCodes)
{
    // The codes are stored only after the whole list has passed, so a refusal never hands back a
    // partial list.
    SiteLanguagesCheck check;
    // The split keeps empty parts: "ES||EN" gives "ES", "" and "EN", and the empty one then fails
    // the two-letter form instead of being skipped.
    const QStringList codes = langs.isEmpty() ? QStringList{u"ES"_s} : langs.split(u'|');
    if (codes.size() > MaxSiteLanguages) {
        check.message = u"La lista de idiomas de la web tiene "_s + QString::number(codes.size()) +
                        u"; se pueden publicar "_s + QString::number(MaxSiteLanguages) + u" como mucho."_s;
        return check;
    }
    static const QRegularExpression form(u"^[A-Z]{2}$"_s);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString &code = codes.at(i);
        // The tests go from form to repetition to catalog, and the first that fails gives the
        // message. indexOf finds the first occurrence, so a result below i means a repeat: in
        // "ES|EN|ES" the code at i = 2 is found at 0 and refused.
        if (!form.match(code).hasMatch())
            check.message = u"El código de idioma \""_s + code +
                            u"\" no es válido: deben ser dos letras mayúsculas, como ES o EN."_s;
        else if (codes.indexOf(code) < i)
            check.message = u"El idioma \""_s + code + u"\" está repetido en la lista de idiomas de la web."_s;
        else if (!catalogCodes.isEmpty() && !catalogCodes.contains(code))
            check.message = u"El idioma \""_s + code + u"\" no está en la tabla de idiomas del catálogo."_s;
        if (!check.message.isEmpty())
            return check;
    }
    check.codes = codes;
    return check;
}

GenerationOptions GenerationOptionsFrom(const Settings &settings, bool generateAll)
{
    // The date and the staging folder keep their empty defaults here; the constructor and
    // startPictures fill in for them.
    GenerationOptions options;
    options.dataFolder = settings.DBpath;
    options.userLangs = settings.UserLangs;
    options.defaultLang = settings.DefaultLang;
    options.uiCurrentLang = settings.UICurrentLang;
    options.lastWebUpdate = settings.LastWebUpdate;
    options.generateAll = generateAll;
    options.loanInterest = settings.LoanInterest;
    options.loanPerc = settings.LoanPerc;
    options.loanYears = settings.LoanYears;
    options.siteAddress = PublicSiteAddress(settings.SiteAddress);
    options.version = QString::number(QV_VERSION_MAJOR) + u'.' + QString::number(QV_VERSION_MINOR) + u'.' +
                      QString::number(QV_VERSION_PATCH);
    // Without regional settings (the "C" locale of a bare session) prices and
    // dates follow the program's own language.
    options.locale = QLocale().language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : QLocale();
    // The location is empty when the system offers none. Without the test the cache path would
    // then start at the root of the disk; with it the folder stays empty and no pictures are kept
    // between runs.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        options.pictureCacheFolder = cache + u"/quorvia/fotos"_s;
    return options;
}

// Members are initialised in the order the class declares them, so m_numbers can read
// m_options.locale. The options parameter has already been moved from by then and must not be
// used.
SiteGenerator::SiteGenerator(GenerationSnapshot snapshot, GenerationOptions options)
    : m_snapshot(std::move(snapshot)), m_options(std::move(options)), m_numbers(m_options.locale)
{
    // The date is settled once, so a run that passes midnight still shows the same day on all its
    // pages.
    if (!m_options.today.isValid())
        m_options.today = QDate::currentDate();
    // Later paths are made by plain joining, as in previewFolder, and rely on this final slash.
    m_options.dataFolder = FolderWithSlash(m_options.dataFolder);
}

SiteGenerator::~SiteGenerator()
{
    // The picture output works in the staging folder, so it is destroyed before that folder is
    // removed. A folder given through the options never gets into m_ownStaging and is left to the
    // caller.
    m_pictures.reset();
    if (!m_ownStaging.isEmpty())
        QDir(m_ownStaging).removeRecursively();
}

QString SiteGenerator::previewFolder() const
{
    return m_options.dataFolder + u"temp/"_s;
}

void SiteGenerator::setProgress(int value, int maximum, int minimum, ProgressBar bar) const
{
    if (m_progress.setProgress)
        m_progress.setProgress(value, maximum, minimum, bar);
}

bool SiteGenerator::cancelled() const
{
    // The flag belongs to the caller, can be set from another thread, and must outlive the run. A
    // null pointer means the run cannot be cancelled.
    return m_progress.cancel && m_progress.cancel->load(std::memory_order_acquire);
}

bool SiteGenerator::loadTemplate(const QString &templatePath)
{
    // Cleared before the template is opened, so a failed opening leaves no files or blocks of an
    // earlier run behind.
    m_output.clear();
    m_blocks = {};
    m_zoneList.clear();
    m_zoneCodes.clear();
    m_fieldDefIdList.clear();
    const TemplateOpenResult opened = m_design.OpenTemplate(templatePath);
    if (!opened.ok) {
        m_result.message = opened.message;
        return false;
    }
    return true;
}

void SiteGenerator::startPictures()
{
    QString staging = m_options.stagingFolder;
    if (staging.isEmpty()) {
        // A second call on the same generator reuses its folder, so the destructor has only one to
        // remove.
        if (m_ownStaging.isEmpty()) {
            const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
            const QDir parent(base.isEmpty() ? QDir::tempPath() : base);
            // Folders of runs that ended without cleaning up (a crash, a power cut).
            // A run takes minutes, so one a day old is nobody's any more.
            const QDateTime stale = QDateTime::currentDateTimeUtc().addDays(-1);
            // With the limit at one day, a folder last changed 25 hours ago goes and one changed
            // 23 hours ago stays, as another run may be using it.
            for (const QFileInfo &old : parent.entryInfoList({u"staging-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot))
                if (old.lastModified() < stale)
                    QDir(old.filePath()).removeRecursively();
            // The random part keeps simultaneous runs apart; the "staging-" prefix is what the
            // sweep above looks for, so the two must change together.
            m_ownStaging = parent.filePath(u"staging-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
        }
        staging = m_ownStaging;
    }
    QDir().mkpath(staging);
    m_pictures =
        std::make_unique<PictureOutput>(m_design, m_options.dataFolder, staging, m_output, m_options.pictureThreads);
    m_pictures->setCacheFolder(m_options.pictureCacheFolder, m_options.pictureCacheBytes);
    m_pictures->BuildPictureSizeList();
}

void SiteGenerator::finishPictures()
{
    if (!m_pictures)
        return;
    // The cancel pointer is passed on as it is, which in a preview means null.
    m_result.notices += m_pictures->finish(m_progress.cancel);
}

GenerationResult SiteGenerator::GenerateSite(const QString &templatePath, const GenerationProgress &progress)
{
    m_progress = progress;
    m_result = {};
    if (templatePath.isEmpty() || !QFileInfo(templatePath).isFile()) {
        m_result.message = u"No se encuentra la plantilla de diseño \""_s + templatePath + u"\"."_s;
        return m_result;
    }
    if (!loadTemplate(templatePath)) {
        if (m_progress.failStep)
            m_progress.failStep();
        return m_result;
    }
    if (!BuildSiteLanguages()) {
        if (m_progress.failStep)
            m_progress.failStep();
        return m_result;
    }
    // A cancelled run keeps ok false and message empty, so callers must look at cancelled to tell
    // it from a failure.
    if (cancelled()) {
        m_result.cancelled = true;
        return m_result;
    }
    BuildLanguageTextTable();
    BuildLanguageSelector();
    // From here on the steps use m_pictures without testing it, so this call cannot move below
    // them.
    startPictures();
    m_pictures->OutputNoPictureImages();
    // The overall bar is set on a scale of 10, of which this function uses only 0 to 3.
    setProgress(0, 10, 0, ProgressBar::Overall);

    AddStaticFiles();
    BuildZoneChoiceBlocks();
    setProgress(1, 10, 0, ProgressBar::Overall);
    BuildChoiceListBlocks();

    AddHomePages();
    AddGeneralPages();
    AddCorporatePages(QString());

    // The empty id asks for all the products, where a preview passes the id of one.
    BuildProductPages(QString(), false);
    setProgress(2, 10, 0, ProgressBar::Overall);

    BuildListPage();
    BuildFeaturedBlocks();
    m_pictures->OutputCorporatePictures(m_snapshot.corpInfo());
    // The product pages supply the zones to register, so the zone pages and their menu are built
    // after them.
    BuildZonePages();
    BuildZoneMenuBlocks();
    BuildSitemap();
    BuildPropertyFeed();
    // This comes before the test for cancellation, so the photo notices reach the result of a
    // cancelled run too.
    finishPictures();
    if (cancelled()) {
        m_result.cancelled = true;
        return m_result;
    }
    if (m_progress.nextStep)
        m_progress.nextStep();

    // Custom files must join the list before the final pass for it to cover them.
    AddCustomFiles();
    FinishOutputFiles();
    setProgress(3, 10, 0, ProgressBar::Overall);
    if (cancelled()) {
        m_result.cancelled = true;
        return m_result;
    }
    // The list gathers refused names as files are added, so they are read once every step has run.
    for (const QString &name : m_output.refusedNames())
        m_result.notices.append(UnsafeSiteNameMessage(name));
    m_result.ok = true;
    return m_result;
}

QString SiteGenerator::GeneratePreview(const QString &request, const QString &templatePath)
{
    // Drops the callbacks and cancel flag of an earlier run: a preview reports no progress and
    // cannot be cancelled.
    m_progress = {};
    m_result = {};
    if (templatePath.isEmpty() || !QFileInfo(templatePath).isFile() || !loadTemplate(templatePath) ||
        !BuildSiteLanguages())
        return QString();
    BuildLanguageTextTable();
    BuildLanguageSelector();
    BuildChoiceListBlocks();

    // "PRODUCT|123" gives the kind "PRODUCT", and the rest, "123", goes to BuildProductPages
    // below. "LAYOUT|123" takes the same path with sheet mode on.
    const QString kind = request.section(u'|', 0, 0);
    QString page;
    if (kind == u"PRODUCT"_s || kind == u"LAYOUT"_s) {
        startPictures();
        BuildFeaturedBlocks();
        AddStaticFiles();
        BuildZoneChoiceBlocks();
        m_pictures->OutputCorporatePictures(m_snapshot.corpInfo());
        page = BuildProductPages(request.section(u'|', 1), kind == u"LAYOUT"_s);
        BuildZonePages();
        BuildZoneMenuBlocks();
    } else if (kind == u"ABOUTUS"_s || kind == u"FINDUS"_s) {
        startPictures();
        AddStaticFiles();
        BuildZoneChoiceBlocks();
        BuildFeaturedBlocks();
        m_pictures->OutputCorporatePictures(m_snapshot.corpInfo());
        page = AddCorporatePages(kind);
    } else {
        m_result.message = u"No se puede generar la vista previa pedida."_s;
        return QString();
    }
    // The closing order is that of a full run, except that a preview leaves out the custom files.
    finishPictures();
    FinishOutputFiles();
    for (const QString &name : m_output.refusedNames())
        m_result.notices.append(UnsafeSiteNameMessage(name));
    // temp/ may be a link: a preview never writes outside the data folder.
    const FolderPathResult folder = ResolveInsideFolder(m_options.dataFolder, u"temp"_s);
    if (!folder.ok()) {
        m_result.message = folder.message;
        return QString();
    }
    // The whole list is written, not just the page asked for, so the other files built above are
    // there when it opens.
    const WriteOutputResult written = WriteOutputFiles(m_output, folder.path);
    if (!written.ok) {
        m_result.message = written.message;
        return QString();
    }
    // A page whose name was refused, or asked in a language the site does not
    // publish, was never written: there is nothing to open.
    const auto isWritten = [this](const QString &name) {
        return std::any_of(m_output.files().cbegin(), m_output.files().cend(),
                           [&name](const OutputFile &file) { return file.fileName == name; });
    };
    if (page.isEmpty() || !isWritten(page)) {
        m_result.message = m_output.refusedNames().isEmpty() ? u"La plantilla de diseño no tiene esta página."_s
                                                             : m_result.notices.constFirst();
        return QString();
    }
    m_result.ok = true;
    return previewFolder() + page;
}

bool SiteGenerator::BuildSiteLanguages()
{
    // A code becomes part of file names and folders: only those of the catalog pass.
    SiteLanguagesCheck check = CheckSiteLanguages(m_options.userLangs, m_snapshot.languageCodes());
    // A refused list comes back empty, so this also clears the languages of an earlier call.
    m_siteLanguages = std::move(check.codes);
    if (!check.message.isEmpty())
        m_result.message = check.message;
    return check.message.isEmpty();
}

void SiteGenerator::BuildLanguageTextTable()
{
    m_languageTexts.clear();
    const int index = m_design.FindEntryByKind(EntryKind::LanguageTexts);
    if (index < 0)
        return;
    // The first part holds the keys and each later part the texts of one language, in the order of
    // the codes in the entry's name. With the name "ES|EN" and the text "K1#K2|uno#dos|one#two",
    // EN is at i = 1, takes part 2, and gets K1 = "one" and K2 = "two".
    const QStringList parts = m_design.EntryText(index).split(u'|');
    const QStringList keys = parts.value(0).split(u'#');
    QString names = m_design.entries().at(index).name;
    names.remove(u' ');
    const QStringList codes = names.split(u'|');
    for (qsizetype i = 0; i < codes.size(); ++i) {
        LanguageTextSet set;
        set.code = codes.at(i);
        // A code with no part of its own still gets a set, but without texts, and
        // ApplyLanguageTexts then gives its text back unchanged.
        if (i + 1 < parts.size()) {
            const QStringList texts = parts.at(i + 1).split(u'#');
            // Texts beyond the keys have nothing to replace.
            for (qsizetype k = 0; k < texts.size() && k < keys.size(); ++k)
                set.texts.append({keys.at(k), texts.at(k)});
        }
        m_languageTexts.append(std::move(set));
    }
}

QString SiteGenerator::ApplyLanguageTexts(const QString &text, const QString &lang) const
{
    for (const LanguageTextSet &set : m_languageTexts) {
        if (set.code != lang)
            continue;
        // Each replacement works on the result of the one before, so key order matters: a text
        // that contains a later key has that key replaced in turn.
        QString result = text;
        for (const auto &[key, value] : set.texts)
            result = ReplacePlaceholder(result, key, value);
        return result;
    }
    return text;
}

void SiteGenerator::BuildLanguageSelector()
{
    m_blocks.LanguageSelector = {};
    const int index = m_design.FindEntryByKind(EntryKind::LanguageSelector);
    if (index < 0)
        return;
    // The placeholder is set even for a site of one language, with empty content, so the final
    // pass can still tell which mark to clear from the pages.
    m_blocks.LanguageSelector.placeholder = m_design.entries().at(index).name;
    if (m_siteLanguages.size() <= 1)
        return;
    const EntrySectionTexts sections = m_design.EntrySections(index);
    QString content = sections.start;
    for (const QString &lang : std::as_const(m_siteLanguages)) {
        // replace changes the string in place, so each language needs a fresh copy of the middle
        // section. ES and EN give start, middle with ES, middle with EN, end.
        QString middle = sections.middle;
        content += middle.replace(u"%LID%"_s, lang);
    }
    content += sections.end;
    m_blocks.LanguageSelector.content = content;
}

void SiteGenerator::AddStaticFiles()
{
    // Static files go in only for a site never published or when everything is asked for; an
    // ordinary update leaves them out. Previews follow the same rule.
    if (!m_options.lastWebUpdate.isEmpty() && !m_options.generateAll)
        return;
    const QList<TemplateEntry> &entries = m_design.entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).kind != qint16(EntryKind::StaticFile))
            continue;
        QString name = entries.at(i).name;
        // This takes out inner spaces as well as the padding: "logo 1.png  " becomes "logo1.png".
        name.remove(u' ');
        const QByteArray block = m_design.EntryBlock(i);
        // Pages and scripts go in once per site language, so that each copy can be finished in its
        // own. Other files go in once, with no language.
        if (IsPageOrScriptName(name)) {
            for (const QString &lang : std::as_const(m_siteLanguages))
                m_output.AddOutputFile(name, lang, block);
        } else {
            m_output.AddOutputFile(name, QString(), block);
        }
    }
}

void SiteGenerator::AddCustomFiles()
{
    const QString list = TemplateParam(m_design.header().params, u"CUSTOMFILES");
    if (list.isEmpty())
        return;
    const QStringList items = list.split(u',');
    // The name is taken by value because its spaces are removed in the loop.
    for (QString name : items) {
        name.remove(u' ');
        if (name.isEmpty())
            continue;
        // The name serves both as a path to read and as a name on the site, so it is tested before
        // either use. The folder test that follows deals with where the path really leads.
        if (!IsSafeSiteName(name)) {
            m_result.notices.append(UnsafeSiteNameMessage(name));
            continue;
        }
        const FolderPathResult resolved = ResolveInsideFolder(m_options.dataFolder, name);
        if (!resolved.ok()) {
            m_result.notices.append(resolved.message);
            continue;
        }
        QFile file(resolved.path);
        // A listed file that cannot be opened, or is empty, is passed over without a notice; only
        // refused names and paths give one.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        if (!content.isEmpty())
            m_output.AddOutputFile(name, QString(), content);
    }
}

void SiteGenerator::AddHomePages()
{
    const int index = m_design.FindEntryByKind(EntryKind::IndexPage);
    // A negative index means the template has no such page, which is allowed: the step adds
    // nothing and the run goes on.
    if (index < 0)
        return;
    const QByteArray block = m_design.EntryBlock(index);
    for (const QString &lang : std::as_const(m_siteLanguages)) {
        // With ES and EN published and ES as default, the list gets indexES.html, index.html and
        // indexEN.html. The plain index.html appears only if the default is among the site
        // languages.
        m_output.AddOutputFile(u"index"_s + lang + u".html"_s, lang, block);
        if (lang == m_options.defaultLang)
            m_output.AddOutputFile(u"index.html"_s, lang, block);
    }
}

void SiteGenerator::AddGeneralPages()
{
    const int index = m_design.FindEntryByKind(EntryKind::GeneralPage);
    if (index < 0)
        return;
    const QByteArray block = m_design.EntryBlock(index);
    const QString name = WithoutPadding(m_design.entries().at(index).name);
    for (const QString &lang : std::as_const(m_siteLanguages))
        m_output.AddOutputFile(name, lang, block);
}

QString SiteGenerator::AddCorporatePages(const QString &request)
{
    // These pages are added in every language whatever the request, which only decides the name
    // returned. A full run passes an empty request and gets an empty name back.
    const EntryKind kinds[] = {EntryKind::AboutUsPage, EntryKind::FindUsPage, EntryKind::AuxiliaryPage};
    for (const QString &lang : std::as_const(m_siteLanguages)) {
        for (const EntryKind kind : kinds) {
            const int index = m_design.FindEntryByKind(kind);
            if (index >= 0)
                m_output.AddOutputFile(WithoutPadding(m_design.entries().at(index).name), lang,
                                       m_design.EntryBlock(index));
        }
    }
    EntryKind asked;
    if (request == u"ABOUTUS"_s)
        asked = EntryKind::AboutUsPage;
    else if (request == u"FINDUS"_s)
        asked = EntryKind::FindUsPage;
    else
        return QString();
    const int index = m_design.FindEntryByKind(asked);
    if (index < 0)
        return QString();
    QString name = WithoutPadding(m_design.entries().at(index).name);
    // The preview looks for a finished file name, so the language is put in here:
    // "about%LID%.html" becomes "aboutES.html" when the window is in ES.
    return name.replace(u"%LID%"_s, m_options.uiCurrentLang);
}
