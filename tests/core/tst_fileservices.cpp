/*
 * Tests copying, moving, renaming and deleting of files and folders on a real temporary tree,
 * along with the dialogs that ask about them. Each case builds its files, runs one or more
 * operations and then reads the tree back, looking for lost content, wrong replacements and
 * leftover temporary files. Questions are answered either by ScriptedQuestions, which records
 * them, or by FileQuestionsUi on top of scripted dialogs. Results are errno values, with 0 for
 * success and ECANCELED when the user or a missing answer stops the work.
 */
#include "core/FileQuestionsUi.h"
#include "core/FileServices.h"
#include "core/FolderChooserUi.h"
#include "platform/DialogsUi.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ReplaceAnswer = FileOperationQuestions::ReplaceAnswer;

// Test columns carry their values by meta type, and both enums serve as column types further down.
Q_DECLARE_METATYPE(Dialogs::Reply)
Q_DECLARE_METATYPE(FileOperationQuestions::ReplaceAnswer)

namespace {

// Answers replace questions from a list, recording what it was asked.
class ScriptedQuestions : public FileOperationQuestions
{
public:
    // Used up from the front, one for each question.
    QList<ReplaceAnswer> replies;
    QStringList asked;
    // Holds for all delete questions until a test changes it; it is not used up like the replies.
    bool deleteReply = true;
    QList<QStringList> deleteAsked;
    // Runs while the operation waits for its answer, so a test can look at the disk half-way.
    std::function<void(const QString &)> onAsk;

    // A question beyond the end of the list is answered with Cancel, so an unexpected one stops
    // the operation instead of replacing something.
    ReplaceAnswer askReplace(const QString &existingPath) override
    {
        asked.append(existingPath);
        if (onAsk)
            onAsk(existingPath);
        return replies.isEmpty() ? ReplaceAnswer::Cancel : replies.takeFirst();
    }
    // Each call adds one entry with the full list of paths, which shows whether several files were
    // asked about together.
    bool confirmDelete(const QStringList &paths) override
    {
        deleteAsked.append(paths);
        return deleteReply;
    }
};

// Missing parent folders are created first, so tests can name deep paths directly.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// A file that cannot be opened gives a marker text and not an empty array, so it can't be mistaken
// for an empty file and the failed comparison shows the reason.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
// QFileInfo::exists would follow it and say no.
bool Exists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Every entry below folder, hidden ones included, folders marked with "/".
QStringList Tree(const QString &folder)
{
    QStringList entries;
    // Hidden and System are needed to see dot files and broken links, which a leftover check must
    // not miss. Linked folders are not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        // A link to a folder is listed without the slash, as a plain entry.
        entries.append(it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + u'/' : relative);
    }
    // The iterator promises no order, so the list is sorted to be comparable with a written one.
    entries.sort();
    return entries;
}

// Looks for the mark that temporary names carry at any depth. The tests call it once an operation
// is over, whether it succeeded or not.
bool HasTemporaryFiles(const QString &folder)
{
    for (const QString &entry : Tree(folder)) {
        if (entry.contains(u".qvtmp-"))
            return true;
    }
    return false;
}

// Two paths with the same device number lie on one file system, where a move can be a simple
// rename.
dev_t DeviceOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_dev;
}

} // namespace

class TestFileServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void deleteWithoutAsking_data();
    void deleteWithoutAsking();
    void deleteNeverFollowsLinks();
    void deleteAsking();
    void oneFileAndListOperations_data();
    void oneFileAndListOperations();
    void folderContentMoveAsking_data();
    void folderContentMoveAsking();
    void askFalseReplacesWithoutAsking_data();
    void askFalseReplacesWithoutAsking();
    void askTrueWithoutQuestionsCancels();
    void errorsLeaveSourcesIntact_data();
    void errorsLeaveSourcesIntact();
    void unwritableDestination_data();
    void unwritableDestination();
    void crossFileSystemMoveKeepsEveryFileWhole();
    void resultMessages();
    void questionsUiMapsReplies_data();
    void questionsUiMapsReplies();
    void questionsUiDrivesOperation();
    void chooseFolder();

private:
    QString at(const QString &relative) const { return m_root->filePath(relative); }
    QStringList under(const QStringList &relatives) const;
    // "=name" stands for a bare name, passed as it is.
    QString destinationArgument(const QString &relative) const
    {
        // So "=c.txt" is passed as "c.txt", and "=" alone as an empty destination.
        return relative.startsWith(u'=') ? relative.mid(1) : at(relative);
    }
    // A name that ends in a slash makes an empty folder, the others make files.
    void createFiles(const QStringList &relatives);

    // Replaced before each case and each data row, so no row sees the files of another.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestFileServices::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void TestFileServices::cleanup()
{
    // A failed read-only test must not stop the folder from going away.
    ::chmod(QFile::encodeName(at(u"locked"_s)).constData(), 0755);
    // Destroying the object removes the folder with all its content. The permissions had to be
    // restored first, since entries in a read-only folder can't be deleted.
    m_root.reset();
}

QStringList TestFileServices::under(const QStringList &relatives) const
{
    QStringList paths;
    for (const QString &relative : relatives)
        paths.append(at(relative));
    return paths;
}

