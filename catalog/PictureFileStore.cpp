/*
 * Keeps picture files in step between the local data folder and two tables of a shared PostgreSQL
 * catalog: a header row per file with size and MD5 digest, and numbered chunk rows with the bytes.
 * With a different engine, uploads, removals and fetches succeed without touching anything. Upload
 * replaces a stored file with the local one and records the digest last. Fetch asks for the stored
 * digests in one query, compares them with the local files and downloads those that differ or are
 * absent locally. A download reaches its final name only after its bytes have been checked against
 * the stored digest.
 */
#include "catalog/PictureFileStore.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "core/DataFolderPath.h"
#include "core/Md5.h"
#include "core/PathText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

CatalogError Failed(const QString &message)
{
    return CatalogError{message, {}, {}};
}

QString UploadFailed(const QString &fileName)
{
    return u"No se ha podido guardar el fichero «%1» en el catálogo compartido."_s.arg(fileName);
}

QString FetchFailed(const QString &fileName)
{
    return u"No se ha podido traer el fichero «%1» del catálogo compartido."_s.arg(fileName);
}

} // namespace

PictureFileStore::PictureFileStore(const Catalog &catalog, QString dataFolder)
    : m_catalog(catalog), m_dataFolder(FolderWithSlash(dataFolder))
{
}

// The switch for the whole class: the public operations that touch the catalog test it first, so
// callers need not know which engine is in use.
bool PictureFileStore::shared() const
{
    return m_catalog.engine() == CatalogEngine::Postgres;
}

// Checked before a name is joined to the data folder. Both separators are refused on every
// platform, so "a/b.dat" and "a\b.dat" fail just as ".." does, while "Pic1200.dat" passes.
bool PictureFileStore::IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\');
}

// Gives the same lowercase hex form that Upload stores, so Fetch can compare digests as plain
// strings. Changing the form on one side would make every file look different.
QString PictureFileStore::FileDigest(const QString &path)
{
    return QString::fromLatin1(Md5OfFile(path).toHex());
}

// Opens no transaction itself: the delete, the inserts and the final update are one unit only
// inside a transaction held by the caller. The local file is opened before the first statement, so
// an unreadable file leaves the stored copy untouched.
CatalogStatus PictureFileStore::Upload(const QString &fileName) const
{
    if (!shared())
        return CatalogStatus::success();
    if (!IsPlainFileName(fileName))
        return CatalogStatus::failure(Failed(UploadFailed(fileName)));
    const FolderPathResult resolved = ResolveInsideFolder(m_dataFolder, fileName);
    if (!resolved.ok())
        return CatalogStatus::failure(Failed(resolved.message));
    QFile file(resolved.path);
    if (!file.open(QIODevice::ReadOnly))
        return CatalogStatus::failure(Failed(UploadFailed(fileName) + u' ' + file.errorString()));

    // Removing the old header row first makes the upload a replacement; when the name is not
    // stored yet, the delete simply matches nothing.
    const CatalogQueries queries(m_catalog);
    const QString failed = UploadFailed(fileName);
    if (const auto gone = queries.execute(u"DELETE FROM \"PictureFiles\" WHERE \"FileName\" = ?"_s, {fileName}, failed);
        !gone)
        return CatalogStatus::failure(gone.error());
    // The file's row comes first, so that its chunks have a parent; size and digest
    // follow once every chunk is in.
    if (const auto row = queries.execute(
            uR"(INSERT INTO "PictureFiles" ("FileName", "Size", "Digest", "LastUpdate") VALUES (?, 0, '', ?))"_s,
            {fileName, CatalogDateText(QDateTime::currentDateTime())}, failed);
        !row)
        return CatalogStatus::failure(row.error());

    // Prepared once and executed per chunk, with new values bound by position each time.
    QSqlQuery insert(m_catalog.database());
    if (!insert.prepare(uR"(INSERT INTO "PictureFileChunks" ("FileName", "ChunkNo", "Data") VALUES (?, ?, ?))"_s))
        return CatalogStatus::failure(CatalogError::fromQuery(insert, failed));
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 size = 0;
    // Numbers run from 0 without gaps, which fetchOne relies on. A file two and a half times
    // ChunkSize becomes chunks 0, 1 and 2; an empty file gets no chunk, size 0 and the digest of
    // no bytes.
    for (int chunkNo = 0;; ++chunkNo) {
        const QByteArray chunk = file.read(ChunkSize);
        if (chunk.isEmpty()) {
            // An empty read means either the end of the file or a read error. Without this test a
            // read error would pass for the end, and a truncated file would be stored with a
            // digest that matches it.
            if (!file.atEnd())
                return CatalogStatus::failure(Failed(failed + u' ' + file.errorString()));
            break;
        }
        hash.addData(chunk);
        size += chunk.size();
        insert.bindValue(0, fileName);
        insert.bindValue(1, chunkNo);
        insert.bindValue(2, chunk);
        if (!insert.exec())
            return CatalogStatus::failure(CatalogError::fromQuery(insert, failed));
    }
    const auto done = queries.execute(uR"(UPDATE "PictureFiles" SET "Size" = ?, "Digest" = ? WHERE "FileName" = ?)"_s,
                                      {size, QString::fromLatin1(hash.result().toHex()), fileName}, failed);
    if (!done)
        return CatalogStatus::failure(done.error());
    return CatalogStatus::success();
}

