#pragma once

#include <QDir>
#include <QString>

// Text work on absolute, clean paths ("/" as separator, no "." or ".." parts),
// where it is exact.
inline QString PathParent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

inline QString PathName(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The path ending with one "/", so that names are appended directly.
inline QString WithTrailingSlash(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// A folder path as the settings keep it, ending with "/"; an empty path stays
// empty (no folder given is not the root).
inline QString FolderWithSlash(const QString &folder)
{
    return folder.isEmpty() ? folder : WithTrailingSlash(folder);
}

inline QString JoinPath(const QString &folder, const QString &name)
{
    return WithTrailingSlash(folder) + name;
}

// Absolute (from the current folder) and clean.
inline QString AbsoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}
