/*
 * Checks the program's self-update from the version comparison up to the main window, against a
 * web server inside the test process. Each network test puts the announced version, the package
 * and its signature in the server's map, then lets the updater fetch them over loopback. The
 * updater reports through signals, so the tests attach spies before starting a check and wait with
 * the event loop running, which the server needs too. The installer is a callback that only
 * records the path it gets, so nothing is installed.
 */
#include "platform/DialogsUi.h"
#include "support/TestMain.h"
#include "update/ProgramUpdateUi.h"
#include "update/ProgramUpdater.h"
#include "update/UpdateCheck.h"
#include "update/UpdateSignature.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A loopback web server: fixed answers by path, 404 for anything else; when silent,
// it accepts connections and never answers.
class TestWebServer : public QObject
{
public:
    // Keyed by the last part of the path and looked up when a request is answered, so a test may
    // still change a file after it has been signed.
    QMap<QString, QByteArray> files;
    bool silent = false;

    TestWebServer()
    {
        // With no port given the system picks a free one, so runs side by side do not collide;
        // base() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl base() const { return QUrl(u"http://127.0.0.1:%1/quorvia/"_s.arg(m_server.serverPort())); }

private:
    void answer(QTcpSocket *socket)
    {
        // A request can arrive in several pieces, so they are gathered per socket; the first use
        // creates an empty buffer. The reference dies with the remove() below and must not be used
        // after it.
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        // Nothing is sent before the blank line that ends the headers. When silent the connection
        // stays open, so the client sees neither an answer nor an error.
        if (silent || !request.contains("\r\n\r\n"))
            return;
        // For "GET /quorvia/update.deb HTTP/1.1" item 1 is the path and its last section is
        // "update.deb". value() gives an empty path for a malformed line, which ends as a 404.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        const QString name = path.section(u'/', -1);
        QByteArray response;
        if (files.contains(name)) {
            const QByteArray body = files.value(name);
            response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
        } else {
            const QByteArray body = "<html><body>No encontrado</body></html>";
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
        }
        // Answered: a later connection may get this socket's address, and must not
        // inherit its request.
        m_requests.remove(socket);
        socket->write(response);
        // Qt closes the socket only after the pending bytes are written, so the answer is not cut
        // short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_requests;
};

// Repeats a to z: byte 0 is 'a', byte 25 'z', byte 26 'a' again. No capital ever occurs, so
// writing a 'Z' anywhere is sure to alter the package.
QByteArray PackageBytes(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}

// Server, keys, data folder and updater of one test. The updater is declared last and so destroyed
// first, while the server and the folder it uses still exist. Serve the files and call make()
// before starting a check.
struct Fixture
{
    QTemporaryDir data;
    TestWebServer server;
    update::KeyPair keys = update::GenerateKeyPair();
    QStringList installed; // packages handed to the installer
    std::unique_ptr<ProgramUpdater> updater;

    void make(const QString &installedVersion, int timeLimitMs = 20000)
    {
        ProgramUpdater::Setup setup;
        setup.baseAddress = server.base();
        setup.installedVersion = installedVersion;
        setup.dataFolder = data.path();
        setup.publicKey = keys.publicKey;
        setup.timeLimitMs = timeLimitMs;
        updater = std::make_unique<ProgramUpdater>(setup, [this](const QString &path) {
            // Captured through this fixture, so it must outlive the updater; returning true
            // reports a successful start of the installation.
            installed << path;
            return true;
        });
    }
    // Serves a package signed (with `keys`, unless another secret key is given) for signedVersion.
    bool servePackage(const QByteArray &bytes, const QString &signedVersion, const QByteArray &secretKey = {})
    {
        // Signing works on a file, so the bytes are staged on disk and removed again; the updater
        // has to download its own copy.
        const QString staged = data.filePath(u"staged.deb"_s);
        QFile file(staged);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        server.files[u"update.deb"_s] = bytes;
        server.files[u"update.deb.sig"_s] =
            update::SignPackage(secretKey.isEmpty() ? keys.secretKey : secretKey, signedVersion, staged);
        QFile::remove(staged);
        // A signature of any other size makes this false, so a failed signing stops the test here
        // and cannot pass for a refused package.
        return server.files[u"update.deb.sig"_s].size() == update::kSignatureBytes;
    }
};

} // namespace

class ProgramUpdateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newerVersion_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("newer");
        QTest::newRow("a later date and time") << u"202701151030"_s << u"202612210900"_s << true;
        // Read as text this and the next row would sort after the installed version, so only their
        // length rules them out.
        QTest::newRow("eleven characters") << u"20270115103"_s << u"202612210900"_s << false;
        QTest::newRow("thirteen characters") << u"2027011510300"_s << u"202612210900"_s << false;
        QTest::newRow("an error page") << u"<html>404</h"_s.left(12).leftJustified(13, u'x') << u"202612210900"_s
                                       << false;
        QTest::newRow("the same version") << u"202612210900"_s << u"202612210900"_s << false;
        QTest::newRow("an older version") << u"202601010000"_s << u"202612210900"_s << false;
        // With no installed version even the smallest twelve-digit one counts as newer.
        QTest::newRow("nothing installed") << u"000000000001"_s << QString() << true;
    }
    void newerVersion()
    {
        QFETCH(QString, announced);
        QFETCH(QString, installed);
        QFETCH(bool, newer);
        QCOMPARE(update::IsNewerVersion(announced, installed), newer);
    }

    // A package installs no user settings: without a version recorded by an installer,
    // the build's own counts, so an installed program is not offered itself again.
    void installedVersionFallsBackToTheBuilds()
    {
        QCOMPARE(update::BuiltInVersion().size(), 12);
        QCOMPARE(update::InstalledVersion(QString()), update::BuiltInVersion());
        QCOMPARE(update::InstalledVersion(u"202701151030"_s), u"202701151030"_s);
        QVERIFY(!update::IsNewerVersion(update::BuiltInVersion(), update::InstalledVersion(QString())));
    }

    // 3,500 bytes: pieces of 1024, 1024, 1024 and 428 bytes, then the empty end.
    void progressOfAPackage()
    {
        // Each text gives what had arrived before a piece was read, so the last stands at 3072 of
        // 3500 bytes, 87.8 shown as 88 %, and 100 % does not appear. In the same way 2048 of 3500
        // is 58.5, shown as 59 %.
        QCOMPARE(update::DownloadProgressTexts(3500),
                 (QStringList{u"Descargando nueva versión     (0 Kb / 3 Kb)   0 % "_s,
                              u"Descargando nueva versión     (1 Kb / 3 Kb)   29 % "_s,
                              u"Descargando nueva versión     (2 Kb / 3 Kb)   59 % "_s,
                              u"Descargando nueva versión     (3 Kb / 3 Kb)   88 % "_s}));
        // Halves go to the even neighbour: 1536 bytes is 1.5 KB, 2560 bytes 2.5 KB.
        QCOMPARE(update::DownloadProgressText(1536, 2560), u"Descargando nueva versión     (2 Kb / 2 Kb)   60 % "_s);
        // With a total of zero there is nothing to divide by, so the total and the percentage are
        // both left out.
        QCOMPARE(update::DownloadProgressText(2048, 0), u"Descargando nueva versión     (2 Kb)   "_s);
    }

    void newerVersionIsDownloadedCheckedAndInstalled()
    {
        Fixture f;
        QVERIFY(f.data.isValid());
        // The line break makes the answer thirteen bytes, yet the version must be accepted and
        // announced as twelve characters.
        f.server.files[u"fileversion.txt"_s] = "202701151030\n";
        const QByteArray package = PackageBytes(3500);
        QVERIFY(f.servePackage(package, u"202701151030"_s));
        f.make(u"202612210900"_s);
        // Attached before the check because the first status is sent during the call itself.
        QSignalSpy status(f.updater.get(), &ProgramUpdater::statusChanged);
        QSignalSpy asked(f.updater.get(), &ProgramUpdater::newVersionAvailable);
        QSignalSpy started(f.updater.get(), &ProgramUpdater::downloadStarted);
        QSignalSpy installing(f.updater.get(), &ProgramUpdater::installing);
        QSignalSpy abandoned(f.updater.get(), &ProgramUpdater::downloadAbandoned);

        f.updater->CheckForProgramUpdate();
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), u"202701151030"_s);
        QCOMPARE(status.at(0).at(0).toString(), u"Buscando actualizaciones..."_s);
        QCOMPARE(status.last().at(0).toString(), u"Nueva versión pendiente de descargar"_s);

        f.updater->startDownload();
        // Waiting for either ending lets a refusal stop the wait at once, and the next line then
        // prints its reason.
        QTRY_COMPARE(installing.size() + abandoned.size(), 1);
        QVERIFY2(abandoned.isEmpty(), qPrintable(abandoned.value(0).value(0).toString()));
        QCOMPARE(started.size(), 1);
        QCOMPARE(f.installed, QStringList{f.updater->packagePath()});
        QFile written(f.updater->packagePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), package);
        QStringList texts;
        for (const QList<QVariant> &signal : std::as_const(status))
            texts << signal.at(0).toString();
        // Other status texts may come in between, so each expected text is looked for and the
        // order is not checked.
        for (const QString &expected : update::DownloadProgressTexts(3500))
            QVERIFY2(texts.contains(expected), qPrintable(expected + u" was not shown"_s));
    }

    // A package that does not match its signature never reaches the installer and is deleted.
    void refusedPackages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tampered after signing") << u"tampered"_s;
        QTest::newRow("signed for another version") << u"other version"_s;
        QTest::newRow("signed with another key") << u"other key"_s;
        QTest::newRow("no signature") << u"unsigned"_s;
    }
    void refusedPackages()
    {
        QFETCH(QString, kind);
        Fixture f;
        f.server.files[u"fileversion.txt"_s] = "202701151030";
        QByteArray package = PackageBytes(5000);
        // The server announces 202701151030 in every row; a signature made for 202612300000 must
        // fail although package and key are right.
        QVERIFY(f.servePackage(package, kind == u"other version"_s ? u"202612300000"_s : u"202701151030"_s,
                               kind == u"other key"_s ? update::GenerateKeyPair().secretKey : QByteArray()));
        // Done after signing: byte 4000 changes from 'w' to 'Z' and the size stays 5000, so only
        // the contents can give it away.
        if (kind == u"tampered"_s)
            f.server.files[u"update.deb"_s][4000] = 'Z';
        if (kind == u"unsigned"_s)
            f.server.files.remove(u"update.deb.sig"_s);
        f.make(u"202612210900"_s);
        QSignalSpy asked(f.updater.get(), &ProgramUpdater::newVersionAvailable);
        QSignalSpy installing(f.updater.get(), &ProgramUpdater::installing);
        QSignalSpy abandoned(f.updater.get(), &ProgramUpdater::downloadAbandoned);
        f.updater->CheckForProgramUpdate();
        QTRY_COMPARE(asked.size(), 1);
        // The question comes in every row, since the announcement alone is checked before the
        // download; the refusal belongs to this second step.
        f.updater->startDownload();
        QTRY_COMPARE(installing.size() + abandoned.size(), 1);
        QCOMPARE(abandoned.size(), 1);
        QVERIFY(f.installed.isEmpty());
        QVERIFY2(!QFile::exists(f.updater->packagePath()), "the refused package was kept");
    }

    void noNewVersionAsksNothing_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: no fileversion.txt (a 404 page)
        QTest::newRow("the same version") << QByteArray("202612210900");
        QTest::newRow("thirteen characters") << QByteArray("2027011510301");
        QTest::newRow("an error page") << QByteArray();
    }
    void noNewVersionAsksNothing()
    {
        QFETCH(QByteArray, answer);
        Fixture f;
        if (!answer.isEmpty())
            f.server.files[u"fileversion.txt"_s] = answer;
        f.make(u"202612210900"_s);
        QSignalSpy status(f.updater.get(), &ProgramUpdater::statusChanged);
        QSignalSpy asked(f.updater.get(), &ProgramUpdater::newVersionAvailable);
        f.updater->CheckForProgramUpdate();
        // The first status is the search notice and the second the result, so two mean that the
        // check has ended.
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.last().at(0).toString(), u"No existen nuevas versiones"_s);
        QVERIFY(asked.isEmpty());
        // Once per program run.
        f.updater->CheckForProgramUpdate();
        // A second check would add its status in this time; an absence can only be tested by
        // waiting.
        QTest::qWait(200);
        QCOMPARE(status.size(), 2);
    }

    // A server that never answers: the check gives up at its time limit, and the event
    // loop (the window) kept running all the while.
    void silentServerIsGivenUpOn()
    {
        Fixture f;
        f.server.silent = true;
        f.make(u"202612210900"_s, 1500);
        QSignalSpy status(f.updater.get(), &ProgramUpdater::statusChanged);
        int ticks = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
        // Some thirty ticks fit in the 1500 ms limit. Asking for ten leaves room for a slow
        // machine, while a blocked event loop would give hardly any.
        heartbeat.start(50);
        QElapsedTimer clock;
        clock.start();
        f.updater->CheckForProgramUpdate();
        QCOMPARE(status.size(), 1); // the check returned at once
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 2, 60000);
        QCOMPARE(status.last().at(0).toString(), u"No existen nuevas versiones"_s);
        // Slightly under the limit, as Qt's coarse timers may fire a little early.
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks >= 10, qPrintable(u"%1 ticks"_s.arg(ticks)));
    }

    // In the main window: the check waits six seconds, the question is the program's, the
    // notice shows the download with the window locked, and an installing update closes it.
    void windowAsksShowsTheNoticeAndCloses_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::newRow("a signed package") << true;
        QTest::newRow("a tampered package") << false;
    }
    void windowAsksShowsTheNoticeAndCloses()
    {
        QFETCH(bool, valid);
        Fixture f;
        f.server.files[u"fileversion.txt"_s] = "202701151030";
        QVERIFY(f.servePackage(PackageBytes(3500), u"202701151030"_s));
        if (!valid)
            f.server.files[u"update.deb"_s][10] = 'Z';
        QMainWindow window;
        window.show();
        ProgramUpdater::Setup setup;
        setup.baseAddress = f.server.base();
        setup.installedVersion = u"202612210900"_s;
        setup.dataFolder = f.data.path();
        setup.publicKey = f.keys.publicKey;
        // One entry per call, true to lock the window and false to release it, so the list also
        // shows the order.
        QList<bool> locks;
        QStringList installed;
        auto *ui = new ProgramUpdateUi(
            window, setup, [&locks](bool locked) { locks << locked; },
            [&installed](const QString &path) {
                installed << path;
                return true;
            });
        QCOMPARE(ui->checkTimer().interval(), 6000);
        QVERIFY(ui->checkTimer().isActive());
        QVERIFY(ui->checkTimer().isSingleShot());
        QVERIFY(!ui->notice()->isVisible());

        // Set up before the timer can fire, so that the question is answered Yes by the script and
        // no real box waits for a click.
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({Dialogs::Reply::Yes});
        // The six seconds were checked above; restarting at zero skips them. The timer still fires
        // only once the event loop runs, in the waits below.
        ui->checkTimer().start(0);
        if (valid) {
            QTRY_VERIFY(!window.isVisible());
            QCOMPARE(installed.size(), 1);
            // The window closes while still locked, so no release follows. After a refused package
            // the second entry is the release, and the window stays open.
            QCOMPARE(locks, QList<bool>{true});
        } else {
            QTRY_COMPARE(locks.size(), 2);
            QCOMPARE(locks, (QList<bool>{true, false}));
            QVERIFY(!ui->notice()->isVisible());
            QVERIFY(window.isVisible());
            QVERIFY(installed.isEmpty());
        }
        // Holds for both rows: the refused package brings up no second message.
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).title, u"Actualización Quorvia Doredididoziv"_s);
        QCOMPARE(script.messages().at(0).text,
                 u"Hay una nueva versión de Quorvia Doredididoziv. ¿Deseas actualizar la aplicación?"_s);
        QCOMPARE(script.messages().at(0).icon, QMessageBox::Information);
    }
};

QV_TEST_MAIN(ProgramUpdateTest)
#include "tst_programupdate.moc"