// An empty name stands for a picture without a file and counts as success. The name is only a
// bound value here, never a path, so it needs no plain-name check.
CatalogStatus PictureFileStore::Remove(const QString &fileName) const
{
    if (!shared() || fileName.isEmpty())
        return CatalogStatus::success();
    const auto gone = CatalogQueries(m_catalog).execute(
        u"DELETE FROM \"PictureFiles\" WHERE \"FileName\" = ?"_s, {fileName},
        u"No se ha podido borrar el fichero «%1» del catálogo compartido."_s.arg(fileName));
    return gone ? CatalogStatus::success() : CatalogStatus::failure(gone.error());
}

// For product 12 the pattern matches Pic1200.dat to Pic1299.dat. Pic12300.dat, of product 123,
// does not match, because three digits follow the 12.
CatalogStatus PictureFileStore::RemoveProductFiles(qint64 productId) const
{
    if (!shared())
        return CatalogStatus::success();
    // "Pic" + the product's id + exactly two digits + ".dat": never another product's.
    const auto gone =
        CatalogQueries(m_catalog).execute(uR"(DELETE FROM "PictureFiles" WHERE "FileName" ~ ?)"_s,
                                          {QString(u"^Pic"_s + QString::number(productId) + u"[0-9]{2}\\.dat$"_s)},
                                          u"No se han podido borrar las fotografías del catálogo compartido."_s);
    return gone ? CatalogStatus::success() : CatalogStatus::failure(gone.error());
}

// Maps file name to stored digest. Names the catalog does not hold are absent from the result,
// which is how Fetch recognises them.
CatalogResult<QHash<QString, QString>> PictureFileStore::storedDigests(const QStringList &fileNames) const
{
    QHash<QString, QString> digests;
    if (!shared() || fileNames.isEmpty())
        return digests;
    // One array parameter, whatever the number of names.
    QStringList quoted;
    // Builds a PostgreSQL array literal such as {"Pic1200.dat","Pic1201.dat"}. Backslashes must be
    // doubled before quotes are escaped; in the reverse order the backslash added for a quote
    // would be doubled too and the quote would end the element early.
    for (const QString &name : fileNames) {
        QString escaped = name;
        escaped.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        quoted << u'"' + escaped + u'"';
    }
    const auto rows = CatalogQueries(m_catalog).records(
        uR"(SELECT "FileName", "Digest" FROM "PictureFiles" WHERE "FileName" = ANY (CAST(? AS text[])))"_s,
        {QString(u'{' + quoted.join(u',') + u'}')}, u"No se han podido leer los ficheros del catálogo compartido."_s);
    if (!rows)
        return rows.error();
    for (const QSqlRecord &row : *rows)
        digests.insert(row.value(0).toString(), row.value(1).toString());
    return digests;
}

