/*
 * Uploads files to test servers that run on this machine and checks what arrives on their disk,
 * what the log callback hears and what message the caller gets. Each case starts its own
 * TestTransferServer, makes an FtpSession from the fixture's settings and passes a list of FtpFile
 * to FtpUploadFiles, which connects by itself when nobody did so before. Cases that take the
 * server away run the upload on another thread through uploadInBackground, while the test thread
 * restarts or replaces the server.
 */
#include "publish/FtpTransfer.h"

#include "support/SftpServer.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Kind = TestTransferServer::Kind;

// Makes pages whose length grows with their number: p0 has 14 bytes, p2 has 14 + 2 * 97 = 208.
// Within one folder no two are alike, so content that lands under the wrong name is noticed.
QList<FtpFile> numberedFiles(int count, const QString &folder = u"pag"_s)
{
    QList<FtpFile> files;
    for (int i = 0; i < count; ++i)
        files.append({folder + u"/p"_s + QString::number(i) + u".html"_s,
                      {},
                      "<html>" + QByteArray::number(i) + QByteArray(i * 97, 'x') + "</html>"});
    return files;
}

// Collects the completed names; fails the test if two callbacks ever overlap.
struct SentLog
{
    std::mutex lock;
    QStringList names;
    // Number of callbacks running at this moment. It is atomic because uploads over several
    // connections may report from different threads.
    std::atomic_int inside = 0;
    std::atomic_bool overlapped = false;

    // The returned function keeps a pointer to this log, so the log must outlive the upload. The
    // optional function runs after the name is stored and the lock released, but still counts as
    // inside the callback.
    std::function<void(const QString &)> callback(std::function<void(const QString &)> also = {})
    {
        return [this, also](const QString &name) {
            // fetch_add returns the earlier value: 0 for a callback that is alone, 1 or more when
            // another has not left yet.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            // Stays inside for a moment, so that a second callback has time to run into this one.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                const std::lock_guard guard(lock);
                names << name;
            }
            if (also)
                also(name);
            inside.fetch_sub(1);
        };
    }
    // With several connections the order of completion is not fixed, so parallel cases compare
    // sorted names.
    QStringList sorted()
    {
        const std::lock_guard guard(lock);
        QStringList copy = names;
        copy.sort();
        return copy;
    }
};

QStringList namesOf(const QList<FtpFile> &files)
{
    QStringList names;
    for (const FtpFile &f : files)
        names << f.remotePath;
    return names;
}

// Runs the upload on its own thread, so this one can keep serving events
// (and restart servers) meanwhile.
FtpResult uploadInBackground(FtpSession &session, const QList<FtpFile> &files,
                             const std::function<void(const QString &)> &onSent,
                             const std::function<void()> &whileWaiting = {}, const std::atomic_bool *cancel = nullptr)
{
    // The lambda refers to the arguments of this function, which works because the function does
    // not return before the upload has ended.
    auto future = std::async(std::launch::async, [&] { return FtpUploadFiles(session, files, onSent, cancel); });
    // Every 20 ms without a result, pending Qt events are handled and whileWaiting is called, both
    // on the calling thread. An upload that ends sooner may never call it, so the cases check a
    // flag that it sets.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (whileWaiting)
            whileWaiting();
    }
    // Also rethrows an exception that left the upload.
    return future.get();
}

} // namespace

class TestFtpTransfer : public QObject
{
    Q_OBJECT

private:
    using Fixture = TestTransferServer;

    // Passing false leaves out the SFTP row, for a case that depends on an option of the FTP
    // server.
    static void addKindRows(bool withSftp = true) { Fixture::addKindRows(withSftp); }

private Q_SLOTS:
    void uploadTwiceIntoNewNestedFolder_data() { addKindRows(); }
    // The second round meets the files of the first, so it shows that existing files are replaced
    // and that the result stays the same.
    void uploadTwiceIntoNewNestedFolder()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        QTemporaryDir local;
        const QString localPhoto = local.filePath(u"foto 1.jpg"_s);
        const QByteArray photoBytes = QByteArray(200000, '\xd8') + "end";
        QVERIFY(writeFile(localPhoto, photoBytes));

