/*
 * Starts Qt, answers help and version itself, and passes the remaining arguments to the command
 * named by the first one. That command's result becomes the exit code; a missing or unknown
 * command gives 2 and the usage text.
 */
#include "cli/Commands.h"

#include <QGuiApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace cli {

int RunCommandLine(int argc, char *argv[], const std::map<QString, Command> &commands, const QString &usage)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const Streams io{out, err};

    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && (args.first() == u"--help" || args.first() == u"-h")) {
        out << usage;
        return 0;
    }
    if (!args.isEmpty() && args.first() == u"--version") {
        out << QCoreApplication::applicationName() << u' ' << QStringLiteral(QV_VERSION_TEXT) << u'\n';
        return 0;
    }
    if (args.isEmpty() || !commands.contains(args.first())) {
        if (!args.isEmpty())
            err << (args.first().startsWith(u'-') ? u"Opción desconocida: «%1»\n"_s : u"Orden desconocida: «%1»\n"_s)
                       .arg(args.first());
        err << usage;
        return 2;
    }
    const QString command = args.takeFirst();
    return commands.at(command)(args, io);
}

} // namespace cli
