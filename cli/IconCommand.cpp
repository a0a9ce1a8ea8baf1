/*
 * Draws the program mark as a square of the requested side and saves it as a PNG. A side that is
 * not accepted is refused with the usage and exit code 2, while a file that cannot be written
 * gives 1.
 */
#include "cli/CommandParser.h"

#include "core/ProgramMark.h"

using namespace Qt::StringLiterals;

namespace cli {

int runIconCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"icon"_s, u"Dibuja el icono del programa en un PNG (al compilar)."_s);
    parser.positional(u"LADO"_s, u"el lado en píxeles, de 16 a 1024"_s);
    parser.positional(u"SALIDA.png"_s, u"el fichero que se escribe"_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    bool isNumber = false;
    const int side = parser.positionals().at(0).toInt(&isNumber);
    // A text such as "64px" fails the conversion and is refused like 8 or 2000.
    if (!isNumber || side < 16 || side > 1024)
        return parser.refuse(io, u"El lado debe ser un número de 16 a 1024."_s);
    const QString target = parser.positionals().at(1);
    if (!ProgramMarkImage(side).save(target, "PNG")) {
        io.err << u"No se ha podido escribir «%1»\n"_s.arg(target);
        return 1;
    }
    return 0;
}

} // namespace cli