// Each file holds its own relative path, so any copy shows where it came from.
void TestFileServices::createFiles(const QStringList &relatives)
{
    for (const QString &relative : relatives) {
        if (relative.endsWith(u'/'))
            QVERIFY(QDir().mkpath(at(relative)));
        else
            WriteFile(at(relative), relative.toUtf8());
    }
}

void TestFileServices::deleteWithoutAsking_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("one file") << QStringList{u"a.txt"_s, u"b.txt"_s} << QStringList{u"a.txt"_s}
                              << QStringList{u"a.txt"_s} << QStringList{u"b.txt"_s};
    QTest::newRow("folder with subfolders") << QStringList{u"f/x.txt"_s, u"f/sub/y.txt"_s, u"f/empty/"_s}
                                            << QStringList{u"f"_s} << QStringList{u"f"_s} << QStringList{};
    QTest::newRow("list") << QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s} << QStringList{u"a.txt"_s, u"b.txt"_s}
                          << QStringList{u"a.txt"_s, u"b.txt"_s} << QStringList{u"c.txt"_s};
    // The pattern *.* takes every entry, including the hidden file and the folder "sub", which has
    // no dot in its name. The folder "f" itself stays.
    QTest::newRow("folder content") << QStringList{u"f/x.txt"_s, u"f/.hidden"_s, u"f/sub/y.txt"_s}
                                    << QStringList{u"f/*.*"_s} << QStringList{u"f/x.txt"_s, u"f/.hidden"_s, u"f/sub"_s}
                                    << QStringList{u"f/"_s};
    // Patterns ignore case: "pic*.dat" takes Pic1.dat and pic22.DAT but leaves the catalog alone.
    QTest::newRow("picture pattern, any case")
        << QStringList{u"Pic1.dat"_s, u"pic22.DAT"_s, u"Quorvia.qdb"_s} << QStringList{u"pic*.dat"_s}
        << QStringList{u"Pic1.dat"_s, u"pic22.DAT"_s} << QStringList{u"Quorvia.qdb"_s};
}

void TestFileServices::deleteWithoutAsking()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    createFiles(files);

    ScriptedQuestions questions;
    // If the operation asked in spite of the false flag, this reply would keep the files and the
    // checks below would fail.
    questions.deleteReply = false;
    QCOMPARE(ShellFileOperation(ShellOperation::Delete, under(sources), QString(), false, &questions), 0);

    QVERIFY(questions.deleteAsked.isEmpty());
    QVERIFY(questions.asked.isEmpty());
    for (const QString &relative : gone)
        QVERIFY2(!Exists(at(relative)), qPrintable(relative));
    for (const QString &relative : kept)
        QVERIFY2(Exists(at(relative)), qPrintable(relative));
    // Permanent: nothing was put aside in a trash folder.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s).exists());
}

// Deleting a folder removes the links in it as entries. If they were followed, keep.txt outside
// the folder would be lost, through the folder link or the file link.
void TestFileServices::deleteNeverFollowsLinks()
{
    createFiles({u"outside/keep.txt"_s, u"f/own.txt"_s});
    QVERIFY(QFile::link(at(u"outside"_s), at(u"f/folder-link"_s)));
    QVERIFY(QFile::link(at(u"outside/keep.txt"_s), at(u"f/file-link"_s)));

    QCOMPARE(ShellFileOperation(ShellOperation::Delete, at(u"f"_s), QString(), false), 0);
    QVERIFY(!Exists(at(u"f"_s)));
    QCOMPARE(ReadFile(at(u"outside/keep.txt"_s)), QByteArray("outside/keep.txt"));
}

void TestFileServices::deleteAsking()
{
    createFiles({u"a.txt"_s, u"b.txt"_s});
    ScriptedQuestions questions;
    questions.deleteReply = false;
    const QStringList both{at(u"a.txt"_s), at(u"b.txt"_s)};
    QCOMPARE(ShellFileOperation(ShellOperation::Delete, both, QString(), true, &questions), ECANCELED);
    // One question covers the whole list; there is not one for each file.
    QCOMPARE(questions.deleteAsked, QList<QStringList>{both});
    QVERIFY(Exists(at(u"a.txt"_s)) && Exists(at(u"b.txt"_s)));

    // When asking is required but nobody can be asked, the answer counts as no and nothing is
    // deleted.
    QCOMPARE(ShellFileOperation(ShellOperation::Delete, both, QString(), true, nullptr), ECANCELED);
    QVERIFY(Exists(at(u"a.txt"_s)));

    questions.deleteReply = true;
    QCOMPARE(ShellFileOperation(ShellOperation::Delete, both, QString(), true, &questions), 0);
    QVERIFY(!Exists(at(u"a.txt"_s)) && !Exists(at(u"b.txt"_s)));
}

