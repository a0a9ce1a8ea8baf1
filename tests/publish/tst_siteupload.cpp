/*
 * Runs the site upload against local FTP, FTPS and SFTP servers and checks three things against
 * each other: the files the server ends up with, the records in md5control.txt and the steps the
 * tracker shows. A test builds a list of output files with their digests, wraps a data folder in
 * an UploadRig and sends the list. Each new rig on the same folder acts as another run of the
 * program, since only the control file carries over. Servers are killed, held or restarted during
 * an upload to check that a record never claims a file the server does not hold whole.
 */
#include "publish/SiteUpload.h"

#include "core/Md5.h"
#include "generator/OutputFileList.h"
#include "publish/SendControl.h"
#include "publish/StepTracker.h"

#include "support/SftpServer.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

using Kind = TestTransferServer::Kind;

using Picture = StepTracker::StepPicture;

// Used to see whether a file was written again even when its bytes came out the same, which
// comparing content cannot show.
QHash<QString, QDateTime> modificationTimes(const QString &folder)
{
    QHash<QString, QDateTime> times;
    for (const QString &name : filesBelow(folder))
        times.insert(name, QFileInfo(folder + u'/' + name).lastModified());
    return times;
}

// The digest is set by hand because the upload compares it with the control file to decide what to
// send. QVERIFY returns only from this helper: after a failure the test is marked failed but its
// caller carries on.
void addPage(OutputFileList &list, const QString &name, const QByteArray &bytes)
{
    QVERIFY(list.AddOutputFile(name, {}, bytes));
    list.at(list.size() - 1).digest = Md5Hex(bytes);
}

// A photo spilled to the staging folder: only its path is in the list.
void addStagedPhoto(OutputFileList &list, const QString &name, const QString &stagedPath, const QByteArray &bytes)
{
    QVERIFY(writeFile(stagedPath, bytes));
    // The entry is first reserved under its name and then filled with the path, size and digest of
    // the staged file. The bytes themselves stay on disk, which the first test confirms by finding
    // data empty.
    const qsizetype index = list.reserveFile(name, {});
    QVERIFY(index >= 0);
    list.fillStaged(index, stagedPath, bytes.size(), Md5Hex(bytes));
    list.dropPending();
}

// Each page has its own length: page 1 carries 300 + 131 = 431 filler bytes, 447 in all with tags
// and numbers. The round changes one digit and not the length, so a page of round 1 differs from
// round 0 only in its digest.
QByteArray pageBytes(int i, int round = 0)
{
    return "<html>" + QByteArray::number(i) + '.' + QByteArray::number(round) + QByteArray(300 + i * 131, 'p') +
           "</html>";
}

// Without a size the pages are those of pageBytes. With one, each is that many equal letters
// followed by its number: page 3 at size 60000 is 60000 times 'd' and then "3". The letters repeat
// after 26 pages, but the number keeps the contents distinct.
OutputFileList numberedPages(int count, int size = 0)
{
    OutputFileList list;
    for (int i = 0; i < count; ++i)
        addPage(list, u"pag/p"_s + QString::number(i) + u".html"_s,
                size > 0 ? QByteArray(size, char('a' + i % 26)) + QByteArray::number(i) : pageBytes(i));
    return list;
}

// One line of the control file with the padding of the name removed and the digest as its 32
// characters of text.
struct ControlRecord
{
    QString name;
    QString digest;
};

// md5control.txt read as bytes: whole 94-byte records, each ending in CR LF.
QList<ControlRecord> controlRecords(const QString &dataFolder)
{
    const QByteArray bytes = readAll(dataFolder + u"/md5control.txt"_s);
    QList<ControlRecord> records;
    // A control file that is not there counts as one without records, as in a first run.
    if (bytes == "<missing>")
        return records;
    // A length that is no multiple of 94 means that a record was cut short: 188 bytes are two
    // records, 200 leave 12 over. The made-up name returned then matches nothing a test expects,
    // so the comparison fails and shows why.
    if (bytes.size() % 94 != 0) {
        qWarning("control file of %lld bytes", qlonglong(bytes.size()));
        return {{u"<torn>"_s, {}}};
    }
    // Bytes 0 to 59 hold the name padded with blanks, 60 to 91 the digest, and 92 and 93 the line
    // end.
    for (qsizetype at = 0; at < bytes.size(); at += 94) {
        if (bytes.mid(at + 92, 2) != "\r\n")
            return {{u"<no CR LF>"_s, {}}};
        // The names used here are all within Latin-1, where Windows-1252 agrees with it.
        records.append({QString::fromLatin1(bytes.mid(at, 60)).trimmed(), QString::fromLatin1(bytes.mid(at + 60, 32))});
    }
    return records;
}

// Names come in file order. Tests that use several connections sort them, since records are then
// not bound to follow the list.
QStringList recordedNames(const QString &dataFolder)
{
    QStringList names;
    for (const ControlRecord &record : controlRecords(dataFolder))
        names << record.name;
    return names;
}

