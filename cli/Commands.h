#pragma once

#include <QStringList>
#include <QTextStream>

// One function per quorvia-cli command. Each receives the arguments after the
// command word, writes to out/err and returns the process exit code.
namespace cli {

struct Streams {
    QTextStream &out;
    QTextStream &err;
};

int runSectorCommand(const QStringList &args, Streams io);   // sector pack|unpack
int runInitCommand(const QStringList &args, Streams io);     // init DIR
int runDemoCommand(const QStringList &args, Streams io);     // demo DIR
int runTemplateCommand(const QStringList &args, Streams io); // template pack|unpack|info
int runManualCommand(const QStringList &args, Streams io);   // manual SRC_DIR OUT.pdf
int runPublishCommand(const QStringList &args, Streams io);  // publish [--data DIR] [--target …] …
int runGenerateCommand(const QStringList &args, Streams io); // generate [--data DIR] [--template FILE] --out DIR ...
int runPreviewCommand(const QStringList &args, Streams io);  // preview REQUEST [--data DIR] [--template FILE]

} // namespace cli