void TestFileServices::oneFileAndListOperations_data()
{
    QTest::addColumn<ShellOperation>("operation");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");  // "=name": passed as a bare name
    QTest::addColumn<QStringList>("expected"); // "path=content"
    QTest::addColumn<QStringList>("gone");

    QTest::newRow("copy file to a new name") << ShellOperation::Copy << QStringList{u"a.txt"_s} << u"b-copy.txt"_s
                                             << QStringList{u"a.txt=a.txt"_s, u"b-copy.txt=a.txt"_s} << QStringList{};
    // The destination exists, because the fixture contains dest/old.txt, so the file goes into it
    // under its own name.
    QTest::newRow("copy file into a folder") << ShellOperation::Copy << QStringList{u"a.txt"_s} << u"dest"_s
                                             << QStringList{u"a.txt=a.txt"_s, u"dest/a.txt=a.txt"_s} << QStringList{};
    // "out/" does not exist yet; it is created and receives both files.
    QTest::newRow("copy list into a new folder")
        << ShellOperation::Copy << QStringList{u"a.txt"_s, u"b.txt"_s} << u"out/"_s
        << QStringList{u"out/a.txt=a.txt"_s, u"out/b.txt=b.txt"_s, u"a.txt=a.txt"_s} << QStringList{};
    // As "g" does not exist, the copy itself becomes "g" and its files are g/x.txt and so on. The
    // row that moves "f" into the existing "dest/" gives dest/f/x.txt instead.
    QTest::newRow("copy folder recursively")
        << ShellOperation::Copy << QStringList{u"f"_s} << u"g"_s
        << QStringList{u"g/x.txt=f/x.txt"_s, u"g/sub/y.txt=f/sub/y.txt"_s, u"f/sub/y.txt=f/sub/y.txt"_s}
        << QStringList{};
    // Only entries that match are copied, so x.txt and the subfolder must be absent from the
    // destination.
    QTest::newRow("copy pictures by pattern")
        << ShellOperation::Copy << QStringList{u"f/Pic*.dat"_s} << u"orig/"_s
        << QStringList{u"orig/Pic1.dat=f/Pic1.dat"_s, u"orig/pic2.DAT=f/pic2.DAT"_s}
        << QStringList{u"orig/x.txt"_s, u"orig/sub"_s};
    // Both missing levels, new and new/deeper, are created on the way.
    QTest::newRow("move file to a new folder")
        << ShellOperation::Move << QStringList{u"a.txt"_s} << u"new/deeper/a2.txt"_s
        << QStringList{u"new/deeper/a2.txt=a.txt"_s} << QStringList{u"a.txt"_s};
    QTest::newRow("move list") << ShellOperation::Move << QStringList{u"a.txt"_s, u"b.txt"_s} << u"dest"_s
                               << QStringList{u"dest/a.txt=a.txt"_s, u"dest/b.txt=b.txt"_s,
                                              u"dest/old.txt=dest/old.txt"_s}
                               << QStringList{u"a.txt"_s, u"b.txt"_s};
    QTest::newRow("move folder into a folder")
        << ShellOperation::Move << QStringList{u"f"_s} << u"dest/"_s
        << QStringList{u"dest/f/x.txt=f/x.txt"_s, u"dest/f/sub/y.txt=f/sub/y.txt"_s} << QStringList{u"f"_s};
    // A bare name is taken relative to the folder of the source, so a.txt becomes c.txt beside it
    // and not in the working directory.
    QTest::newRow("rename file to a bare name") << ShellOperation::Rename << QStringList{u"a.txt"_s} << u"=c.txt"_s
                                                << QStringList{u"c.txt=a.txt"_s} << QStringList{u"a.txt"_s};
    QTest::newRow("rename folder to a path") << ShellOperation::Rename << QStringList{u"f"_s} << u"h"_s
                                             << QStringList{u"h/sub/y.txt=f/sub/y.txt"_s} << QStringList{u"f"_s};
}

// Runs with asking switched on, yet no row has anything to replace, so a recorded question would
// be an error.
void TestFileServices::oneFileAndListOperations()
{
    QFETCH(ShellOperation, operation);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, gone);
    createFiles(
        {u"a.txt"_s, u"b.txt"_s, u"f/x.txt"_s, u"f/sub/y.txt"_s, u"f/Pic1.dat"_s, u"f/pic2.DAT"_s, u"dest/old.txt"_s});

    ScriptedQuestions questions;
    const ShellOperationResult result =
        RunShellFileOperation(operation, under(sources), destinationArgument(destination), true, &questions);

    QCOMPARE(result.code, 0);
    QVERIFY(result.ok());
    QVERIFY(result.message().isEmpty());
    QVERIFY(questions.asked.isEmpty());
    for (const QString &pair : expected) {
        // Splits at the first equals sign: "b-copy.txt=a.txt" means that b-copy.txt must hold the
        // text "a.txt", the path its content came from.
        const QString path = pair.section(u'=', 0, 0);
        QCOMPARE(ReadFile(at(path)), pair.section(u'=', 1).toUtf8());
    }
    for (const QString &relative : gone)
        QVERIFY2(!Exists(at(relative)), qPrintable(relative));
    QVERIFY(!HasTemporaryFiles(m_root->path()));
}

