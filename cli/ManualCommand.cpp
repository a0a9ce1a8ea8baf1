#include "cli/Commands.h"

#include "program/HelpManual.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace cli {

// manual SRC_DIR OUT.pdf: the user manual from its Markdown chapters.
int runManualCommand(const QStringList &args, Streams io)
{
    if (args.size() != 2 || args.at(0).isEmpty() || args.at(1).isEmpty()) {
        io.err << u"Uso: quorvia-cli manual CARPETA_FUENTE SALIDA.pdf\n"_s;
        return 2;
    }
    const ManualBuildResult built = BuildManualPdf(args.at(0), args.at(1));
    if (!built.ok) {
        io.err << built.message << u'\n';
        return 1;
    }
    io.out << u"Manual creado: "_s << QDir::toNativeSeparators(args.at(1)) << u" ("_s << built.pageCount
           << u" páginas)\n"_s;
    return 0;
}

} // namespace cli
