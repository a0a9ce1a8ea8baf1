/*
 * Carries out copy, move, delete and rename on lists of files and folders, with wildcards in the
 * last part of a source. RunShellFileOperation first expands and checks the sources, then works
 * out the targets, and only then lets one ShellRun change the items, one after another until the
 * first failure. Helpers return 0 or an errno value; inside ShellRun each failure passes through
 * fail(), which records it with its path, so the result is read from the run and not from the last
 * return value.
 */
#include "core/FileServices.h"

#include "core/DataFolderPath.h"
#include "core/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

bool HasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

bool MatchesWildcard(const QString &pattern, const QString &name)
{
    // As in the shell, "*.*" also takes names without a dot.
    if (pattern == u"*.*" || pattern == u"*")
        return true;
    // The expression is anchored at both ends, so the whole name must match, whatever its case:
    // "*.jpg" takes FOTO.JPG but not foto.jpg.bak.
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    return expression.match(name).hasMatch();
}

struct Entry
{
    bool exists = false;
    struct stat info = {};

    bool isFolder() const { return exists && S_ISDIR(info.st_mode); }
    // Device and inode together identify a file, so two hard links to one file count as the same,
    // though their paths differ.
    bool isSameFileAs(const Entry &other) const
    {
        return exists && other.exists && info.st_dev == other.info.st_dev && info.st_ino == other.info.st_ino;
    }
};

// Never follows a final symbolic link: a link is handled as the link itself.
int Inspect(const QString &path, Entry *entry)
{
    *entry = Entry{};
    if (::lstat(Native(path).constData(), &entry->info) == 0) {
        entry->exists = true;
        return 0;
    }
    // A missing entry is an answer, not an error: the caller gets 0 and looks at exists. Any other
    // errno, such as EACCES, leaves it unknown whether something is there.
    return errno == ENOENT ? 0 : errno;
}

int ListFolder(const QString &folder, QStringList *names)
{
    DIR *dir = ::opendir(Native(folder).constData());
    if (!dir)
        return errno;
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item) {
            error = errno;
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        names->append(QFile::decodeName(item->d_name));
    }
    ::closedir(dir);
    names->sort();
    return error;
}

