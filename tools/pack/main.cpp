// Packs the readable sources of what ships next to the program into their stored
// form at build time: design templates (.qvt) and the sector file. These are
// quorvia-cli's "template" and "sector" commands, in a program of their own so that
// quorvia-cli, like every program that reads the packed files, is built after them.

#include "cli/Commands.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    return cli::RunCommandLine(argc, argv,
                               {
                                   {u"template"_s, cli::runTemplateCommand},
                                   {u"sector"_s, cli::runSectorCommand},
                               },
                               u"Uso: quorvia-pack template pack CARPETA SALIDA.qvt\n"
                               u"     quorvia-pack sector pack TEXTO SECTOR.dat\n"_s);
}
