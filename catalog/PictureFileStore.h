#pragma once

#include "catalog/CatalogResult.h"

#include <QHash>
#include <QString>
#include <QStringList>

class Catalog;

// Where the contents of the picture files live. A single-computer (SQLite) catalog
// keeps them only in its data folder, and every call here but localPath is a
// success that does nothing. A shared (PostgreSQL) catalog keeps them on the server,
// in "PictureFiles" (name, size, MD5 digest) and "PictureFileChunks" (the bytes in
// pieces of ChunkSize), under the name that PicturePath or a corporate field holds;
// each computer's data folder holds a copy under the same name, used only once its
// digest equals the stored one.
//
// Files travel in chunked bytea rows rather than large objects: a chunk is read,
// sent and forgotten, so a 20 MB photograph is never held whole; the rows go with
// the picture's row in the same transaction (DELETE cascades, nothing to unlink);
// and every role that may read the catalog's tables may read them, which large
// objects grant apart.
class PictureFileStore
{
public:
    static constexpr qint64 ChunkSize = 1024 * 1024;

    // dataFolder ends with "/" (one is added when missing).
    PictureFileStore(const Catalog &catalog, QString dataFolder);

    bool shared() const;
    QString localPath(const QString &fileName) const { return m_dataFolder + fileName; }

    // Writes the data folder's file fileName to the server, replacing what it held
    // under that name. Runs inside the caller's write transaction, on the calling
    // thread's connection, so that the file goes with the row that names it.
    CatalogStatus Upload(const QString &fileName) const;
    // Forgets the server's copy of fileName (the data folder is left alone).
    CatalogStatus Remove(const QString &fileName) const;
    // The same for every file of a product: "Pic" + its id + two digits + ".dat".
    CatalogStatus RemoveProductFiles(qint64 productId) const;

    // Brings the data folder's copies of these files up to date: a copy missing or
    // whose digest differs from the stored one is fetched again (into a temporary
    // file, checked, then renamed). Names the server does not hold are left as they
    // are. Fails on the first file that cannot be fetched.
    CatalogStatus Fetch(const QStringList &fileNames) const;

    // The stored digest of each name the server holds.
    CatalogResult<QHash<QString, QString>> storedDigests(const QStringList &fileNames) const;

    // MD5 of a file read in chunks; empty when it cannot be read.
    static QString FileDigest(const QString &path);
    // A bare file name: nothing else is ever written into the data folder.
    static bool IsPlainFileName(const QString &name);

private:
    CatalogStatus fetchOne(const QString &fileName) const;

    const Catalog &m_catalog;
    QString m_dataFolder;
};