// Every record names a file the server holds whole, with exactly the recorded bytes.
bool recordsMatchServer(const QString &dataFolder, const QString &site, QString *problem)
{
    // Looks in one direction only: each record must have its file, but a file without a record
    // passes, and so does an empty control file. Tests that need the full number compare the
    // counts as well.
    for (const ControlRecord &record : controlRecords(dataFolder)) {
        const QString path = site + u'/' + record.name;
        if (!QFileInfo::exists(path) || Md5Hex(readAll(path)) != record.digest) {
            *problem = u"recorded but not on the server as sent: "_s + record.name;
            return false;
        }
    }
    return true;
}

// The tracker as the run leaves it when the upload starts: "Conectar con el
// Servidor Web" (row 2) is the current step.
void prepareTracker(StepTracker &tracker)
{
    // The tracker starts at row 0 and each NextStep completes a row, so two calls leave rows 0 and
    // 1 done and row 2 current.
    tracker.ResetSteps();
    tracker.StartSteps();
    tracker.NextStep();
    tracker.NextStep();
}

// All rows at once, so that one comparison shows both the step that failed and that later ones
// were not touched.
QList<Picture> rows(const StepTracker &tracker)
{
    QList<Picture> pictures;
    for (int row = 0; row < StepTracker::StepCount; ++row)
        pictures << tracker.stepPicture(row);
    return pictures;
}

// Values the current-task bar took, in order, wherever they were set from.
struct BarLog
{
    std::mutex lock;
    QList<int> values;
    std::function<void(int)> onValue;

    void attach(StepTracker &tracker)
    {
        // The direct connection runs the lambda inside the emit, on the emitting thread. A test
        // can therefore act exactly when a value is reached, where a queued call would arrive some
        // files later. The lambda keeps this, so the log must stay where it is once attached.
        QObject::connect(
            &tracker, &StepTracker::progressChanged, &tracker,
            [this](ProgressBar bar, int value, int, int) {
                if (bar != ProgressBar::CurrentTask)
                    return;
                {
                    // The lock ends with this inner block, before the callback runs. A callback
                    // that led to another progress value would otherwise try to take the same
                    // non-recursive mutex again.
                    const std::lock_guard guard(lock);
                    values << value;
                }
                if (onValue)
                    onValue(value);
            },
            Qt::DirectConnection);
    }
};

// One upload as the run makes it: the control file of a data folder, and a tracker
// whose current step is the connect row.
struct UploadRig
{
    SendControl control;
    StepTracker tracker;
    BarLog bar;

    explicit UploadRig(const QString &dataFolder) : control(dataFolder)
    {
        // Done before the log is attached, so the log holds only values that come from the upload.
        prepareTracker(tracker);
        bar.attach(tracker);
    }
    SiteUploadResult send(OutputFileList &list, const FtpSettings &settings)
    {
        return SendFilesByFtp(list, settings, control, tracker);
    }
};

// Runs the upload on its own thread, so this one can restart servers meanwhile.
SiteUploadResult uploadInBackground(UploadRig &rig, OutputFileList &list, const FtpSettings &settings,
                                    const std::function<void()> &whileWaiting)
{
    // The async policy is needed: a deferred task would never report ready, and the loop below
    // would not end. Capturing by reference is fine because get() returns only when the task has
    // finished.
    auto future = std::async(std::launch::async, [&] { return rig.send(list, settings); });
    // The callback runs on the calling thread about every 20 ms, so it must check for itself
    // whether it has acted already.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        whileWaiting();
    return future.get();
}

// A site of every upload round: photos, product pages, list and zone pages.
OutputFileList roundsSite(int version)
{
    // The pages that link to others come first on purpose, so a correct upload has to reorder the
    // list. Tests use the positions: 0 is index.html, 1 the zone page, 2 and 4 the product pages,
    // 3 and 5 their photos. The version is part of each file, so another version changes all six.
    OutputFileList list;
    const QByteArray v = QByteArray::number(version);
    addPage(list, u"index.html"_s, "<html>inicio " + v + "<a href=casa-1_ES.html></a></html>");
    addPage(list, u"zonas/z1.html"_s, "<html>zona " + v + "<a href=../casa-2_ES.html></a></html>");
    for (int i = 1; i <= 2; ++i) {
        addPage(list, u"casa-%1_ES.html"_s.arg(i),
                "<html>casa " + v + "<img src=fotos/f" + QByteArray::number(i) + ".jpg>" + QByteArray(20000, 'c') +
                    "</html>");
        // Set here because addPage does not know the kind of page; the upload order rests on this
        // mark.
        list.at(list.size() - 1).productPage = true;
        addPage(list, u"fotos/f%1.jpg"_s.arg(i), QByteArray(40000 + i, '\xd8') + v);
    }
    return list;
}

// The STOR, RNFR and RNTO lines of the server's log (their arguments), in order.
QStringList storesAndRenames(const QStringList &commands)
{
    QStringList kept;
    for (const QString &line : commands) {
        // The command begins at the third field of a log line. Taking everything from there on
        // keeps file names that contain blanks whole.
        const QString command = line.section(u' ', 2);
        if (command.startsWith(u"STOR "_s) || command.startsWith(u"RNFR "_s) || command.startsWith(u"RNTO "_s))
            kept << command;
    }
    return kept;
}

