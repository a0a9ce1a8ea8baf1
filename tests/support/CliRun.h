#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestSupport {

// One run of the built quorvia-cli (or of another built program).
struct CliRun
{
    int exitCode = -1; // -1: it did not start, crashed or did not finish in time
    QString out;       // standard output
    QString err;       // error output; why it did not run when it did not
    bool ok() const { return exitCode == 0; }
};

// Runs quorvia-cli with the test's own environment (or the one given) and waits for it.
// A run that has not finished after timeoutSeconds is killed.
CliRun RunCli(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
              int timeoutSeconds = 240);

// The same for any program: a copy of a built one, the screenshot tool.
CliRun RunProgram(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                  int timeoutSeconds = 240);

// The environment in which a command line finds these settings in configFolder (its XDG
// config folder), written as the window saves them: TemplPath under "Templates", the
// others under "Params".
QProcessEnvironment WithSettings(const QString &configFolder, const QMap<QString, QString> &params,
                                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

} // namespace TestSupport
