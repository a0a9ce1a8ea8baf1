/*
 * Fills a folder with demonstration data and prints a summary of what was made.
 * NewDataFolder::begin comes first and can end the command; CreateDemoDataFolder then does the
 * work, sending its progress lines through a callback, and a failure there is undone before its
 * message is shown.
 */
#include "cli/CommandParser.h"
#include "cli/NewDataFolder.h"

#include "demo/DemoCatalog.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace cli {

int runDemoCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"demo"_s, u"Crea una carpeta de datos de demostración completa en DIR."_s);
    parser.positional(u"DIR"_s, u"la carpeta de datos; se crea si no existe"_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    const QString folder = parser.positionals().at(0);
    NewDataFolder made;
    if (!made.begin(folder, io))
        return 1;
    DemoFolderOptions options;
    options.progress = [&io](const QString &line) {
        io.out << line << u'\n';
        // Flushed line by line, so the progress is seen while the work goes on and not when the
        // buffer happens to fill.
        io.out.flush();
    };
    const DemoFolderResult result = CreateDemoDataFolder(folder, options);
    if (!result.ok) {
        made.undo();
        io.err << result.message << u'\n';
        return 1;
    }
    // A fixed locale keeps the figure in Spanish form on a machine set to another language:
    // 1572864 bytes are shown as "1,5 MB".
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    io.out << u"Datos de demostración creados en "_s << result.catalogPath << u'\n' << u"  "_s << result.productCount
           << u" inmuebles en "_s << result.zoneCount << u" zonas: "_s << result.publishedCount << u" publicados, "_s
           << result.featuredCount << u" en portada, "_s << result.archivedCount << u" archivados\n"_s << u"  "_s
           << result.pictureCount << u" fotografías; "_s
           << spanish.toString(double(result.pictureBytes) / (1024.0 * 1024.0), 'f', 1)
           << u" MB en imágenes, las de la agencia incluidas\n"_s;
    made.reportInstalled(io);
    io.out.flush();
    return 0;
}

} // namespace cli
