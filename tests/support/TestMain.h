#pragma once

#include <QTest>

// The start of every test program. A test writes settings, catalogs and secrets where
// the program keeps a real user's, so it runs only inside tests/support/isolated-run.sh
// (which ctest uses): folders, D-Bus session and keyring of its own. Outside it the
// program says so and stops. Inside it, windows draw on the offscreen platform and Qt's
// own test folders are used, which the programs the test starts are given as well.
namespace TestSupport {

// False, after saying why on the error output, when the program was not started
// by isolated-run.sh. Call it first thing in a main() of one's own.
bool EnterIsolatedRun();

} // namespace TestSupport

// QTEST_MAIN and QTEST_GUILESS_MAIN, entering the isolated run first.
#define QV_TEST_MAIN(TestObject)                                                                                   \
    QTEST_MAIN_WRAPPER(TestObject, if (!TestSupport::EnterIsolatedRun()) return 2; QTEST_MAIN_SETUP())
#define QV_TEST_GUILESS_MAIN(TestObject)                                                                           \
    QTEST_MAIN_WRAPPER(TestObject, if (!TestSupport::EnterIsolatedRun()) return 2;                                 \
                       QTEST_QAPP_SETUP(QCoreApplication))
