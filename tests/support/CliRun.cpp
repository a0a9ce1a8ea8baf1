/*
 * Runs a program as a child process and gathers its output, error text and exit code into a
 * CliRun. WithSettings writes a settings file first and returns an environment pointing at its
 * folder, which can then be passed to RunCli or RunProgram.
 */
#include "CliRun.h"
#include "TestPaths.h"

#include "platform/IniSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace TestSupport {

CliRun RunCli(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutSeconds)
{
    return RunProgram(CliPath(), arguments, environment, timeoutSeconds);
}

CliRun RunProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  int timeoutSeconds)
{
    CliRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        // On a failed start only err is filled; exitCode keeps its CliRun default.
        run.err = program + u": "_s + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        process.kill();
        // Waits again after the kill so that the child is reaped before QProcess is destroyed.
        process.waitForFinished();
        run.err = u"%1 %2 did not finish within %3 s"_s.arg(QFileInfo(program).fileName(), arguments.join(u' '))
                      .arg(timeoutSeconds);
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    // QProcess gives a meaningful exit code only after a normal exit, so a crash leaves the
    // default in place.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QProcessEnvironment WithSettings(const QString &configFolder, const QMap<QString, QString> &params,
                                 QProcessEnvironment environment)
{
    QDir().mkpath(configFolder);
    IniSettingsStore store(configFolder + u'/' + ApplicationFileName(u"Quorvia Doredididoziv"_s) + u".ini"_s);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // TemplPath goes under Templates, while every other key goes under Params.
        const QString section = it.key() == u"TemplPath"_s ? u"Templates"_s : u"Params"_s;
        store.write(section, it.key(), it.value());
    }
    store.sync();
    // The environment was taken by value, so the caller's own copy stays unchanged.
    environment.insert(u"XDG_CONFIG_HOME"_s, configFolder);
    return environment;
}

} // namespace TestSupport