// Four files are moved onto a folder that already has two of them, a.txt and sub/c.txt, so at most
// two questions come up. The files are handled in the order a.txt, b.txt, sub/c.txt,
// sub/deeper/d.txt.
void TestFileServices::folderContentMoveAsking_data()
{
    QTest::addColumn<QList<ReplaceAnswer>>("replies");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("oldKept");  // destination files left as they were
    QTest::addColumn<QStringList>("atSource"); // source files that did not move

    using R = ReplaceAnswer;
    QTest::newRow("replace each") << QList<R>{R::Replace, R::Replace} << QStringList{u"a.txt"_s, u"sub/c.txt"_s} << 0
                                  << QStringList{} << QStringList{};
    // A skipped file stays on both sides, the old one at the destination and the new one at the
    // source, and the operation still counts as a success.
    QTest::newRow("skip one") << QList<R>{R::Skip, R::Replace} << QStringList{u"a.txt"_s, u"sub/c.txt"_s} << 0
                              << QStringList{u"a.txt"_s} << QStringList{u"a.txt"_s};
    // One answer settles the later conflicts too, so sub/c.txt is replaced without a question.
    QTest::newRow("replace all") << QList<R>{R::ReplaceAll} << QStringList{u"a.txt"_s} << 0 << QStringList{}
                                 << QStringList{};
    // What was moved before the cancel stays moved: a.txt and b.txt are at the destination, while
    // sub/c.txt and everything after it remain at the source.
    QTest::newRow("cancel half-way") << QList<R>{R::Replace, R::Cancel} << QStringList{u"a.txt"_s, u"sub/c.txt"_s}
                                     << int(ECANCELED) << QStringList{u"sub/c.txt"_s}
                                     << QStringList{u"sub/c.txt"_s, u"sub/deeper/d.txt"_s};
    QTest::newRow("cancel at once") << QList<R>{R::Cancel} << QStringList{u"a.txt"_s} << int(ECANCELED)
                                    << QStringList{u"a.txt"_s, u"sub/c.txt"_s}
                                    << QStringList{u"a.txt"_s, u"b.txt"_s, u"sub/c.txt"_s, u"sub/deeper/d.txt"_s};
}

void TestFileServices::folderContentMoveAsking()
{
    QFETCH(QList<ReplaceAnswer>, replies);
    QFETCH(QStringList, asked);
    QFETCH(int, code);
    QFETCH(QStringList, oldKept);
    QFETCH(QStringList, atSource);
    const QStringList sourceFiles{u"a.txt"_s, u"b.txt"_s, u"sub/c.txt"_s, u"sub/deeper/d.txt"_s};
    // The words "new" and "old" in front of the path tell which side a file came from after the
    // move.
    for (const QString &relative : sourceFiles)
        WriteFile(at(u"data/"_s + relative), "new " + relative.toUtf8());
    for (const QString &relative : {u"a.txt"_s, u"sub/c.txt"_s, u"keep.txt"_s})
        WriteFile(at(u"moved/"_s + relative), "old " + relative.toUtf8());

    ScriptedQuestions questions;
    questions.replies = replies;
    QCOMPARE(ShellFileOperation(ShellOperation::Move, at(u"data/*.*"_s), at(u"moved"_s), true, &questions), code);

    // The question names the file about to be replaced, so the paths are compared relative to the
    // destination.
    QStringList askedRelative;
    for (const QString &path : std::as_const(questions.asked))
        askedRelative.append(QDir(at(u"moved"_s)).relativeFilePath(path));
    QCOMPARE(askedRelative, asked);
    QCOMPARE(ReadFile(at(u"moved/keep.txt"_s)), QByteArray("old keep.txt"));
    // Every file is whole, at its source or at its destination.
    for (const QString &relative : sourceFiles) {
        const QString destinationFile = at(u"moved/"_s + relative);
        const bool stayed = atSource.contains(relative);
        // This test must come first, because a skipped or cancelled conflict is in both lists: the
        // file did not move, yet the destination has its old one.
        if (oldKept.contains(relative))
            QCOMPARE(ReadFile(destinationFile), "old " + relative.toUtf8());
        else if (stayed)
            QVERIFY2(!Exists(destinationFile), qPrintable(relative));
        else
            QCOMPARE(ReadFile(destinationFile), "new " + relative.toUtf8());
        QCOMPARE(Exists(at(u"data/"_s + relative)), stayed);
        if (stayed)
            QCOMPARE(ReadFile(at(u"data/"_s + relative)), "new " + relative.toUtf8());
    }
    // The folder itself stays; only its content moves.
    QVERIFY(QFileInfo(at(u"data"_s)).isDir());
    // Subfolders that have been emptied must go as well, so after a full move nothing is left
    // under data/.
    if (atSource.isEmpty())
        QCOMPARE(Tree(at(u"data"_s)), QStringList{});
    QVERIFY(!HasTemporaryFiles(m_root->path()));
}

// With asking off, a file at the destination is replaced at once. Folders are different: their
// contents are joined and files known only to the destination survive.
void TestFileServices::askFalseReplacesWithoutAsking_data()
{
    QTest::addColumn<ShellOperation>("operation");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("copy file over file") << ShellOperation::Copy << u"a.txt"_s << u"b.txt"_s
                                         << QStringList{u"b.txt=a.txt"_s};
    // The same result as the copy above; the two differ only in whether the source is still there,
    // which is checked at the end.
    QTest::newRow("move file over file") << ShellOperation::Move << u"a.txt"_s << u"b.txt"_s
                                         << QStringList{u"b.txt=a.txt"_s};
    // A folder of the same name in the destination is merged with the source.
    QTest::newRow("copy folder over folder")
        << ShellOperation::Copy << u"f"_s << u"into"_s
        << QStringList{u"into/f/x.txt=f/x.txt"_s, u"into/f/only.txt=into/f/only.txt"_s};
    QTest::newRow("move folder over folder")
        << ShellOperation::Move << u"f"_s << u"into"_s
        << QStringList{u"into/f/x.txt=f/x.txt"_s, u"into/f/only.txt=into/f/only.txt"_s};
}

