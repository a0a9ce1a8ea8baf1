// quorvia-cli generate / preview: the generator without a window.

#include "cli/CatalogCheck.h"
#include "cli/CommandParser.h"

#include "core/PathText.h"
#include "generator/GenerationSnapshot.h"
#include "generator/SiteBuild.h"
#include "generator/SiteGenerator.h"
#include "program/Application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <optional>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

// The command line as typed, shared by both commands. An empty string means that the option was
// not given, and openCatalog() then leaves the configured value alone; outFolder is the exception,
// since generate refuses to go on without it.
struct GenerateArguments
{
    QString request; // preview only
    QString dataFolder;
    QString templatePath;
    QString outFolder;
    QString langs;
    QString defaultLang;
    QString baseUrl; // the site's public address, in place of the setting
    bool all = false;
};

// The usage, or the values; exit is set when the command ends here.
std::optional<GenerateArguments> parseArguments(const QStringList &args, bool preview, Streams io, int &exit)
{
    CommandParser parser(preview ? u"preview"_s : u"generate"_s,
                         preview ? u"Genera la vista previa de una página e indica su ruta."_s
                                 : u"Genera el sitio web en una carpeta."_s);
    if (preview)
        parser.positional(u"PETICIÓN"_s, u"PRODUCT|id, LAYOUT|id, ABOUTUS o FINDUS"_s);
    parser.option(u"data"_s, u"CARPETA"_s, u"la carpeta de datos, en lugar de la de la configuración"_s);
    parser.option(u"template"_s, u"PLANTILLA.qvt"_s, u"la plantilla de diseño, en lugar de la de la configuración"_s);
    if (!preview) {
        parser.option(u"out"_s, u"CARPETA"_s, u"la carpeta donde se escribe el sitio (obligatoria)"_s)
            .flag(u"all"_s, u"genera todo el sitio, no solo lo modificado"_s)
            .option(u"langs"_s, u"ES|EN"_s, u"los idiomas del sitio"_s)
            .option(u"default-lang"_s, u"ES"_s, u"el idioma de index.html"_s)
            .option(u"base-url"_s, u"https://..."_s, u"la dirección pública del sitio (sitemap.xml, enlaces)"_s);
    }
    // The parser has already written what it had to say, so its code is handed on as it is: 0
    // after --help, 2 after a refusal.
    if (const std::optional<int> end = parser.parse(args, io)) {
        exit = *end;
        return std::nullopt;
    }
    // Set once for the refusals below, which are all errors in the command line. When values are
    // returned the callers do not read it.
    exit = 2;
    GenerateArguments parsed;
    if (preview)
        parsed.request = parser.positionals().at(0);
    parsed.dataFolder = parser.value(u"data"_s);
    parsed.templatePath = parser.value(u"template"_s);
    if (!preview) {
        parsed.outFolder = parser.value(u"out"_s);
        parsed.langs = parser.value(u"langs"_s);
        parsed.defaultLang = parser.value(u"default-lang"_s);
        parsed.baseUrl = parser.value(u"base-url"_s);
        parsed.all = parser.isSet(u"all"_s);
        // value() is empty both when --out is absent and when it is given an empty text, so one
        // test refuses the two cases.
        if (parsed.outFolder.isEmpty()) {
            parser.refuse(io, u"Falta la opción --out."_s);
            return std::nullopt;
        }
    }
    QTextStream &err = io.err;
    // A code names files of the site: a bad one is refused before anything is opened.
    for (const QString &langs : {parsed.langs, parsed.defaultLang}) {
        // No catalog is open yet, so the list of known languages passed here is empty;
        // openCatalog() repeats the check with the languages of the catalog. An option that was
        // not given is skipped.
        const QString refused = langs.isEmpty() ? QString() : CheckSiteLanguages(langs, {}).message;
        if (!refused.isEmpty()) {
            err << refused << u"\n"_s;
            return std::nullopt;
        }
    }
    // An empty result from PublicSiteAddress() marks an address it does not accept. openCatalog()
    // calls it again, and stores what it returns rather than the text typed.
    if (!parsed.baseUrl.isEmpty() && PublicSiteAddress(parsed.baseUrl).isEmpty()) {
        err << u"La dirección pública del sitio no es válida: "_s << parsed.baseUrl
            << u" (debe empezar por https:// y nombrar el servidor).\n"_s;
        return std::nullopt;
    }
    return parsed;
}

