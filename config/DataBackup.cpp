/*
 * Packs a data folder and a snapshot of its catalog into one compressed archive, puts such an
 * archive back in place of the data folder, and lists and restores the dated copies lying beside
 * an SQLite catalog. CreateBackup closes the archive with a list of MD5, size and name, and
 * RestoreBackup goes on only when that list matches what it has read. New files are built under
 * temporary names and take their final name by a rename, after the checks. PostgreSQL catalogs
 * pass through pg_dump and psql as a SQL script. The functions keep no state between calls; writer
 * and reader agree only through the constants at the top.
 */
#include "config/DataBackup.h"

#include "catalog/CatalogConnection.h"
#include "config/CompactCatalog.h"
#include "config/SafeFiles.h"
#include "core/FileServices.h"
#include "core/PathText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The names and the header line belong to the archive format. RestoreBackup looks for them
// literally, so a changed value would make archives already written impossible to restore.
const QString kManifestName = u"quorvia-copia.txt"_s;
const QString kManifestHeader = u"Quorvia copia de seguridad 1"_s;
const QString kDumpName = u"catalogo-postgresql.sql"_s;
// 1 << 20 is 1048576 bytes: files pass through memory in pieces of one mebibyte in both
// directions, whatever their size.
constexpr qint64 kBlock = 1 << 20;

// archive_write_free also closes an archive that is still open, so dropping the writer on an error
// path releases its output file.
struct ArchiveWriteDeleter
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter
{
    void operator()(archive *a) const { archive_read_free(a); }
};

// libarchive owns the text and may have none recorded, hence the fallback. The QString is a copy,
// so it stays valid after the archive is freed.
QString archiveError(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : u"error desconocido del archivo comprimido"_s;
}

// What a backup leaves out: the live catalog and its journals (the snapshot stands
// for them), the program's own dated copies, previews, leftovers of cut runs.
bool leftOut(const QString &relative, const QString &catalogName)
{
    // Relative paths carry no leading slash, so this matches only the temp folder directly under
    // the data folder, not "fotos/temp/".
    if (relative.startsWith(u"temp/"_s))
        return true;
    const QString name = PathName(relative);
    // A prefix match on top-level files only. With the catalog "datos.db" it drops "datos.db",
    // "datos.db-wal" and "datos.db.bak-20250314", but keeps "fotos/datos.db". A PostgreSQL catalog
    // passes an empty name, and the test for that is essential because every string starts with
    // the empty one.
    if (!catalogName.isEmpty() && !relative.contains(u'/') && name.startsWith(catalogName))
        return true;
    // These compare the bare name, so they apply in subfolders too.
    return name.endsWith(u".qvpart"_s) || name.endsWith(u".qvnorm"_s) || name == u"webupdate.lock"_s ||
           name == u"kmjimg.tmp"_s || name == u"kmjftp.tmp"_s || name == u"qvtimgprw.tmp"_s;
}

// Decides whether an entry name from an archive may be appended to the staging folder.
// "fotos/a.jpg" passes; "/a", "../a", "a//b" and "a/" fail, the last two because splitting them
// leaves an empty part. The whole restore is refused on the first name that fails.
bool safeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            return false;
    }
    return true;
}

// For example "20250314-090507". Year first and fixed width make the names sort by time.
QString stamp(const QDateTime &moment)
{
    return moment.toString(u"yyyyMMdd-HHmmss"_s);
}

