#include "ProductStoreFixture.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/EditLock.h"
#include "catalog/ProductStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QSqlRecord>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The test binary is also the second program of the two-process cases: started with
// kChildMode it opens the catalog named on its command line and answers one line
// per command read from stdin ("load <id>", "zone <text>", "save", "quit").
namespace {

const char kChildMode[] = "--edit-lock-child";
constexpr qint64 kProduct = 10001;
constexpr qint64 kOther = 10002;
const QDateTime kNow = ProgramStore::morning();

// The child's answers, in the order of the outcome enumerations.
const QStringList kLoadReplies{u"loaded"_s, u"readonly"_s, u"deleted"_s, u"failed"_s};
const QStringList kSaveReplies{u"saved"_s, u"unchanged"_s, u"readonly"_s, u"invalid"_s, u"deleted"_s, u"failed"_s};

void reply(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// argv: kChildMode dbPath dbName [host] [heartbeatMs]
int runChild(QCoreApplication &app)
{
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        reply(u"failed usage"_s);
        return 2;
    }
    Catalog catalog;
    const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::fromSettings(args.at(2), args.at(3)),
                                                         qEnvironmentVariable("QV_TEST_PG_PASSWORD"));
    if (!opened.ok) {
        reply(u"failed "_s + opened.message);
        return 1;
    }
    EditLockOptions options;
    if (args.size() > 4)
        options.hostName = args.at(4);
    if (args.size() > 5)
        options.heartbeatInterval = std::chrono::milliseconds(args.at(5).toInt());
    ProgramStore store(catalog, {}, options);
    store.now = QDateTime::currentDateTime();

    QByteArray pending;
    const auto handle = [&](const QString &line) {
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        if (command == u"load") {
            reply(kLoadReplies.value(int(store->LoadProduct(argument.toLongLong()).outcome)));
        } else if (command == u"zone" && store->product()) {
            store->product()->edited.SaleZone = argument;
            reply(u"ok"_s);
        } else if (command == u"save") {
            reply(kSaveReplies.value(int(store->SaveProductIfChanged().outcome)));
        } else if (command == u"quit") {
            app.quit();
        } else {
            reply(u"unknown "_s + line);
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            handle(line);
        }
    });
    reply(u"ready"_s);
    return app.exec();
}

// The second program, as a real process of its own.
class ChildProgram
{
public:
    ~ChildProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            kill();
    }

    // Empty on success, else what went wrong.
    QString start(TestCatalog &fixture, const QStringList &extra = {})
    {
        const CatalogLocation &location = fixture.location();
        QStringList args{QString::fromLatin1(kChildMode)};
        if (location.engine == CatalogEngine::Sqlite)
            args << fixture.folder() << QFileInfo(location.filePath).fileName();
        else
            args << QString() << u"postgresql://%1@%2:%3/%4"_s.arg(location.userName, location.host)
                                     .arg(location.port)
                                     .arg(location.databaseName);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), args + extra);
        if (!m_process.waitForStarted(10000))
            return m_process.errorString();
        const QString ready = readReply();
        return ready == u"ready" ? QString() : ready;
    }

    QString send(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        return readReply();
    }

    // SIGKILL: no chance to release anything.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000); // reaped, so its id names no process any more
    }

private:
    QString readReply()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return u"no answer"_s;
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

QVariant scalar(TestCatalog &fixture, const QString &sql, const QVariantList &values = {})
{
    const auto value = CatalogQueries(fixture.catalog()).scalar(sql, values, u"test read"_s);
    return value.ok() ? *value : QVariant();
}

