// The installable program: the Debian package made from the install rules holds
// everything an agency needs, passes Debian's checks, and what it installs runs
// from wherever it is unpacked, finding its shipped files in its share folder.

#include "program/Application.h"
#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Base name shared by the desktop entry, the metainfo file and the icons in the package. Changing
// it here requires the installed file names to change too.
const QString kAppId = u"es.quorvia.Doredididoziv"_s;

// Creates the missing parent folders first, since QFile does not. If that fails, so does the open,
// and the result is false.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives a failed check the exit code and both outputs. The two texts go into one arg() call on
// purpose: in chained calls, a "%1" printed by the program would be taken for a placeholder and
// replaced by the error output.
QString Report(const TestSupport::CliRun &run)
{
    return u"exit %1\n%2\n%3"_s.arg(run.exitCode).arg(run.out, run.err);
}

} // namespace

// initTestCase() builds the package and unpacks it once, and the tests after it read that result
// through m_deb and m_root without building again. Everything made from the package lies under
// m_work, which deletes its folder with the object. The last test needs no package and works on a
// folder tree of its own.
class PackageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // The package file itself, which lintian examines; the other checks use the unpacked tree.
    QString m_deb;
    QString m_root; // the package unpacked

private Q_SLOTS:
    void initTestCase()
    {
        // Looked up before the slow packaging step, so a missing tool is named at once. A failure
        // in initTestCase() keeps the test functions from running.
        for (const QString &tool : {u"dpkg-deb"_s, u"lintian"_s, u"desktop-file-validate"_s, u"appstreamcli"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(tool + u" is missing: scripts/setup.sh installs it"_s));
        }
        QVERIFY(m_work.isValid());
        // The -B folder is new and lies under m_work, so a package left by an earlier run cannot
        // be picked up below.
        const TestSupport::CliRun cpack = TestSupport::RunProgram(
            TestSupport::CpackPath(), {u"--config"_s, TestSupport::BuildDir() + u"/CPackConfig.cmake"_s, u"-G"_s,
                                       u"DEB"_s, u"-B"_s, m_work.filePath(u"out"_s)});
        QVERIFY2(cpack.ok(), qPrintable(Report(cpack)));
        const QStringList debs = QDir(m_work.filePath(u"out"_s)).entryList({u"*.deb"_s}, QDir::Files);
        // Must come before first(), which needs a list that is not empty. It also catches a build
        // that splits the program into several packages.
        QCOMPARE(debs.size(), 1);
        QVERIFY2(debs.first().startsWith(u"quorvia-doredididoziv_"_s), qPrintable(debs.first()));
        m_deb = m_work.filePath(u"out/"_s + debs.first());
        m_root = m_work.filePath(u"root"_s);
        // With -x the files are just extracted: nothing is installed or registered, and no
        // maintainer script runs. dpkg-deb creates the root folder itself.
        const TestSupport::CliRun unpack = TestSupport::RunProgram(u"dpkg-deb"_s, {u"-x"_s, m_deb, m_root});
        QVERIFY2(unpack.ok(), qPrintable(Report(unpack)));
    }

    void holdsWhatAnAgencyNeeds()
    {
        const QStringList expected{
            u"usr/bin/quorvia"_s,
            u"usr/bin/quorvia-cli"_s,
            u"usr/share/quorvia-doredididoziv/sector.dat"_s,
            u"usr/share/quorvia-doredididoziv/templates/Default.qvt"_s,
            u"usr/share/quorvia-doredididoziv/Manual Quorvia Doredididoziv.pdf"_s,
            u"usr/share/applications/"_s + kAppId + u".desktop"_s,
            u"usr/share/metainfo/"_s + kAppId + u".metainfo.xml"_s,
            u"usr/share/icons/hicolor/scalable/apps/"_s + kAppId + u".svg"_s,
            u"usr/share/icons/hicolor/48x48/apps/"_s + kAppId + u".png"_s,
            u"usr/share/icons/hicolor/256x256/apps/"_s + kAppId + u".png"_s,
            u"usr/share/man/man1/quorvia.1.gz"_s,
            u"usr/share/man/man1/quorvia-cli.1.gz"_s,
            u"usr/share/doc/quorvia-doredididoziv/copyright"_s,
            u"usr/share/doc/quorvia-doredididoziv/changelog.gz"_s,
        };
        // isFile() also turns down a folder that stands under an expected name.
        for (const QString &file : expected)
            QVERIFY2(QFileInfo(QDir(m_root).filePath(file)).isFile(), qPrintable(file + u" is not in the package"_s));
        QVERIFY(QFileInfo(QDir(m_root).filePath(u"usr/bin/quorvia-cli"_s)).isExecutable());
    }

    void passesDebiansChecks()
    {
        const TestSupport::CliRun desktop = TestSupport::RunProgram(
            u"desktop-file-validate"_s, {QDir(m_root).filePath(u"usr/share/applications/"_s + kAppId + u".desktop"_s)});
        // Warnings alone can leave the exit code at 0, so the output has to be empty as well.
        QVERIFY2(desktop.ok() && desktop.out.trimmed().isEmpty(), qPrintable(Report(desktop)));
        // With --no-net the validator does not check web addresses, so the result does not depend
        // on a connection.
        const TestSupport::CliRun metainfo = TestSupport::RunProgram(
            u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s,
                                QDir(m_root).filePath(u"usr/share/metainfo/"_s + kAppId + u".metainfo.xml"_s)});
        QVERIFY2(metainfo.ok(), qPrintable(Report(metainfo)));
        // Errors fail the package; warnings are listed in the output for whoever reads it.
        const TestSupport::CliRun lintian =
            TestSupport::RunProgram(u"lintian"_s, {u"--tag-display-limit"_s, u"0"_s, m_deb});
        qInfo().noquote() << "lintian:" << lintian.out;
        // MultilineOption lets ^ match at the start of every line. Without it, an "E: " line after
        // a first "W: " line would be missed.
        QVERIFY2(!lintian.out.contains(QRegularExpression(u"^E: "_s, QRegularExpression::MultilineOption)),
                 qPrintable(Report(lintian)));
        // Checked separately because a lintian that stops early may print no "E: " line at all.
        QVERIFY2(lintian.exitCode == 0, qPrintable(Report(lintian)));
    }

    // Unpacked anywhere, the programs answer and make a data folder with the shipped designs.
    void unpackedProgramsRunFromTheirShareFolder()
    {
        const QString cli = QDir(m_root).filePath(u"usr/bin/quorvia-cli"_s);
        const TestSupport::CliRun version = TestSupport::RunProgram(cli, {u"--version"_s});
        QVERIFY2(version.ok(), qPrintable(Report(version)));
        // Compared whole with the version this test was built with, so a package made from another
        // version fails.
        QCOMPARE(version.out.trimmed(), u"quorvia-cli "_s + QStringLiteral(QV_VERSION_TEXT));
        const TestSupport::CliRun appVersion =
            TestSupport::RunProgram(QDir(m_root).filePath(u"usr/bin/quorvia"_s), {u"--version"_s});
        QCOMPARE(appVersion.out.trimmed(), u"quorvia "_s + QStringLiteral(QV_VERSION_TEXT));

        // The folder does not exist yet; demo has to create it.
        const QString data = m_work.filePath(u"Datos"_s);
        const TestSupport::CliRun demo = TestSupport::RunProgram(cli, {u"demo"_s, data});
        QVERIFY2(demo.ok(), qPrintable(Report(demo)));
        QVERIFY(QFileInfo(QDir(data).filePath(u"Quorvia.qdb"_s)).isFile());
        // The expected copy comes from the unpacked package, not from the build folder, and is
        // compared byte by byte.
        QFile shipped(QDir(m_root).filePath(u"usr/share/quorvia-doredididoziv/templates/Default.qvt"_s));
        QFile copied(QDir(data).filePath(u"Default.qvt"_s));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY2(copied.open(QIODevice::ReadOnly), "the design was not copied into the new data folder");
        QCOMPARE(copied.readAll(), shipped.readAll());
    }

    void programFolderIsBesideTheExecutableOrInItsShareFolder()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString buildBin = tree.filePath(u"build/bin"_s);
        // A one-byte sector.dat is enough, as this test looks at the folder chosen and not at the
        // file's content.
        QVERIFY(WriteFile(buildBin + u"/sector.dat"_s, "x"));
        QCOMPARE(Application::ProgramFolderFor(buildBin), buildBin + u'/');

        // Here bin holds no sector.dat, so the answer has to be the share folder next to bin.
        const QString prefix = tree.filePath(u"opt/agencia"_s);
        QVERIFY(QDir().mkpath(prefix + u"/bin"_s));
        QVERIFY(WriteFile(prefix + u"/share/quorvia-doredididoziv/sector.dat"_s, "x"));
        // canonicalPath() resolves symbolic links and gives an empty string for a missing folder,
        // so the file above must be written first.
        QCOMPARE(Application::ProgramFolderFor(prefix + u"/bin"_s),
                 QDir(prefix + u"/share/quorvia-doredididoziv"_s).canonicalPath() + u'/');

        // Neither: the executable's folder, where the built-in vocabulary applies.
        const QString bare = tree.filePath(u"bare"_s);
        QVERIFY(QDir().mkpath(bare));
        // The result ends in "/" in all three cases, so a file name can be appended directly.
        QCOMPARE(Application::ProgramFolderFor(bare), bare + u'/');
    }
};

QV_TEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
