#include "cli/Commands.h"

using namespace Qt::StringLiterals;

namespace cli {

int runInitCommand(const QStringList &, Streams io)
{
    io.err << u"Orden no disponible todavía\n"_s;
    return 2;
}

} // namespace cli
