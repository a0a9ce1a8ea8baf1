/*
 * Whole-file helpers for tests: bytes are written and read back unchanged, and a folder tree
 * becomes a sorted list that can be compared directly.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace TestSupport {

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Opening for writing empties an existing file first; a missing parent folder makes it fail.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesUnder(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace TestSupport