        // One file comes from disk and the rest from memory. The names cover outer spaces, which
        // are trimmed, letters outside ASCII, a blank name, which is skipped without an error, and
        // a file with no content, which is still created.
        const QList<FtpFile> files{
            {u"index.html"_s, {}, "<html>inicio</html>"},
            {u"  mi casa ñ.html  "_s, {}, "casa \xc3\xb1"},
            {u"fotos/año 2026/foto 1.jpg"_s, localPhoto, {}},
            {u"   "_s, {}, "a blank name is never sent"},
            {u"vacío.txt"_s, {}, {}},
        };
        // In list order. The upload finishes a folder before it enters the next, so vacío.txt at
        // index 3 is sent before the photo at index 2.
        const QStringList expected{u"index.html"_s, u"mi casa ñ.html"_s, u"fotos/año 2026/foto 1.jpg"_s,
                                   u"vacío.txt"_s};

        FtpSession session(fixture.settings(u"web/sitio/nuevo"_s, 1));
        const FtpResult connected = FtpConnect(session);
        QVERIFY2(connected.ok, qPrintable(connected.message));
        const QString site = fixture.root() + u"/web/sitio/nuevo"_s;
        // The whole path web/sitio/nuevo must exist once connected, before any file is sent.
        QVERIFY(QFileInfo(site).isDir());