// Makes the folder independent of the current directory: run from /srv, "datos" becomes
// "/srv/datos/". The final slash is needed because file names are appended to the result directly,
// as openCatalog() does with the template.
QString absoluteFolder(const QString &folder)
{
    return WithTrailingSlash(QFileInfo(folder).absoluteFilePath());
}

// The program's settings and catalog, with the data folder the flag names.
struct OpenedCatalog
{
    // Held by pointer so that the struct can be returned while the application stays at one
    // address, and references taken into it remain valid.
    std::unique_ptr<Application> application;
    // Empty when the catalog is open and its languages were accepted; otherwise the reason to show
    // the user.
    QString message;
};

// Loads the settings, lays the command line over them in memory and opens the catalog that
// results. The application is set even when message reports a failure, and the callers rely on
// that: they ask its settings service for a notice before they look at message.
OpenedCatalog openCatalog(const GenerateArguments &parsed)
{
    OpenedCatalog opened;
    opened.application = std::make_unique<Application>(Application::ProgramFolder());
    Application &app = *opened.application;
    app.LoadSectorVocabulary();
    app.LoadSettings();
    Settings &settings = app.settings();
    if (!parsed.dataFolder.isEmpty()) {
        settings.DBpath = absoluteFolder(parsed.dataFolder);
        // A folder given with --data means a catalog file inside it, so a configured PostgreSQL
        // address cannot stay as the name. Any other configured name is kept and looked for in the
        // new folder.
        if (settings.DBname.startsWith(u"postgresql:"_s))
            settings.DBname = u"Quorvia.qdb"_s;
        // The design follows the data folder unless --template names another. With --data
        // /srv/datos alone, the template is /srv/datos/Default.qvt.
        if (parsed.templatePath.isEmpty())
            settings.TemplPath = settings.DBpath + u"Default.qvt"_s;
    }
    if (!parsed.templatePath.isEmpty())
        settings.TemplPath = QFileInfo(parsed.templatePath).absoluteFilePath();
    if (!parsed.langs.isEmpty())
        settings.UserLangs = parsed.langs;
    if (!parsed.defaultLang.isEmpty())
        settings.DefaultLang = parsed.defaultLang;
    if (!parsed.baseUrl.isEmpty())
        settings.SiteAddress = PublicSiteAddress(parsed.baseUrl);
    // Asked after all the replacements above, so that it judges the folder and name this run will
    // really use, and before OpenCatalog() is called.
    opened.message = MissingCatalogMessage(settings);
    if (!opened.message.isEmpty())
        return opened;
    const CatalogOpenResult result = app.OpenCatalog();
    if (!result.ok) {
        opened.message = result.message;
        return opened;
    }
    // Refused before the catalog is read, with the catalog's own list of languages.
    QStringList known;
    for (const Language &language : app.languages().languages())
        known << language.LangCode;
    // The site languages are checked even when they come from the settings, as the catalog may not
    // have them. The default language is checked only when it was given on the command line.
    opened.message = CheckSiteLanguages(settings.UserLangs, known).message;
    if (opened.message.isEmpty() && !parsed.defaultLang.isEmpty())
        opened.message = CheckSiteLanguages(parsed.defaultLang, known).message;
    return opened;
}

} // namespace