// Appends one regular file to the archive under the given name and hands back its MD5 in hex. The
// digest is taken from the same blocks that go into the archive, so it describes what was stored
// even if the file on disk changes afterwards. onBytes may be empty, as it is for the list; md5 is
// set only on success.
bool addFile(archive *a, const QString &name, const QString &path, const std::function<void(qint64)> &onBytes,
             QByteArray *md5, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"No se ha podido leer '%1'."_s.arg(QDir::toNativeSeparators(path));
        return false;
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    // The tar header precedes the data and states its length, so the size has to be fixed before
    // the first block is read.
    archive_entry_set_size(entry.get(), file.size());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), QFileInfo(path).lastModified().toSecsSinceEpoch(), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        *error = archiveError(a);
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 written = 0;
    while (!file.atEnd()) {
        // A file of 2621440 bytes comes as two full blocks and one of 524288.
        const QByteArray block = file.read(kBlock);
        // A read error also yields an empty block. Leaving the loop avoids spinning on it, and the
        // comparison of sizes below turns it into a failure.
        if (block.isEmpty())
            break;
        hash.addData(block);
        if (archive_write_data(a, block.constData(), size_t(block.size())) != block.size()) {
            *error = archiveError(a);
            return false;
        }
        written += block.size();
        if (onBytes)
            onBytes(block.size());
    }
    if (written != file.size()) {
        *error = u"No se ha podido leer entero '%1'."_s.arg(QDir::toNativeSeparators(path));
        return false;
    }
    *md5 = hash.result().toHex();
    return true;
}

QProcessEnvironment postgresEnvironment(const QString &password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches the client through its environment, never its command line.
    environment.insert(u"PGPASSWORD"_s, password);
    return environment;
}

// Connection arguments shared by pg_dump and psql. With --no-password a missing or wrong password
// ends the client with an error instead of leaving it waiting at a prompt.
QStringList postgresArguments(const CatalogLocation &location)
{
    return {u"--host"_s,       location.host,      u"--port"_s,   QString::number(location.port), u"--username"_s,
            location.userName, u"--no-password"_s, u"--dbname"_s, location.databaseName};
}

// Writes the catalog as a plain SQL script. --clean with --if-exists puts DROP statements before
// the CREATE ones, which lets restorePostgres load the script over a catalog that already has its
// tables; --no-owner lets a different user load it.
bool dumpPostgres(const CatalogLocation &location, const QString &password, const QString &target, QString *error)
{
    const QString program = QStandardPaths::findExecutable(u"pg_dump"_s);
    if (program.isEmpty()) {
        *error = u"No está instalado pg_dump (paquete postgresql-client), que hace la copia del catálogo "
                 u"PostgreSQL."_s;
        return false;
    }
    QProcess dump;
    dump.setProcessEnvironment(postgresEnvironment(password));
    dump.start(program, postgresArguments(location) +
                            QStringList{u"--clean"_s, u"--if-exists"_s, u"--no-owner"_s, u"--file"_s, target});
    // -1 waits without a time limit, since a large catalog may take long. waitForFinished is also
    // false when the program could not start, so that case ends here too.
    if (!dump.waitForFinished(-1) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        *error = u"pg_dump no ha podido copiar el catálogo: "_s + QString::fromLocal8Bit(dump.readAllStandardError());
        return false;
    }
    return true;
}

// Runs the dump in a single transaction and stops at the first SQL error, so a script that fails
// halfway is rolled back and the database keeps its former content. Without ON_ERROR_STOP psql
// would carry on after an error and could still exit with 0.
bool restorePostgres(const CatalogLocation &location, const QString &password, const QString &dump, QString *error)
{
    const QString program = QStandardPaths::findExecutable(u"psql"_s);
    if (program.isEmpty()) {
        *error = u"No está instalado psql (paquete postgresql-client), que restaura el catálogo PostgreSQL."_s;
        return false;
    }
    QProcess psql;
    psql.setProcessEnvironment(postgresEnvironment(password));
    psql.start(program, postgresArguments(location) + QStringList{u"--quiet"_s, u"--single-transaction"_s,
                                                                  u"--set=ON_ERROR_STOP=1"_s, u"--file"_s, dump});
    if (!psql.waitForFinished(-1) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
        *error = u"psql no ha podido restaurar el catálogo: "_s + QString::fromLocal8Bit(psql.readAllStandardError());
        return false;
    }
    return true;
}

