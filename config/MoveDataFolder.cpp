/*
 * Moves the data folder by copying, switching the settings and only then deleting, so that until
 * the switch succeeds the old folder is complete and still in use. MoveDataFolder checks the
 * paths, takes one file list from DataFolderMoveFiles and uses it for both the copy and the later
 * removal. A failed copy, a cancel or a refused switch calls removeCopies with the files and
 * folders recorded so far. After the switch there is no way back: cancelling is ignored, and old
 * files that can't be deleted are just named in the message.
 */
#include "config/MoveDataFolder.h"

#include "config/SafeFiles.h"
#include "core/PathText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kFailure = u"No se ha podido mover la Base de Datos"_s;

// Both flags are false, which callers show as a warning.
ToolResult failed(const QString &why)
{
    return {false, false, kFailure + u"\n\n"_s + why};
}

// The names the data folder holds beside the catalog when the catalog is a server's.
bool belongsWithServerCatalog(const QString &relative, const QString &templateRelative)
{
    if (relative == templateRelative)
        return true;
    const QString name = PathName(relative);
    if (relative.startsWith(u"OriginalPics/"_s))
        return true;
    if (relative.contains(u'/'))
        return false;
    // Only names directly in the data folder get this far. "PIC12.DAT" matches, but the three
    // fixed names must match in case.
    return (name.startsWith(u"pic"_s, Qt::CaseInsensitive) && name.endsWith(u".dat"_s, Qt::CaseInsensitive)) ||
           name == u"CorpLogo.dat"_s || name == u"ExtraImage.dat"_s || name == u"FindUsMap.dat"_s;
}

// The template's path inside the data folder, or empty when it lies elsewhere. The trailing slash
// keeps "/datos2/a.htm" from counting as inside "/datos".
QString relativeTemplate(const DataFolderMove &move)
{
    const QString from = WithTrailingSlash(QDir::cleanPath(move.from));
    const QString templ = QDir::cleanPath(move.templatePath);
    return templ.startsWith(from) ? templ.mid(from.size()) : QString();
}

// Undoes a copy: removes the files made and then the folders made, deepest first.
void removeCopies(const QStringList &files, QStringList folders)
{
    for (const QString &file : files)
        QFile::remove(file);
    // A folder's path is longer than its parent's, so sorting by length empties children first.
    // rmdir refuses a folder that still holds something, so foreign files survive.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : folders)
        QDir().rmdir(folder);
}

} // namespace

QStringList DataFolderMoveFiles(const DataFolderMove &move)
{
    const QString from = WithTrailingSlash(QDir::cleanPath(move.from));
    const QString templ = relativeTemplate(move);
    QStringList files;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths are kept relative so that the same entry can be appended to either folder.
        const QString relative = it.next().mid(from.size());
        if (move.catalogOnServer && !belongsWithServerCatalog(relative, templ))
            continue;
        files << relative;
    }
    // The iterator promises no order; sorting makes runs repeatable.
    files.sort();
    return files;
}

