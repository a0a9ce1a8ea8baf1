/*
 * Brings the rows of a CSV file into a catalog, or with --dry-run tells what that would change.
 * The file is read before the settings and the catalog are opened, so an unreadable one ends the
 * command early. A column map is then loaded or guessed, and the same file, map and options go
 * either to Check() or to Run(). Rows that are not valid are listed on standard output and do not
 * by themselves make the command fail.
 */
#include "cli/Commands.h"

#include "catalog/CatalogLocation.h"
#include "catalog/CsvImport.h"
#include "catalog/EditLock.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "program/Application.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

const QString ImportUsage =
    u"Uso: quorvia-cli import FICHERO.csv [--map CORRESPONDENCIA] [--photos CARPETA] [--dry-run] [--data CARPETA]\n"
    u"  Añade o actualiza las fichas del catálogo con las filas del fichero (UTF-8 o Windows-1252,\n"
    u"  columnas separadas por \";\" o \",\", la primera fila con sus nombres). Cada fila actualiza la\n"
    u"  ficha de su referencia o añade una nueva; las filas no válidas se indican y no se importan.\n"
    u"  --map        la correspondencia de columnas guardada por el asistente (sin ella, se deduce\n"
    u"               de los nombres de las columnas)\n"
    u"  --photos     carpeta con una carpeta por referencia dentro (CARPETA/REF/*.jpg) con sus fotos\n"
    u"  --dry-run    comprueba el fichero y dice lo que haría, sin cambiar nada\n"
    u"  --data       la carpeta de datos (por defecto la de la configuración)\n"_s;

// Writes one line per refused row, with the reference in brackets when there is one: "Línea 7
// (A12): ..." or "Línea 7: ...". The last two texts are put in by a single arg() call, so a "%1"
// inside a reference or a reason is left as it is.
void PrintIssues(const QList<ImportIssue> &issues, QTextStream &out)
{
    for (const ImportIssue &issue : issues)
        out << u"Línea %1%2: %3\n"_s.arg(issue.line)
                   .arg(issue.ref.isEmpty() ? QString() : u" ("_s + issue.ref + u')', issue.reason);
}

} // namespace

int runImportCommand(const QStringList &args, Streams io)
{
    QString csvPath;
    QString mapPath;
    QString photoFolder;
    QString dataFolder;
    bool dryRun = false;
    for (qsizetype index = 0; index < args.size(); ++index) {
        const QString &arg = args.at(index);
        // An option that needs a value but comes last matches none of its branches below and ends
        // as an unrecognised argument.
        const bool hasValue = index + 1 < args.size();
        // Acts as soon as it is reached, so a wrong argument placed before it is refused first.
        if (arg == u"--help"_s || arg == u"-h"_s) {
            io.out << ImportUsage;
            return 0;
        }
        if (arg == u"--map"_s && hasValue) {
            // The increment steps over the value, which would otherwise be taken for the CSV file
            // on the next turn.
            mapPath = args.at(++index);
        } else if (arg == u"--photos"_s && hasValue) {
            photoFolder = args.at(++index);
        } else if (arg == u"--data"_s && hasValue) {
            dataFolder = args.at(++index);
        } else if (arg == u"--dry-run"_s) {
            dryRun = true;
        } else if (arg.startsWith(u'-') || !csvPath.isEmpty()) {
            io.err << u"Argumento no reconocido: "_s << arg << u'\n' << ImportUsage;
            return 2;
        } else {
            csvPath = arg;
        }
    }
    if (csvPath.isEmpty()) {
        io.err << ImportUsage;
        return 2;
    }

    const CsvReadResult read = ReadCsvFile(csvPath);
    if (!read.ok) {
        io.err << read.message << u'\n';
        return 1;
    }
    const CsvFile &file = read.file;
    io.out << u"Fichero: %1 filas, codificación %2, separador %3\n"_s.arg(file.rows.size())
                  .arg(file.encodingName(), file.separatorName());

    Application application(Application::ProgramFolder());
    application.LoadSectorVocabulary();
    application.LoadSettings();
    Settings &settings = application.settings();
    // Made absolute, so the folder does not depend on the current directory, and ended with a
    // slash as a prefix for file names.
    if (!dataFolder.isEmpty())
        settings.DBpath = FolderWithSlash(QFileInfo(dataFolder).absoluteFilePath());
    const CatalogLocation location = CatalogLocation::fromSettings(settings.DBpath, settings.DBname);
    if (!location.isValid()) {
        io.err << location.problem << u'\n';
        return 1;
    }
    // An import needs the catalog it fills: none is created for it.
    if (location.engine == CatalogEngine::Sqlite && !QFileInfo::exists(location.filePath)) {
        io.err << u"No hay ningún catálogo en %1: indique la carpeta de datos con --data."_s.arg(location.filePath)
               << u'\n';
        return 1;
    }
    const CatalogOpenResult opened = application.OpenCatalog();
    if (!opened.ok) {
        io.err << opened.message << u'\n';
        return 1;
    }

    // The lock and the import both refer to the open catalog. They are declared after application,
    // so they are destroyed before it; keep that order.
    EditLock lock(application.catalog());
    CsvImport import(application.catalog(), application.fieldDefinitions(), application.languages(),
                     application.vocabulary().messages(), settings.DBpath, SystemClock, lock);
    // One entry per column, in the order of the header. Both ways of filling it need the file, so
    // it comes after the reading.
    ImportMap map;
    if (mapPath.isEmpty()) {
        map = import.GuessMap(file);
    } else {
        QString error;
        const auto loaded = import.LoadMapFile(mapPath, file, &error);
        if (!loaded) {
            io.err << error << u'\n';
            return 1;
        }
        map = *loaded;
    }
    // Bounded by both sizes, because nothing here ensures that the map and the header have the
    // same length. The user sees which field each column goes to before any row is handled.
    for (qsizetype column = 0; column < map.size() && column < file.header.size(); ++column)
        io.out << u"  %1 → %2\n"_s.arg(file.header.at(column), import.caption(map.at(column)));

    ImportOptions options;
    options.photoFolder = photoFolder;
    // The language of the interface is preferred; the default one of the site serves when none has
    // been chosen.
    options.editingLang = settings.UICurrentLang.isEmpty() ? settings.DefaultLang : settings.UICurrentLang;
    // Returns before Run() is reached. A file with three invalid rows still gives 0, with the
    // three counted as omitted; only a check that could not be made gives 1.
    if (dryRun) {
        const ImportCheck check = import.Check(file, map, options);
        if (!check.ok) {
            io.err << check.message << u'\n';
            return 1;
        }
        PrintIssues(check.invalid, io.out);
        io.out << u"Sin cambios (--dry-run): se añadirían %1, se actualizarían %2, se omitirían %3.\n"_s
                      .arg(check.toAdd)
                      .arg(check.toUpdate)
                      .arg(check.invalid.size());
        return 0;
    }

    const ImportSummary summary = import.Run(file, map, options);
    // Listed before the outcome is tested, so the reasons for the rows are seen even when nothing
    // was imported.
    PrintIssues(summary.invalid, io.out);
    if (!summary.imported()) {
        io.err << summary.message << u"\nNo se ha importado nada.\n"_s;
        return 1;
    }
    io.out << u"Importación terminada: %1 añadidas, %2 actualizadas, %3 sin cambios, %4 omitidas, %5 fotos.\n"_s
                  .arg(summary.added)
                  .arg(summary.updated)
                  .arg(summary.unchanged)
                  .arg(summary.skipped)
                  .arg(summary.photos);
    return 0;
}

} // namespace cli
