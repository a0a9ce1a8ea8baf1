/*
 * Ties each command word to the function that carries it out and gives that table, with the
 * general usage text, to RunCommandLine(). What that call returns is the exit code of the process.
 */
#include "cli/Commands.h"

using namespace Qt::StringLiterals;

// A new command needs two changes here: an entry in the table and its lines in the usage text. The
// text is written by hand and not built from the table, so a word missing from it would go
// unnoticed by the compiler.
int main(int argc, char *argv[])
{
    // The functions in the table share one signature: they take the arguments and the streams and
    // return an exit code. For "sector pack a.txt b.dat", runSectorCommand() finds pack, a.txt and
    // b.dat as its positionals. The usage text is a summary: publish, for one, also accepts
    // --dry-run, --no-wait and --delete-max, which are declared with their explanations in its own
    // parser.
    return cli::RunCommandLine(
        argc, argv,
        {
            {u"sector"_s, cli::runSectorCommand},
            {u"init"_s, cli::runInitCommand},
            {u"demo"_s, cli::runDemoCommand},
            {u"template"_s, cli::runTemplateCommand},
            {u"manual"_s, cli::runManualCommand},
            {u"publish"_s, cli::runPublishCommand},
            {u"generate"_s, cli::runGenerateCommand},
            {u"preview"_s, cli::runPreviewCommand},
            {u"maintenance"_s, cli::runMaintenanceCommand},
            {u"import"_s, cli::runImportCommand},
            {u"catalog"_s, cli::runCatalogCommand},
        },
        u"Uso: quorvia-cli <orden> [argumentos]\n"
        u"     quorvia-cli <orden> --help    muestra las opciones de la orden\n"
        u"  init DIR                      crea un catálogo inicial en la carpeta DIR\n"
        u"  demo DIR                      crea una carpeta de datos de demostración completa\n"
        u"  manual FUENTE SALIDA.pdf      crea el manual de usuario en PDF desde sus capítulos\n"
        u"  sector pack TEXTO SECTOR.dat  convierte un fichero de sector legible a su forma codificada\n"
        u"  sector unpack SECTOR.dat TEXTO  la conversión inversa\n"
        u"  template pack CARPETA SALIDA.qvt  empaqueta la fuente legible de una plantilla de diseño\n"
        u"  template unpack PLANTILLA.qvt CARPETA  la conversión inversa\n"
        u"  template info PLANTILLA.qvt   muestra el nombre, los destacados, los idiomas y las entradas\n"
        u"  generate [--data CARPETA] [--template PLANTILLA.qvt] --out CARPETA [--all] [--langs ES|EN]\n"
        u"           [--default-lang ES] [--base-url https://...]  genera el sitio web en una carpeta\n"
        u"  preview PETICIÓN [--data CARPETA] [--template PLANTILLA.qvt]  genera una vista previa\n"
        u"           (PRODUCT|id, LAYOUT|id, ABOUTUS, FINDUS) e indica la ruta de la página\n"
        u"  publish [--data CARPETA] [--template PLANTILLA.qvt] [--all] [--target CARPETA|ftp://…]\n"
        u"          [--test-connection]  genera el sitio web y lo publica en la carpeta o el servidor\n"
        u"  maintenance compact|photos|move|backup|restore …  herramientas de mantenimiento de la\n"
        u"          carpeta de datos (compactar, normalizar fotos, mover, copia de seguridad)\n"
        u"  import FICHERO.csv [--map CORRESPONDENCIA] [--photos CARPETA] [--dry-run] [--data CARPETA]\n"
        u"          añade o actualiza fichas desde un fichero CSV\n"
        u"  catalog copy --to postgresql://USUARIO@SERVIDOR[:PUERTO]/BASE [--data CARPETA]  copia el\n"
        u"          catálogo de un puesto, con sus fotos, a un servidor PostgreSQL compartido\n"_s);
}