ToolResult MoveDataFolder(const DataFolderMove &move,
                          const std::function<bool(const MovedSettings &, QString *error)> &switchSettings,
                          const ToolMonitor &monitor)
{
    if (move.to.trimmed().isEmpty())
        return failed(u"No se ha indicado la carpeta de destino."_s);
    const QString from = WithTrailingSlash(QDir::cleanPath(QDir(move.from).absolutePath()));
    const QString to = WithTrailingSlash(QDir::cleanPath(QDir(move.to).absolutePath()));
    const QString fromReal = WithTrailingSlash(QFileInfo(from).canonicalFilePath());
    // A folder that doesn't exist yet has no canonical path, so the plain one stands in. Resolving
    // links catches a destination that is the data folder under another name.
    const QString toReal = QFileInfo(to).exists() ? WithTrailingSlash(QFileInfo(to).canonicalFilePath()) : to;
    if (to == from || toReal == fromReal) {
        return {true, false,
                u"No se ha movido la Base de Datos, dado que esta ya se encuentra en el Directorio \n"_s +
                    QDir::toNativeSeparators(from)};
    }
    if (!QFileInfo(from).isDir())
        return failed(u"No existe la carpeta '%1'."_s.arg(QDir::toNativeSeparators(from)));
    // "/datos/nueva/" is refused for "/datos/", while "/datos2/" passes thanks to the trailing
    // slash.
    if (toReal.startsWith(fromReal))
        return failed(u"La carpeta de destino está dentro de la carpeta de datos actual."_s);

    DataFolderMove cleanMove = move;
    cleanMove.from = from;
    const QStringList files = DataFolderMoveFiles(cleanMove);
    qint64 total = 0;
    for (const QString &file : files) {
        // exists() follows links and is false for a broken one, hence the second test. Every name
        // is checked before the first copy, so a clash leaves the destination untouched.
        if (QFileInfo::exists(to + file) || QFileInfo(to + file).isSymLink())
            return failed(u"La carpeta de destino ya contiene '%1'; no se ha copiado nada."_s.arg(
                QDir::toNativeSeparators(to + file)));
        total += QFileInfo(from + file).size();
    }

    // Every folder this run creates, so that an undo removes exactly those.
    QStringList madeFolders;
    auto makeFolder = [&](const QString &folder) {
        QStringList missing;
        // Climbs to the nearest existing folder, collecting the missing ones parent first: with
        // only "/a" present, "/a/b/c" gives "/a/b", then "/a/b/c".
        for (QString walk = QDir::cleanPath(folder); !QFileInfo::exists(walk); walk = PathParent(walk))
            missing.prepend(walk);
        for (const QString &path : std::as_const(missing)) {
            if (!QDir().mkdir(path))
                return false;
            madeFolders << path;
        }
        return true;
    };
    if (!makeFolder(to))
        return failed(u"No se ha podido crear la carpeta '%1'."_s.arg(QDir::toNativeSeparators(to)));

    QStringList copied;
    qint64 done = 0;
    monitor.progress(0, total);
    for (const QString &file : files) {
        // Polled between files, so a cancel during a large file takes effect once that file is
        // copied.
        if (monitor.cancelled()) {
            removeCopies(copied, madeFolders);
            return {false, true, u"Se ha cancelado la operación de mover la Base de Datos"_s};
        }
        const QString target = to + file;
        if (!makeFolder(PathParent(target))) {
            removeCopies(copied, madeFolders);
            return failed(
                u"No se ha podido crear la carpeta '%1'."_s.arg(QDir::toNativeSeparators(PathParent(target))));
        }
        // bytes counts within this file; done holds the files before it, so 300 done plus 50 here
        // reports 350.
        const CopiedFile copy =
            CopyFileVerified(from + file, target, [&](qint64 bytes) { monitor.progress(done + bytes, total); });
        if (!copy.ok) {
            removeCopies(copied, madeFolders);
            return failed(copy.error);
        }
        copied << target;
        done += copy.size;
        if (copied.size() == 1)
            monitor.step(u"copying");
    }
    // Done before the switch, so that the settings don't point to the new folders ahead of this
    // sync. The parent follows because it holds the entry of the destination itself.
    for (const QString &folder : std::as_const(madeFolders))
        SyncFolder(folder);
    SyncFolder(PathParent(QDir::cleanPath(to)));
    monitor.step(u"copied");

    MovedSettings moved{to, move.templatePath};
    // A template inside the data folder moves along: "/datos/t/a.htm" becomes "/nueva/t/a.htm".
    // One outside keeps its path.
    if (const QString templ = relativeTemplate(cleanMove); !templ.isEmpty())
        moved.templatePath = to + templ;
    QString error;
    // The last moment at which a cancel counts.
    if (monitor.cancelled()) {
        removeCopies(copied, madeFolders);
        return {false, true, u"Se ha cancelado la operación de mover la Base de Datos"_s};
    }
    // The point of commitment: false means the settings still name the old folder, so the copies
    // can go.
    if (!switchSettings(moved, &error)) {
        removeCopies(copied, madeFolders);
        return failed(error.isEmpty() ? u"No se ha podido guardar la configuración."_s : error);
    }
    monitor.step(u"switched");

    // From here the new folder is the data folder: the old files are only leftovers.
    QStringList leftovers;
    for (qsizetype index = 0; index < files.size(); ++index) {
        // A failed removal doesn't fail the move, since the new folder is already in use.
        if (!QFile::remove(from + files.at(index)))
            leftovers << QDir::toNativeSeparators(from + files.at(index));
        if (index == 0)
            monitor.step(u"removing");
    }
    QStringList folders;
    // Emptied folders go, deepest first; those with files that weren't on the list stay, and so
    // does the old root in that case.
    QDirIterator it(from, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders))
        QDir().rmdir(folder);
    QDir().rmdir(from);
    SyncFolder(PathParent(QDir::cleanPath(from)));
    monitor.step(u"removed");

    QString message = u"Los archivos de la Base de Datos se han movido con éxito"_s;
    // At most ten paths are listed, to keep the message box readable.
    if (!leftovers.isEmpty())
        message += u"\n\nNo se han podido borrar de la carpeta anterior:\n"_s + leftovers.mid(0, 10).join(u'\n');
    return {true, false, message};
}
