#include "cli/Commands.h"

#include "core/ProgramMark.h"

using namespace Qt::StringLiterals;

namespace cli {

int runIconCommand(const QStringList &args, Streams io)
{
    bool isNumber = false;
    const int side = args.value(0).toInt(&isNumber);
    if (args.size() != 2 || !isNumber || side < 16 || side > 1024) {
        io.err << u"Uso: icon LADO SALIDA.png (LADO de 16 a 1024 píxeles)\n"_s;
        return 2;
    }
    if (!ProgramMarkImage(side).save(args.at(1), "PNG")) {
        io.err << u"No se ha podido escribir «%1»\n"_s.arg(args.at(1));
        return 1;
    }
    return 0;
}

} // namespace cli