// Hidden and system entries count as content: a data folder holding just a dot file must still be
// kept aside by RestoreBackup.
bool folderIsEmpty(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

} // namespace

QString BackupArchiveName(const QDateTime &moment)
{
    return u"Quorvia-copia-%1.tar.zst"_s.arg(stamp(moment));
}

// Takes the catalog snapshot first, then collects the other files, and writes the archive in the
// order catalog, files, list. The archive grows under a ".qvpart" name and gets its real name only
// once it is closed and synced. The error paths remove the partial archive and the snapshot.
BackupResult CreateBackup(const CatalogLocation &location, const QString &password, const QString &dataFolder,
                          const QString &targetFolder, const QDateTime &moment, const ToolMonitor &monitor)
{
    BackupResult result;
    // The trailing slash matters below, where data.size() is used to cut the folder off each path.
    const QString data = WithTrailingSlash(QDir::cleanPath(QDir(dataFolder).absolutePath()));
    const QString target = QDir::cleanPath(QDir(targetFolder).absolutePath());
    const QString fail = u"No se ha podido hacer la copia de seguridad"_s;
    if (!QDir().mkpath(target)) {
        result.message = fail + u"\n\nNo se ha podido crear la carpeta '%1'."_s.arg(QDir::toNativeSeparators(target));
        return result;
    }
    // canonicalFilePath is empty for a path that does not exist, so the target has to be created
    // before this test. Links are resolved on both sides, and the closing slashes stop
    // "/srv/datos-copias" from counting as inside "/srv/datos". A target within the data folder
    // would make later backups pack the earlier archives.
    if (WithTrailingSlash(QFileInfo(target).canonicalFilePath())
            .startsWith(QFileInfo(data).canonicalFilePath() + u'/')) {
        result.message = fail + u"\n\nElija una carpeta que no esté dentro de la carpeta de datos."_s;
        return result;
    }
    const QString archivePath = JoinPath(target, BackupArchiveName(moment));
    const QString partial = archivePath + u".qvpart"_s;
    const QString catalogCopy = JoinPath(target, u".quorvia-catalogo-%1.qvpart"_s.arg(stamp(moment)));

    const bool sqlite = location.engine == CatalogEngine::Sqlite;
    const QString catalogName = sqlite ? PathName(location.filePath) : QString();
    QString error;
    // The live SQLite file is not archived directly, because it may be written to while it is
    // read; the snapshot is a separate file that stays still.
    const bool copied = sqlite ? VacuumSqliteInto(location, password, catalogCopy, &error)
                               : dumpPostgres(location, password, catalogCopy, &error);
    if (!copied) {
        QFile::remove(catalogCopy);
        result.message = fail + u"\n\n"_s + error;
        return result;
    }
    monitor.step(u"catalog");

    QStringList files;
    QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // With data "/srv/datos/" (11 characters), "/srv/datos/fotos/a.jpg" becomes "fotos/a.jpg".
        const QString relative = it.next().mid(data.size());
        // The two reserved names are skipped at the top level because this function may add
        // entries of its own under them, and RestoreBackup refuses an archive with a repeated
        // name.
        if (!leftOut(relative, catalogName) && relative != kManifestName && relative != kDumpName)
            files << relative;
    }
    files.sort();
    // The total for the progress counts the snapshot and the files but not the list, which is
    // added without a callback, so done and total measure the same things.
    qint64 total = QFileInfo(catalogCopy).size();
    for (const QString &file : std::as_const(files))
        total += QFileInfo(data + file).size();

    std::unique_ptr<archive, ArchiveWriteDeleter> writer(archive_write_new());
    archive_write_add_filter_zstd(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    // Callers pass archiveError(writer.get()) as the reason. That text is copied before the call
    // begins, so resetting the writer first is fine; the reset also closes the partial file before
    // it is removed.
    auto cleanUp = [&](const QString &why) {
        writer.reset();
        QFile::remove(partial);
        QFile::remove(catalogCopy);
        result.message = fail + u"\n\n"_s + why;
        return result;
    };
    if (archive_write_open_filename(writer.get(), QFile::encodeName(partial).constData()) != ARCHIVE_OK)
        return cleanUp(archiveError(writer.get()));

    qint64 done = 0;
    const auto onBytes = [&](qint64 bytes) {
        done += bytes;
        monitor.progress(done, total);
    };
    QStringList manifest{kManifestHeader, sqlite ? u"catalogo sqlite "_s + catalogName : u"catalogo postgresql"_s};
    QByteArray md5;
    // The snapshot is stored under the catalog's own file name, so an unpacked SQLite backup is
    // already a complete data folder.
    const QString catalogEntry = sqlite ? catalogName : kDumpName;
    if (!addFile(writer.get(), catalogEntry, catalogCopy, onBytes, &md5, &error))
        return cleanUp(error);
    // The name goes in last: a "%1" inside a file name would otherwise be replaced by a later
    // arg().
    manifest << u"%1 %2 %3"_s.arg(QString::fromLatin1(md5)).arg(QFileInfo(catalogCopy).size()).arg(catalogEntry);
    for (const QString &file : std::as_const(files)) {
        if (monitor.cancelled()) {
            // Called for its tidying only; the failure message it sets is replaced by the one for
            // a cancelled run.
            cleanUp({});
            result.message = u"Se ha cancelado la copia de seguridad."_s;
            return result;
        }
        if (!addFile(writer.get(), file, data + file, onBytes, &md5, &error))
            return cleanUp(error);
        manifest << u"%1 %2 %3"_s.arg(QString::fromLatin1(md5)).arg(QFileInfo(data + file).size()).arg(file);
    }
    // The list goes last: an archive cut short has none, and is refused whole.
    const QString manifestFile = catalogCopy + u".lista"_s;
    QFile list(manifestFile);
    if (!list.open(QIODevice::WriteOnly) || list.write((manifest.join(u'\n') + u'\n').toUtf8()) < 0)
        return cleanUp(u"No se ha podido escribir la lista de la copia."_s);
    // Closing flushes the list to disk, where addFile opens it again by its path.
    list.close();
    const bool listed = addFile(writer.get(), kManifestName, manifestFile, {}, &md5, &error);
    QFile::remove(manifestFile);
    if (!listed)
        return cleanUp(error);
    // Closing writes the compressor's remaining data and the end of the archive, so a full disk
    // may show up only here. The deleter would close the archive too, but would drop the error.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return cleanUp(archiveError(writer.get()));
    writer.reset();
    QFile::remove(catalogCopy);
    // Content first, name second: after a power cut the final name should not stand for an archive
    // whose data never reached the disk.
    if (!SyncFile(partial) || !RenameDurably(partial, archivePath, &error)) {
        QFile::remove(partial);
        result.message = fail + u"\n\n"_s + error;
        return result;
    }
    monitor.step(u"written");
    result.ok = true;
    result.archivePath = archivePath;
    // The extra one is the catalog, which is not among the files; the list is not counted.
    result.message = u"Copia de seguridad guardada en '%1' (%2 archivos)."_s.arg(QDir::toNativeSeparators(archivePath))
                         .arg(files.size() + 1);
    return result;
}

