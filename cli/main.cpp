#include "cli/Commands.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

void printUsage(QTextStream &err)
{
    err << u"Uso: quorvia-cli <orden> [argumentos]\n"
           u"  init DIR                      crea un catálogo inicial en la carpeta DIR\n"
           u"  demo DIR                      crea una carpeta de datos de demostración completa\n"
           u"  manual FUENTE SALIDA.pdf      crea el manual de usuario en PDF desde sus capítulos\n"
           u"  sector pack TEXTO SECTOR.dat  convierte un fichero de sector legible a su forma codificada\n"
           u"  sector unpack SECTOR.dat TEXTO  la conversión inversa\n"
           u"  template pack CARPETA SALIDA.qvt  empaqueta la fuente legible de una plantilla de diseño\n"
           u"  template unpack PLANTILLA.qvt CARPETA  la conversión inversa\n"
           u"  template info PLANTILLA.qvt   muestra el nombre, los destacados, los idiomas y las entradas\n"
           u"  generate [--data CARPETA] [--template PLANTILLA.qvt] --out CARPETA [--all] [--langs ES|EN]\n"
           u"           [--default-lang ES]  genera el sitio web en una carpeta\n"
           u"  preview PETICIÓN [--data CARPETA] [--template PLANTILLA.qvt]  genera una vista previa\n"
           u"           (PRODUCT|id, LAYOUT|id, ABOUTUS, FINDUS) e indica la ruta de la página\n"
           u"  publish [--data CARPETA] [--template PLANTILLA.qvt] [--all] [--target CARPETA|ftp://…]\n"
           u"          [--test-connection]  genera el sitio web y lo publica en la carpeta o el servidor\n"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    // Photos and demo images are drawn with QPainter, which needs a GUI application;
    // the offscreen platform keeps the tool usable without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::Streams io{out, err};

    const std::map<QString, std::function<int(const QStringList &, cli::Streams)>> commands{
        {u"sector"_s, cli::runSectorCommand},
        {u"init"_s, cli::runInitCommand},
        {u"demo"_s, cli::runDemoCommand},
        {u"template"_s, cli::runTemplateCommand},
        {u"manual"_s, cli::runManualCommand},
        {u"publish"_s, cli::runPublishCommand},
        {u"generate"_s, cli::runGenerateCommand},
        {u"preview"_s, cli::runPreviewCommand},
    };

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands.contains(args.first())) {
        printUsage(err);
        return 2;
    }
    const QString command = args.takeFirst();
    return commands.at(command)(args, io);
}
