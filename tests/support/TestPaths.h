#pragma once

#include <QString>

// Where the build put what the tests use, fixed when the tests are built.
namespace TestSupport {

QString SourceDir();       // the source tree, without a trailing "/"
QString ProgramDir();      // the program folder (sector.dat, templates/, the manual), without a trailing "/"
QString CliPath();         // the built quorvia-cli
QString AppPath();         // the built program
QString ScreenshotsPath(); // the built quorvia-screenshots
QString BuildDir();        // the build folder, holding CPackConfig.cmake
QString CpackPath();       // the cpack of the CMake that configured the build

} // namespace TestSupport
