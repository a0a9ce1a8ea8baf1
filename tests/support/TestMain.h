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

// QTRY_* wait only as long as their condition needs, so a long limit costs nothing when a
// test passes. Qt's 5 s is too short on a busy machine (CI builds and tests side by side,
// under sanitizers): the plain forms wait up to a minute here.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), 60000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), 60000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), (expected), 60000)

// QTEST_MAIN and QTEST_GUILESS_MAIN, entering the isolated run first.
#define QV_TEST_MAIN(TestObject)                                                                                       \
    QTEST_MAIN_WRAPPER(TestObject, if (!TestSupport::EnterIsolatedRun()) return 2; QTEST_MAIN_SETUP())
#define QV_TEST_GUILESS_MAIN(TestObject)                                                                               \
    QTEST_MAIN_WRAPPER(TestObject, if (!TestSupport::EnterIsolatedRun()) return 2; QTEST_QAPP_SETUP(QCoreApplication))
