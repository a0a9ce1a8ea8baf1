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

inline QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

// Absolute (from the current folder) and clean.
inline QString AbsoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}
