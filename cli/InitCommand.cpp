#include "cli/Commands.h"

#include "catalog/CatalogLocation.h"
#include "catalog/StarterCatalog.h"
#include "cli/CommandParser.h"
#include "cli/NewDataFolder.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

// init DIR: a new starter catalog DIR/Quorvia.qdb and the shipped design templates; an existing
// catalog is never overwritten. Without a design to install nothing is made: the folder could not publish.
int runInitCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"init"_s, u"Crea un catálogo inicial y las plantillas de diseño en la carpeta DIR."_s);
    parser.positional(u"DIR"_s, u"la carpeta de datos; se crea si no existe"_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    const QString folder = QFileInfo(parser.positionals().at(0)).absoluteFilePath();
    NewDataFolder made;
    if (!made.begin(folder, io))
        return 1;
    const CatalogLocation location = CatalogLocation::fromSettings(folder + u'/', StarterCatalogFileName.toString());
    const StarterCatalogResult created = CreateStarterCatalog(location);
    if (!created.ok) {
        made.undo();
        io.err << created.message << u"\n"_s;
        return 1;
    }
    io.out << u"Catálogo creado: "_s << location.filePath << u"\n"_s;
    made.reportInstalled(io);
    return 0;
}

} // namespace cli
