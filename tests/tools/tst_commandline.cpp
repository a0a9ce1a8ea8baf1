// What both programs answer on the command line before doing any work.

#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the two built programs as child processes and judges them by exit code, output and what
// they leave on disk. Each test takes its cases from the rows of its _data() function, so a new
// command line usually needs just a new row.
class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        // True runs the window program, false the command line one.
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // The expected output is a prefix and the expected error a fragment, so rows need not hold
        // the whole usage text. An empty string is a check too: empty "out" means nothing at all
        // on standard output, and empty "err" means no usage text on the error output.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral(QV_VERSION_TEXT);
        QTest::newRow("help") << false << QStringList{u"--help"_s} << 0 << u"Uso: quorvia-cli <orden>"_s << QString();
        QTest::newRow("short help") << false << QStringList{u"-h"_s} << 0 << u"Uso: quorvia-cli <orden>"_s << QString();
        QTest::newRow("version") << false << QStringList{u"--version"_s} << 0 << u"quorvia-cli "_s + version
                                 << QString();
        // A call without arguments is a usage error: the same text as --help, but on the error
        // output and with exit code 2 instead of 0.
        QTest::newRow("nothing") << false << QStringList{} << 2 << QString() << u"Uso: quorvia-cli <orden>"_s;
        QTest::newRow("unknown option") << false << QStringList{u"--verbose"_s} << 2 << QString()
                                        << u"Opción desconocida: «--verbose»"_s;
        QTest::newRow("unknown command") << false << QStringList{u"borrar"_s} << 2 << QString()
                                         << u"Orden desconocida: «borrar»"_s;
        // Every command answers its own --help (or -h, wherever it stands) on standard output.
        const QList<std::pair<QStringList, QString>> helps = {
            {{u"init"_s, u"--help"_s}, u"Uso: quorvia-cli init DIR\n"_s},
            {{u"demo"_s, u"-h"_s}, u"Uso: quorvia-cli demo DIR\n"_s},
            {{u"generate"_s, u"--help"_s}, u"Uso: quorvia-cli generate [opciones]\n"_s},
            {{u"generate"_s, u"--all"_s, u"--help"_s}, u"Uso: quorvia-cli generate [opciones]\n"_s},
            {{u"preview"_s, u"--help"_s}, u"Uso: quorvia-cli preview [opciones] PETICIÓN\n"_s},
            {{u"publish"_s, u"--help"_s}, u"Uso: quorvia-cli publish [opciones]\n"_s},
            {{u"manual"_s, u"--help"_s}, u"Uso: quorvia-cli manual CARPETA_FUENTE SALIDA.pdf\n"_s},
            {{u"sector"_s, u"--help"_s}, u"Uso: quorvia-cli sector pack|unpack ORIGEN DESTINO\n"_s},
            {{u"template"_s, u"info"_s, u"--help"_s},
             u"Uso: quorvia-cli template pack|unpack|info ORIGEN [DESTINO]\n"_s},
            {{u"maintenance"_s, u"--help"_s},
             u"Uso: quorvia-cli maintenance [opciones] HERRAMIENTA [CARPETA|COPIA]\n"_s},
        };
        // The joined arguments name the row, so a failure shows the command line as typed, for
        // example "generate --all --help".
        for (const auto &[arguments, usage] : helps)
            QTest::newRow(qPrintable(arguments.join(u' '))) << false << arguments << 0 << usage << QString();
        // Refused by name, with the command's usage, before anything is done.
        const QList<std::pair<QStringList, QString>> refusals = {
            {{u"init"_s, u"-x"_s}, u"Opción desconocida: «-x»"_s},
            {{u"init"_s, u"--force"_s, u"sitio"_s}, u"Opción desconocida: «--force»"_s},
            {{u"generate"_s, u"--verbose=1"_s, u"--out"_s, u"sitio"_s}, u"Opción desconocida: «--verbose»"_s},
            {{u"publish"_s, u"--dry"_s}, u"Opción desconocida: «--dry»"_s},
            {{u"maintenance"_s, u"compact"_s, u"-v"_s}, u"Opción desconocida: «-v»"_s},
            {{u"generate"_s, u"--out"_s}, u"Falta el valor de «--out»."_s},
            {{u"generate"_s, u"--out"_s, u"--all"_s}, u"Falta el valor de «--out»."_s},
            {{u"generate"_s, u"--all=sí"_s, u"--out"_s, u"sitio"_s}, u"La opción «--all» no lleva valor."_s},
            {{u"generate"_s, u"--all"_s}, u"Falta la opción --out."_s},
            {{u"init"_s}, u"Falta el argumento DIR."_s},
            {{u"init"_s, u"uno"_s, u"dos"_s}, u"Sobra el argumento «dos»."_s},
            // A positional argument never starts with "-", not even after "--".
            {{u"init"_s, u"--"_s, u"-x"_s}, u"Argumento no válido: «-x»"_s},
            {{u"demo"_s, u"--"_s, u"--help"_s}, u"Argumento no válido: «--help»"_s},
            {{u"template"_s, u"info"_s, u"-"_s}, u"Argumento no válido: «-»"_s},
            {{u"sector"_s, u"borrar"_s, u"a"_s, u"b"_s}, u"Orden de sector desconocida: «borrar»"_s},
            {{u"maintenance"_s, u"move"_s}, u"Falta el argumento de move."_s},
        };
        // Each refusal expects code 2 and an empty standard output. As the code is not 0,
        // answers() also looks for "Uso:" next to the message listed here.
        for (const auto &[arguments, message] : refusals)
            QTest::newRow(qPrintable(arguments.join(u' '))) << false << arguments << 2 << QString() << message;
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
        // EnterIsolatedRun() set this variable to "offscreen" and a child would inherit it. With
        // it and both display variables gone, a window program that tried to open its display
        // before answering would fail here.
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
        // Other text on the error output is tolerated when no error is expected; just the usage
        // text is ruled out. It belongs there after a refusal, while --help prints it on standard
        // output.
        if (err.isEmpty())
            QVERIFY2(!run.err.contains(u"Uso:"_s), qPrintable(run.err));
        else
            QVERIFY2(run.err.contains(err) && (exitCode == 0 || run.err.contains(u"Uso:"_s)), qPrintable(run.err));
        // Nothing was made of an argument that looked like an option.
        for (const QString &argument : std::as_const(arguments)) {
            // Had "init --force sitio" taken "--force" for its DIR, a folder of that name would
            // have appeared. The name is relative, so it is looked up in the test's own working
            // folder.
            if (argument.startsWith(u'-'))
                QVERIFY2(!QFileInfo::exists(argument), qPrintable(argument));
        }
    }

    // On an account that has no catalog yet the command line says so, and makes none:
    // the window's first start is what creates the starter catalog.
    void withoutCatalog_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // This row and "publish" end in an option that still lacks its value. The value lies in a
        // temporary folder that does not exist until the test runs, so withoutCatalog() adds it.
        QTest::newRow("generate") << QStringList{u"generate"_s, u"--out"_s};
        QTest::newRow("preview") << QStringList{u"preview"_s, u"ABOUTUS"_s};
        QTest::newRow("publish") << QStringList{u"publish"_s, u"--target"_s};
    }
    void withoutCatalog()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString site = home.filePath(u"sitio"_s);
        // "generate --out" becomes "generate --out <home>/sitio", while "preview ABOUTUS" stays as
        // it is because its last argument is not an option.
        if (arguments.last().startsWith(u"--"_s))
            arguments << site;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These replace the folders EnterIsolatedRun() exported, which are shared by the whole run
        // and might hold a catalog. The new ones lie in an empty temporary home and are not
        // created beforehand.
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        const TestSupport::CliRun run = TestSupport::RunCli(arguments, environment, 120);
        // Code 1, not 2: the command line is well formed, but the work cannot be done.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"No hay ningún catálogo en «"_s) && run.err.contains(u"quorvia-cli init CARPETA"_s),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(site));
        // The search covers the whole home with its subfolders, so a catalog made under config or
        // data is found as well.
        QDirIterator made(home.path(), {u"*.qdb"_s}, QDir::Files, QDirIterator::Subdirectories);
        // The message asks hasNext() again because next() may be called just when there is an
        // entry to return.
        QVERIFY2(!made.hasNext(), qPrintable(made.hasNext() ? made.next() : QString()));
    }
};

// No window is opened in this process, even for the window program's rows, so a QCoreApplication
// is enough.
QV_TEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
