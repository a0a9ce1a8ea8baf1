#include "CliRun.h"
#include "TestPaths.h"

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
        run.err = program + u": "_s + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        run.err = u"%1 %2 did not finish within %3 s"_s.arg(QFileInfo(program).fileName(), arguments.join(u' '))
                      .arg(timeoutSeconds);
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace TestSupport
