#include "generator/OutputFileList.h"

#include "core/DataFolderPath.h"
#include "core/FileServices.h"
#include "generator/DesignTemplate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

bool IsSafeSiteName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\'))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // "C:" and "C:name" mean a drive to the programs that read these names back.
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        return false;
    const QStringList parts = name.split(u'/');
    for (const QString &part : parts)
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            return false;
    return true;
}

bool IsPageOrScriptName(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    return upper.endsWith(u".HTML"_s) || upper.endsWith(u".JS"_s);
}

QString UnsafeSiteNameMessage(const QString &name)
{
    return u"La plantilla pide un fichero con un nombre no permitido: \""_s + name +
           u"\". Los nombres deben quedar dentro de la carpeta del sitio; no se ha generado."_s;
}

void OutputFileList::clear()
{
    m_files.clear();
    m_refusedNames.clear();
}

bool OutputFileList::acceptName(QString &name)
{
    name = WithoutPadding(name);
    if (name.trimmed().isEmpty())
        return true; // blank names are kept and never written, as before
    // %LID% is filled with a two-letter code by the final pass, so it cannot escape.
    QString check = name;
    check.replace(u"%LID%"_s, u"ES"_s);
    if (IsSafeSiteName(check))
        return true;
    if (!m_refusedNames.contains(name))
        m_refusedNames.append(name);
    return false;
}

bool OutputFileList::AddOutputFile(const QString &fileName, const QString &langCode, const QByteArray &data)
{
    QString name = fileName;
    if (!acceptName(name))
        return false;
    OutputFile file;
    file.fileName = name;
    file.langCode = langCode;
    file.data = data;
    file.size = data.size();
    m_files.append(std::move(file));
    return true;
}

qsizetype OutputFileList::reserveFile(const QString &fileName, const QString &langCode)
{
    QString name = fileName;
    if (!acceptName(name))
        return -1;
    OutputFile file;
    file.fileName = name;
    file.langCode = langCode;
    file.pending = true;
    m_files.append(std::move(file));
    return m_files.size() - 1;
}

void OutputFileList::fillStaged(qsizetype index, const QString &stagedPath, qint64 size, const QString &digest)
{
    OutputFile &file = m_files[index];
    file.stagedPath = stagedPath;
    file.size = size;
    file.digest = digest;
    file.pending = false;
    file.ownsStagedFile = true;
}

void OutputFileList::dropPending()
{
    m_files.removeIf([](const OutputFile &file) { return file.pending; });
}

std::optional<QByteArray> OutputFileList::contents(const OutputFile &file)
{
    if (!file.isStaged())
        return file.data;
    QFile staged(file.stagedPath);
    if (!staged.open(QIODevice::ReadOnly))
        return std::nullopt;
    return staged.readAll();
}

qint64 OutputFileList::totalBytes() const
{
    qint64 total = 0;
    for (const OutputFile &file : m_files)
        total += file.size;
    return total;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered and in a loop: a disk that fills up takes part of a write without
    // an error, and only the next write tells why (ENOSPC).
    QFile out(path);
    errno = 0;
    const bool opened = out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    bool written = opened;
    for (qsizetype done = 0; written && done < bytes.size();) {
        errno = 0;
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        written = n > 0;
        done += written ? n : 0;
    }
    const int cause = errno;
    if (!written && error)
        *error = cause != 0 ? FileErrorReason(cause) : out.errorString();
    out.close();
    if (opened && !written)
        QFile::remove(path);
    return written;
}

bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo target(path);
    const QString partial = target.dir().filePath(PartialFilePrefix + target.fileName() + u'.' +
                                                  QString::number(QRandomGenerator::global()->generate64(), 36));
    if (!WriteWholeFile(partial, bytes, error))
        return false;
    // rename() replaces the old file in one step; QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = FileErrorReason(errno);
        QFile::remove(partial);
        return false;
    }
    return true;
}

WriteOutputResult WriteOutputFiles(OutputFileList &list, const QString &folder,
                                   const std::function<void(qsizetype, qsizetype)> &progress,
                                   const std::atomic_bool *cancel)
{
    WriteOutputResult result;
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        result.message = u"No se puede crear la carpeta \""_s + QDir::toNativeSeparators(folder) + u"\"."_s;
        return result;
    }
    // Written through the folder's resolved path; a subfolder that is a link out of it is refused.
    const QString root = ResolvedPath(folder);
    if (root.isEmpty()) {
        result.message = u"No se puede comprobar la carpeta \""_s + QDir::toNativeSeparators(folder) + u"\"."_s;
        return result;
    }
    const QDir target(root);
    QSet<QString> checkedFolders;
    // Temporary files of a run that was cut short, in the site's subfolders too (links
    // to folders are not followed).
    QDirIterator leftovers(root, {PartialFilePrefix + u"*"_s}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
    while (leftovers.hasNext())
        QFile::remove(leftovers.next());
    const qsizetype total = list.size();
    for (qsizetype i = 0; i < total; ++i) {
        if (cancel && cancel->load(std::memory_order_acquire)) {
            result.message.clear();
            return result;
        }
        OutputFile &file = list.at(i);
        if (file.fileName.trimmed().isEmpty() || file.pending)
            continue;
        if (!IsSafeSiteName(file.fileName)) {
            result.message = UnsafeSiteNameMessage(file.fileName);
            return result;
        }
        const QString path = target.filePath(file.fileName);
        const QString parent = QFileInfo(path).absolutePath();
        // The file itself is replaced by a rename, which never follows a link: only
        // the folders on the way can lead elsewhere.
        const qsizetype slash = file.fileName.lastIndexOf(u'/');
        if (slash > 0) {
            const QString subfolder = file.fileName.left(slash);
            if (!checkedFolders.contains(subfolder)) {
                const FolderPathResult inside = ResolveInsideFolder(root, subfolder, u"la carpeta del sitio"_s);
                if (!inside.ok()) {
                    result.message = inside.message;
                    return result;
                }
                checkedFolders.insert(subfolder);
            }
        }
        if (!QDir().mkpath(parent)) {
            result.message = u"No se puede crear la carpeta \""_s + QDir::toNativeSeparators(parent) + u"\"."_s;
            return result;
        }
        // The staged file is complete: one rename puts it in place, over any old file.
        // Another file system (or any other refusal) leaves it to be copied.
        if (file.isStaged() && file.ownsStagedFile &&
            std::rename(QFile::encodeName(file.stagedPath).constData(), QFile::encodeName(path).constData()) == 0) {
            file.stagedPath = path;
            file.ownsStagedFile = false;
            ++result.files;
            result.bytes += file.size;
            if (progress)
                progress(i + 1, total);
            continue;
        }
        const std::optional<QByteArray> bytes = OutputFileList::contents(file);
        if (!bytes) {
            result.message = u"No se puede leer el fichero generado \""_s + file.fileName + u"\"."_s;
            return result;
        }
        QString error;
        if (!WriteFileReplacing(path, *bytes, &error)) {
            result.message =
                u"No se puede escribir el fichero \""_s + QDir::toNativeSeparators(path) + u"\": "_s + error;
            return result;
        }
        ++result.files;
        result.bytes += bytes->size();
        if (progress)
            progress(i + 1, total);
    }
    result.ok = true;
    return result;
}