// Unpacks into a staging folder, verifies everything there, loads the database if the backup is
// from PostgreSQL, and only then exchanges staging with the data folder. The former content is
// kept under a dated name. Cancelling is possible only while entries are being read, before
// anything outside staging has changed.
ToolResult RestoreBackup(const QString &archivePath, const QString &dataFolder, const CatalogLocation &location,
                         const QString &password, const ToolMonitor &monitor)
{
    const QString fail = u"No se ha podido restaurar la copia de seguridad"_s;
    const QString data = QDir::cleanPath(QDir(dataFolder).absolutePath());
    // Staging is a hidden sibling of the data folder, so that putting it in place is a rename and
    // not a copy. What an interrupted run left there is removed first.
    const QString staging = PathParent(data) + u"/."_s + PathName(data) + u".restaurando"_s;
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        return {false, false, fail + u"\n\nNo se ha podido crear la carpeta '%1'."_s.arg(staging)};
    // Deletes staging, so it may be used only while staging holds the unpacked copy. After the
    // exchange further down, the same path holds the user's former data.
    auto failed = [&](const QString &why) {
        QDir(staging).removeRecursively();
        return ToolResult{false, false, fail + u"\n\n"_s + why};
    };

    std::unique_ptr<archive, ArchiveReadDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
        return failed(archiveError(reader.get()));

    QMap<QString, QPair<qint64, QByteArray>> read; // name -> size, md5 as read
    const qint64 archiveSize = QFileInfo(archivePath).size();
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    // Any status other than ARCHIVE_OK ends the loop, warnings included, and the test after it
    // accepts nothing but a regular end of archive.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (monitor.cancelled()) {
            QDir(staging).removeRecursively();
            return {false, true, u"Se ha cancelado la restauración; la carpeta de datos no se ha tocado."_s};
        }
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        // Only regular files are accepted. A link could redirect a later entry out of staging, and
        // a repeated name would overwrite a file whose digest is already noted.
        if (archive_entry_filetype(entry) != AE_IFREG || !safeRelativePath(name) || read.contains(name))
            return failed(u"La copia contiene una entrada no válida: '%1'."_s.arg(name));
        const QString path = staging + u'/' + name;
        if (!QDir().mkpath(PathParent(path)))
            return failed(u"No se ha podido crear la carpeta de '%1'."_s.arg(name));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return failed(u"No se ha podido escribir '%1'."_s.arg(name));
        QCryptographicHash hash(QCryptographicHash::Md5);
        qint64 size = 0;
        QByteArray block(int(kBlock), Qt::Uninitialized);
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), block.data(), size_t(block.size()));
            if (got < 0)
                return failed(archiveError(reader.get()));
            if (got == 0)
                break;
            hash.addData(QByteArrayView(block.constData(), got));
            if (out.write(block.constData(), got) != got)
                return failed(u"No se ha podido escribir '%1': %2"_s.arg(name, FileErrorReason(errno)));
            size += got;
        }
        // flush moves Qt's buffer to the system and fsync moves it to the disk. Both must succeed
        // before this file may replace the user's data.
        if (!out.flush() || ::fsync(out.handle()) != 0)
            return failed(u"No se ha podido escribir '%1': %2"_s.arg(name, FileErrorReason(errno)));
        out.close();
        read.insert(name, {size, hash.result().toHex()});
        // Filter -1 gives the compressed bytes consumed so far, the same unit as the archive's
        // size on disk; the unpacked total is not known in advance.
        monitor.progress(archive_filter_bytes(reader.get(), -1), archiveSize);
    }
    if (status != ARCHIVE_EOF)
        return failed(archiveError(reader.get()));
    reader.reset();

    // Every file the list names, with its size and digest, and nothing else.
    QFile listFile(staging + u'/' + kManifestName);
    if (!listFile.open(QIODevice::ReadOnly))
        return failed(
            u"El archivo no es una copia de seguridad completa de Quorvia (le falta su lista de archivos)."_s);
    const QStringList lines = QString::fromUtf8(listFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
    listFile.close();
    // The shortest valid list has three lines: the header, the kind of catalog and the catalog's
    // own entry.
    if (lines.size() < 3 || lines.at(0) != kManifestHeader)
        return failed(u"La lista de archivos de la copia no es válida."_s);
    const bool sqliteBackup = lines.at(1).startsWith(u"catalogo sqlite "_s);
    // 16 is the length of "catalogo sqlite " with its final space; the rest of the line is the
    // file name.
    const QString catalogName = sqliteBackup ? lines.at(1).mid(16) : QString();
    // The list does not name itself but was read as an entry, so it is counted in advance for the
    // comparison of sizes below.
    QSet<QString> listed{kManifestName};
    for (qsizetype index = 2; index < lines.size(); ++index) {
        const QStringList fields = lines.at(index).split(u' ');
        if (fields.size() < 3)
            return failed(u"La lista de archivos de la copia no es válida."_s);
        // Names may contain spaces: "<md5> 12 mi casa.jpg" splits into four fields, and joining
        // from the third gives "mi casa.jpg" back.
        const QString name = fields.mid(2).join(u' ');
        const auto found = read.constFind(name);
        if (found == read.constEnd())
            return failed(u"A la copia le falta '%1'."_s.arg(name));
        if (found->first != fields.at(1).toLongLong() || found->second != fields.at(0).toLatin1())
            return failed(u"'%1' está dañado en la copia (no coincide con su huella MD5)."_s.arg(name));
        listed.insert(name);
    }
    // Each listed name was found among the entries read, so equal counts mean equal sets, and a
    // larger read set means there are unlisted files.
    if (listed.size() != read.size())
        return failed(u"La copia contiene archivos que su lista no nombra."_s);
    if (sqliteBackup != (location.engine == CatalogEngine::Sqlite))
        return failed(u"La copia es de un catálogo de otro tipo que el configurado."_s);
    if (sqliteBackup) {
        // The name must match the configured one, since the program would look for its catalog
        // under that name in the restored folder.
        if (!read.contains(catalogName) || catalogName != PathName(location.filePath))
            return failed(u"La copia no contiene el catálogo '%1'."_s.arg(PathName(location.filePath)));
        QString checkError;
        const QStringList check = CheckSqliteIntegrity(staging + u'/' + catalogName, 5, &checkError);
        // A sound catalog gives exactly one line, "ok"; anything else is a list of problems, or is
        // empty with the reason in checkError.
        if (check != QStringList{u"ok"_s})
            return failed(u"El catálogo de la copia no supera la comprobación de integridad:\n"_s +
                          (checkError.isEmpty() ? check.join(u'\n') : checkError));
    }
    // The list describes the archive and is not data, so it must go before staging becomes the
    // data folder.
    QFile::remove(staging + u'/' + kManifestName);
    QDirIterator folders(staging, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        SyncFolder(folders.next());
    SyncFolder(staging);
    monitor.step(u"read");

    if (!sqliteBackup) {
        QString error;
        // The database is loaded before the folders change places: if psql fails, its transaction
        // is rolled back and the data folder has not been touched.
        if (!restorePostgres(location, password, staging + u'/' + kDumpName, &error))
            return failed(error);
        QFile::remove(staging + u'/' + kDumpName);
    }

    QString kept;
    const QByteArray stagingName = QFile::encodeName(staging);
    const QByteArray dataName = QFile::encodeName(data);
    if (QFileInfo(data).isDir() && !folderIsEmpty(data)) {
        // Both names stay whole at every moment: the folders change places in one step.
        kept = data + u".anterior-"_s + stamp(QDateTime::currentDateTime());
        QString error;
        // Once this succeeds, data names the restored files and staging the former ones. From here
        // on failed() must not be called, as it would delete the former data.
        if (::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, dataName.constData(), RENAME_EXCHANGE) == 0) {
            SyncFolder(PathParent(data));
            monitor.step(u"swapped");
            if (!RenameDurably(staging, kept, &error))
                kept = staging;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the exchange: two renames, the old folder first out of the way.
            if (!RenameDurably(data, kept, &error))
                return failed(error);
            if (!RenameDurably(staging, data, &error)) {
                // The data folder's name is free at this moment, so the former folder is moved
                // back before the failure is reported.
                RenameDurably(kept, data, &error);
                return failed(error);
            }
            monitor.step(u"swapped");
        } else {
            return failed(u"No se ha podido poner la copia en lugar de la carpeta de datos: "_s +
                          FileErrorReason(errno));
        }
    } else {
        // Removes an empty folder that would be in the way; it has no effect if the folder does
        // not exist. There is nothing to keep, so kept stays empty and the message leaves it out.
        QDir().rmdir(data);
        QString error;
        if (!RenameDurably(staging, data, &error))
            return failed(error);
        monitor.step(u"swapped");
    }
    monitor.step(u"done");
    QString message = u"Se ha restaurado la copia de seguridad '%1'."_s.arg(QDir::toNativeSeparators(archivePath));
    if (!kept.isEmpty())
        message +=
            u"\n\nLo que contenía la carpeta de datos se ha guardado en '%1'."_s.arg(QDir::toNativeSeparators(kept));
    return {true, false, message};
}