int runGenerateCommand(const QStringList &args, Streams io)
{
    int exit = 0;
    const std::optional<GenerateArguments> parsed = parseArguments(args, false, io, exit);
    if (!parsed)
        return exit;
    QElapsedTimer clock;
    clock.start();
    OpenedCatalog opened = openCatalog(*parsed);
    // Shown before the test of message, so that the notice also reaches the user when the catalog
    // could not be opened.
    if (std::optional<QString> moved = opened.application->settingsService().takeClearTextSecretsNotice())
        io.err << *moved << u"\n"_s;
    if (!opened.message.isEmpty()) {
        io.err << opened.message << u"\n"_s;
        return 1;
    }
    Application &app = *opened.application;
    io.out << u"Comprobando y listando los cambios...\n"_s << Qt::flush;
    SiteBuildRequest build;
    // A pointer into the application, so opened has to stay alive until BuildSite() returns.
    build.catalog = &app.catalog();
    build.options = GenerationOptionsFrom(app.settings(), parsed->all);
    build.options.showApiLogo = app.settingsService().ShowAPIlogo() == u"1"_s;
    build.templatePath = app.settings().TemplPath;

    // Starts below any real value so that a first report of 0 is printed too.
    int lastOverall = -1;
    GenerationProgress progress;
    progress.setProgress = [&](int value, int maximum, int, ProgressBar bar) {
        // One line for each change of the overall bar; the other bars are ignored. A maximum of 0
        // is skipped because it would be the divisor. The percentage is cut, not rounded: 3 of 8
        // gives 37 %.
        if (bar == ProgressBar::Overall && value != lastOverall && maximum > 0) {
            lastOverall = value;
            io.out << u"Progreso: "_s << (100 * value / maximum) << u" %\n"_s << Qt::flush;
        }
    };
    progress.nextStep = [&] { io.out << u"Generando el contenido web...\n"_s << Qt::flush; };
    const SiteBuild built = BuildSite(std::move(build), progress);
    // Without a generator there was no snapshot to work from, so the reason is in snapshotFailure
    // and result is not consulted.
    if (!built.generator) {
        io.err << built.snapshotFailure << u"\n"_s;
        return 1;
    }
    const GenerationResult &result = built.result;
    // Written before the result is tested, since they may help to explain a failure. They go to
    // standard error, apart from the progress lines.
    for (const QString &notice : result.notices + result.remarks)
        io.err << notice << u"\n"_s;
    if (!result.ok) {
        io.err << (result.message.isEmpty() ? u"La generación no se ha completado."_s : result.message) << u"\n"_s;
        return 1;
    }
    io.out << u"Guardando los ficheros en "_s << QDir::toNativeSeparators(parsed->outFolder) << u"...\n"_s << Qt::flush;
    // The output folder is written only once the generation has succeeded; the returns above leave
    // before this call.
    const WriteOutputResult written = WriteOutputFiles(built.generator->output(), parsed->outFolder);
    if (!written.ok) {
        io.err << written.message << u"\n"_s;
        return 1;
    }
    // The time counts from before the catalog was opened, so it covers the whole run: 2340 ms is
    // shown as "2.3 s".
    io.out << u"Hecho: "_s << written.files << u" ficheros, "_s << QLocale().formattedDataSize(written.bytes) << u", "_s
           << QString::number(clock.elapsed() / 1000.0, 'f', 1) << u" s.\n"_s;
    return 0;
}

// Generates one page and prints its path. Standard output carries nothing else once the arguments
// are accepted, so a script can take it as the path; notices and errors go to standard error.
int runPreviewCommand(const QStringList &args, Streams io)
{
    int exit = 0;
    const std::optional<GenerateArguments> parsed = parseArguments(args, true, io, exit);
    if (!parsed)
        return exit;
    OpenedCatalog opened = openCatalog(*parsed);
    if (std::optional<QString> moved = opened.application->settingsService().takeClearTextSecretsNotice())
        io.err << *moved << u"\n"_s;
    if (!opened.message.isEmpty()) {
        io.err << opened.message << u"\n"_s;
        return 1;
    }
    Application &app = *opened.application;
    CatalogResult<GenerationSnapshot> snapshot = TakeSnapshot(app.catalog());
    if (!snapshot) {
        io.err << snapshot.error().message << u"\n"_s;
        return 1;
    }
    // The second argument stands where generate passes --all. Preview has no such option and
    // always asks for everything.
    GenerationOptions options = GenerationOptionsFrom(app.settings(), true);
    options.showApiLogo = app.settingsService().ShowAPIlogo() == u"1"_s;
    SiteGenerator generator(std::move(snapshot.value()), options);
    const QString page = generator.GeneratePreview(parsed->request, app.settings().TemplPath);
    for (const QString &notice : generator.result().notices)
        io.err << notice << u"\n"_s;
    // An empty path is the sign of failure here. The general text is used only when the generator
    // left no message of its own.
    if (page.isEmpty()) {
        io.err << (generator.result().message.isEmpty() ? u"No se ha generado ninguna página."_s
                                                        : generator.result().message)
               << u"\n"_s;
        return 1;
    }
    io.out << page << u"\n"_s;
    return 0;
}

} // namespace cli