void TestFileServices::askFalseReplacesWithoutAsking()
{
    QFETCH(ShellOperation, operation);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QStringList, expected);
    createFiles({u"a.txt"_s, u"b.txt"_s, u"f/x.txt"_s, u"into/f/x.txt"_s, u"into/f/only.txt"_s});

    ScriptedQuestions questions;
    QCOMPARE(ShellFileOperation(operation, at(source), at(destination), false, &questions), 0);
    QVERIFY(questions.asked.isEmpty());
    for (const QString &pair : expected)
        QCOMPARE(ReadFile(at(pair.section(u'=', 0, 0))), pair.section(u'=', 1).toUtf8());
    // A copy leaves its source and a move removes it, even when the folder was merged into an
    // existing one.
    QCOMPARE(Exists(at(source)), operation == ShellOperation::Copy);
    QVERIFY(!HasTemporaryFiles(m_root->path()));
}

// A conflict that can't be put to anyone cancels the operation and keeps the existing file,
// instead of replacing it silently.
void TestFileServices::askTrueWithoutQuestionsCancels()
{
    createFiles({u"a.txt"_s, u"b.txt"_s});
    QCOMPARE(ShellFileOperation(ShellOperation::Copy, at(u"a.txt"_s), at(u"b.txt"_s), true), ECANCELED);
    QCOMPARE(ReadFile(at(u"b.txt"_s)), QByteArray("b.txt"));
    // Without anything to replace there is nothing to ask.
    QCOMPARE(ShellFileOperation(ShellOperation::Copy, at(u"a.txt"_s), at(u"c.txt"_s), true), 0);
    QCOMPARE(ReadFile(at(u"c.txt"_s)), QByteArray("a.txt"));
}

// Each row must fail with the given errno and change nothing. The column "absent" names entries
// that a half-done operation would have left behind.
void TestFileServices::errorsLeaveSourcesIntact_data()
{
    QTest::addColumn<ShellOperation>("operation");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("copy a missing file") << ShellOperation::Copy << QStringList{u"missing.txt"_s} << u"out.txt"_s
                                         << int(ENOENT) << QStringList{u"out.txt"_s};
    // The missing second file is found before the first one is moved: a.txt is still in place and
    // "out" has not even been created.
    QTest::newRow("move a list with a missing file")
        << ShellOperation::Move << QStringList{u"a.txt"_s, u"missing.txt"_s} << u"out/"_s << int(ENOENT)
        << QStringList{u"out"_s};
    QTest::newRow("move the content of a missing folder")
        << ShellOperation::Move << QStringList{u"nothere/*.*"_s} << u"out"_s << int(ENOENT) << QStringList{u"out"_s};
    QTest::newRow("delete a missing file")
        << ShellOperation::Delete << QStringList{u"missing.txt"_s} << QString() << int(ENOENT) << QStringList{};
    QTest::newRow("rename a missing file") << ShellOperation::Rename << QStringList{u"missing.txt"_s} << u"=x.txt"_s
                                           << int(ENOENT) << QStringList{u"x.txt"_s};
    // Renaming does not replace an existing file even with asking switched off, unlike a copy or a
    // move.
    QTest::newRow("rename onto an existing file")
        << ShellOperation::Rename << QStringList{u"a.txt"_s} << u"=b.txt"_s << int(EEXIST) << QStringList{};
    // A rename has one new name to give, so two sources are refused.
    QTest::newRow("rename several") << ShellOperation::Rename << QStringList{u"a.txt"_s, u"b.txt"_s} << u"c"_s
                                    << int(EINVAL) << QStringList{u"c"_s};
    // Copying "f" into f/sub would have the copy read its own output, so it is refused before
    // f/sub/f appears.
    QTest::newRow("copy a folder into itself")
        << ShellOperation::Copy << QStringList{u"f"_s} << u"f/sub/"_s << int(EINVAL) << QStringList{u"f/sub/f"_s};
    QTest::newRow("move a folder's content into its subfolder")
        << ShellOperation::Move << QStringList{u"f/*.*"_s} << u"f/sub"_s << int(EINVAL)
        << QStringList{u"f/sub/x.txt"_s};
    // Source and destination are the same file. Refusing it keeps the content from being
    // overwritten by itself.
    QTest::newRow("copy a file onto itself")
        << ShellOperation::Copy << QStringList{u"a.txt"_s} << u"a.txt"_s << int(EINVAL) << QStringList{};
    // In "clash" the name a.txt belongs to a folder and "f" to a file, so this row and the next
    // meet an entry of the wrong kind, one in each direction. Neither may be replaced.
    QTest::newRow("file onto a folder of its name") << ShellOperation::Copy << QStringList{u"a.txt"_s} << u"clash/"_s
                                                    << int(EISDIR) << QStringList{u"clash/a.txt/a.txt"_s};
    QTest::newRow("folder onto a file of its name")
        << ShellOperation::Move << QStringList{u"f"_s} << u"clash/"_s << int(ENOTDIR) << QStringList{};
    QTest::newRow("unknown operation") << ShellOperation(7) << QStringList{u"a.txt"_s} << u"out.txt"_s << int(EINVAL)
                                       << QStringList{u"out.txt"_s};
    QTest::newRow("no sources") << ShellOperation::Copy << QStringList{} << u"out/"_s << int(EINVAL)
                                << QStringList{u"out"_s};
    // The lone equals sign reaches the operation as an empty destination.
    QTest::newRow("no destination") << ShellOperation::Move << QStringList{u"a.txt"_s} << u"="_s << int(EINVAL)
                                    << QStringList{};
}

