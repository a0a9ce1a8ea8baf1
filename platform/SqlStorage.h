#pragma once

#include <QByteArray>
#include <QString>

// Where a database file is stored, as far as file locking is concerned.
// SQLite relies on POSIX locks and shared memory that network file systems
// (NFS, SMB/CIFS, sshfs and friends) do not provide reliably.
struct SqlStorageInfo
{
    bool networkFileSystem = false;
    QString fileSystemType; // as the kernel names it: "ext4", "nfs4", "cifs", "fuse.sshfs", ...
};

SqlStorageInfo InspectSqlStorage(const QString &path);

// The decision alone, from statfs()'s f_type and the mount table's type name.
bool IsNetworkFileSystem(qint64 statfsType, const QByteArray &typeName);