// Compares the command word alone, so a file name that happens to contain the same letters is not
// counted.
qsizetype countCommand(const QStringList &commands, const QString &name)
{
    return std::count_if(commands.cbegin(), commands.cend(),
                         [&](const QString &line) { return line.section(u' ', 2, 2) == name; });
}

// Where in the log each name's STOR came (its temporary name counting as it).
qsizetype storedAt(const QStringList &lines, const QString &name)
{
    // Names are compared without their folder, since the STOR argument holds only the file name
    // once the folder has been entered. The result is a position in the filtered lines, or -1 when
    // the name was not stored.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == u"STOR "_s + name || lines.at(i) == u"STOR "_s + FtpTemporaryPrefix + name)
            return i;
    }
    return -1;
}

} // namespace

class TestSiteUpload : public QObject
{
    Q_OBJECT

private:
    // The server, and the program's data folder beside what it serves.
    struct Fixture : TestTransferServer
    {
        Fixture() { QDir().mkpath(dataFolder()); }
        QString dataFolder() const { return scratch(u"data"_s); }
        QString staging() const { return scratch(u"staging"_s); }
        FtpSettings settings(const QString &site = u"sitio"_s, int connections = 2) const
        {
            return TestTransferServer::settings(site, connections);
        }
    };

    static void addKindRows(bool withSftp = true) { Fixture::addKindRows(withSftp); }

private Q_SLOTS:
    void firstUploadThenNothingThenOnlyTheChangedFile_data() { addKindRows(); }
    void firstUploadThenNothingThenOnlyTheChangedFile()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        const QString site = fixture.root() + u"/sitio"_s;
        // The text at the end makes a photo that lost its tail differ from a whole one.
        const QByteArray photo = QByteArray(150000, '\xd8') + "fin de la foto";
        OutputFileList list;
        addPage(list, u"index.html"_s, "<html>inicio</html>");
        addPage(list, u"piso en málaga-12_ES.html"_s, "<html>m\xe1laga</html>");
        // Stays in the list at index 2, so the list has ten entries while nine names are sent.
        addPage(list, u"   "_s, "a blank name is never sent");
        addStagedPhoto(list, u"fotos/p12_1.jpg"_s, fixture.staging() + u"/0001.jpg"_s, photo);
        for (int i = 0; i < 6; ++i)
            addPage(list, u"pag/p"_s + QString::number(i) + u".html"_s, pageBytes(i));
        QVERIFY(list.at(3).isStaged() && list.at(3).data.isEmpty());
        const QStringList sentNames{u"index.html"_s,      u"piso en málaga-12_ES.html"_s,
                                    u"fotos/p12_1.jpg"_s, u"pag/p0.html"_s,
                                    u"pag/p1.html"_s,     u"pag/p2.html"_s,
                                    u"pag/p3.html"_s,     u"pag/p4.html"_s,
                                    u"pag/p5.html"_s};
        const int lastIndex = int(list.size() - 1);

        // First upload: everything goes, every file is recorded.
        {
            UploadRig rig(fixture.dataFolder());
            const SiteUploadResult result = rig.send(list, fixture.settings());
            QVERIFY2(result.ok, qPrintable(result.message));
            QVERIFY(!result.cancelled);
            QVERIFY(result.message.isEmpty());
            QCOMPARE(result.sent, sentNames.size());
            QCOMPARE(result.unchanged, 0);
            // Counts all but the blank entry, including the staged photo whose bytes are not in
            // the list.
            QCOMPARE(result.bytesSent, list.totalBytes() - list.at(2).size);
            QStringList expectedOnServer = sentNames;
            expectedOnServer.sort();
            QCOMPARE(filesBelow(site), expectedOnServer);
            QCOMPARE(readAll(site + u"/piso en málaga-12_ES.html"_s), QByteArray("<html>m\xe1laga</html>"));
            QCOMPARE(readAll(site + u"/fotos/p12_1.jpg"_s), photo);
            QCOMPARE(readAll(site + u"/pag/p5.html"_s), pageBytes(5));
            QStringList recorded = recordedNames(fixture.dataFolder());
            recorded.sort();
            QCOMPARE(recorded, expectedOnServer);
            QString problem;
            QVERIFY2(recordsMatchServer(fixture.dataFolder(), site, &problem), qPrintable(problem));
            QCOMPARE(rows(rig.tracker),
                     QList<Picture>({Picture::Done, Picture::Done, Picture::Done, Picture::Done, Picture::ToDo}));
            QCOMPARE(rig.tracker.currentStep(), 3);
            QCOMPARE(rig.tracker.progress(ProgressBar::CurrentTask), (StepTracker::Progress{lastIndex, lastIndex, 0}));
            // Two connections finish files in their own time, yet the bar must not move back.
            QVERIFY(std::is_sorted(rig.bar.values.cbegin(), rig.bar.values.cend()));
            for (qsizetype i = 0; i < list.size(); ++i)
                QCOMPARE(list.at(i).sendMark, true);
        }