        for (int round = 0; round < 2; ++round) {
            SentLog log;
            const FtpResult result = FtpUploadFiles(session, files, log.callback());
            QVERIFY2(result.ok, qPrintable(result.message));
            // One connection: list order, folder by folder (each entered once).
            QCOMPARE(log.names, (QStringList{expected.at(0), expected.at(1), expected.at(3), expected.at(2)}));
            QCOMPARE(readAll(site + u"/index.html"_s), QByteArray("<html>inicio</html>"));
            QCOMPARE(readAll(site + u"/mi casa ñ.html"_s), QByteArray("casa \xc3\xb1"));
            QCOMPARE(readAll(site + u"/fotos/año 2026/foto 1.jpg"_s), photoBytes);
            QCOMPARE(readAll(site + u"/vacío.txt"_s), QByteArray());
            QStringList onDisk = expected;
            // filesBelow is compared as a sorted list throughout, so the expected names are sorted
            // too.
            onDisk.sort();
            QCOMPARE(filesBelow(site), onDisk); // no temporary names stay behind
        }
        FtpClose(session);
        QVERIFY(!session.isConnected());
    }

    void connectionWarnings_data() { Fixture::addConnectionFailureRows(); }
    // Each row breaks one part of the settings and gives the start of the message that must
    // result.
    void connectionWarnings()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, expected);
        Fixture fixture;
        START_FIXTURE(fixture);
        const FtpSettings settings = fixture.brokenSettings(breakage);

        FtpSession session(settings);
        const FtpResult result = FtpConnect(session);
        QVERIFY(!result.ok);
        QVERIFY(!session.isConnected());
        QVERIFY2(result.message.startsWith(expected), qPrintable(result.message));
        // In FTP, 530 means not logged in and 550 that the requested action was not taken, here
        // for the folder.
        if (breakage == u"password"_s || breakage == u"folder"_s) {
            // The server's own reply follows the fixed text.
            QVERIFY2(result.message.contains(breakage == u"password"_s ? u"530"_s : u"550"_s),
                     qPrintable(result.message));
        }
        // For a host key problem the user has to know which file holds the known keys.
        if (breakage == u"hostkey"_s || breakage == u"unknownkey"_s)
            QVERIFY2(result.message.contains(settings.knownHostsFile), qPrintable(result.message));
        // Messages may be shown or stored, so the password must not appear in them, whatever was
        // broken.
        QVERIFY(!result.message.contains(fixture.ftp.password()));
        // An upload without a connection connects first and reports the same.
        const FtpResult upload = FtpUploadFiles(session, numberedFiles(1), {});
        QCOMPARE(upload.message, result.message);
    }

    // TLS is required unless plain FTP is chosen: a server without it never gets the
    // user name or the password, and the message says why and what the choice is.
    void passwordGoesInTheClearOnlyWhenChosen()
    {
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        // Settings that nobody touched must ask for encryption.
        QCOMPARE(FtpSettings().security, TransferSecurity::ExplicitTls);
        FtpSettings settings = fixture.settings();
        settings.security = TransferSecurity::ExplicitTls;
        FtpSession session(settings);
        const FtpResult refused = FtpUploadFiles(session, numberedFiles(1), {});
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.startsWith(u"El servidor FTP '127.0.0.1' no ofrece conexión cifrada (TLS)"_s),
                 qPrintable(refused.message));
        QVERIFY(refused.message.contains(u"FTP sin cifrar"_s) && refused.message.contains(u"--plain-ftp"_s));
        QCOMPARE(filesBelow(fixture.root()), QStringList());
        // The server's own list of commands is the proof: AUTH, the request for TLS, was made, and
        // neither USER nor PASS followed.
        const QStringList asked = fixture.ftp.receivedCommands();
        QVERIFY2(!asked.filter(u" AUTH"_s).isEmpty(), qPrintable(asked.join(u'\n')));
        QVERIFY2(asked.filter(u" USER"_s).isEmpty() && asked.filter(u" PASS"_s).isEmpty(),
                 qPrintable(asked.join(u'\n')));

        settings.security = TransferSecurity::PlainFtp;
        // A second session to the same server. The first is known to have sent no PASS, so one
        // found in the list afterwards comes from here.
        FtpSession chosen(settings);
        const FtpResult sent = FtpUploadFiles(chosen, numberedFiles(1), {});
        QVERIFY2(sent.ok, qPrintable(sent.message));
        QCOMPARE(filesBelow(fixture.root()), QStringList{u"pag/p0.html"_s});
        QVERIFY(!fixture.ftp.receivedCommands().filter(u" plain PASS"_s).isEmpty());
    }

    // Over FTPS the login only ever goes over the encrypted channel.
    void tlsServerGetsTheLoginEncrypted()
    {
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Tls), qPrintable(fixture.problem));
        FtpSession session(fixture.settings());
        const FtpResult sent = FtpUploadFiles(session, numberedFiles(2), {});
        QVERIFY2(sent.ok, qPrintable(sent.message));
        const QStringList asked = fixture.ftp.receivedCommands();
        // The login has to be there on the encrypted channel first; otherwise an empty list would
        // satisfy the check below.
        QVERIFY2(!asked.filter(u" tls PASS"_s).isEmpty(), qPrintable(asked.join(u'\n')));
        QVERIFY2(asked.filter(u" plain PASS"_s).isEmpty() && asked.filter(u" plain USER"_s).isEmpty(),
                 qPrintable(asked.join(u'\n')));
    }

    void emptyUserLogsInAsAnonymous()
    {
        Fixture fixture;
        // Has to be set before the server starts, as it is an argument of its command.
        fixture.ftp.setExtraArguments({u"--anonymous"_s});
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        FtpSettings settings = fixture.settings(u"anon"_s);
        settings.user.clear();
        // A password left over in the settings must not get in the way of a login without a user.
        settings.password = u"whatever it holds"_s;
        FtpSession session(settings);
        const FtpResult result = FtpUploadFiles(session, numberedFiles(1), {});
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(filesBelow(fixture.root()), QStringList{u"anon/pag/p0.html"_s});
    }

    void leftoverTemporaryNamesAreRemoved_data() { addKindRows(); }
    // Files go up under a name with FtpTemporaryPrefix, so an interrupted run can leave such names
    // behind. The prefix alone decides what is removed.
    void leftoverTemporaryNamesAreRemoved()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        const QString site = fixture.root() + u"/sitio"_s;
        QVERIFY(writeFile(site + u"/"_s + FtpTemporaryPrefix + u"index.html"_s, "half a pa"));
        QVERIFY(writeFile(site + u"/pag/"_s + FtpTemporaryPrefix + u"p9.html"_s, "half"));
        QVERIFY(writeFile(site + u"/keep.html"_s, "not ours to remove"));

        FtpSession session(fixture.settings(u"sitio"_s));
        const FtpResult connected = FtpConnect(session);
        QVERIFY2(connected.ok, qPrintable(connected.message));
        // Connecting clears the site folder itself but not the folders below it, so the leftover
        // in pag is still there.
        QCOMPARE(filesBelow(site), QStringList({u"keep.html"_s, u"pag/"_s + FtpTemporaryPrefix + u"p9.html"_s}));

        const FtpResult result = FtpUploadFiles(session, numberedFiles(2), {});
        QVERIFY2(result.ok, qPrintable(result.message));
        // The upload entered pag and cleared it. No p9.html is in this list, so the leftover was
        // not merely overwritten by a new transfer.
        QCOMPARE(filesBelow(site), QStringList({u"keep.html"_s, u"pag/p0.html"_s, u"pag/p1.html"_s}));
    }

    void cancelBetweenFiles_data() { addKindRows(); }
    // One connection makes the order certain. The flag is set while p1 is being reported, so p0
    // and p1 are complete and p2 must not start.
    void cancelBetweenFiles()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        FtpSession session(fixture.settings(u"/"_s, 1));
        std::atomic_bool cancel = false;
        SentLog log;
        const QList<FtpFile> files = numberedFiles(5);
        const FtpResult result = FtpUploadFiles(session, files, log.callback([&](const QString &name) {
            if (name == files.at(1).remotePath)
                cancel = true;
        }),
                                                &cancel);
        QVERIFY(!result.ok);
        QVERIFY(result.cancelled);
        // The user asked for the stop, so there is no error to tell.
        QVERIFY(result.message.isEmpty());
        QCOMPARE(log.names, namesOf(files.mid(0, 2)));
        QCOMPARE(filesBelow(fixture.root()), QStringList({u"pag/p0.html"_s, u"pag/p1.html"_s}));
    }

    void parallelUploadsDeliverEachFileOnce_data() { addKindRows(); }
    // Sends 60 files from two folders over four connections. Each must be reported once and arrive
    // whole, with the callbacks still coming one at a time.
    void parallelUploadsDeliverEachFileOnce()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        FtpSession session(fixture.settings(u"/par"_s, 4)); // an absolute site folder
        QList<FtpFile> files = numberedFiles(30, u"a"_s) + numberedFiles(30, u"b/c"_s);
        SentLog log;
        const FtpResult result = FtpUploadFiles(session, files, log.callback());
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(!log.overlapped);
        QStringList expected = namesOf(files);
        expected.sort();
        QCOMPARE(log.sorted(), expected);
        // A missing file or a temporary name left behind would both change this list.
        QCOMPARE(filesBelow(fixture.root() + u"/par"_s), expected);
        for (const FtpFile &file : std::as_const(files))
            QCOMPARE(readAll(fixture.root() + u"/par/"_s + file.remotePath), file.data);
    }

    void serverRestartedMidRunSendsTheSameFileAgain_data() { addKindRows(); }
    // The server dies after p2 is reported, so p3 finds a dead connection and must be sent again
    // once the server is back.
    void serverRestartedMidRunSendsTheSameFileAgain()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        FtpSettings settings = fixture.settings(u"/"_s, 1);
        settings.retryDelayMs = 2000; // the five resends outlast a restart on a busy machine (30 s)
        FtpSession session(settings);
        // Connected before the upload, so a failure here is not taken for a failure to resend.
        QVERIFY(FtpConnect(session).ok);
        const QList<FtpFile> files = numberedFiles(6);
        // Set by the callback, away from the test thread, and read in whileWaiting, hence atomic.
        // The flag restarted is used on the test thread alone.
        std::atomic_bool killed = false;
        bool restarted = false;
        SentLog log;
        const FtpResult result = uploadInBackground(session, files, log.callback([&](const QString &name) {
            if (name == files.at(2).remotePath) {
                // The callback only kills the server; stopping and starting it is left to the test
                // thread.
                fixture.killServer();
                killed = true;
            }
        }),
                                                    [&] {
                                                        if (killed && !restarted) {
                                                            restarted = true;
                                                            fixture.stopServer();
                                                            // A failing QVERIFY leaves only this lambda. The
                                                            // failure is still recorded, and the upload goes on
                                                            // until its resends run out.
                                                            QVERIFY(fixture.restartServer());
                                                        }
                                                    });
        // Without this the case could pass with a server that was never restarted.
        QVERIFY(restarted);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(log.names, namesOf(files)); // each once, in order, none lost
        for (const FtpFile &file : files)
            QCOMPARE(readAll(fixture.root() + u"/"_s + file.remotePath), file.data);
        QCOMPARE(filesBelow(fixture.root()).size(), files.size());
    }

    void serverGoneForGoodFailsAfterFiveResends_data() { addKindRows(); }
    // After p0 the server is replaced by a listener that drops each connection. The upload must
    // give up on p1 after its resends and leave the old p1 as it was.
    void serverGoneForGoodFailsAfterFiveResends()
    {
        Fixture fixture;
        START_FIXTURE(fixture);
        const QList<FtpFile> files = numberedFiles(4);
        // The old copy of the file whose transfer fails must survive.
        QVERIFY(writeFile(fixture.root() + u"/pag/p1.html"_s, "old page"));
        FtpSession session(fixture.settings(u"/"_s, 1));
        QVERIFY(FtpConnect(session).ok);

        // In the server's place: something that accepts connections and drops them.
        QTcpServer dropper;
        int dropped = 0;
        // Runs on the test thread while uploadInBackground handles events, so the counter needs no
        // lock.
        connect(&dropper, &QTcpServer::newConnection, &dropper, [&] {
            while (QTcpSocket *socket = dropper.nextPendingConnection()) {
                ++dropped;
                socket->abort();
                socket->deleteLater();
            }
        });
        std::atomic_bool killed = false;
        std::atomic_bool replaced = false;
        SentLog log;
        const FtpResult result =
            uploadInBackground(session, files, log.callback([&](const QString &name) {
                if (name != files.at(0).remotePath)
                    return;
                // The callback then holds the upload back for at most 12000 * 10 ms = 120 s.
                // Without the wait, a resend could find nobody listening and would not be counted.
                fixture.killServer();
                killed = true;
                // Until the dropper listens in the server's place: every resend must meet it,
                // however long stopping the server takes on a busy machine.
                for (int i = 0; i < 12000 && !replaced; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }),
                               [&] {
                                   if (killed && !replaced) {
                                       // The server has to give up its port before the dropper can
                                       // listen on it.
                                       fixture.stopServer();
                                       QVERIFY(dropper.listen(QHostAddress::LocalHost, fixture.port()));
                                       replaced = true;
                                   }
                               });
        QVERIFY(replaced);
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QVERIFY2(result.message.startsWith(u"Error al enviar el archivo pag/p1.html. "_s), qPrintable(result.message));
        // The text between is the reason for the failure and may vary, so just the start and the
        // closing bracket are compared.
        QVERIFY2(result.message.endsWith(u")."_s), qPrintable(result.message));
        // One connection for the first try and one for each resend, so six with five resends. More
        // would mean extra tries, fewer that it gave up early.
        QVERIFY2(dropped == 1 + FtpMaxResends, qPrintable(result.message));
        // Neither the failed p1 nor the files after it are reported as sent.
        QCOMPARE(log.names, QStringList{files.at(0).remotePath});
        // The new content goes to a temporary name first, so a transfer that fails does not touch
        // the published page.
        QCOMPARE(readAll(fixture.root() + u"/pag/p1.html"_s), QByteArray("old page"));
        QCOMPARE(filesBelow(fixture.root()), QStringList({u"pag/p0.html"_s, u"pag/p1.html"_s}));
    }

    void confirmedButTruncatedUploadIsSentAgain_data() { addKindRows(false); }
    // The server confirms a transfer but keeps only part of it, once. The upload must notice this
    // although no error was reported, and send the file again.
    void confirmedButTruncatedUploadIsSentAgain()
    {
        QFETCH(int, kind);
        Fixture fixture;
        // The cut is tied to the temporary name, since that is the name under which the server
        // receives the content.
        fixture.ftp.setExtraArguments({u"--truncate-once"_s, FtpTemporaryPrefix + u"cortado.bin"_s});
        QVERIFY2(fixture.start(Kind(kind)), qPrintable(fixture.problem));
        const QByteArray bytes = QByteArray(5000, 'c') + "fin";
        SentLog log;
        FtpSession session(fixture.settings());
        const FtpResult result = FtpUploadFiles(session, {{u"cortado.bin"_s, {}, bytes}}, log.callback());
        QVERIFY2(result.ok, qPrintable(result.message));
        // Reported once although it was transferred twice: the callback waits for the complete
        // file.
        QCOMPARE(log.names, QStringList{u"cortado.bin"_s});
        QCOMPARE(readAll(fixture.root() + u"/cortado.bin"_s), bytes);
        QCOMPARE(filesBelow(fixture.root()), QStringList{u"cortado.bin"_s});
    }

    // The first name leads out of the site folder. The second holds a line end, which in FTP would
    // finish the command and start another, DELE. The third would look like a leftover and be
    // removed by a later run.
    void unsafeRemoteNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << u"../fuera.html"_s;
        QTest::newRow("line break") << u"a.html\r\nDELE index.html"_s;
        QTest::newRow("temporary prefix") << FtpTemporaryPrefix + u"x.html"_s;
    }
    void unsafeRemoteNamesAreRefused()
    {
        QFETCH(QString, name);
        Fixture fixture;
        QVERIFY2(fixture.start(Kind::Plain), qPrintable(fixture.problem));
        // This is the file the DELE in the second row names, so its survival shows that the
        // command never got through.
        QVERIFY(writeFile(fixture.root() + u"/sitio/index.html"_s, "keep"));
        FtpSession session(fixture.settings(u"sitio"_s));
        const FtpResult result = FtpUploadFiles(session, {{name, {}, "x"}}, {});
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(u"Error al enviar el archivo "_s), qPrintable(result.message));
        // The list starts at the server's root, above sitio, so a fuera.html written one folder up
        // would show here.
        QCOMPARE(filesBelow(fixture.root()), QStringList{u"sitio/index.html"_s});
    }
};

QV_TEST_GUILESS_MAIN(TestFtpTransfer)
#include "tst_ftptransfer.moc"
