#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// File steps that survive a crash or a power cut at any point: data reaches the
// disk before a name points at it, and every rename is made durable by syncing
// the folder that holds it.

// Flushes a file's data to the disk; false when it cannot be opened or synced.
bool SyncFile(const QString &path);
// Makes the entries of folder (renames, new and removed names) durable.
bool SyncFolder(const QString &folder);
// Writes bytes to a temporary name beside path, syncs it and renames it over path.
bool WriteFileDurably(const QString &path, const QByteArray &bytes, QString *error);
// Renames from over to (replacing it), then syncs the folders of both.
bool RenameDurably(const QString &from, const QString &to, QString *error);
// A second name for the same data: a hard link where the file system has them,
// else a durable copy. to must not exist.
bool LinkOrCopy(const QString &from, const QString &to, QString *error);

struct CopiedFile
{
    bool ok = false;
    QString error;   // Spanish, names the file
    qint64 size = 0; // bytes copied
    QByteArray md5;  // of the source as read
};

// Copies from to a temporary name beside to, syncs it, reads the copy back and
// compares its size and MD5 digest with the source's before renaming it to to.
// A copy that does not match is removed. onBytes reports the bytes copied so far.
CopiedFile CopyFileVerified(const QString &from, const QString &to, const std::function<void(qint64)> &onBytes = {});

// MD5 of a file's bytes, read in blocks; empty when it cannot be read.
QByteArray FileMd5(const QString &path);