QString zoneOf(TestCatalog &fixture, qint64 productId)
{
    return scalar(fixture, u"SELECT \"SaleZone\" FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId}).toString();
}

bool addProducts(TestCatalog &fixture)
{
    return fixture.addProduct(kProduct, u"R1"_s, u"Inicio"_s, 1.0, 0, u"2020-01-01T00:00:00"_s)
        && fixture.addProduct(kOther, u"R2"_s, u"Inicio"_s, 1.0, 0, u"2020-01-01T00:00:00"_s);
}

QString heartbeatText(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// A process id that no running process has: a child that was started, killed and reaped.
qint64 endedProcessId()
{
    QProcess sleeper;
    sleeper.start(u"sleep"_s, {u"30"_s});
    if (!sleeper.waitForStarted(5000))
        return 0;
    const qint64 id = sleeper.processId();
    sleeper.kill();
    sleeper.waitForFinished(5000);
    return id;
}

} // namespace

class EditLockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneHolderAtATime_data() { TestCatalog::addEngineRows(); }
    void oneHolderAtATime()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        auto first = std::make_unique<EditLock>(fixture.catalog());
        EditLock second(other.catalog);

        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::Held); // asking again changes nothing
        QVERIFY(first->holds(kProduct));
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::HeldByOther);
        QVERIFY(!second.holds(kProduct));
        QCOMPARE(second.tryAcquire(kOther).state, EditLockState::Held);
        QVERIFY(second.release(kProduct).ok); // not its own: nothing happens
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::Held);

        // One release frees it, however often it was asked for.
        QVERIFY(first->release(kProduct).ok);
        QVERIFY(!first->holds(kProduct));
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::HeldByOther);
        QCOMPARE(first->tryAcquire(kOther).state, EditLockState::HeldByOther);

        QVERIFY(second.releaseAll().ok);
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(first->tryAcquire(kOther).state, EditLockState::Held);
        // A program that ends lets go of what it holds.
        first.reset();
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(second.tryAcquire(kOther).state, EditLockState::Held);
        if (fixture.catalog().engine() == CatalogEngine::Sqlite)
            QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"EditLocks\""_s).toInt(), 2);
    }

    void closedSessionHoldsNothing()
    {
        // PostgreSQL only: the server ends the session's locks with the connection.
        TestCatalog fixture;
        switch (fixture.create(CatalogEngine::Postgres)) {
        case TestCatalog::Setup::Ready:
            break;
        case TestCatalog::Setup::Skip:
            QSKIP(qPrintable(fixture.problem()));
        case TestCatalog::Setup::Fail:
            QFAIL(qPrintable(fixture.problem()));
        }
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        EditLock first(other.catalog);
        EditLock second(fixture.catalog());
        QCOMPARE(first.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::HeldByOther);
        other.catalog.CloseCatalog();
        QTRY_COMPARE_WITH_TIMEOUT(second.tryAcquire(kProduct).state, EditLockState::Held, 10000);
    }

    void leaseTakenOverWhenAbandoned_data()
    {
        QTest::addColumn<qint64>("ageMs");     // of the heartbeat; negative: in the future
        QTest::addColumn<bool>("thisHost");
        QTest::addColumn<QString>("process"); // "running", "ended"
        QTest::addColumn<bool>("takenOver");
        QTest::newRow("fresh, other computer") << qint64(1000) << false << u"ended"_s << false;
        QTest::newRow("89 s, other computer") << qint64(89'000) << false << u"ended"_s << false;
        QTest::newRow("91 s, other computer") << qint64(91'000) << false << u"running"_s << true;
        QTest::newRow("fresh, process running here") << qint64(1000) << true << u"running"_s << false;
        QTest::newRow("fresh, process ended here") << qint64(1000) << true << u"ended"_s << true;
        QTest::newRow("clock set back past it") << qint64(-91'000) << false << u"running"_s << true;
        QTest::newRow("clock slightly behind") << qint64(-5000) << false << u"running"_s << false;
        QTest::newRow("unreadable heartbeat") << qint64(0) << false << u"running"_s << true;
    }
    void leaseTakenOverWhenAbandoned()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, thisHost);
        QFETCH(QString, process);
        QFETCH(bool, takenOver);
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QProcess runner;
        qint64 processId = 0;
        if (process == u"running") {
            runner.start(u"sleep"_s, {u"30"_s});
            QVERIFY(runner.waitForStarted(5000));
            processId = runner.processId();
        } else {
            processId = endedProcessId();
            QVERIFY(processId > 0);
            QVERIFY(!ProcessRunning(processId));
        }
        EditLockOptions options;
        options.clock = [] { return kNow; };
        EditLock lock(fixture.catalog(), options);
        const QString heartbeat = ageMs == 0 ? u"ayer"_s : heartbeatText(kNow.addMSecs(-ageMs));
        QVERIFY(fixture.exec(u"INSERT INTO \"EditLocks\" VALUES (?, ?, ?, ?, ?)"_s,
                             {kProduct, u"otro-programa"_s, thisHost ? lock.options().hostName : u"otro-equipo"_s,
                              processId, heartbeat}));

        QCOMPARE(lock.tryAcquire(kProduct).state, takenOver ? EditLockState::Held : EditLockState::HeldByOther);
        const auto lease = *CatalogQueries(fixture.catalog())
                                .records(u"SELECT * FROM \"EditLocks\" WHERE \"ProductId\" = ?"_s, {kProduct}, {});
        QCOMPARE(lease.size(), 1);
        QCOMPARE(lease.first().value(u"Holder"_s).toString(), takenOver ? lock.holder() : u"otro-programa"_s);
        QCOMPARE(lease.first().value(u"Heartbeat"_s).toString(), takenOver ? heartbeatText(kNow) : heartbeat);
        if (runner.state() != QProcess::NotRunning) {
            runner.kill();
            runner.waitForFinished(5000);
        }
    }

    void processCheck()
    {
        QVERIFY(ProcessRunning(QCoreApplication::applicationPid()));
        QVERIFY(ProcessRunning(1)); // someone else's, still running
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        QVERIFY(!ProcessRunning(ended));
        QVERIFY(!ProcessRunning(0));
        QVERIFY(!ProcessRunning(-1));
    }

    void heartbeatKeepsLeasesAlive()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QDateTime now = kNow;
        EditLockOptions options;
        options.clock = [&now] { return now; };
        options.heartbeatInterval = std::chrono::milliseconds(50);
        EditLock lock(fixture.catalog(), options);
        QCOMPARE(lock.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(lock.tryAcquire(kOther).state, EditLockState::Held);
        const QString sql = u"SELECT \"Heartbeat\" FROM \"EditLocks\" WHERE \"ProductId\" = ?"_s;
        QCOMPARE(scalar(fixture, sql, {kOther}).toString(), heartbeatText(kNow));

        now = kNow.addSecs(600);
        QTRY_COMPARE(scalar(fixture, sql, {kProduct}).toString(), heartbeatText(now));
        QCOMPARE(scalar(fixture, sql, {kOther}).toString(), heartbeatText(now));
        // Ten minutes later it is still this program's, for a program that missed them.
        EditLock late(fixture.catalog(), options);
        QCOMPARE(late.tryAcquire(kProduct).state, EditLockState::HeldByOther);

        QVERIFY(lock.release(kProduct).ok);
        QVERIFY(scalar(fixture, sql, {kProduct}).isNull());
        QVERIFY(lock.releaseAll().ok);
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"EditLocks\""_s).toInt(), 0);
    }

    void olderCatalogGetsTheLeaseTable()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.exec(u"DROP TABLE \"EditLocks\""_s));
        QVERIFY(fixture.exec(u"DELETE FROM \"SchemaVersion\" WHERE \"Version\" > 1"_s));
        fixture.catalog().CloseCatalog();

        Catalog reopened;
        QVERIFY(reopened.OpenCatalog(fixture.location(), fixture.password()).ok);
        QCOMPARE(reopened.schemaVersion(), 2);
        EditLock lock(reopened);
        QCOMPARE(lock.tryAcquire(kProduct).state, EditLockState::Held);
    }

    void secondProgramReadsOnly_data() { TestCatalog::addEngineRows(); }
    void secondProgramReadsOnly()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ChildProgram first;
        const QString started = first.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(first.send(u"load 10001"_s), u"loaded"_s);

        ProgramStore second(fixture.catalog());
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        QVERIFY(second->ProductReadOnly());
        second->product()->edited.SaleZone = u"Segundo"_s;
        QCOMPARE(second->SaveProductIfChanged().outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(second->SaveProduct(false).outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(zoneOf(fixture, kProduct), u"Inicio"_s);
        // Other products are not held.
        QCOMPARE(second->LoadProduct(kOther).outcome, ProductLoadOutcome::Loaded);

        QCOMPARE(first.send(u"zone Primero"_s), u"ok"_s);
        QCOMPARE(first.send(u"save"_s), u"saved"_s);
        QCOMPARE(zoneOf(fixture, kProduct), u"Primero"_s);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        QCOMPARE(second->product()->stored.SaleZone, u"Primero"_s);
        // Now the first one waits: its next save is refused and writes nothing.
        QCOMPARE(first.send(u"zone Otra vez"_s), u"ok"_s);
        QCOMPARE(first.send(u"save"_s), u"readonly"_s);
        QCOMPARE(zoneOf(fixture, kProduct), u"Primero"_s);
        second->product()->edited.SaleZone = u"Segundo"_s;
        QCOMPARE(second->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(zoneOf(fixture, kProduct), u"Segundo"_s);
    }

    void killedProgramHoldsNothing_data() { TestCatalog::addEngineRows(); }
    void killedProgramHoldsNothing()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ChildProgram first;
        const QString started = first.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(first.send(u"load 10001"_s), u"loaded"_s);
        ProgramStore second(fixture.catalog());
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);

        first.kill();
        // SQLite: its lease names a process of this computer that is gone. PostgreSQL: its session ended.
        QTRY_COMPARE_WITH_TIMEOUT(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded, 10000);
        second->product()->edited.SaleZone = u"Recuperado"_s;
        QCOMPARE(second->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(zoneOf(fixture, kProduct), u"Recuperado"_s);
    }

    void programOnAnotherComputerGoesStale()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(addProducts(fixture));
        // The first program claims another computer, so only its heartbeat tells whether it lives.
        ChildProgram first;
        const QString started = first.start(fixture, {u"otro-equipo"_s, u"100"_s});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(first.send(u"load 10001"_s), u"loaded"_s);
        EditLockOptions options;
        options.staleAfter = std::chrono::milliseconds(1500);
        ProgramStore second(fixture.catalog(), {}, options);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);

        // Alive for longer than the stale time: its heartbeat keeps the lease.
        QTest::qWait(2500);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        first.kill();
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        QTRY_COMPARE_WITH_TIMEOUT(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded, 10000);
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::EnterIsolatedRun())
        return 2;
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kChildMode) == 0)
        return runChild(app);
    EditLockTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editlock.moc"
