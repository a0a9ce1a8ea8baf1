#pragma once

#include <QString>

// Paths that the program reads or writes inside a folder it keeps: the data
// folder (pictures, custom files, previews, md5control.txt) or the folder a
// site is written into. A symbolic link in that folder may point anywhere, so
// every name is resolved, links followed, before it is used: a name that ends up
// outside the folder is refused, one that stays inside is fine.
//
// Callers open the resolved path, not the name they asked about, so that what is
// checked is what is opened.
struct FolderPathResult
{
    QString path;    // resolved, absolute, without links; empty when refused
    QString message; // Spanish notice naming the file; empty when accepted

    bool ok() const { return !path.isEmpty(); }
};

// name is relative to folder (an absolute name is taken as it is). The name need
// not exist yet: its missing part is appended to the resolved existing part, so a
// file about to be created is checked by the folder it would go into. A link
// whose target does not exist is resolved to where it would lead. folderLabel
// names the folder in the notice ("la carpeta de datos").
FolderPathResult ResolveInsideFolder(const QString &folder, const QString &name,
                                     const QString &folderLabel = QStringLiteral("la carpeta de datos"));

// The path with every symbolic link resolved (those of the missing tail included,
// as far as they lead); empty when it cannot be resolved (a loop of links, a
// folder that cannot be read).
QString ResolvedPath(const QString &path);

// Opens a path that ResolveInsideFolder accepted, refusing a last step that has
// become a link since (O_NOFOLLOW). flags as for open(2); returns the descriptor
// or -1 with errno set.
int OpenResolvedPath(const QString &resolvedPath, int flags, int mode = 0666);
