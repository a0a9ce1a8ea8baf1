#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>

// One function per quorvia-cli command. Each receives the arguments after the
// command word, writes to out/err and returns the process exit code.
namespace cli {

struct Streams
{
    QTextStream &out;
    QTextStream &err;
};

int runSectorCommand(const QStringList &args, Streams io);      // sector pack|unpack
int runInitCommand(const QStringList &args, Streams io);        // init DIR
int runDemoCommand(const QStringList &args, Streams io);        // demo DIR
int runTemplateCommand(const QStringList &args, Streams io);    // template pack|unpack|info
int runManualCommand(const QStringList &args, Streams io);      // manual SRC_DIR OUT.pdf
int runPublishCommand(const QStringList &args, Streams io);     // publish [--data DIR] [--target …] …
int runGenerateCommand(const QStringList &args, Streams io);    // generate [--data DIR] [--template FILE] --out DIR ...
int runPreviewCommand(const QStringList &args, Streams io);     // preview REQUEST [--data DIR] [--template FILE]
int runIconCommand(const QStringList &args, Streams io);        // icon SIDE OUT.png (build time)
int runMaintenanceCommand(const QStringList &args, Streams io); // maintenance compact|photos|move|backup|restore
int runImportCommand(const QStringList &args, Streams io);      // import FILE.csv [--map FILE] [--dry-run] ...
int runCatalogCommand(const QStringList &args, Streams io);     // catalog copy --to postgresql://… [--data DIR]

using Command = std::function<int(const QStringList &args, Streams io)>;

// The whole of a command-line program: runs the command named by the first argument
// with the rest, or prints usage and returns 2. Photos and demo images are drawn with
// QPainter, which needs a GUI application; the offscreen platform keeps the program
// usable without a display.
int RunCommandLine(int argc, char *argv[], const std::map<QString, Command> &commands, const QString &usage);

} // namespace cli
