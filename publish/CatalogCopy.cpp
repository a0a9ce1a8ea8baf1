/*
 * Copies a SQLite catalog, its picture files and its publishing state into a new PostgreSQL
 * database, then compares the two. The source is opened read-only and its schema version checked;
 * the target must hold no rows before the migrations run on it. Tables, pictures and publishing
 * state then go over in one write transaction. Afterwards row counts and picture digests are read
 * back from the server, and success is reported just when nothing differs. Each step depends on
 * the one before it, and the first failure ends the copy with its message in the result.
 */
#include "publish/CatalogCopy.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogConnection.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogSchema.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/PictureFileStore.h"
#include "core/Cp1252.h"
#include "core/PathText.h"
#include "publish/SendControl.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// PostgreSQL folds unquoted names to lower case, so mixed-case names such as "PictureId" are found
// only when quoted.
QString Quoted(const QString &name)
{
    return u'"' + name + u'"';
}

// The records of md5control.txt, read without writing anything: a name recorded
// twice tells nothing sure about the server and is left out, as the control does.
QList<SendControlEntry> ReadControlFile(const QString &path)
{
    // A file that cannot be opened gives the same empty list as one without records; the copy goes
    // on with no sent files to note.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<SendControlEntry> records;
    QHash<QString, int> count;
    // Steps through whole fixed-size records; an incomplete one at the end is ignored.
    for (qsizetype at = 0; at + SendControl::RecordSize <= bytes.size(); at += SendControl::RecordSize) {
        const QByteArrayView record = QByteArrayView(bytes).sliced(at, SendControl::RecordSize);
        // The name is trimmed before it is counted, so padding does not hide a repeated name.
        SendControlEntry entry{DecodeCp1252(record.first(SendControl::NameSize)).trimmed(),
                               QString::fromLatin1(record.sliced(SendControl::NameSize, SendControl::DigestSize))};
        ++count[entry.name];
        records << entry;
    }
    // Drops every record of a repeated name instead of keeping one: names a, b, a leave just b.
    // This has to wait until the whole file is counted.
    records.removeIf([&](const SendControlEntry &entry) { return count.value(entry.name) > 1; });
    return records;
}

// The file names the catalog's rows give its pictures.
QStringList PictureNames(const QSqlDatabase &source)
{
    QStringList names;
    QSqlQuery query(source);
    if (query.exec(u"SELECT \"PicturePath\" FROM \"Pictures\" ORDER BY \"PictureId\""_s)) {
        while (query.next())
            names << query.value(0).toString().trimmed();
    }
    if (query.exec(u"SELECT \"CorpLogo\", \"ExtraPicture\", \"FindUsMap\" FROM \"CorpInfo\""_s)) {
        while (query.next()) {
            for (int column = 0; column < 3; ++column)
                names << query.value(column).toString().trimmed();
        }
    }
    // The names are later appended to the data folder, so those that are not plain file names are
    // dropped here. Removing duplicates afterwards means a picture named by several rows is
    // uploaded once.
    names.removeIf([](const QString &name) { return !PictureFileStore::IsPlainFileName(name); });
    names.removeDuplicates();
    return names;
}

// Serves both engines, for the check that the target is empty and for the comparison after the
// copy. A failure carries the table's name in its message.
CatalogResult<qint64> CountRows(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(u"SELECT count(*) FROM "_s + Quoted(table)) || !query.next())
        return CatalogError::fromQuery(query, u"No se han podido contar las filas de %1."_s.arg(table));
    return query.value(0).toLongLong();
}