void TestFileServices::errorsLeaveSourcesIntact()
{
    QFETCH(ShellOperation, operation);
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(int, code);
    QFETCH(QStringList, absent);
    // Covers the sources of all rows as well as both entries in "clash", so one loop can check
    // that nothing was touched, whichever row runs.
    const QStringList files{u"a.txt"_s,  u"b.txt"_s, u"f/x.txt"_s, u"f/sub/y.txt"_s, u"clash/a.txt/inside.txt"_s,
                            u"clash/f"_s};
    createFiles(files);

    // Asking is off, so none of these errors can come from a declined question.
    ScriptedQuestions questions;
    const ShellOperationResult result =
        RunShellFileOperation(operation, under(sources), destinationArgument(destination), false, &questions);
    QCOMPARE(result.code, code);
    QVERIFY(!result.ok());
    QVERIFY(!result.message().isEmpty());

    // createFiles wrote each path into its own file, so a changed, swapped or emptied file shows
    // up here.
    for (const QString &relative : files)
        QCOMPARE(ReadFile(at(relative)), relative.toUtf8());
    for (const QString &relative : absent)
        QVERIFY2(!Exists(at(relative)), qPrintable(relative));
    QVERIFY(!HasTemporaryFiles(m_root->path()));
}

// Each kind of obstacle is tried with both operations, which makes six rows. For the move it
// matters most that the source outlives the failed write.
void TestFileServices::unwritableDestination_data()
{
    QTest::addColumn<ShellOperation>("operation");
    QTest::addColumn<QString>("kind");
    for (const ShellOperation operation : {ShellOperation::Copy, ShellOperation::Move}) {
        const char *name = operation == ShellOperation::Copy ? "copy" : "move";
        QTest::addRow("%s into a read-only folder", name) << operation << u"read-only"_s;
        QTest::addRow("%s into the kernel's folder", name) << operation << u"system"_s;
        QTest::addRow("%s below a file", name) << operation << u"below-file"_s;
    }
}

void TestFileServices::unwritableDestination()
{
    QFETCH(ShellOperation, operation);
    QFETCH(QString, kind);
    createFiles({u"photo.dat"_s, u"plain"_s, u"locked/"_s});

    QString destination;
    if (kind == u"read-only") {
        // The superuser may write into a folder with mode 0555, so the row would prove nothing
        // there.
        if (::geteuid() == 0)
            QSKIP("Permissions do not bind the superuser");
        QVERIFY(::chmod(QFile::encodeName(at(u"locked"_s)).constData(), 0555) == 0);
        destination = at(u"locked/"_s);
    } else if (kind == u"system") {
        if (!QFileInfo(u"/sys/kernel"_s).isDir())
            QSKIP("No /sys here");
        // The kernel accepts no new files here, whoever asks, so this row also works for the
        // superuser.
        destination = u"/sys/kernel/"_s;
    } else {
        // "plain" is a file, so the folder "plain/sub" can't be created below it.
        destination = at(u"plain/sub/"_s);
    }

    const ShellOperationResult result = RunShellFileOperation(operation, {at(u"photo.dat"_s)}, destination, false);
    QVERIFY(result.code != 0);
    QVERIFY(result.message().contains(u"No se ha podido"_s));
    QCOMPARE(ReadFile(at(u"photo.dat"_s)), QByteArray("photo.dat"));
    // The destination ends in a slash in all three kinds, so the file name can simply be appended.
    QVERIFY(!Exists(destination + u"photo.dat"_s));
    if (kind == u"read-only")
        QCOMPARE(Tree(at(u"locked"_s)), QStringList{});
}

