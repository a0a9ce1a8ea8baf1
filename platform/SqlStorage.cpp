#include "platform/SqlStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/vfs.h>

#include <array>

namespace {

// statfs() f_type values of network file systems (linux/magic.h and the file systems' own headers).
constexpr std::array<qint64, 9> kNetworkMagics{
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x73757245, // CODA
    0x5346414F, // AFS
    0x00C36400, // CEPH
    0x01021997, // 9P
    0x564C,     // NCP
};
// Mount table names: FUSE file systems all share one magic, so only the name
// tells sshfs (network) from ntfs-3g (local).
const std::array<QByteArrayView, 20> kNetworkTypeNames{
    "nfs",           "nfs4",           "cifs",
    "smb3",          "smbfs",          "9p",
    "afs",           "ceph",           "coda",
    "ncpfs",         "glusterfs",      "fuse.sshfs",
    "fuse.rclone",   "fuse.s3fs",      "fuse.gvfsd-fuse",
    "fuse.davfs",    "fuse.glusterfs", "fuse.curlftpfs",
    "fuse.smbnetfs", "fuse.cephfs",
};

} // namespace

bool IsNetworkFileSystem(qint64 statfsType, const QByteArray &typeName)
{
    for (const qint64 magic : kNetworkMagics) {
        if (statfsType == magic)
            return true;
    }
    for (const QByteArrayView name : kNetworkTypeNames) {
        if (typeName == name)
            return true;
    }
    return false;
}

SqlStorageInfo InspectSqlStorage(const QString &path)
{
    QFileInfo info(path);
    // A file that does not exist yet is judged by its folder.
    const QString existing = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    SqlStorageInfo result;
    const QStorageInfo storage(existing);
    const QByteArray typeName = storage.isValid() ? storage.fileSystemType() : QByteArray();
    result.fileSystemType = QString::fromUtf8(typeName);
    struct statfs fs
    {
    };
    qint64 magic = 0;
    if (statfs(QFile::encodeName(existing).constData(), &fs) == 0)
        magic = qint64(quint32(fs.f_type));
    result.networkFileSystem = IsNetworkFileSystem(magic, typeName);
    return result;
}