// Creates the missing folders from the top down: for /a/b/c with only /a present, the calls climb
// to /a, then make b and c on the way back. stat follows links, so a link to a folder is good
// enough as a part of the path.
int MakeFolders(const QString &path)
{
    struct stat info;
    if (::stat(Native(path).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (const int error = MakeFolders(PathParent(path)))
        return error;
    if (::mkdir(Native(path).constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// A renamed entry survives a crash only once its folder is on disk too.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Called once a folder has been filled, because each new entry changes its modification time and
// the source's mode may forbid writing. The mask 07777 keeps the permission bits and drops the
// file type that st_mode also holds.
void KeepModeAndTimes(const QString &path, const struct stat &source)
{
    const QByteArray native = Native(path);
    ::chmod(native.constData(), source.st_mode & 07777);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::utimensat(AT_FDCWD, native.constData(), times, 0);
}

// write may take fewer bytes than offered: of 1000 bytes with 600 written, data moves on by 600
// and 400 remain for the next round. A signal that arrives before any byte is written only repeats
// the call.
int WriteAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

// One operation from start to end, carrying the first failure and the replace-all answer across
// all items and nested folders. The int methods return 0 or a code that has already gone through
// fail(), so their callers hand it on without recording it again.
class ShellRun
{
public:
    ShellRun(bool ask, FileOperationQuestions *questions) : m_ask(ask), m_replaceAll(!ask), m_questions(questions) {}

    ShellOperationResult result() const { return m_result; }

    // With ask set but no questions object there is nobody to agree, so the deletion counts as
    // cancelled.
    bool confirmDelete(const QStringList &paths)
    {
        if (!m_ask)
            return true;
        if (m_questions && m_questions->confirmDelete(paths))
            return true;
        fail(ECANCELED, {});
        return false;
    }

    int copy(const QString &source, const QString &target)
    {
        Entry from;
        Entry to;
        if (const int error = inspectPair(source, &from, target, &to))
            return error;
        if (S_ISDIR(from.info.st_mode))
            return copyFolder(source, from, target, to);
        if (!S_ISREG(from.info.st_mode) && !S_ISLNK(from.info.st_mode))
            return fail(ENOTSUP, source);
        if (to.isSameFileAs(from))
            return fail(EINVAL, target);
        bool skip = false;
        if (const int error = mayReplace(to, target, &skip))
            return error;
        return skip ? 0 : copyFileOrLink(source, from, target);
    }

    // Tries rename first, which moves even a large folder in one step, and falls back to copying
    // and deleting when source and target lie on different file systems (EXDEV). A folder whose
    // target folder already exists is merged into it entry by entry instead.
    int move(const QString &source, const QString &target)
    {
        Entry from;
        Entry to;
        if (const int error = inspectPair(source, &from, target, &to))
            return error;
        // The same path is a move to where the item already is, a success. Two names of one file
        // are refused, because rename would leave both in place and still report success.
        if (to.isSameFileAs(from))
            return source == target ? 0 : fail(EINVAL, target);
        if (S_ISDIR(from.info.st_mode)) {
            if (!to.exists) {
                if (::rename(Native(source).constData(), Native(target).constData()) == 0)
                    return 0;
                if (errno != EXDEV)
                    return fail(errno, target);
            } else if (!to.isFolder()) {
                return fail(ENOTDIR, target);
            }
            return moveFolderContent(source, from, target, to.exists);
        }
        bool skip = false;
        if (const int error = mayReplace(to, target, &skip))
            return error;
        if (skip)
            return 0;
        // rename() replaces an existing target in one step.
        if (::rename(Native(source).constData(), Native(target).constData()) == 0)
            return 0;
        if (errno != EXDEV)
            return fail(errno, target);
        if (!S_ISREG(from.info.st_mode) && !S_ISLNK(from.info.st_mode))
            return fail(ENOTSUP, source);
        if (const int error = copyFileOrLink(source, from, target))
            return error;
        // Only a complete copy, recorded on disk, lets the source go.
        SyncFolder(PathParent(target));
        if (::unlink(Native(source).constData()) != 0)
            return fail(errno, source);
        return 0;
    }

    // Works depth first, as rmdir takes only empty folders. A link to a folder is not a folder
    // here, since Inspect does not follow it, so the link goes and what it points to stays. The
    // first failure ends the work, with earlier entries already deleted.
    int remove(const QString &path)
    {
        Entry entry;
        if (const int error = Inspect(path, &entry))
            return fail(error, path);
        if (!entry.exists)
            return fail(ENOENT, path);
        if (entry.isFolder()) {
            QStringList names;
            if (const int error = ListFolder(path, &names))
                return fail(error, path);
            for (const QString &name : std::as_const(names)) {
                if (const int error = remove(JoinPath(path, name)))
                    return error;
            }
            if (::rmdir(Native(path).constData()) != 0)
                return fail(errno, path);
            return 0;
        }
        if (::unlink(Native(path).constData()) != 0)
            return fail(errno, path);
        return 0;
    }

    int fail(int code, const QString &path)
    {
        // The first failure is the one the user needs to hear about.
        if (m_result.code == 0)
            m_result = ShellOperationResult{code, path};
        return code;
    }

private:
    enum class Decision { Proceed, Skip, Cancel };

    // ReplaceAll is remembered in m_replaceAll, so later files of the same run, in subfolders too,
    // proceed unasked. Having no questions object counts as Cancel.
    Decision decideReplace(const QString &target)
    {
        if (m_replaceAll)
            return Decision::Proceed;
        if (!m_questions)
            return Decision::Cancel;
        switch (m_questions->askReplace(target)) {
        case FileOperationQuestions::ReplaceAnswer::Replace:
            return Decision::Proceed;
        case FileOperationQuestions::ReplaceAnswer::ReplaceAll:
            m_replaceAll = true;
            return Decision::Proceed;
        case FileOperationQuestions::ReplaceAnswer::Skip:
            return Decision::Skip;
        case FileOperationQuestions::ReplaceAnswer::Cancel:
            break;
        }
        return Decision::Cancel;
    }

    // Whether a file may take the place of `to`: 0 to go ahead, with *skip set when
    // the user keeps the existing one, or the failure.
    int mayReplace(const Entry &to, const QString &target, bool *skip)
    {
        *skip = false;
        if (!to.exists)
            return 0;
        if (to.isFolder())
            return fail(EISDIR, target);
        switch (decideReplace(target)) {
        case Decision::Proceed:
            return 0;
        case Decision::Skip:
            *skip = true;
            return 0;
        case Decision::Cancel:
            break;
        }
        return fail(ECANCELED, target);
    }

    int inspectPair(const QString &source, Entry *from, const QString &target, Entry *to)
    {
        if (const int error = Inspect(source, from))
            return fail(error, source);
        if (!from->exists)
            return fail(ENOENT, source);
        if (const int error = Inspect(target, to))
            return fail(error, target);
        return 0;
    }

    // Copies into an existing folder or makes a new one, then calls copy() for each entry, which
    // comes back here for subfolders. A folder that was there before keeps its own mode; only one
    // created here gets the mode and times of the source.
    int copyFolder(const QString &source, const Entry &from, const QString &target, const Entry &to)
    {
        bool created = false;
        if (to.exists) {
            if (!to.isFolder())
                return fail(ENOTDIR, target);
            if (to.isSameFileAs(from))
                return fail(EINVAL, target);
        } else {
            // Open to the owner alone while it fills; the source's mode may be read-only and would
            // then stop the entries from being created.
            if (::mkdir(Native(target).constData(), 0700) != 0)
                return fail(errno, target);
            created = true;
        }
        QStringList names;
        if (const int error = ListFolder(source, &names))
            return fail(error, source);
        for (const QString &name : std::as_const(names)) {
            if (const int error = copy(JoinPath(source, name), JoinPath(target, name)))
                return error;
        }
        if (created)
            KeepModeAndTimes(target, from.info);
        return 0;
    }

    // Sends the entries one by one through move(), so each subfolder is again tried with rename or
    // merged. A skipped file also returns 0, so the loop goes on with the rest.
    int moveFolderContent(const QString &source, const Entry &from, const QString &target, bool targetExists)
    {
        if (!targetExists && ::mkdir(Native(target).constData(), 0700) != 0)
            return fail(errno, target);
        QStringList names;
        if (const int error = ListFolder(source, &names))
            return fail(error, source);
        for (const QString &name : std::as_const(names)) {
            if (const int error = move(JoinPath(source, name), JoinPath(target, name)))
                return error;
        }
        if (!targetExists)
            KeepModeAndTimes(target, from.info);
        if (::rmdir(Native(source).constData()) != 0) {
            // Files the user chose to keep hold the source folder.
            if (errno == ENOTEMPTY || errno == EEXIST)
                return 0;
            return fail(errno, source);
        }
        return 0;
    }

    // Lies in the target's folder, so that the final rename stays within one file system:
    // /a/foto.jpg gives /a/.foto.jpg.qvtmp-XXXXXX. Cutting the name at 64 units keeps it within
    // the usual limit of 255 bytes: at three bytes a unit, 192 plus 14 make 206.
    QString temporaryNameFor(const QString &target) const
    {
        return JoinPath(PathParent(target), u'.' + PathName(target).left(64) + u".qvtmp-XXXXXX"_s);
    }

    int copyFileOrLink(const QString &source, const Entry &from, const QString &target)
    {
        return S_ISLNK(from.info.st_mode) ? copyLink(source, target) : copyFile(source, from, target);
    }

    // Into a temporary file of the target's folder, flushed, then renamed over the
    // target: the target is never seen half-written.
    int copyFile(const QString &source, const Entry &from, const QString &target)
    {
        const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0)
            return fail(errno, source);
        QByteArray temporary = Native(temporaryNameFor(target));
        // mkostemp fills in the six X's inside the buffer, so temporary holds the real name from
        // here on. The file starts out readable and writable by its owner alone.
        const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (out < 0) {
            const int error = errno;
            ::close(in);
            return fail(error, target);
        }

        int error = 0;
        QString failedPath = target;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                failedPath = source;
                break;
            }
            if (got == 0)
                break;
            if ((error = WriteAll(out, buffer.constData(), got)))
                break;
        }
        // Mode and times go on after the last write, which would change the modification time
        // again, and before the file takes its final name.
        if (!error) {
            ::fchmod(out, from.info.st_mode & 07777);
            const struct timespec times[2] = {from.info.st_atim, from.info.st_mtim};
            ::futimens(out, times);
            // Some file systems cannot sync; that is not a failed copy.
            if (::fsync(out) != 0 && errno != EINVAL && errno != EROFS)
                error = errno;
        }
        // close can be the first to report a failed write, on network file systems for one, so its
        // result counts; an earlier error is kept.
        if (::close(out) != 0 && !error)
            error = errno;
        ::close(in);
        if (!error && ::rename(temporary.constData(), Native(target).constData()) != 0)
            error = errno;
        if (error) {
            ::unlink(temporary.constData());
            return fail(error, failedPath);
        }
        return 0;
    }

    int copyLink(const QString &source, const QString &target)
    {
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(Native(source).constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return fail(errno, source);
        // readlink cuts a long text without telling; a full buffer may be such a cut, so 4096
        // bytes or more are refused.
        if (length >= link.size())
            return fail(ENAMETOOLONG, source);
        link.truncate(length);

        // mkostemp makes no links, so the six X's are cut off and the process id and attempt
        // number take their place, as in .foto.jpg.qvtmp-1234-0. A name already taken leads to the
        // next attempt, up to 100.
        const QByteArray base = Native(temporaryNameFor(target)).chopped(6);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray temporary = base + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
            if (::symlink(link.constData(), temporary.constData()) != 0) {
                if (errno == EEXIST)
                    continue;
                return fail(errno, target);
            }
            if (::rename(temporary.constData(), Native(target).constData()) != 0) {
                const int error = errno;
                ::unlink(temporary.constData());
                return fail(error, target);
            }
            return 0;
        }
        return fail(EEXIST, target);
    }

    bool m_ask;
    bool m_replaceAll;
    FileOperationQuestions *m_questions;
    ShellOperationResult m_result;
};

// Phrases that fit after the colon in message(); a code without a phrase of its own shows its
// number.
QString ReasonText(int code)
{
    switch (code) {
    case ENOENT:
        return u"no existe el archivo o la carpeta"_s;
    case EACCES:
    case EPERM:
        return u"no tiene permiso de acceso"_s;
    case EROFS:
        return u"el disco es de solo lectura"_s;
    case ENOSPC:
        return u"no queda espacio libre en el disco"_s;
    case EDQUOT:
        return u"se ha superado la cuota de disco"_s;
    case EEXIST:
        return u"ya existe un archivo o una carpeta con ese nombre"_s;
    case EISDIR:
        return u"ya existe una carpeta con ese nombre"_s;
    case ENOTDIR:
        return u"una parte de la ruta no es una carpeta"_s;
    case EINVAL:
        return u"la operación no es válida"_s;
    case ENOTSUP:
        return u"este tipo de archivo no se puede copiar"_s;
    case ENAMETOOLONG:
        return u"el nombre es demasiado largo"_s;
    case EBUSY:
        return u"el archivo está en uso"_s;
    case EIO:
        return u"error de lectura o escritura en el disco"_s;
    default:
        return u"error del sistema número %1"_s.arg(code);
    }
}

} // namespace

QString FileErrorReason(int code)
{
    return ReasonText(code);
}

QString ShellOperationResult::message() const
{
    if (code == 0)
        return {};
    // Comes before the path is looked at: a cancelled replacement carries the target's path, but
    // nothing went wrong with that file.
    if (code == ECANCELED)
        return u"Se ha cancelado la operación."_s;
    if (path.isEmpty())
        return u"No se ha podido completar la operación: %1."_s.arg(ReasonText(code));
    return u"No se ha podido completar la operación con «%1»: %2."_s.arg(path, ReasonText(code));
}

ShellOperationResult RunShellFileOperation(ShellOperation operation, const QStringList &sources,
                                           const QString &destination, bool ask, FileOperationQuestions *questions)
{
    if (operation < ShellOperation::Move || operation > ShellOperation::Rename || sources.isEmpty())
        return {EINVAL, {}};

    QStringList items;
    bool anyWildcard = false;
    for (const QString &source : sources) {
        if (source.isEmpty())
            return {EINVAL, {}};
        const QString path = AbsoluteCleanPath(source);
        const QString name = PathName(path);
        // Only the last part may hold wildcards. A pattern that matches nothing adds nothing and
        // is no error, unlike a plain name that does not exist.
        if (HasWildcard(name)) {
            anyWildcard = true;
            const QString folder = PathParent(path);
            QStringList names;
            if (const int error = ListFolder(folder, &names))
                return {error, folder};
            for (const QString &entry : std::as_const(names)) {
                if (MatchesWildcard(name, entry))
                    items.append(JoinPath(folder, entry));
            }
            continue;
        }
        Entry entry;
        if (const int error = Inspect(path, &entry))
            return {error, path};
        if (!entry.exists)
            return {ENOENT, path};
        items.append(path);
    }

    ShellRun run(ask, questions);
    if (operation == ShellOperation::Delete) {
        if (items.isEmpty() || !run.confirmDelete(items))
            return run.result();
        for (const QString &item : std::as_const(items)) {
            if (run.remove(item))
                break;
        }
        return run.result();
    }

    if (destination.isEmpty())
        return {EINVAL, {}};

    if (operation == ShellOperation::Rename) {
        if (items.size() != 1 || anyWildcard)
            return {EINVAL, {}};
        const QString &source = items.first();
        // A name without a slash stays in the source's folder: /a/b.txt renamed to c.txt becomes
        // /a/c.txt.
        const QString target =
            destination.contains(u'/') ? AbsoluteCleanPath(destination) : JoinPath(PathParent(source), destination);
        if (target == source)
            return {};
        Entry existing;
        if (const int error = Inspect(target, &existing))
            return {error, target};
        if (existing.exists)
            return {EEXIST, target};
        run.move(source, target);
        return run.result();
    }

    const QString destinationPath = AbsoluteCleanPath(destination);
    struct stat destinationInfo;
    // Several items or a pattern need a folder to land in, even if the pattern matched one file or
    // the folder is still to be made. stat follows links, so a link to a folder counts as one.
    const bool destinationIsFolder =
        destination.endsWith(u'/') || anyWildcard || items.size() > 1 ||
        (::stat(Native(destinationPath).constData(), &destinationInfo) == 0 && S_ISDIR(destinationInfo.st_mode));

    QStringList targets;
    for (const QString &item : std::as_const(items)) {
        const QString target = destinationIsFolder ? JoinPath(destinationPath, PathName(item)) : destinationPath;
        Entry entry;
        Inspect(item, &entry);
        // A folder cannot go into itself: the copy would meet its own output. Links are resolved
        // first, so a roundabout path is caught too, and the slash keeps /a/foto2 from counting as
        // inside /a/foto. This is checked for all items before the first is touched.
        if (entry.isFolder() && ResolvedPath(target).startsWith(QFileInfo(item).canonicalFilePath() + u'/'))
            return {EINVAL, target};
        targets.append(target);
    }
    // Checked before MakeFolders, so a pattern without matches leaves no new folder behind.
    if (items.isEmpty())
        return {};
    if (const int error = MakeFolders(destinationIsFolder ? destinationPath : PathParent(destinationPath)))
        return {error, destinationPath};

    // One run serves all items, so a "replace all" given for the first holds for the rest. Items
    // done before a failure stay done.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int error = operation == ShellOperation::Copy ? run.copy(items.at(i), targets.at(i))
                                                            : run.move(items.at(i), targets.at(i));
        if (error)
            break;
    }
    return run.result();
}

int ShellFileOperation(ShellOperation operation, const QStringList &sources, const QString &destination, bool ask,
                       FileOperationQuestions *questions)
{
    return RunShellFileOperation(operation, sources, destination, ask, questions).code;
}

int ShellFileOperation(ShellOperation operation, const QString &source, const QString &destination, bool ask,
                       FileOperationQuestions *questions)
{
    return RunShellFileOperation(operation, QStringList{source}, destination, ask, questions).code;
}
