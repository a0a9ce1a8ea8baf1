#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// One file of the generated site. Pages, scripts and the template's files keep
// their bytes in memory; photos rendered during the run are spilled to the run's
// staging folder and only their path is kept, so memory stays bounded however
// large the catalog is.
struct OutputFile
{
    QString fileName; // relative to the site folder; may hold %LID% until the final pass
    QString langCode; // "" for files without a language
    QString digest;   // Md5Hex of the content, set by the final pass (staged files: when staged)
    bool sendMark = false;
    QByteArray data;    // the content, unless staged
    QString stagedPath; // the content's file in the staging folder, or ""
    // The staged file is the list's own, made for it alone: writing the site may move
    // it to its place instead of copying it (stagedPath then names it there).
    bool ownsStagedFile = false;
    qint64 size = 0;
    bool pending = false; // reserved for a picture still being rendered
    // A product or picture page: uploaded before the list, zone and home pages that
    // link it (and after the pictures it shows, which are no pages).
    bool productPage = false;

    bool isStaged() const { return !stagedPath.isEmpty(); }
};

// A name the site may hold: relative, "/" between folders, no "." or ".."
// component, no backslash, no drive letter, no control character. Anything
// else could write or read outside the site or data folder.
bool IsSafeSiteName(const QString &name);
// Pages and scripts (".HTML", ".JS", any letter case) get placeholders replaced;
// every other file is copied as it is.
bool IsPageOrScriptName(const QString &name);

// The Spanish message for a refused name.
QString UnsafeSiteNameMessage(const QString &name);

// The ordered list of every file of one run or preview, built in memory before
// anything is written or sent. A later entry with the same name as an earlier
// one is written after it and so replaces it in the target.
class OutputFileList
{
public:
    void clear();

    // Appends a copy. Names are trimmed of trailing blanks; an unsafe name is
    // refused (false) and remembered in refusedNames().
    bool AddOutputFile(const QString &fileName, const QString &langCode, const QByteArray &data);

    // A place in list order for a file whose content arrives later (pictures
    // rendered on a pool): -1 for an unsafe name.
    qsizetype reserveFile(const QString &fileName, const QString &langCode);
    // The content of a reserved place, staged in a file with its digest; the file
    // becomes the list's own (see OutputFile::ownsStagedFile).
    void fillStaged(qsizetype index, const QString &stagedPath, qint64 size, const QString &digest);
    // Drops the reserved places that never got content.
    void dropPending();

    qsizetype size() const { return m_files.size(); }
    bool isEmpty() const { return m_files.isEmpty(); }
    OutputFile &at(qsizetype index) { return m_files[index]; }
    const OutputFile &at(qsizetype index) const { return m_files.at(index); }
    QList<OutputFile> &files() { return m_files; }
    const QList<OutputFile> &files() const { return m_files; }
    const QStringList &refusedNames() const { return m_refusedNames; }

    // The file's content, read back from the staging folder when staged; nothing
    // when a staged file cannot be read.
    static std::optional<QByteArray> contents(const OutputFile &file);
    qint64 totalBytes() const;

private:
    bool acceptName(QString &name);

    QList<OutputFile> m_files;
    QStringList m_refusedNames;
};

// Writes bytes to path, replacing it; on failure removes what was written and sets
// error to why ("no queda espacio libre en el disco" for a full disk).
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Writes bytes to path through a temporary name in the same folder, renamed over
// the old file when complete: readers see the old file or the new one, never a
// part. Not synced to disk one by one (a generated file can be made again); the
// rename keeps a crash from leaving a half-written file under the real name.
bool WriteFileReplacing(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// The temporary names WriteFileReplacing uses start with this.
inline constexpr QLatin1StringView PartialFilePrefix(".qv-part-");

struct WriteOutputResult
{
    bool ok = false;
    QString message; // Spanish; empty on success
    int files = 0;
    qint64 bytes = 0;
};

// Writes the whole list into folder, creating it and any subfolder a name needs.
// Each file goes to a temporary name in its folder and is renamed over the old
// one, so a failure never leaves a half-written page. A staged file the list owns
// is renamed to its place when the folder is on the same file system (photos are
// the bulk of a site: nothing is copied and nothing is left to delete); the list
// then names it there, and is still whole. Blank names are skipped.
// progress(done, total) runs after each file; cancel is polled between files.
WriteOutputResult WriteOutputFiles(OutputFileList &list, const QString &folder,
                                   const std::function<void(qsizetype, qsizetype)> &progress = {},
                                   const std::atomic_bool *cancel = nullptr);
