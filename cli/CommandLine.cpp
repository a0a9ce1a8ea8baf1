#include "cli/Commands.h"

#include <QGuiApplication>

#include <cstdio>

namespace cli {

int RunCommandLine(int argc, char *argv[], const std::map<QString, Command> &commands, const QString &usage)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const Streams io{out, err};

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !commands.contains(args.first())) {
        err << usage;
        return 2;
    }
    const QString command = args.takeFirst();
    return commands.at(command)(args, io);
}

} // namespace cli
