#include "CliRun.h"
#include "TestPaths.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace TestSupport {

CliRun RunCli(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutSeconds)
{
    CliRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(CliPath(), arguments);
    if (!process.waitForStarted()) {
        run.err = CliPath() + u": "_s + process.errorString();
        return run;
    }
    if (!process.waitForFinished(timeoutSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
        run.err = u"quorvia-cli %1 did not finish within %2 s"_s.arg(arguments.join(u' ')).arg(timeoutSeconds);
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace TestSupport
