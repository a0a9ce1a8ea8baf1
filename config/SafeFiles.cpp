/*
 * Puts files on disk so that a name never points at half-written data. Writing and copying share
 * one path: fill a ".qvpart" neighbour, flush it, fsync it, then let RenameDurably put it in place
 * and sync the folder. LinkOrCopy avoids the copy when a hard link works and otherwise falls back
 * on CopyFileVerified. Failures come back as Spanish text built from the saved errno.
 */
#include "config/SafeFiles.h"

#include "core/Md5.h"

#include "core/FileServices.h"
#include "core/PathText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// 1,048,576 bytes, which bounds the memory a copy needs whatever the size of the file.
constexpr qint64 kBlock = 1 << 20;

QString reason(int code)
{
    return FileErrorReason(code);
}

} // namespace

bool SyncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is kept before close, which must run in both cases or the descriptor would leak.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool SyncFolder(const QString &folder)
{
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// error must point to a string, since it is written without a test. Until the rename, a file
// already at path keeps its old content.
bool WriteFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString partial = path + u".qvpart"_s;
    QFile file(partial);
    // flush hands Qt's buffer to the system first; fsync alone would miss bytes still held in the
    // QFile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0) {
        // Saved at once, because close and remove may change errno.
        const int code = errno;
        file.close();
        QFile::remove(partial);
        *error = u"No se ha podido escribir '%1': %2"_s.arg(QDir::toNativeSeparators(path), reason(code));
        return false;
    }
    file.close();
    return RenameDurably(partial, path, error);
}

bool RenameDurably(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const int code = errno;
        *error = u"No se ha podido renombrar '%1' como '%2': %3"_s.arg(QDir::toNativeSeparators(from),
                                                                       QDir::toNativeSeparators(to), reason(code));
        return false;
    }
    SyncFolder(QFileInfo(to).absolutePath());
    // A rename within one folder needs one sync. From "/a/x" to "/b/x" both change: "/b" gains a
    // name and "/a" loses one.
    if (QFileInfo(from).absolutePath() != QFileInfo(to).absolutePath())
        SyncFolder(QFileInfo(from).absolutePath());
    return true;
}

bool LinkOrCopy(const QString &from, const QString &to, QString *error)
{
    // Both names share the same data, so a later write in place would show through both; replacing
    // one of them by rename leaves the other untouched.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        SyncFolder(QFileInfo(to).absolutePath());
        return true;
    }
    const CopiedFile copy = CopyFileVerified(from, to);
    if (!copy.ok)
        *error = copy.error;
    return copy.ok;
}

QByteArray FileMd5(const QString &path)
{
    return Md5OfFile(path);
}

// onBytes gets the running total, not the size of the last block: a file of 2,621,440 bytes
// reports 1,048,576, then 2,097,152, then 2,621,440.
CopiedFile CopyFileVerified(const QString &from, const QString &to, const std::function<void(qint64)> &onBytes)
{
    CopiedFile result;
    const QString partial = to + u".qvpart"_s;
    QFile source(from);
    QFile target(partial);
    // Every failure before the rename leaves through here, so the temporary file is closed and
    // removed. The code is a parameter because the cleanup can change errno.
    auto fail = [&](const QString &what, const QString &path, int code) {
        target.close();
        QFile::remove(partial);
        result.error = u"%1 '%2': %3"_s.arg(what, QDir::toNativeSeparators(path), reason(code));
        return result;
    };
    if (!source.open(QIODevice::ReadOnly))
        return fail(u"No se ha podido leer"_s, from, errno);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(u"No se ha podido crear"_s, to, errno);
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block;
    while (!source.atEnd()) {
        block = source.read(kBlock);
        if (block.isEmpty() && source.error() != QFile::NoError)
            return fail(u"No se ha podido leer"_s, from, errno);
        // The digest is taken from the same blocks that are written, so the source is read only
        // once.
        hash.addData(block);
        if (target.write(block) != block.size())
            return fail(u"No se ha podido escribir"_s, to, errno);
        result.size += block.size();
        if (onBytes)
            onBytes(result.size);
    }
    if (!target.flush() || ::fsync(target.handle()) != 0)
        return fail(u"No se ha podido escribir"_s, to, errno);
    target.close();
    // The target is closed by now, so the size and digest below come from the file and not from
    // its write buffer. A mismatch has no errno of its own and is reported as EIO.
    result.md5 = hash.result();
    // Read back what reached the disk: a copy is only trusted once it compares equal.
    if (QFileInfo(partial).size() != result.size || FileMd5(partial) != result.md5)
        return fail(u"La copia no coincide con el original"_s, to, EIO);
    QString error;
    if (!RenameDurably(partial, to, &error)) {
        QFile::remove(partial);
        result.error = error;
        return result;
    }
    result.ok = true;
    return result;
}