        // Next program run, same list: nothing is sent, the bar still runs through the list.
        const QHash<QString, QDateTime> timesBefore = modificationTimes(site);
        // The whole file is kept for comparison, so even a record rewritten in another order would
        // be noticed.
        const QByteArray controlBefore = readAll(fixture.dataFolder() + u"/md5control.txt"_s);
        QTest::qWait(1100); // a rewrite would show in the modification times
        {
            UploadRig rig(fixture.dataFolder());
            const SiteUploadResult result = rig.send(list, fixture.settings());
            QVERIFY2(result.ok, qPrintable(result.message));
            QCOMPARE(result.sent, 0);
            QCOMPARE(result.bytesSent, 0);
            QCOMPARE(result.unchanged, sentNames.size());
            QCOMPARE(modificationTimes(site), timesBefore);
            QCOMPARE(readAll(fixture.dataFolder() + u"/md5control.txt"_s), controlBefore);
            QCOMPARE(rows(rig.tracker).mid(2, 2), QList<Picture>({Picture::Done, Picture::Done}));
            QList<int> everyIndex;
            for (int i = 0; i <= lastIndex; ++i)
                everyIndex << i;
            // Indexes 0 to 9, once each and in order: entries that are skipped move the bar as
            // well.
            QCOMPARE(rig.bar.values, everyIndex);
            QCOMPARE(list.at(2).sendMark, true); // a blank name always counts as changed, yet is never sent
            QCOMPARE(list.at(0).sendMark, false);
        }