// Between two file systems a move can't be a rename; it has to copy and then delete. The test
// stops such a move in the middle and checks that each file is complete on one side.
void TestFileServices::crossFileSystemMoveKeepsEveryFileWhole()
{
    std::unique_ptr<QTemporaryDir> memory;
    for (const QString &candidate : {u"/dev/shm"_s, qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        // A candidate on the same device as m_root is passed over, since a move from there could
        // be a plain rename and the copying path would not be tested.
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir() || DeviceOf(candidate) == DeviceOf(m_root->path()))
            continue;
        memory = std::make_unique<QTemporaryDir>(candidate + u"/qv-fileservices-XXXXXX"_s);
        if (memory->isValid())
            break;
        // An unusable folder is dropped, so that memory is null after the loop unless a candidate
        // worked.
        memory.reset();
    }
    if (!memory)
        QSKIP("No second file system to move across");
    QVERIFY(DeviceOf(memory->path()) != DeviceOf(m_root->path()));

    // A file larger than one copy block, so a partial copy would show.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // Random content makes a repeated, missing or swapped block show in the comparison, which a
    // constant fill would hide.
    for (char &byte : big)
        byte = char(QRandomGenerator::global()->bounded(256));
    const QString from = memory->path();
    WriteFile(from + u"/one.dat"_s, big);
    QVERIFY(::chmod(QFile::encodeName(from + u"/one.dat"_s).constData(), 0640) == 0);
    WriteFile(from + u"/two.dat"_s, "new two");
    WriteFile(from + u"/three.dat"_s, "three");
    WriteFile(from + u"/folder/sub/deep.dat"_s, "deep");
    WriteFile(at(u"dest/two.dat"_s), "old two");
    // Mode and time are read now, because the source file is gone once it has moved.
    const QFileInfo oneBefore(from + u"/one.dat"_s);
    const QFile::Permissions permissionsBefore = oneBefore.permissions();
    const QDateTime modifiedBefore = oneBefore.lastModified();
    // The order matters: one.dat moves first, two.dat meets the existing file and raises the
    // question, and the last two must not have been touched by then.
    const QStringList sources{from + u"/one.dat"_s, from + u"/two.dat"_s, from + u"/three.dat"_s, from + u"/folder"_s};

    // Halt at the question about two.dat and look at the state half-way.
    ScriptedQuestions questions;
    // A failed check in the callback only leaves the callback. This flag is set after the last
    // check, so it shows both that the question came and that all checks passed.
    bool inspected = false;
    questions.onAsk = [&](const QString &path) {
        QCOMPARE(path, at(u"dest/two.dat"_s));
        QCOMPARE(ReadFile(at(u"dest/one.dat"_s)), big);
        // Each source is deleted as soon as its copy is complete, not at the end of the whole
        // list.
        QVERIFY(!Exists(from + u"/one.dat"_s));
        QCOMPARE(ReadFile(from + u"/two.dat"_s), QByteArray("new two"));
        QVERIFY(!HasTemporaryFiles(at(u"dest"_s)));
        inspected = true;
    };
    questions.replies = {ReplaceAnswer::Cancel};
    QCOMPARE(ShellFileOperation(ShellOperation::Move, sources, at(u"dest"_s), true, &questions), ECANCELED);
    QVERIFY(inspected);
    // After the cancel the conflict and everything behind it in the list are as before; only
    // one.dat has changed sides.
    QCOMPARE(ReadFile(at(u"dest/two.dat"_s)), QByteArray("old two"));
    QCOMPARE(ReadFile(from + u"/two.dat"_s), QByteArray("new two"));
    QCOMPARE(ReadFile(from + u"/three.dat"_s), QByteArray("three"));
    QVERIFY(!Exists(at(u"dest/three.dat"_s)));
    QCOMPARE(ReadFile(from + u"/folder/sub/deep.dat"_s), QByteArray("deep"));

    const QFileInfo oneAfter(at(u"dest/one.dat"_s));
    // A copy made by writing a new file would get default permissions and the current time, so
    // both have to be carried over explicitly.
    QCOMPARE(oneAfter.permissions(), permissionsBefore);
    QCOMPARE(oneAfter.lastModified(), modifiedBefore);

    // The rest, without asking.
    QCOMPARE(ShellFileOperation(ShellOperation::Move, QStringList{from + u"/*.*"_s}, at(u"dest"_s), false), 0);
    // The pattern moves the content, so the temporary folder itself remains, now empty.
    QCOMPARE(Tree(from), QStringList{});
    // one.dat is here from the first run, the others from the second. The folder was rebuilt with
    // its subfolder.
    QCOMPARE(Tree(at(u"dest"_s)), (QStringList{u"folder/"_s, u"folder/sub/"_s, u"folder/sub/deep.dat"_s, u"one.dat"_s,
                                               u"three.dat"_s, u"two.dat"_s}));
    QCOMPARE(ReadFile(at(u"dest/two.dat"_s)), QByteArray("new two"));
    QCOMPARE(ReadFile(at(u"dest/folder/sub/deep.dat"_s)), QByteArray("deep"));
    QCOMPARE(ReadFile(at(u"dest/one.dat"_s)), big);
}

// The result carries the path that caused the failure, and message() builds the text for the user
// from it. For a cancelled operation the text names no path.
void TestFileServices::resultMessages()
{
    const QString missing = at(u"Pic7.dat"_s);
    const ShellOperationResult notFound = RunShellFileOperation(ShellOperation::Copy, {missing}, at(u"x.dat"_s), false);
    QCOMPARE(notFound.code, ENOENT);
    QCOMPARE(notFound.path, missing);
    QCOMPARE(notFound.message(),
             u"No se ha podido completar la operación con «%1»: no existe el archivo o la carpeta."_s.arg(missing));

    createFiles({u"a.txt"_s, u"b.txt"_s});
    // No questions object is passed, so the conflict over b.txt ends in a cancel.
    const ShellOperationResult cancelled =
        RunShellFileOperation(ShellOperation::Copy, {at(u"a.txt"_s)}, at(u"b.txt"_s), true);
    QCOMPARE(cancelled.code, ECANCELED);
    QCOMPARE(cancelled.message(), u"Se ha cancelado la operación."_s);
}

