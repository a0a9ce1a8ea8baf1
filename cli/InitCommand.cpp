#include "cli/Commands.h"

#include "catalog/CatalogLocation.h"
#include "catalog/StarterCatalog.h"
#include "cli/NewDataFolder.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

// init DIR: a new starter catalog DIR/Quorvia.qdb and the shipped design templates; an existing
// catalog is never overwritten. Without a design to install nothing is made: the folder could not publish.
int runInitCommand(const QStringList &args, Streams io)
{
    if (args.size() != 1 || args.first().isEmpty()) {
        io.err << u"Uso: quorvia-cli init DIR\n"_s;
        return 2;
    }
    const QString folder = QFileInfo(args.first()).absoluteFilePath();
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
