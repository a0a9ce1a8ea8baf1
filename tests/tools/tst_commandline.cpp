// What both programs answer on the command line before doing any work.

#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QTest>

using namespace Qt::StringLiterals;

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral(QV_VERSION_TEXT);
        QTest::newRow("help") << false << QStringList{u"--help"_s} << 0 << u"Uso: quorvia-cli <orden>"_s << QString();
        QTest::newRow("short help") << false << QStringList{u"-h"_s} << 0 << u"Uso: quorvia-cli <orden>"_s << QString();
        QTest::newRow("version") << false << QStringList{u"--version"_s} << 0 << u"quorvia-cli "_s + version
                                 << QString();
        QTest::newRow("nothing") << false << QStringList{} << 2 << QString() << u"Uso: quorvia-cli <orden>"_s;
        QTest::newRow("unknown option") << false << QStringList{u"--verbose"_s} << 2 << QString()
                                        << u"Opción desconocida: «--verbose»"_s;
        QTest::newRow("unknown command") << false << QStringList{u"borrar"_s} << 2 << QString()
                                         << u"Orden desconocida: «borrar»"_s;
        // The window program answers on the console, without a display.
        QTest::newRow("program help") << true << QStringList{u"--help"_s} << 0 << u"Uso: quorvia [--help]"_s
                                      << QString();
        QTest::newRow("program version") << true << QStringList{u"--version"_s} << 0 << u"quorvia "_s + version
                                         << QString();
    }
    void answers()
    {
        QFETCH(bool, window);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        const TestSupport::CliRun run =
            window ? TestSupport::RunProgram(TestSupport::AppPath(), arguments, environment, 60)
                   : TestSupport::RunCli(arguments, environment, 60);
        QCOMPARE(run.exitCode, exitCode);
        if (out.isEmpty())
            QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        else
            QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        if (err.isEmpty())
            QVERIFY2(!run.err.contains(u"Uso:"_s), qPrintable(run.err));
        else
            QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }
};

QV_TEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
