// Packs the readable sources of what ships next to the program into their stored
// form at build time: design templates (.qvt), the sector file and the icons. These are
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
                                   {u"icon"_s, cli::runIconCommand},
                               },
                               u"Uso: quorvia-pack template pack CARPETA SALIDA.qvt\n"
                               u"     quorvia-pack sector pack TEXTO SECTOR.dat\n"
                               u"     quorvia-pack icon LADO SALIDA.png\n"_s);
}