// Names that are not plain or repeat an earlier one are dropped silently. The first failed
// download ends the call; files already brought stay in the folder.
CatalogStatus PictureFileStore::Fetch(const QStringList &fileNames) const
{
    if (!shared())
        return CatalogStatus::success();
    QStringList wanted;
    for (const QString &name : fileNames) {
        if (IsPlainFileName(name) && !wanted.contains(name))
            wanted << name;
    }
    const auto digests = storedDigests(wanted);
    if (!digests)
        return CatalogStatus::failure(digests.error());
    for (const QString &name : std::as_const(wanted)) {
        const auto stored = digests->constFind(name);
        // Not in the catalog: the local file, if there is one, is left as it is.
        if (stored == digests->cend())
            continue;
        const FolderPathResult resolved = ResolveInsideFolder(m_dataFolder, name);
        // A name that cannot be resolved inside the folder is not skipped: it goes on to fetchOne,
        // which resolves it again and reports the reason.
        if (resolved.ok() && FileDigest(resolved.path) == *stored)
            continue;
        if (const CatalogStatus fetched = fetchOne(name); !fetched.ok)
            return fetched;
    }
    return CatalogStatus::success();
}

CatalogStatus PictureFileStore::fetchOne(const QString &fileName) const
{
    const QString failed = FetchFailed(fileName);
    const FolderPathResult resolved = ResolveInsideFolder(m_dataFolder, fileName);
    if (!resolved.ok())
        return CatalogStatus::failure(Failed(resolved.message));
    // One snapshot: a replacement committed meanwhile is not mixed into these chunks.
    CatalogTransaction transaction(m_catalog.database(), m_catalog.engine(), CatalogTransaction::Mode::ReadSnapshot);
    if (!transaction.isActive())
        return CatalogStatus::failure(transaction.error());
    QSqlQuery header(m_catalog.database());
    // Digest and chunk count come from one statement; the count sets how many chunk numbers the
    // loop below asks for.
    header.prepare(
        uR"(SELECT "Digest", (SELECT count(*) FROM "PictureFileChunks" c WHERE c."FileName" = f."FileName") )"
        uR"(FROM "PictureFiles" f WHERE "FileName" = ?)"_s);
    header.addBindValue(fileName);
    if (!header.exec())
        return CatalogStatus::failure(CatalogError::fromQuery(header, failed));
    if (!header.next())
        return CatalogStatus::success(); // removed meanwhile: nothing to bring
    const QString storedDigest = header.value(0).toString();
    const int chunks = header.value(1).toInt();
    header.finish();

    // QSaveFile writes to a temporary file and replaces the target on commit, so a return before
    // that leaves the existing local picture intact.
    QSaveFile target(resolved.path);
    if (!target.open(QIODevice::WriteOnly))
        return CatalogStatus::failure(Failed(failed + u' ' + target.errorString()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    // One chunk per query: the driver holds a whole result in memory.
    QSqlQuery chunk(m_catalog.database());
    chunk.prepare(uR"(SELECT "Data" FROM "PictureFileChunks" WHERE "FileName" = ? AND "ChunkNo" = ?)"_s);
    for (int chunkNo = 0; chunkNo < chunks; ++chunkNo) {
        chunk.bindValue(0, fileName);
        chunk.bindValue(1, chunkNo);
        if (!chunk.exec())
            return CatalogStatus::failure(CatalogError::fromQuery(chunk, failed));
        // With a count of 3 the numbers 0, 1 and 2 must all exist; a gap ends the download instead
        // of joining the chunks around it.
        if (!chunk.next())
            return CatalogStatus::failure(Failed(failed + u" Falta una parte del fichero."_s));
        const QByteArray data = chunk.value(0).toByteArray();
        chunk.finish();
        hash.addData(data);
        if (target.write(data) != data.size())
            return CatalogStatus::failure(Failed(failed + u' ' + target.errorString()));
    }
    // The transaction only read, so there is nothing to commit; it ends here, before the file is
    // checked and put in place.
    transaction.rollback();
    const QString fetchedDigest = QString::fromLatin1(hash.result().toHex());
    // Hashing the bytes as they arrive from the database catches damaged or incomplete content
    // before it can replace the local file.
    if (fetchedDigest != storedDigest) {
        target.cancelWriting();
        return CatalogStatus::failure(Failed(failed + u" Su contenido no coincide con la suma de control guardada."_s));
    }
    if (!target.commit())
        return CatalogStatus::failure(Failed(failed + u' ' + target.errorString()));
    return CatalogStatus::success();
}