        // One page changes: only it goes, and its record is rewritten in place.
        const qsizetype changed = 5; // pag/p1.html
        // The new page is as long as the old one, so the digest set below is the only sign of
        // change. All three fields are set by hand because the list does not derive them from one
        // another.
        list.at(changed).data = pageBytes(1, 1);
        list.at(changed).size = list.at(changed).data.size();
        list.at(changed).digest = Md5Hex(list.at(changed).data);
        {
            UploadRig rig(fixture.dataFolder());
            const SiteUploadResult result = rig.send(list, fixture.settings());
            QVERIFY2(result.ok, qPrintable(result.message));
            QCOMPARE(result.sent, 1);
            QCOMPARE(result.unchanged, sentNames.size() - 1);
            QCOMPARE(readAll(site + u"/pag/p1.html"_s), pageBytes(1, 1));
            QHash<QString, QDateTime> timesAfter = modificationTimes(site);
            QVERIFY(timesAfter.value(u"pag/p1.html"_s) != timesBefore.value(u"pag/p1.html"_s));
            // After the changed page is known to have a new time, its entry is put back to the old
            // one, so a single comparison covers all the others.
            timesAfter.insert(u"pag/p1.html"_s, timesBefore.value(u"pag/p1.html"_s));
            QCOMPARE(timesAfter, timesBefore);
            // Nine records of 94 bytes are 846 bytes before and after. A record added at the end
            // instead of replaced would make it 940.
            QCOMPARE(readAll(fixture.dataFolder() + u"/md5control.txt"_s).size(), controlBefore.size());
            QString problem;
            QVERIFY2(recordsMatchServer(fixture.dataFolder(), site, &problem), qPrintable(problem));
            QCOMPARE(rig.tracker.stepPicture(3), Picture::Done);
        }
    }

    // New names go straight to their place with STOR and SIZE, each folder entered
    // once per run of its files; a name the server holds goes through a temporary
    // name and a rename. Photos, product pages and list pages go in that order.
    void commandsPerFileAndOrder_data() { addKindRows(false); }
    void commandsPerFileAndOrder()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        const QString site = fixture.root() + u"/sitio"_s;
        OutputFileList list = roundsSite(1);
        {
            UploadRig rig(fixture.dataFolder());
            const SiteUploadResult result = rig.send(list, fixture.settings(u"sitio"_s, 2));
            QVERIFY2(result.ok, qPrintable(result.message));
            QCOMPARE(result.sent, 6);
        }
        for (qsizetype i = 0; i < list.size(); ++i)
            QCOMPARE(readAll(site + u'/' + list.at(i).fileName), list.at(i).data);
        QStringList commands = fixture.ftp.receivedCommands();
        QStringList lines = storesAndRenames(commands);
        QCOMPARE(lines.filter(u"STOR "_s).size(), 6);
        // The server held none of these names, so no detour through a temporary name is expected.
        QVERIFY2(lines.filter(FtpTemporaryPrefix).isEmpty(), qPrintable(lines.join(u", "_s)));
        QCOMPARE(lines.filter(u"RNFR "_s).size(), 0);
        QCOMPARE(countCommand(commands, u"SIZE"_s), 6);
        // Four runs of one folder (photos; product pages; the site folder's list page;
        // the zone page), each entered at most once per connection.
        const qsizetype firstStore = commands.indexOf(commands.filter(u" STOR "_s).value(0));
        QVERIFY(firstStore > 0);
        // Four runs of files on two connections give at most 4 * 2 = 8 folder changes.
        QVERIFY2(countCommand(commands.mid(firstStore), u"CWD"_s) <= 8, qPrintable(commands.join(u'\n')));
        // Each photo has to start before each product page, and each product page before the pages
        // that link to it, whichever connection carries them.
        for (const QString &photo : {u"f1.jpg"_s, u"f2.jpg"_s}) {
            for (const QString &page : {u"casa-1_ES.html"_s, u"casa-2_ES.html"_s})
                QVERIFY2(storedAt(lines, photo) < storedAt(lines, page), qPrintable(lines.join(u", "_s)));
        }
        for (const QString &page : {u"casa-1_ES.html"_s, u"casa-2_ES.html"_s}) {
            for (const QString &linking : {u"index.html"_s, u"z1.html"_s})
                QVERIFY2(storedAt(lines, page) < storedAt(lines, linking), qPrintable(lines.join(u", "_s)));
        }

        // Next run: two pages changed, one product page new. The new one goes first and
        // straight; the changed ones are replaced, the list page last.
        OutputFileList next = roundsSite(1);
        next.at(0).data = "<html>inicio 2</html>";
        next.at(2).data = "<html>casa 2</html>";
        // Positions 0 and 2 are the home page and the first product page; size and digest have to
        // follow the new data or the change would not be seen.
        for (const qsizetype i : {0, 2}) {
            next.at(i).size = next.at(i).data.size();
            next.at(i).digest = Md5Hex(next.at(i).data);
        }
        addPage(next, u"casa-3_ES.html"_s, "<html>casa 3</html>");
        next.at(next.size() - 1).productPage = true;
        // The log goes on over all runs, so the length so far marks where the next one begins.
        const qsizetype before = commands.size();
        {
            UploadRig rig(fixture.dataFolder());
            const SiteUploadResult result = rig.send(next, fixture.settings(u"sitio"_s, 2));
            QVERIFY2(result.ok, qPrintable(result.message));
            QCOMPARE(result.sent, 3);
        }
        commands = fixture.ftp.receivedCommands().mid(before);
        lines = storesAndRenames(commands);
        // The full sequence is compared, so a changed page must be stored under its temporary name
        // before it is renamed, and the home page is not touched until the product page is in
        // place.
        const QStringList expected{u"STOR casa-3_ES.html"_s,
                                   u"STOR "_s + FtpTemporaryPrefix + u"casa-1_ES.html"_s,
                                   u"RNFR "_s + FtpTemporaryPrefix + u"casa-1_ES.html"_s,
                                   u"RNTO casa-1_ES.html"_s,
                                   u"STOR "_s + FtpTemporaryPrefix + u"index.html"_s,
                                   u"RNFR "_s + FtpTemporaryPrefix + u"index.html"_s,
                                   u"RNTO index.html"_s};
        QCOMPARE(lines, expected);
        QCOMPARE(readAll(site + u"/index.html"_s), QByteArray("<html>inicio 2</html>"));

        // Without its control file the program knows nothing sent, but the server's
        // listing does: every file it holds is replaced, none written over in place.
        const QString otherData = fixture.scratch(u"otros-datos"_s);
        QVERIFY(QDir().mkpath(otherData));
        const qsizetype again = fixture.ftp.receivedCommands().size();
        {
            UploadRig rig(otherData);
            const SiteUploadResult result = rig.send(next, fixture.settings(u"sitio"_s, 2));
            QVERIFY2(result.ok, qPrintable(result.message));
            // Seven because casa-3 was added to the six files of the site; with no records all of
            // them count as changed.
            QCOMPARE(result.sent, 7);
        }
        lines = storesAndRenames(fixture.ftp.receivedCommands().mid(again));
        QCOMPARE(lines.filter(u"STOR "_s).size(), 7);
        QCOMPARE(lines.filter(u"STOR "_s + FtpTemporaryPrefix).size(), 7);
        QCOMPARE(lines.filter(u"RNTO "_s).size(), 7);
    }

    // A run cut while a product page is on its way: the photos are whole, and no list,
    // zone or home page that would link the unfinished page has been sent; a page the
    // server already had keeps its old, whole content.
    void interruptedRunLeavesNoHalfPageLinked_data() { addKindRows(false); }
    void interruptedRunLeavesNoHalfPageLinked()
    {
        QFETCH(int, kind);
        // Both cases run within one row. The fixture is made anew inside the loop, so the second
        // starts from a server without the files of the first.
        for (const bool siteExisted : {false, true}) {
            Fixture fixture;
            if (siteExisted) {
                QVERIFY2(fixture.start(Kind(kind)), qPrintable(fixture.problem));
                OutputFileList first = roundsSite(1);
                UploadRig rig(fixture.dataFolder());
                const SiteUploadResult result = rig.send(first, fixture.settings(u"sitio"_s, 2));
                QVERIFY2(result.ok, qPrintable(result.message));
                fixture.stopServer();
            }
            // This path is never created, so the held transfer cannot go on and ends only when the
            // server is killed.
            const QString release = fixture.scratch(u"never"_s);
            // The arguments count from the next start, which is why the server that took the first
            // version is stopped above and restarted here.
            fixture.ftp.setExtraArguments({u"--hold"_s, u"casa-2_ES.html"_s, u"--release"_s, release});
            if (siteExisted)
                QVERIFY(fixture.restartServer());
            else
                QVERIFY2(fixture.start(Kind(kind)), qPrintable(fixture.problem));
            const QString site = fixture.root() + u"/sitio"_s;
            // Version 2 differs in each file, so an existing site gets all six replaced.
            OutputFileList list = roundsSite(2);
            UploadRig rig(fixture.dataFolder());
            FtpSettings settings = fixture.settings(u"sitio"_s, 2);
            // The server does not come back, so short pauses between attempts let the run fail
            // soon.
            settings.retryDelayMs = 50;
            bool killed = false;
            QStringList heldAt;
            const SiteUploadResult result = uploadInBackground(rig, list, settings, [&] {
                // Waits until the log shows that the page is held. The flag keeps later rounds of
                // the loop from killing the server a second time.
                if (killed || fixture.ftp.receivedCommands().filter(u"HOLD "_s).isEmpty())
                    return;
                // Taken while the page is held, so the comparison after the run shows that no file
                // appeared or vanished once the server was gone.
                heldAt = filesBelow(site);
                fixture.killServer();
                fixture.stopServer();
                killed = true;
            });
            QVERIFY(killed);
            QVERIFY(!result.ok);
            const QString siteNow = site;
            QCOMPARE(filesBelow(siteNow), heldAt);
            const QByteArray oldIndex = roundsSite(1).at(0).data;
            QCOMPARE(readAll(site + u"/index.html"_s), siteExisted ? oldIndex : QByteArray("<missing>"));
            QCOMPARE(readAll(site + u"/zonas/z1.html"_s),
                     siteExisted ? roundsSite(1).at(1).data : QByteArray("<missing>"));
            // The digit at position 7 of the path gives the size: fotos/f1.jpg has 40001 filler
            // bytes and then the version. Both photos must be the new ones, since they go before
            // any page.
            for (const QString &photo : {u"fotos/f1.jpg"_s, u"fotos/f2.jpg"_s})
                QCOMPARE(readAll(site + u'/' + photo), QByteArray(40000 + photo.mid(7, 1).toInt(), '\xd8') + "2");
            // The held page: the old one where the server had it, otherwise not there at all.
            QCOMPARE(readAll(site + u"/casa-2_ES.html"_s), siteExisted ? roundsSite(1).at(4).data : "<missing>");
            QString problem;
            QVERIFY2(recordsMatchServer(fixture.dataFolder(), site, &problem), qPrintable(problem));
        }
    }

    // Of two entries with one name the later is what the site must hold.
    void aLaterEntryWithTheSameNameWins()
    {
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        OutputFileList list;
        // Four versions of one name between four other pages make eight entries but only five
        // names.
        for (int i = 0; i < 4; ++i) {
            addPage(list, u"dup.html"_s, "version " + QByteArray::number(i));
            addPage(list, u"otra"_s + QString::number(i) + u".html"_s, pageBytes(i));
        }
        UploadRig rig(fixture.dataFolder());
        // With four connections, sending two versions at the same time could let an older one land
        // last; the count of five below shows that only one was sent.
        const SiteUploadResult result = rig.send(list, fixture.settings(u"sitio"_s, 4));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.sent, 5);
        QCOMPARE(readAll(fixture.root() + u"/sitio/dup.html"_s), QByteArray("version 3"));
        const QList<ControlRecord> records = controlRecords(fixture.dataFolder());
        QCOMPARE(records.size(), 5);
        QString problem;
        QVERIFY2(recordsMatchServer(fixture.dataFolder(), fixture.root() + u"/sitio"_s, &problem), qPrintable(problem));
    }

    void serverKilledMidUpload_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("comesBack");
        for (const auto &[name, kind] : {std::pair{"ftp", Kind::Plain}, {"ftps", Kind::Tls}, {"sftp", Kind::Sftp}}) {
            QTest::addRow("%s restarted", name) << int(kind) << true;
            QTest::addRow("%s gone", name) << int(kind) << false;
        }
    }
    void serverKilledMidUpload()
    {
        QFETCH(bool, comesBack);
        Fixture fixture;
        START_FIXTURE(fixture);
        const QString site = fixture.root() + u"/sitio"_s;
        // Pages of 60000 bytes and more, so that the kill at the eighth step leaves plenty still
        // to send.
        OutputFileList list = numberedPages(40, 60000);
        UploadRig rig(fixture.dataFolder());
        // Two flags because two threads are involved: killing makes sure that only one callback
        // kills the server, and killed tells the waiting thread that the kill is over.
        std::atomic_bool killing = false;
        std::atomic_bool killed = false;
        BarLog bar;
        rig.bar.onValue = [&](int value) {
            // Runs inside the upload, at the moment the bar takes the value 8. exchange gives the
            // old value, so only the first to get here goes on.
            if (value == 8 && !killing.exchange(true)) {
                fixture.killServer();
                killed = true; // only now may this thread stop or restart it
            }
        };
        bool restarted = false;
        FtpSettings settings = fixture.settings();
        // The five resends must outlast a server restart on a busy machine (30 s in all); a
        // server that stays away fails the run quicker.
        settings.retryDelayMs = comesBack ? 2000 : 100;
        const SiteUploadResult result = uploadInBackground(rig, list, settings, [&] {
            if (killed && !restarted) {
                restarted = true;
                // The killed server is cleaned up first, and only then may it be started again.
                fixture.stopServer();
                if (comesBack)
                    QVERIFY(fixture.restartServer());
            }
        });
        QVERIFY(killed);
        QVERIFY(!result.cancelled);
        // Either ending has to be consistent: a run that recovered has all 40 pages byte for byte,
        // a failed one names the page and marks the send row and not the connect row.
        if (result.ok) {
            QCOMPARE(result.sent, 40);
            for (qsizetype i = 0; i < list.size(); ++i)
                QCOMPARE(readAll(site + u'/' + list.at(i).fileName), list.at(i).data);
            QCOMPARE(rig.tracker.stepPicture(3), Picture::Done);
        } else {
            QVERIFY2(result.message.startsWith(u"Error al enviar el archivo pag/p"_s), qPrintable(result.message));
            QVERIFY(!result.isWarning);
            QCOMPARE(rig.tracker.stepPicture(3), Picture::Failed);
            QCOMPARE(rig.tracker.stepPicture(2), Picture::Done);
        }
        // Holds for both endings, as each file counted as sent has one record.
        QCOMPARE(controlRecords(fixture.dataFolder()).size(), result.sent);
        // The kill came when the bar stood at 8, so that many files were through by then.
        QVERIFY(result.sent >= 8);
        QString problem;
        QVERIFY2(recordsMatchServer(fixture.dataFolder(), site, &problem), qPrintable(problem));
        if (!comesBack)
            QVERIFY(!result.ok);
    }

    void cancelBetweenFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("connections");
        QTest::newRow("ftp") << int(Kind::Plain) << 1;
        QTest::newRow("ftps") << int(Kind::Tls) << 1;
        QTest::newRow("sftp") << int(Kind::Sftp) << 1;
        // Several connections have files on the way when the cancel comes, so this row is checked
        // by range and not by exact names.
        QTest::newRow("ftp, 3 connections") << int(Kind::Plain) << 3;
    }
    void cancelBetweenFiles()
    {
        QFETCH(int, connections);
        Fixture fixture;
        START_FIXTURE(fixture);
        const QString site = fixture.root() + u"/sitio"_s;
        OutputFileList list = numberedPages(12);
        UploadRig rig(fixture.dataFolder());
        BarLog bar;
        // The request is made from within the progress signal, which fixes the moment of the
        // cancel without any timing.
        rig.bar.onValue = [&](int value) {
            if (value == 3)
                rig.tracker.RequestCancel(); // as the cancel button would, between files
        };
        const SiteUploadResult result = rig.send(list, fixture.settings(u"sitio"_s, connections));
        QVERIFY(!result.ok);
        QVERIFY(result.cancelled);
        // A cancel is no error, so there is no text to show, unlike in the failure tests.
        QVERIFY(result.message.isEmpty());
        const QStringList recorded = recordedNames(fixture.dataFolder());
        QCOMPARE(recorded.size(), result.sent);
        if (connections == 1) {
            // Bar value 3 means three pages done, and a single connection sends in list order, so
            // exactly the first three are there.
            QCOMPARE(recorded, QStringList({u"pag/p0.html"_s, u"pag/p1.html"_s, u"pag/p2.html"_s}));
            QCOMPARE(filesBelow(site), recorded);
        } else {
            QVERIFY(result.sent >= 3 && result.sent < 12);
        }
        QString problem;
        QVERIFY2(recordsMatchServer(fixture.dataFolder(), site, &problem), qPrintable(problem));
        // Neither completed nor failed here: the cancel button's handler marks the row.
        QCOMPARE(rig.tracker.stepPicture(3), Picture::Current);
        QCOMPARE(rig.tracker.currentStep(), 3);
    }

    void missingSiteFolderIsCreated_data() { addKindRows(); }
    void missingSiteFolderIsCreated()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        // Testing the connection alone already creates the folder, including the missing one above
        // it.
        const FtpResult tested = TestFtpConnection(fixture.settings(u"prueba/nueva"_s));
        QVERIFY2(tested.ok, qPrintable(tested.message));
        QVERIFY(QFileInfo(fixture.root() + u"/prueba/nueva"_s).isDir());

        OutputFileList list = numberedPages(3);
        UploadRig rig(fixture.dataFolder());
        // Another folder that does not exist, this time left to the upload itself, and with a
        // blank in its name.
        const SiteUploadResult result = rig.send(list, fixture.settings(u"web/nuevo sitio"_s));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(filesBelow(fixture.root() + u"/web/nuevo sitio"_s),
                 QStringList({u"pag/p0.html"_s, u"pag/p1.html"_s, u"pag/p2.html"_s}));
    }

    void connectionFailureFailsTheConnectRow_data() { Fixture::addConnectionFailureRows(); }
    void connectionFailureFailsTheConnectRow()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, expected);
        Fixture fixture;
        START_FIXTURE(fixture);
        const FtpSettings settings = fixture.brokenSettings(breakage);
        OutputFileList list = numberedPages(3);
        UploadRig rig(fixture.dataFolder());
        const SiteUploadResult result = rig.send(list, settings);
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        // Failing to connect is reported as a warning, while a transfer that fails later is not;
        // the tests below check the opposite value.
        QVERIFY(result.isWarning);
        QCOMPARE(result.sent, 0);
        QVERIFY2(result.message.startsWith(expected) && result.message.size() >= expected.size(),
                 qPrintable(result.message));
        // The text is shown to the user, so the password must not get into it by way of a server
        // reply or an address.
        QVERIFY(!result.message.contains(fixture.ftp.password()));
        QCOMPARE(rows(rig.tracker),
                 QList<Picture>({Picture::Done, Picture::Done, Picture::Failed, Picture::ToDo, Picture::ToDo}));
        QCOMPARE(rig.tracker.currentStep(), 2);
        QVERIFY(controlRecords(fixture.dataFolder()).isEmpty());
        // The connection test and the upload must explain the same fault in the same words.
        QCOMPARE(TestFtpConnection(settings).message, result.message);
    }

    // A transfer the server refuses stops the upload there, with the server's reply.
    void refusedTransferFailsTheSendRow()
    {
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        const QString site = fixture.root() + u"/sitio"_s;
        // A folder stands where the page should go: the rename onto it fails.
        QVERIFY(writeFile(site + u"/bloqueado.html/dentro.txt"_s, "x"));
        // c.html, which the server holds too, is replaced after it in list order.
        QVERIFY(writeFile(site + u"/c.html"_s, "old c"));
        OutputFileList list;
        addPage(list, u"a.html"_s, "a");
        addPage(list, u"b.html"_s, "b");
        addPage(list, u"bloqueado.html"_s, "never arrives");
        addPage(list, u"c.html"_s, "c");
        UploadRig rig(fixture.dataFolder());
        // One connection makes the order certain: a.html and b.html are new and go first, then
        // come the two names the server holds, bloqueado.html before c.html.
        const SiteUploadResult result = rig.send(list, fixture.settings(u"sitio"_s, 1));
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QVERIFY(!result.isWarning);
        QVERIFY2(result.message.startsWith(u"Error al enviar el archivo bloqueado.html. "_s),
                 qPrintable(result.message));
        QVERIFY2(result.message.endsWith(u")."_s), qPrintable(result.message));
        QCOMPARE(recordedNames(fixture.dataFolder()), QStringList({u"a.html"_s, u"b.html"_s}));
        QCOMPARE(result.sent, 2);
        // Still the old content, so nothing was sent after the failure.
        QCOMPARE(readAll(site + u"/c.html"_s), QByteArray("old c"));
        QCOMPARE(rows(rig.tracker).mid(2, 2), QList<Picture>({Picture::Done, Picture::Failed}));
    }

    // Sending on without being able to record what was sent would make the control lie.
    void controlFileProblemsStopTheUpload_data()
    {
        QTest::addColumn<bool>("unreadableControl");
        QTest::addColumn<int>("sentBeforeStop");
        QTest::newRow("control file cannot be opened") << true << 0;
        QTest::newRow("a record cannot be written") << false << 2;
    }
    void controlFileProblemsStopTheUpload()
    {
        QFETCH(bool, unreadableControl);
        QFETCH(int, sentBeforeStop);
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        OutputFileList list = numberedPages(5);
        // A folder with the name of the control file makes it impossible to open as a file,
        // whatever rights the user running the test has. In the other case the second page gets a
        // digest that does not fit the 32 characters of a record.
        if (unreadableControl)
            QVERIFY(QDir().mkpath(fixture.dataFolder() + u"/md5control.txt"_s));
        else
            list.at(1).digest = u"not a digest"_s;
        UploadRig rig(fixture.dataFolder());
        const SiteUploadResult result = rig.send(list, fixture.settings(u"sitio"_s, 1));
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QVERIFY(!result.isWarning);
        QVERIFY2(result.message.contains(unreadableControl ? u"md5control.txt"_s : u"not a digest"_s),
                 qPrintable(result.message));
        // In the second case page 0 is sent and recorded, page 1 is sent and then its record
        // fails: two files on the server and two counted, and pages 2 to 4 are not tried. With no
        // control file to open, nothing is sent at all.
        QCOMPARE(result.sent, sentBeforeStop);
        QCOMPARE(filesBelow(fixture.root() + u"/sitio"_s).size(), sentBeforeStop);
        // The connection itself worked in both cases, so its row is done and the fault shows on
        // the send row.
        QCOMPARE(rows(rig.tracker).mid(2, 2), QList<Picture>({Picture::Done, Picture::Failed}));
    }
};

QV_TEST_GUILESS_MAIN(TestSiteUpload)
#include "tst_siteupload.moc"
