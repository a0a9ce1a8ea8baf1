#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace TestSupport {

bool EnterIsolatedRun()
{
    const QString isolated = qEnvironmentVariable("QV_TEST_TMP");
    if (isolated.isEmpty() || !QFileInfo(isolated).isDir()) {
        std::fputs("Run the tests through ctest or tests/support/isolated-run.sh: outside it a test would use "
                   "this user's own settings, data folder and keyring.\n",
                   stderr);
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);

    // The command line and the program started by a test are not in test mode: they find
    // the test's folders through the XDG variables.
    const std::pair<const char *, QStandardPaths::StandardLocation> folders[] = {
        {"XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation},
        {"XDG_DATA_HOME", QStandardPaths::GenericDataLocation},
        {"XDG_CACHE_HOME", QStandardPaths::GenericCacheLocation},
    };
    for (const auto &[variable, location] : folders) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "Cannot create the test folder %s\n", qPrintable(folder));
            return false;
        }
        qputenv(variable, QFile::encodeName(folder));
    }
    return true;
}

} // namespace TestSupport