// The four buttons stand for the four answers, and No means to skip this file, not to stop the
// operation.
void TestFileServices::questionsUiMapsReplies_data()
{
    QTest::addColumn<Dialogs::Reply>("reply");
    QTest::addColumn<ReplaceAnswer>("answer");
    QTest::newRow("Sí") << Dialogs::Reply::Yes << ReplaceAnswer::Replace;
    QTest::newRow("Sí a todo") << Dialogs::Reply::YesToAll << ReplaceAnswer::ReplaceAll;
    QTest::newRow("No") << Dialogs::Reply::No << ReplaceAnswer::Skip;
    QTest::newRow("Cancelar") << Dialogs::Reply::Cancel << ReplaceAnswer::Cancel;
}

void TestFileServices::questionsUiMapsReplies()
{
    QFETCH(Dialogs::Reply, reply);
    QFETCH(ReplaceAnswer, answer);
    Dialogs::ScriptedAnswers script;
    script.setNextAnswers({reply});
    FileQuestionsUi questions(nullptr, u"Quorvia Doredididoziv"_s);
    QCOMPARE(questions.askReplace(u"/datos/Pic3.dat"_s), answer);

    // Proves that exactly one dialog appeared and that the prepared reply was the one used.
    QCOMPARE(script.unexpectedDialogs(), 0);
    QCOMPARE(script.messages().size(), 1);
    const Dialogs::ShownMessage &shown = script.messages().first();
    QCOMPARE(shown.title, u"Quorvia Doredididoziv"_s);
    QCOMPARE(shown.text, u"El archivo /datos/Pic3.dat ya existe. ¿Desea reemplazarlo?"_s);
    // The order is part of the check, as the lists are compared element by element.
    QCOMPARE(shown.buttons, (QList<Dialogs::Reply>{Dialogs::Reply::Yes, Dialogs::Reply::YesToAll, Dialogs::Reply::No,
                                                   Dialogs::Reply::Cancel}));
}

// Joins the real dialogs with a real move. Of the three files in data/, a.txt and b.txt already
// exist at the destination, so there are two conflicts.
void TestFileServices::questionsUiDrivesOperation()
{
    createFiles({u"data/a.txt"_s, u"data/b.txt"_s, u"data/c.txt"_s, u"moved/a.txt"_s, u"moved/b.txt"_s});
    // Overwrites the path texts from createFiles, so a file that was not replaced reads "old".
    for (const QString &name : {u"a.txt"_s, u"b.txt"_s})
        WriteFile(at(u"moved/"_s + name), "old");

    Dialogs::ScriptedAnswers script;
    // The first reply has to settle both conflicts. If a second question came up it would take the
    // No, b.txt would stay "old" and the delete below would find no reply waiting.
    script.setNextAnswers({Dialogs::Reply::YesToAll, Dialogs::Reply::No});
    FileQuestionsUi questions(nullptr, u"Mover"_s);
    QCOMPARE(ShellFileOperation(ShellOperation::Move, at(u"data/*.*"_s), at(u"moved"_s), true, &questions), 0);
    QCOMPARE(script.messages().size(), 1);
    QCOMPARE(ReadFile(at(u"moved/b.txt"_s)), QByteArray("data/b.txt"));
    QCOMPARE(Tree(at(u"data"_s)), QStringList{});

    // The pending "No" declines the delete question.
    QCOMPARE(ShellFileOperation(ShellOperation::Delete, at(u"moved/c.txt"_s), QString(), true, &questions), ECANCELED);
    QVERIFY(Exists(at(u"moved/c.txt"_s)));
    // The script keeps counting across operations: one replace question and one delete question.
    QCOMPARE(script.messages().size(), 2);
    QCOMPARE(script.messages().last().text, u"¿Desea eliminar definitivamente «%1»?"_s.arg(at(u"moved/c.txt"_s)));
    QCOMPARE(script.unexpectedDialogs(), 0);
}

// A cancelled chooser gives an empty string, which callers can tell from a chosen folder. The
// replies are used in order, so the second call gets the path.
void TestFileServices::chooseFolder()
{
    Dialogs::ScriptedAnswers script;
    script.setNextAnswers({Dialogs::Reply::Cancel, m_root->path()});
    QCOMPARE(ChooseFolder(nullptr, u"Por favor, indique donde quiere mover la Base de Datos"_s), QString());
    QCOMPARE(ChooseFolder(nullptr, u"Otra"_s), m_root->path());
    QCOMPARE(script.fileDialogs().size(), 2);
    QCOMPARE(script.fileDialogs().first().kind, Dialogs::ShownFileDialog::Kind::ExistingFolder);
    QCOMPARE(script.fileDialogs().first().title, u"Por favor, indique donde quiere mover la Base de Datos"_s);
    QCOMPARE(script.unexpectedDialogs(), 0);
}

QV_TEST_MAIN(TestFileServices)
#include "tst_fileservices.moc"
