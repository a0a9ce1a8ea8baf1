/*
 * Each function returns a path that the build passes in as a macro, so the paths are compiled in
 * and no environment variable alters them.
 */
#include "TestPaths.h"

namespace TestSupport {

QString SourceDir()
{
    return QStringLiteral(QV_TEST_SOURCE_DIR);
}

QString ProgramDir()
{
    return QStringLiteral(QV_TEST_PROGRAM_DIR);
}

QString CliPath()
{
    return QStringLiteral(QV_TEST_CLI);
}

QString AppPath()
{
    return QStringLiteral(QV_TEST_APP);
}

QString ScreenshotsPath()
{
    return QStringLiteral(QV_TEST_SCREENSHOTS);
}

QString BuildDir()
{
    return QStringLiteral(QV_TEST_BUILD_DIR);
}

QString CpackPath()
{
    return QStringLiteral(QV_TEST_CPACK);
}

} // namespace TestSupport
