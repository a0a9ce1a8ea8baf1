/*
 * Starts the maintenance commands compact, move, restore and backup through RunCli and has some of
 * them killed at a named step, to show that the stored settings still lead to a whole catalog
 * afterwards. One demo folder is built once and reduced to a fingerprint. Each row then works on
 * its own copy, which is written into the settings as the data folder before the command runs.
 * After the run the folder named by the settings is fingerprinted again and compared with the
 * state that belongs to that step.
 */
#include "catalog/Catalog.h"
#include "demo/DemoCatalog.h"
#include "platform/IniSettingsStore.h"
#include "support/CliRun.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::CliRun;
using TestSupport::RunCli;

namespace {

// The command under test is not told which folder to use, so the tests have to write the folder
// into the same settings the program reads under this name.
const QString kName = u"Quorvia Doredididoziv"_s;

// Hex digest of the content. An empty result means the file could not be opened, since even a file
// of zero bytes has a digest of 32 digits.
QByteArray fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// Every row of every table of the catalog in the folder, and the digest of each
// photo and corporate picture its rows name: two folders with the same fingerprint
// hold the same catalog and the same photos. Empty when the catalog does not open.
QStringList fingerprint(const QString &folder)
{
    QStringList lines;
    Catalog catalog;
    // The file name is appended directly, so the folder must end in a slash here and wherever this
    // function is called.
    const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::sqliteFile(folder + u"Quorvia.qdb"_s));
    // A failed open gives one line with the reason. It has no count of photos, so initTestCase
    // cannot take such a list for a good fingerprint.
    if (!opened.ok)
        return {u"no abre: "_s + opened.message};
    QSqlQuery tables(catalog.database());
    // SQLite's own tables, such as sqlite_sequence, are left out, and the order by name keeps the
    // sections comparable between two files.
    tables.exec(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"_s);
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    for (const QString &table : std::as_const(names)) {
        // The edit leases say who holds a product now, not what the catalog holds.
        if (table.contains(u"Lease"_s, Qt::CaseInsensitive))
            continue;
        QSqlQuery rows(catalog.database());
        rows.exec(u"SELECT * FROM \"%1\""_s.arg(table));
        QStringList tableLines;
        while (rows.next()) {
            QStringList values;
            for (int column = 0; column < rows.record().count(); ++column)
                values << rows.value(column).toString();
            tableLines << table + u": "_s + values.join(u'|');
        }
        // A SELECT without ORDER BY promises no order, and a rebuilt file may return the same rows
        // differently. Sorting the text within each table leaves only real differences.
        tableLines.sort();
        lines << tableLines;
    }
    QSqlQuery pictures(catalog.database());
    pictures.exec(u"SELECT PictureId FROM Pictures ORDER BY PictureId"_s);
    int photos = 0;
    while (pictures.next()) {
        // A row with PictureId 7 stands for the file Pic7.dat in the same folder.
        const QString name = u"Pic"_s + pictures.value(0).toString() + u".dat"_s;
        const QByteArray digest = fileMd5(folder + name);
        lines << name + u" "_s + (digest.isEmpty() ? u"FALTA"_s : QString::fromLatin1(digest));
        ++photos;
    }
    for (const QString &corporate : {u"CorpLogo.dat"_s, u"ExtraImage.dat"_s, u"FindUsMap.dat"_s})
        lines << corporate + u" "_s + QString::fromLatin1(fileMd5(folder + corporate));
    // The count lets initTestCase check that the rows of Pictures were really read, because two
    // failed queries would also compare equal.
    lines << u"fotos: %1"_s.arg(photos);
    return lines;
}

// Opens the settings again on each call, so it sees what the finished or killed process left
// there. A missing key reads as an empty string.
QString storedDataFolder()
{
    return IniSettingsStore::forApplication(kName).read(u"Params"_s, u"DBpath"_s).value_or(QString());
}

// Stores the template path along with the folder, because a move has to change both. With
// case2/data/ the template becomes case2/data/Default.qvt, so the folder needs its final slash.
void storeDataFolder(const QString &folder)
{
    IniSettingsStore store = IniSettingsStore::forApplication(kName);
    store.write(u"Params"_s, u"DBpath"_s, folder);
    store.write(u"Templates"_s, u"TemplPath"_s, folder + u"Default.qvt"_s);
}

// Copies files with their relative paths, hidden ones included. Folders without files are not
// recreated. QFile::copy does not overwrite, so the target must be new; the first failure ends the
// copy and leaves what was copied so far.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QDir(from).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

// An empty step leaves the variable unset, which is how the "not killed" rows run to the end.
QProcessEnvironment killingAt(const QString &step)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!step.isEmpty())
        environment.insert(u"QV_MAINTENANCE_KILL_AT"_s, step);
    return environment;
}

} // namespace

class MaintenanceCrashTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_demo; // the demo data folder, never changed
    QStringList m_demoPrint;
    // Raised by freshDataFolder. Later uses in the same row, and cleanup, build their paths from
    // the same number, so moved/ and copias/ lie beside data/ and are removed with it.
    int m_case = 0;

    // A fresh copy of the demo folder, stored as the data folder of the settings.
    QString freshDataFolder()
    {
        const QString folder = m_work.filePath(u"case%1/data/"_s.arg(++m_case));
        // Callers must check for the empty result: QVERIFY returns without a value and cannot be
        // used in a function that returns a string.
        if (!copyFolder(m_demo, folder))
            return {};
        storeDataFolder(folder);
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_demo = m_work.filePath(u"demo/"_s);
        DemoFolderOptions options;
        // A fixed moment keeps the clock out of the demo data.
        options.now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
        const DemoFolderResult demo = CreateDemoDataFolder(m_demo, options);
        QVERIFY2(demo.ok, qPrintable(demo.message));
        m_demoPrint = fingerprint(m_demo);
        QVERIFY(m_demoPrint.contains(u"fotos: %1"_s.arg(demo.pictureCount)));
        QVERIFY(demo.pictureCount > 0);
    }

    // Qt Test calls this after every row, failed ones included, so no row starts with the settings
    // of the one before.
    void cleanup()
    {
        QFile::remove(IniSettingsStore::filePathFor(kName));
        // Each case copies the whole demo folder: the disk is shared with other suites.
        QDir(m_work.filePath(u"case%1"_s.arg(m_case))).removeRecursively();
    }

    void compactKilled_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"started", "copied", "checked", "backedup", "renamed"})
            QTest::newRow(step) << QString::fromLatin1(step);
        QTest::newRow("not killed") << QString();
    }

    // Compacting may change the file but not its content, so every step has the same expectation:
    // same folder, same fingerprint.
    void compactKilled()
    {
        QFETCH(QString, step);
        const QString data = freshDataFolder();
        QVERIFY(!data.isEmpty());
        const CliRun run = RunCli({u"maintenance"_s, u"compact"_s}, killingAt(step));
        // A killed run shows as -1. If the step were never reached, the program would end by
        // itself and the row would fail here.
        QCOMPARE(run.exitCode, step.isEmpty() ? 0 : -1);
        QCOMPARE(storedDataFolder(), data);
        QCOMPARE(fingerprint(data), m_demoPrint);
        // The backup copy is demanded only where the run got as far as "renamed" or to the end.
        if (step.isEmpty() || step == u"renamed"_s)
            QVERIFY(QFileInfo::exists(data + u"Quorvia.qdb.bak"_s));
        // A run cut short is finished by the next one.
        const CliRun again = RunCli({u"maintenance"_s, u"compact"_s});
        QVERIFY2(again.ok(), qPrintable(again.err));
        QCOMPARE(fingerprint(data), m_demoPrint);
        QVERIFY(!QFileInfo::exists(data + u"Quorvia.qdb.tmp"_s));
    }

    void moveKilled_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"copying", "copied", "switched", "removing", "removed"})
            QTest::newRow(step) << QString::fromLatin1(step);
        QTest::newRow("not killed") << QString();
    }

    // The change of the settings divides the steps: before it the old folder must be whole, after
    // it the new one.
    void moveKilled()
    {
        QFETCH(QString, step);
        const QString data = freshDataFolder();
        QVERIFY(!data.isEmpty());
        // Ends in a slash because the stored value is compared with it as text.
        const QString target = m_work.filePath(u"case%1/moved/"_s.arg(m_case));
        const CliRun run = RunCli({u"maintenance"_s, u"move"_s, target}, killingAt(step));
        QCOMPARE(run.exitCode, step.isEmpty() ? 0 : -1);
        const QString now = storedDataFolder();
        const bool switched = step.isEmpty() || step == u"switched"_s || step == u"removing"_s || step == u"removed"_s;
        QCOMPARE(now, switched ? target : data);
        // Looks only at the folder the settings name. At "removing" the old one may already be
        // half gone, which is allowed.
        QCOMPARE(fingerprint(now), m_demoPrint);
        if (switched) {
            QCOMPARE(IniSettingsStore::forApplication(kName).read(u"Templates"_s, u"TemplPath"_s).value_or(QString()),
                     target + u"Default.qvt"_s);
            QVERIFY(QFileInfo::exists(target + u"Default.qvt"_s));
        }
        if (step.isEmpty())
            QVERIFY(!QFileInfo::exists(data));
    }

    void restoreKilled_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"started", "read", "swapped", "done"})
            QTest::newRow(step) << QString::fromLatin1(step);
        QTest::newRow("not killed") << QString();
    }

    // A restore must leave either the changed folder or the one in the backup, never a mixture.
    void restoreKilled()
    {
        QFETCH(QString, step);
        const QString data = freshDataFolder();
        QVERIFY(!data.isEmpty());
        const QString backups = m_work.filePath(u"case%1/copias/"_s.arg(m_case));
        const CliRun backup = RunCli({u"maintenance"_s, u"backup"_s, backups});
        QVERIFY2(backup.ok(), qPrintable(backup.err));
        // The backup command prints the path of the archive it made, and trimming takes off the
        // line end.
        const QString archive = backup.out.trimmed();
        QVERIFY2(archive.endsWith(u".tar.zst"_s) && QFileInfo::exists(archive), qPrintable(archive));

        // The folder changes after the backup: a photo and its row go.
        {
            // The block closes the query and the catalog before another process restores over the
            // file.
            Catalog catalog;
            QVERIFY(catalog.OpenCatalog(CatalogLocation::sqliteFile(data + u"Quorvia.qdb"_s)).ok);
            QSqlQuery query(catalog.database());
            QVERIFY(query.exec(u"SELECT MIN(PictureId) FROM Pictures"_s) && query.next());
            const QString id = query.value(0).toString();
            QVERIFY(query.exec(u"DELETE FROM Pictures WHERE PictureId = "_s + id));
            QVERIFY(QFile::remove(data + u"Pic"_s + id + u".dat"_s));
        }
        // The two possible outcomes must differ, or the last comparison could not tell them apart.
        const QStringList changed = fingerprint(data);
        QVERIFY(changed != m_demoPrint);

        const CliRun run = RunCli({u"maintenance"_s, u"restore"_s, archive}, killingAt(step));
        QCOMPARE(run.exitCode, step.isEmpty() ? 0 : -1);
        QCOMPARE(storedDataFolder(), data);
        const QStringList now = fingerprint(data);
        // At "started" and "read" the folder still has its changes; from "swapped" on it holds the
        // backup.
        const bool restored = step.isEmpty() || step == u"swapped"_s || step == u"done"_s;
        QCOMPARE(now, restored ? m_demoPrint : changed);
    }

    void backupRestoredIntoAnEmptyAccount()
    {
        const QString data = freshDataFolder();
        QVERIFY(!data.isEmpty());
        const CliRun backup = RunCli({u"maintenance"_s, u"backup"_s, m_work.filePath(u"case%1/copias"_s.arg(m_case))});
        QVERIFY2(backup.ok(), qPrintable(backup.err));

        // A new account: no settings, and a data folder that does not exist yet.
        QFile::remove(IniSettingsStore::filePathFor(kName));
        const QString fresh = m_work.filePath(u"case%1/otra-cuenta/Datos/"_s.arg(m_case));
        const CliRun restore = RunCli({u"maintenance"_s, u"restore"_s, backup.out.trimmed(), u"--data"_s, fresh});
        QVERIFY2(restore.ok(), qPrintable(restore.err));
        QCOMPARE(fingerprint(fresh), m_demoPrint);
        // Every file of the demo folder came back, byte for byte (the catalog as its content).
        QDirIterator it(m_demo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(m_demo).relativeFilePath(path);
            // Skips the catalog and files whose names extend its own. Its content was compared by
            // the fingerprint above.
            if (relative.startsWith(u"Quorvia.qdb"_s))
                continue;
            // A file that did not come back has an empty digest, which differs from that of the
            // original.
            QCOMPARE(fileMd5(fresh + relative), fileMd5(path));
            ++files;
        }
        // Without this, a loop that found no files would pass with nothing compared.
        QVERIFY(files > 10);
    }
};

QV_TEST_GUILESS_MAIN(MaintenanceCrashTest)
#include "tst_maintenancecrash.moc"
