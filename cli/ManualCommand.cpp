/*
 * Takes a source folder and an output path from the command line, has BuildManualPdf() do the
 * whole job, and turns its result into an exit code: 0 with the page count on io.out, or 1 with
 * the builder's message on io.err.
 */
#include "cli/CommandParser.h"

#include "program/HelpManual.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace cli {

// manual SRC_DIR OUT.pdf: the user manual from its Markdown chapters.
int runManualCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"manual"_s, u"Crea el manual de usuario en PDF desde sus capítulos."_s);
    parser.positional(u"CARPETA_FUENTE"_s, u"la carpeta de los capítulos"_s);
    parser.positional(u"SALIDA.pdf"_s, u"el fichero PDF que se escribe"_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    // Read only once parse() has returned no exit code, as at(0) and at(1) need both paths
    // present.
    const QStringList &paths = parser.positionals();
    const ManualBuildResult built = BuildManualPdf(paths.at(0), paths.at(1));
    if (!built.ok) {
        io.err << built.message << u'\n';
        return 1;
    }
    io.out << u"Manual creado: "_s << QDir::toNativeSeparators(paths.at(1)) << u" ("_s << built.pageCount
           << u" páginas)\n"_s;
    return 0;
}

} // namespace cli
