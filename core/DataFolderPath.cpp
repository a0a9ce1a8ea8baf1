/*
 * Works out where a path really leads before it is opened. Resolve follows links and climbs
 * through missing parts recursively, ResolvedPath starts it with a fresh link count, and
 * ResolveInsideFolder runs both the folder and the name through it and compares the results. An
 * empty string stands for failure all along the way and is tested before anything is joined to it.
 * OpenResolvedPath is the last step and takes the path that the check returned.
 */
#include "core/DataFolderPath.h"

#include "core/PathText.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Links followed in one resolution, as the kernel allows.
constexpr int MaxLinks = 40;

// path is absolute and clean.
QString Resolve(const QString &path, int *links)
{
    if (path == u"/")
        return path;
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) == 0) {
        // realpath needs every part to exist and returns a malloc'ed string, hence the free. For a
        // link to nothing it fails, and the link is read by hand below.
        if (char *real = ::realpath(native.constData(), nullptr)) {
            const QString resolved = QFile::decodeName(real);
            std::free(real);
            return resolved;
        }
        if (!S_ISLNK(info.st_mode))
            return {};
        // A link to nothing yet: where a file created through it would land.
        if (++*links > MaxLinks)
            return {};
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return {};
        target.truncate(length);
        const QString link = QFile::decodeName(target);
        if (link.startsWith(u'/'))
            return Resolve(QDir::cleanPath(link), links);
        const QString parent = Resolve(PathParent(path), links);
        if (parent.isEmpty())
            return {};
        // The parent holds no links any more, so ".." in the target is plain text work.
        return Resolve(QDir::cleanPath(JoinPath(parent, link)), links);
    }
    // Only a missing entry may be rebuilt from its parent: with /data present, /data/new/a.jpg
    // climbs to /data and gets new and a.jpg appended again on the way back.
    if (errno != ENOENT)
        return {};
    const QString parent = Resolve(PathParent(path), links);
    return parent.isEmpty() ? QString() : JoinPath(parent, PathName(path));
}

// The slash keeps /data2/x from passing as a part of /data.
bool IsInside(const QString &folder, const QString &path)
{
    return path == folder || path.startsWith(WithTrailingSlash(folder));
}

} // namespace

QString ResolvedPath(const QString &path)
{
    int links = 0;
    return Resolve(AbsoluteCleanPath(path), &links);
}

FolderPathResult ResolveInsideFolder(const QString &folder, const QString &name, const QString &folderLabel)
{
    const QString shownFolder = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const QString root = ResolvedPath(folder);
    const QString lexical = AbsoluteCleanPath(QDir(AbsoluteCleanPath(folder)).filePath(name));
    const QString resolved = ResolvedPath(lexical);
    if (root.isEmpty() || resolved.isEmpty())
        return {{},
                u"No se usa «%1»: no se puede comprobar a dónde lleva dentro de %2 «%3»."_s.arg(name, folderLabel,
                                                                                                shownFolder)};
    // The resolved path decides; the unresolved one only chooses the notice, telling a name like
    // ../x from a link that leads out.
    if (IsInside(root, resolved))
        return {resolved, {}};
    if (!IsInside(AbsoluteCleanPath(folder), lexical))
        return {{}, u"No se usa «%1»: está fuera de %2 «%3»."_s.arg(name, folderLabel, shownFolder)};
    return {{},
            u"No se usa «%1»: es un enlace simbólico, o está dentro de uno, que lleva fuera de %2 «%3» (a «%4»)."_s.arg(
                name, folderLabel, shownFolder, QDir::toNativeSeparators(resolved))};
}

int OpenResolvedPath(const QString &resolvedPath, int flags, int mode)
{
    return ::open(QFile::encodeName(resolvedPath).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}
