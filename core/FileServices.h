#pragma once

#include <QString>
#include <QStringList>

// Copy, move, rename and delete of files and folders, as the program's shell
// file service. Deletes are permanent. Nothing is ever left half-written: a file
// is copied to a temporary name in its destination folder, flushed to disk and
// then renamed into place, so an existing destination file is either replaced
// whole or left as it was; a move across file systems removes each source file
// only after its copy is complete.

enum class ShellOperation { Move = 1, Copy = 2, Delete = 3, Rename = 4 };

// Questions the operation asks when `ask` is true. Logic only: the windows
// implement it with a message box (FileQuestionsUi).
class FileOperationQuestions
{
public:
    enum class ReplaceAnswer { Replace, ReplaceAll, Skip, Cancel };

    virtual ~FileOperationQuestions() = default;
    // existingPath is the destination file that would be replaced.
    virtual ReplaceAnswer askReplace(const QString &existingPath) = 0;
    // paths are the files and folders about to be deleted for good.
    virtual bool confirmDelete(const QStringList &paths) = 0;
};

// Why a file operation failed, for an errno value: "no queda espacio libre en el
// disco" for ENOSPC, and so on (lower case, to follow a colon).
QString FileErrorReason(int code);

struct ShellOperationResult
{
    int code = 0; // 0, or an errno value (see ShellFileOperation)
    QString path; // the file or folder the failure is about
    bool ok() const { return code == 0; }
    // Spanish text for a message box; empty on success.
    QString message() const;
};

// Sources are paths of files or folders. A source whose last part holds a wildcard
// ("folder/*.*", "folder/*", "folder/Pic*.dat", letter case ignored) stands for the
// matching entries of that folder, files and subfolders alike; "*.*" matches
// every name, with or without a dot.
//
// Copy and Move: the destination is a folder when it ends with "/", is an existing
// folder, or when there are several sources or a wildcard; each source then goes
// into it under its own name (the folder is created when missing). Otherwise the
// single source is copied or moved to the destination path itself. Folders are
// copied and moved with all their content and merged into an existing folder of
// the same name. A move within one file system is a rename.
//
// Rename: exactly one source, renamed to the destination path (a bare name stays
// in the source's folder); an existing destination is an error.
//
// Delete: the destination is ignored. Symbolic links are removed, never followed.
//
// With ask false every question is answered yes: existing files are replaced.
// With ask true `questions` decides before each replacement (and once before a
// delete); ask true without questions cancels at the first question.
//
// Returns 0 on success. Otherwise the errno of the step that failed, for example
// ENOENT (a source is missing), EACCES / EPERM / EROFS (the destination is not
// writable), ENOSPC, EISDIR / ENOTDIR (a file and a folder of the same name meet),
// EEXIST (rename onto an existing path), EINVAL (unknown operation, no sources,
// a folder copied or moved into itself), ENOTSUP (a special file such as a pipe)
// or ECANCELED (the user cancelled). Moves across file systems are completed by
// copying, so EXDEV is never returned. Whatever was done before a failure stays
// done; every file is then whole at its source or whole at its destination.
ShellOperationResult RunShellFileOperation(ShellOperation operation, const QStringList &sources,
                                           const QString &destination, bool ask,
                                           FileOperationQuestions *questions = nullptr);

int ShellFileOperation(ShellOperation operation, const QStringList &sources, const QString &destination, bool ask,
                       FileOperationQuestions *questions = nullptr);
int ShellFileOperation(ShellOperation operation, const QString &source, const QString &destination, bool ask,
                       FileOperationQuestions *questions = nullptr);