// Asks SQLite's own sqlite_master, so it suits the source connection and not the PostgreSQL one. A
// failed query also counts as "no table".
bool HasTable(const QSqlDatabase &sqlite, const QString &table)
{
    QSqlQuery query(sqlite);
    query.prepare(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"_s);
    query.addBindValue(table);
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

// Copies all rows by column name, not by position, so the two tables may order their columns
// differently. Columns the source lacks are left to the target's defaults, while a source column
// unknown to the target makes the insert fail. It opens no transaction; the caller's covers it.
CatalogStatus CopyTable(const QSqlDatabase &source, const QSqlDatabase &target, const QString &table)
{
    const QString failed = u"No se ha podido copiar la tabla %1."_s.arg(table);
    QSqlQuery rows(source);
    // Rows are read once from first to last, so the query need not keep those already passed.
    rows.setForwardOnly(true);
    if (!rows.exec(u"SELECT * FROM "_s + Quoted(table)))
        return CatalogStatus::failure(CatalogError::fromQuery(rows, failed));
    const QSqlRecord columns = rows.record();
    QStringList names;
    for (int i = 0; i < columns.count(); ++i)
        names << Quoted(columns.fieldName(i));
    // Prepared once for the whole table, with one placeholder per source column; each row then
    // only binds its values again.
    QSqlQuery insert(target);
    if (!insert.prepare(u"INSERT INTO "_s + Quoted(table) + u" ("_s + names.join(u", "_s) + u") VALUES ("_s +
                        QStringList(names.size(), u"?"_s).join(u", "_s) + u')'))
        return CatalogStatus::failure(CatalogError::fromQuery(insert, failed));
    while (rows.next()) {
        for (int i = 0; i < columns.count(); ++i)
            insert.bindValue(i, rows.value(i));
        if (!insert.exec())
            return CatalogStatus::failure(CatalogError::fromQuery(insert, failed));
    }
    return CatalogStatus::success();
}

// A target is new when none of the catalog's tables holds a row: made now, or left
// empty by a copy that failed.
CatalogResult<bool> TargetIsNew(const QSqlDatabase &target)
{
    // Passes on both an error and a plain "yes": without the catalog's tables there is nothing to
    // count.
    const CatalogResult<bool> absent = CatalogTablesAbsent(target, CatalogEngine::Postgres);
    if (!absent || *absent)
        return absent;
    // HighestIds is not added to this list: its row from the migrations would make a target left
    // by a failed copy look used.
    QStringList tables = CatalogTableNames();
    tables << u"PictureFiles"_s << u"SentFiles"_s;
    for (const QString &table : std::as_const(tables)) {
        const CatalogResult<qint64> rows = CountRows(target, table);
        if (!rows)
            return rows.error();
        if (*rows > 0)
            return false;
    }
    return true;
}

// HighestIds gets its first row from the migrations; the source's, higher for
// deleted products, replaces it.
CatalogStatus CopyHighestIds(const QSqlDatabase &source, const QSqlDatabase &target)
{
    // A source without this table leaves the target with the row its migrations made.
    if (!HasTable(source, u"HighestIds"_s))
        return CatalogStatus::success();
    QSqlQuery cleared(target);
    // The migrations' row must go first, or the table would hold it next to the source's.
    if (!cleared.exec(u"DELETE FROM \"HighestIds\""_s))
        return CatalogStatus::failure(CatalogError::fromQuery(cleared, u"No se ha podido copiar HighestIds."_s));
    return CopyTable(source, target, u"HighestIds"_s);
}

// Writes what the program must remember about the portal: files sent, date of the last update and
// items still to be deleted there. It runs inside the caller's write transaction and stops at the
// first failed insert, so its error undoes the copy as a whole.
CatalogStatus CopyPublishingState(const Catalog &target, const CatalogCopyRequest &request,
                                  const QList<SendControlEntry> &sent, const QStringList &deleted)
{
    const CatalogQueries queries(target);
    const QString failed = u"No se ha podido copiar el estado de publicación."_s;
    for (const SendControlEntry &entry : sent) {
        const auto row =
            queries.execute(u"INSERT INTO \"SentFiles\" (\"Target\", \"FileName\", \"Digest\") VALUES (?, ?, ?)"_s,
                            {request.publishingTarget, entry.name, entry.digest}, failed);
        if (!row)
            return CatalogStatus::failure(row.error());
    }
    if (!request.lastWebUpdate.isEmpty()) {
        const auto row = queries.execute(u"INSERT INTO \"WebUpdates\" (\"Target\", \"LastWebUpdate\") VALUES (?, ?)"_s,
                                         {request.publishingTarget, request.lastWebUpdate}, failed);
        if (!row)
            return CatalogStatus::failure(row.error());
    }
    // An item already noted is left as it is instead of failing the copy.
    for (const QString &item : deleted) {
        const auto row = queries.execute(
            u"INSERT INTO \"DeletedItems\" (\"Item\") VALUES (?) ON CONFLICT (\"Item\") DO NOTHING"_s, {item}, failed);
        if (!row)
            return CatalogStatus::failure(row.error());
    }
    return CatalogStatus::success();
}

} // namespace

// Checks the request before opening any connection, then does the work in a lambda that fills the
// result. Problems with the target, the source file or the copy come back as a message; pictures
// missing from the data folder do not stop it and are listed in the report.
CatalogCopyResult CopyCatalogToServer(const CatalogCopyRequest &request)
{
    CatalogCopyResult result;
    if (request.target.engine != CatalogEngine::Postgres || !request.target.isValid()) {
        result.message = request.target.problem.isEmpty()
                             ? u"El destino de la copia debe ser una base de datos PostgreSQL (postgresql://…)."_s
                             : request.target.problem;
        return result;
    }
    if (!QFileInfo(request.sourceFile).isFile()) {
        result.message = u"No existe el fichero de la Base de Datos %1."_s.arg(request.sourceFile);
        return result;
    }
    const QString dataFolder = FolderWithSlash(request.sourceDataFolder);
    // Qt keeps connections in one program-wide list by name, so a fresh identifier keeps this copy
    // from replacing a connection in use.
    const QString sourceName = u"qv-copy-source-"_s + QUuid::createUuid().toString(QUuid::Id128);
    const QString targetName = u"qv-copy-target-"_s + QUuid::createUuid().toString(QUuid::Id128);

    // The lambda lets each failure simply return, and still reach the removal of the connections
    // below. It also ends the life of the database handles and queries first, which Qt requires
    // before a connection is removed.
    [&] {
        CatalogError error;
        CatalogConnectionOptions readOnly;
        readOnly.readOnly = true;
        const QSqlDatabase source =
            OpenCatalogConnection(CatalogLocation::sqliteFile(request.sourceFile), {}, sourceName, readOnly, &error);
        if (!source.isValid()) {
            result.message = error.message;
            return;
        }
        const CatalogResult<int> version = StoredSchemaVersion(source);
        // Accepts versions from 1 to the one this program knows; a file without a version or from
        // a newer schema is refused before the target is touched.
        if (!version || *version <= 0 || *version > CatalogSchemaVersion) {
            result.message = u"El fichero %1 no es un catálogo que esta versión del programa pueda copiar."_s.arg(
                request.sourceFile);
            return;
        }
        {
            // This connection serves only the check and the migrations. The block around it
            // destroys the handle, so that the connection can be removed before the catalog opens
            // its own.
            const QSqlDatabase target = OpenCatalogConnection(request.target, request.password, targetName, {}, &error);
            if (!target.isValid()) {
                result.message = error.message;
                return;
            }
            // Must come before the migrations, so that a database already in use is refused with
            // its schema unchanged.
            const CatalogResult<bool> fresh = TargetIsNew(target);
            if (!fresh) {
                result.message = fresh.error().message;
                return;
            }
            if (!*fresh) {
                result.message =
                    u"La base de datos %1 ya contiene un catálogo con datos: la copia solo se hace en "
                    u"una base de datos nueva, para no mezclar dos catálogos."_s.arg(request.target.displayName());
                return;
            }
            const CatalogResult<int> made = ApplyCatalogMigrations(target, CatalogEngine::Postgres);
            if (!made) {
                result.message = made.error().message;
                return;
            }
        }
        QSqlDatabase::removeDatabase(targetName);

        Catalog target;
        const CatalogOpenResult opened = target.OpenCatalog(request.target, request.password);
        if (!opened.ok) {
            result.message = opened.message;
            return;
        }
        const QStringList pictures = PictureNames(source);
        QStringList stored;
        QStringList missing;
        // Sorts the names by whether the file exists: those stored are uploaded and compared,
        // those missing only reported.
        for (const QString &name : pictures)
            (QFileInfo(dataFolder + name).isFile() ? stored : missing) << name;
        const QList<SendControlEntry> sent = request.publishingTarget.isEmpty()
                                                 ? QList<SendControlEntry>()
                                                 : ReadControlFile(dataFolder + u"md5control.txt"_s);
        // "a||b|a" becomes a and b: empty parts are skipped, and repeated ones removed so that the
        // count in the report is right.
        QStringList deleted = request.deletedItems.split(u'|', Qt::SkipEmptyParts);
        deleted.removeDuplicates();

        const PictureFileStore files(target, dataFolder);
        // One transaction holds rows, pictures and publishing state, so a failure halfway leaves
        // the tables empty and TargetIsNew accepts the same database on the next try.
        const CatalogStatus copied = WithWriteTransaction(target, [&] {
            for (const QString &table : CatalogTableNames()) {
                if (const CatalogStatus done = CopyTable(source, target.database(), table); !done.ok)
                    return done;
            }
            if (const CatalogStatus done = CopyHighestIds(source, target.database()); !done.ok)
                return done;
            for (const QString &name : std::as_const(stored)) {
                if (const CatalogStatus done = files.Upload(name); !done.ok)
                    return done;
            }
            return CopyPublishingState(target, request, sent, deleted);
        });
        if (!copied.ok) {
            result.message = copied.error.message;
            return;
        }

        // Everything read back from the server and compared with the source.
        QStringList differences;
        // Compares numbers of rows, not their contents. A count that could not be read appears as
        // -1 in the message and is a difference even when both sides fail.
        for (const QString &table : CatalogTableNames()) {
            const CatalogResult<qint64> from = CountRows(source, table);
            const CatalogResult<qint64> to = CountRows(target.database(), table);
            if (!from || !to || *from != *to)
                differences << u"%1: %2 filas en el original, %3 en la copia"_s.arg(table)
                                   .arg(from ? *from : -1)
                                   .arg(to ? *to : -1);
            else
                result.report << u"%1: %2 filas"_s.arg(table).arg(*from);
        }
        // Asks just for the uploaded names; the missing files have nothing on the server to
        // compare.
        const auto digests = files.storedDigests(stored);
        if (!digests) {
            result.message = digests.error().message;
            return;
        }
        for (const QString &name : std::as_const(stored)) {
            // The local file is digested here, after the upload, and set against what the server
            // holds, so a file altered in between also shows as a difference.
            if (digests->value(name) != PictureFileStore::FileDigest(dataFolder + name))
                differences << u"el fichero %1 no coincide con el original"_s.arg(name);
        }
        result.report << u"Ficheros de fotografías: %1, comprobados"_s.arg(stored.size());
        for (const QString &name : std::as_const(missing))
            result.report << u"Falta en la carpeta de datos el fichero %1: el catálogo lo nombra, pero no se ha "
                             u"podido copiar."_s.arg(name);
        const CatalogResult<qint64> sentRows = CountRows(target.database(), u"SentFiles"_s);
        // The total can be compared directly because TargetIsNew made sure that SentFiles was
        // empty before the copy.
        if (!sentRows || *sentRows != sent.size())
            differences << u"los ficheros enviados anotados no coinciden con md5control.txt"_s;
        result.report << u"Ficheros enviados anotados: %1"_s.arg(sent.size());
        result.report << u"Elementos borrados pendientes del portal: %1"_s.arg(deleted.size());
        target.CloseCatalog();
        // The transaction has already ended, so differences are reported but not undone: the rows
        // stay on the server, and a second copy would find the target in use.
        if (!differences.isEmpty()) {
            result.message = u"La copia no coincide con el original: "_s + differences.join(u"; "_s) + u'.';
            return;
        }
        // The one place that sets ok; every return above leaves it alone and gives a message
        // instead.
        result.ok = true;
    }();
    QSqlDatabase::removeDatabase(sourceName);
    // Needed when the lambda returned from the inner block, before its own removal. After a normal
    // run the name is already gone and Qt ignores the call.
    QSqlDatabase::removeDatabase(targetName);
    return result;
}