// Finds the copies by name beside the catalog, for example "datos.db.bak-20250314" or
// "datos.db.bak", newest first by modification time. Those ending in ".tmp" or ".qvpart" are
// copies still being written or cut short, and are not offered.
QList<CatalogBackupFile> ListCatalogBackups(const QString &catalogPath)
{
    QList<CatalogBackupFile> backups;
    const QFileInfo catalog(catalogPath);
    const QString name = catalog.fileName();
    const QFileInfoList entries =
        catalog.absoluteDir().entryInfoList({name + u".bak-*"_s, name + u".bak"_s}, QDir::Files, QDir::Time);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().endsWith(u".tmp"_s) || entry.fileName().endsWith(u".qvpart"_s))
            continue;
        backups.append({entry.absoluteFilePath(), entry.lastModified(), entry.size()});
    }
    return backups;
}

// Checks the chosen copy, duplicates it beside the catalog, keeps the current catalog under a
// dated name and then renames the duplicate over it. The chosen copy itself stays where it is and
// can be restored again.
ToolResult RestoreCatalogBackup(const QString &backupPath, const QString &catalogPath, const QDateTime &moment)
{
    const QString fail = u"No se ha podido restaurar la copia del catálogo"_s;
    QString error;
    const QStringList check = CheckSqliteIntegrity(backupPath, 5, &error);
    if (check != QStringList{u"ok"_s})
        return {false, false,
                fail + u"\n\nLa copia no supera la comprobación de integridad:\n"_s +
                    (error.isEmpty() ? check.join(u'\n') : error)};
    const QString incoming = catalogPath + u".restaurando"_s;
    QFile::remove(incoming);
    // Copied under a temporary name first, so a failure while copying leaves the catalog in use as
    // it was.
    const CopiedFile copy = CopyFileVerified(backupPath, incoming);
    if (!copy.ok)
        return {false, false, fail + u"\n\n"_s + copy.error};
    // The catalog as it is now stays among the dated copies, so a restore can be undone.
    const QString kept = catalogPath + u".bak-"_s + moment.toString(u"yyyyMMdd-HHmmsszzz"_s);
    if (QFileInfo::exists(catalogPath) && !LinkOrCopy(catalogPath, kept, &error)) {
        QFile::remove(incoming);
        return {false, false, fail + u"\n\n"_s + error};
    }
    // Replacing by rename matters because the kept copy may be a hard link to the current catalog:
    // writing into the file would change both, while a rename only moves the name to the new file.
    if (!RenameDurably(incoming, catalogPath, &error)) {
        QFile::remove(incoming);
        return {false, false, fail + u"\n\n"_s + error};
    }
    QFile::remove(catalogPath + u"-shm"_s);
    return {true, false,
            u"Se ha restaurado la copia del catálogo '%1'. El catálogo anterior se ha guardado como '%2'."_s.arg(
                QDir::toNativeSeparators(backupPath), QDir::toNativeSeparators(kept))};
}
