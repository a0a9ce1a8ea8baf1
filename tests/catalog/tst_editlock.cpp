/*
 * Checks who may edit a product, when that right passes to another program, and what a save does
 * with changes made elsewhere, on SQLite and PostgreSQL catalogs. The rival is a second lock or
 * store in this process, a row written straight into EditLocks, or a copy of this executable that
 * main() sends to runChild(). Parent and child exchange text lines over stdin and stdout, so a
 * post() has to be followed by answer() before the next send(). Most time rules are tested by
 * passing a clock in EditLockOptions rather than by waiting.
 */
#include "ProductStoreFixture.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogSchema.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/EditLock.h"
#include "catalog/ProductStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <optional>

#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The test binary is also the second program of the two-process cases: started with
// kChildMode it opens the catalog named on its command line and answers one line
// per command read from stdin: "load <id>"; the edits "zone <text>", "price <n>",
// "status <n>", "ref <text>", "text <k> <text>"; "save", "delete", "create" (answers
// "created <id>"); "hold-ref <id> <ref>" writes a reference in a transaction left
// open until "commit"; "clock <seconds>" sets the lease clock ahead; "quit".
namespace {

const char kChildMode[] = "--edit-lock-child";
// Commands to the child spell these ids out ("load 10001"), and the creation tests expect 10003 as
// the next free one, so a change here has to be carried into those strings.
constexpr qint64 kProduct = 10001;
constexpr qint64 kOther = 10002;
// A fixed moment, used as the lock's clock where the age of a heartbeat has to be exact to the
// second.
const QDateTime kNow = ProgramStore::morning();

// The child's answers, in the order of the outcome enumerations.
const QStringList kLoadReplies{u"loaded"_s, u"readonly"_s, u"deleted"_s, u"failed"_s};
// QStringList::value() gives an empty string past the end, so an outcome added to an enumeration
// without a word here reaches the parent as a blank line.
const QStringList kSaveReplies{u"saved"_s,   u"unchanged"_s, u"readonly"_s, u"invalid"_s,
                               u"deleted"_s, u"failed"_s,    u"conflict"_s};
const QStringList kDeleteReplies{u"deleted"_s, u"nothing"_s, u"readonly"_s, u"failed"_s};

// Writes straight to the descriptor, past any stdio buffer, so the line reaches the waiting parent
// at once. The newline matters: the parent reads on until it has a whole line.
void reply(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

// argv: kChildMode dbPath dbName [host] [heartbeatMs]
int runChild(QCoreApplication &app)
{
    const QStringList args = app.arguments();
    // Index 0 is the executable and 1 the mode switch, so four entries are the least that name a
    // catalog. Host and heartbeat interval at 4 and 5 are optional.
    if (args.size() < 4) {
        reply(u"failed usage"_s);
        return 2;
    }
    Catalog catalog;
    // For PostgreSQL the first part is empty and the second a connection address without a
    // password. The password comes from the environment, which the child inherits, and so stays
    // off the command line.
    const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::fromSettings(args.at(2), args.at(3)),
                                                         qEnvironmentVariable("QV_TEST_PG_PASSWORD"));
    // This line takes the place of "ready", so ChildProgram::start() hands it to the test as the
    // reason for the failure.
    if (!opened.ok) {
        reply(u"failed "_s + opened.message);
        return 1;
    }
    EditLockOptions options;
    qint64 clockOffset = 0; // seconds the lease clock runs ahead ("clock <seconds>")
    // Held by reference, so a later "clock" command also moves the clock of the store built below.
    // The variable has to outlive that store, hence its place above it.
    options.clock = [&clockOffset] { return QDateTime::currentDateTime().addSecs(clockOffset); };
    if (args.size() > 4)
        options.hostName = args.at(4);
    if (args.size() > 5)
        options.heartbeatInterval = std::chrono::milliseconds(args.at(5).toInt());
    ProgramStore store(catalog, {}, options);
    // Real time instead of the fixture's fixed morning, so a product saved here gets a LastUpdate
    // stamp that differs from one saved by the parent's store.
    store.now = QDateTime::currentDateTime();

    // Bytes read but not yet ended by a newline; a command may arrive in pieces.
    QByteArray pending;
    // Optional because the transaction spans two commands, "hold-ref" and "commit". Declared after
    // the catalog, it is destroyed first, while the connection still exists.
    std::optional<CatalogTransaction> held;
    // Runs one command and sends one reply, except for "quit", which sends none. An edit with no
    // product shown fails its condition and ends in the "unknown" branch, so the parent gets an
    // answer instead of waiting for its timeout.
    const auto handle = [&](const QString &line) {
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        // Fetched anew for each command, since a load, save or delete before it may have changed
        // what is shown.
        LoadedProduct *shown = store->product();
        if (command == u"load") {
            reply(kLoadReplies.value(int(store->LoadProduct(argument.toLongLong()).outcome)));
        } else if (command == u"zone" && shown) {
            shown->edited.SaleZone = argument;
            reply(u"ok"_s);
        } else if (command == u"clock") {
            clockOffset = argument.toLongLong();
            reply(u"ok"_s);
        } else if (command == u"price" && shown) {
            shown->edited.PriceAmount = argument.toDouble();
            reply(u"ok"_s);
        } else if (command == u"status" && shown) {
            shown->edited.IsNew = static_cast<ProductStatus>(argument.toInt());
            reply(u"ok"_s);
        } else if (command == u"ref" && shown) {
            shown->edited.ProductRef = argument;
            reply(u"ok"_s);
        } else if (command == u"text" && shown) {
            // For "text 1 Amplio" the argument is "1 Amplio": the first section gives key 1, and
            // the rest, spaces included, is the value.
            shown->texts.entries[argument.section(u' ', 0, 0).toInt()].value = argument.section(u' ', 1);
            reply(u"ok"_s);
        } else if (command == u"save") {
            reply(kSaveReplies.value(int(store->SaveProductIfChanged().outcome)));
        } else if (command == u"delete") {
            reply(kDeleteReplies.value(int(store->DeleteProduct().outcome)));
        } else if (command == u"create") {
            const ProductLoadResult created = store->CreateProduct();
            reply(created.shown() ? u"created %1"_s.arg(store->product()->stored.ProductId)
                                  : kLoadReplies.value(int(created.outcome)));
        } else if (command == u"hold-ref") {
            // The update goes past the store, so neither the edit lock nor the store's own check
            // of references takes part. "hold-ref 10002 NUEVA" gives product 10002 the reference
            // NUEVA, unseen by others until the commit.
            held.emplace(catalog.database(), catalog.engine());
            const auto written = CatalogQueries(catalog).execute(
                u"UPDATE \"Products\" SET \"ProductRef\" = ? WHERE \"ProductId\" = ?"_s,
                {argument.section(u' ', 1), argument.section(u' ', 0, 0).toLongLong()}, u"test write"_s);
            reply(held->isActive() && written ? u"held"_s : u"failed"_s);
        } else if (command == u"commit" && held) {
            reply(held->commit().ok ? u"committed"_s : u"failed"_s);
            // Ends the transaction object, so a second "commit" is answered as unknown and a later
            // "hold-ref" starts afresh.
            held.reset();
        } else if (command == u"quit") {
            app.quit();
        } else {
            reply(u"unknown "_s + line);
        }
    };
    // Reading from the event loop instead of blocking on stdin lets timers in this process run
    // between commands, which a lease that needs a regular heartbeat depends on.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means the parent closed the pipe or ended, so the child leaves too instead of
        // staying behind with its locks.
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        // One read may bring several commands or part of one. "zone A\nsa" handles "zone A" and
        // keeps "sa" until the rest arrives.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            handle(line);
        }
    });
    // Sent once the catalog is open and the input is connected; start() does not return before it
    // has read this line or given up.
    reply(u"ready"_s);
    return app.exec();
}

// The second program, as a real process of its own.
class ChildProgram
{
public:
    // Asks first, so the child leaves its event loop and destroys its store and catalog in order;
    // a child that has not ended after five seconds is killed.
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
        // These two arguments are what runChild() passes to CatalogLocation::fromSettings():
        // folder and file name for SQLite, an empty path and an address for PostgreSQL.
        if (location.engine == CatalogEngine::Sqlite)
            args << fixture.folder() << QFileInfo(location.filePath).fileName();
        else
            args << QString()
                 << u"postgresql://%1@%2:%3/%4"_s.arg(location.userName, location.host)
                        .arg(location.port)
                        .arg(location.databaseName);
        // The child's log output goes to the test's own stderr. Merged into stdout it would be
        // read as replies.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), args + extra);
        if (!m_process.waitForStarted(10000))
            return m_process.errorString();
        // Any other line is returned as the problem: the child's own "failed" message, or "no
        // answer" if it ended or stayed silent.
        const QString ready = readReply();
        return ready == u"ready" ? QString() : ready;
    }

    QString send(const QString &line)
    {
        // One command and its one reply. With an earlier post() still unanswered, this would
        // return that older reply.
        post(line);
        return readReply();
    }
    // Sends without waiting; answer() reads the reply later.
    void post(const QString &line) { m_process.write(line.toUtf8() + '\n'); }
    QString answer() { return readReply(); }
    bool hasAnswer()
    {
        // A timeout of zero takes in what has already arrived without waiting. canReadLine() looks
        // only at QProcess's buffer, which would otherwise fill when the event loop runs.
        m_process.waitForReadyRead(0);
        return m_process.canReadLine();
    }
    qint64 processId() const { return m_process.processId(); }
    // What the program waits in: "hrtimer_nanosleep" while SQLite waits for another writer.
    QString waitingIn() const
    {
        // Linux names here the kernel function a process sleeps in. An unreadable file gives an
        // empty text, which matches no expected name.
        QFile wchan(u"/proc/%1/wchan"_s.arg(m_process.processId()));
        return wchan.open(QIODevice::ReadOnly) ? QString::fromLatin1(wchan.readAll()) : QString();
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
        // Loops because a chunk may end in the middle of a line. The limit applies to each wait
        // for more bytes, not to the whole reply.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000)) // a sanitized child on a busy machine is slow to answer
                return u"no answer"_s;
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

// Reads through the fixture's own connection, so it sees what other programs have committed and
// not what they still hold open. A failed read comes back as a null value, just like a NULL
// column.
QVariant scalar(TestCatalog &fixture, const QString &sql, const QVariantList &values = {})
{
    const auto value = CatalogQueries(fixture.catalog()).scalar(sql, values, u"test read"_s);
    return value.ok() ? *value : QVariant();
}

QString zoneOf(TestCatalog &fixture, qint64 productId)
{
    return scalar(fixture, u"SELECT \"SaleZone\" FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId}).toString();
}

// The starting state the tests count on: references R1 and R2, and the zone "Inicio", which a
// refused save must leave in place.
bool addProducts(TestCatalog &fixture)
{
    return fixture.addProduct(kProduct, u"R1"_s, u"Inicio"_s, 1.0, 0, u"2020-01-01T00:00:00"_s) &&
           fixture.addProduct(kOther, u"R2"_s, u"Inicio"_s, 1.0, 0, u"2020-01-01T00:00:00"_s);
}

// A column name cannot be bound as a value, so it is joined into the statement; callers pass fixed
// names. The result is null once the product's row is gone, which the deletion test relies on.
QVariant columnOf(TestCatalog &fixture, const QString &column, qint64 productId)
{
    return scalar(fixture, u"SELECT \""_s + column + u"\" FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId});
}

// The program shows the product, saves a change and keeps it shown, which lets go of it.
bool savedAndStillShown(ProgramStore &store, qint64 productId)
{
    if (store->LoadProduct(productId).outcome != ProductLoadOutcome::Loaded)
        return false;
    // Has to differ from the "Inicio" written by addProducts(): a save without a change answers
    // Unchanged, and the check below would fail.
    store->product()->edited.SaleZone = u"Primero"_s;
    return store->SaveProductIfChanged().outcome == ProductSaveOutcome::Saved && store->product();
}

// Continues a stopped program however the test ends, so that it can be told to quit.
struct StoppedProgram
{
    // SIGSTOP cannot be caught or ignored. The process keeps its id and its open connection but
    // runs nothing, so its heartbeat stops too.
    explicit StoppedProgram(qint64 processId) : processId(processId) { ::kill(pid_t(processId), SIGSTOP); }
    ~StoppedProgram() { resume(); }
    void resume()
    {
        // kill() with id 0 signals the caller's whole process group. Clearing the id after the
        // first call makes the destructor's later call do nothing.
        if (processId > 0)
            ::kill(pid_t(processId), SIGCONT);
        processId = 0;
    }
    qint64 processId;
};

// The same text form the lock writes to EditLocks: UTC with milliseconds. The tests compare the
// strings as they are, so the two have to agree to the character.
QString heartbeatText(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// A process id that no running process has: a child that was started, killed and reaped.
qint64 endedProcessId()
{
    QProcess sleeper;
    sleeper.start(u"sleep"_s, {u"30"_s});
    // Zero stands for failure, and callers check for it before they use the id.
    if (!sleeper.waitForStarted(30000))
        return 0;
    const qint64 id = sleeper.processId();
    sleeper.kill();
    // Until its parent collects it, a killed process stays as a zombie and its id still counts as
    // existing.
    sleeper.waitForFinished(5000);
    return id;
}

} // namespace

// Qt Test calls the private slots one after another, and a slot ending in _data fills the table of
// rows for the test of the same name. Tests whose rows do not name an engine create the catalog
// they need themselves.
class EditLockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneHolderAtATime_data() { TestCatalog::addEngineRows(); }
    void oneHolderAtATime()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // The rival needs a connection of its own: PostgreSQL's advisory locks belong to a
        // session, and a session is granted a lock it already has.
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        // On the heap so that it can be destroyed halfway through while its catalog stays open.
        // That shows the lock's destructor releases, not the closing of the connection.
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
        // Session advisory locks on PostgreSQL add up: taken twice, they need two unlocks. The
        // repeated tryAcquire() calls above must leave nothing behind after a single release.
        QVERIFY(!first->holds(kProduct));
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::HeldByOther);
        QCOMPARE(first->tryAcquire(kOther).state, EditLockState::HeldByOther);

        // The second lock holds both products here, so this one call has to free two.
        QVERIFY(second.releaseAll().ok);
        QCOMPARE(first->tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(first->tryAcquire(kOther).state, EditLockState::Held);
        // A program that ends lets go of what it holds.
        first.reset();
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(second.tryAcquire(kOther).state, EditLockState::Held);
        // One row for each of the two held products: a lease that changes hands must not leave its
        // former row behind.
        if (fixture.catalog().engine() == CatalogEngine::Sqlite)
            QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"EditLocks\""_s).toInt(), 2);
    }

    void closedSessionHoldsNothing()
    {
        // PostgreSQL only: the server ends the session's locks with the connection.
        TestCatalog fixture;
        // QSKIP and QFAIL return from the test, so those cases need no break. An engine that
        // cannot be used here is skipped, not failed.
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
        // The lock to be lost sits on the second connection, which can be closed while the
        // fixture's stays open to look on.
        EditLock first(other.catalog);
        EditLock second(fixture.catalog());
        QCOMPARE(first.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(second.tryAcquire(kProduct).state, EditLockState::HeldByOther);
        // The lock object is still alive and nobody calls release(), so the lock can only end with
        // the session.
        other.catalog.CloseCatalog();
        // The server ends a session in its own time after the client has gone, hence the repeated
        // attempts for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(second.tryAcquire(kProduct).state, EditLockState::Held, 10000);
    }

    void leaseTakenOverWhenAbandoned_data()
    {
        // The rows at 89 and 91 seconds enclose the default age at which a lease goes stale. For a
        // lease on another computer that age alone decides; on this computer a vanished process
        // also frees it at once.
        QTest::addColumn<qint64>("ageMs"); // of the heartbeat; negative: in the future
        QTest::addColumn<bool>("thisHost");
        QTest::addColumn<QString>("process"); // "running", "ended"
        QTest::addColumn<bool>("takenOver");
        // The id has no process behind it on this machine, but the lease names another computer,
        // where that id says nothing. A heartbeat one second old keeps it.
        QTest::newRow("fresh, other computer") << qint64(1000) << false << u"ended"_s << false;
        QTest::newRow("89 s, other computer") << qint64(89'000) << false << u"ended"_s << false;
        // The opposite case: a process with this id does run here, yet the lease is from elsewhere
        // and too old.
        QTest::newRow("91 s, other computer") << qint64(91'000) << false << u"running"_s << true;
        QTest::newRow("fresh, process running here") << qint64(1000) << true << u"running"_s << false;
        QTest::newRow("fresh, process ended here") << qint64(1000) << true << u"ended"_s << true;
        // A heartbeat 91 seconds ahead would otherwise keep its lease until the clock caught up
        // and then for the whole stale time. The next row shows that a small difference of five
        // seconds is tolerated.
        QTest::newRow("clock set back past it") << qint64(-91'000) << false << u"running"_s << true;
        QTest::newRow("clock slightly behind") << qint64(-5000) << false << u"running"_s << false;
        // Zero is a marker here, not an age: the test then writes a word in place of a date.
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
            QVERIFY(runner.waitForStarted(30000));
            processId = runner.processId();
        } else {
            processId = endedProcessId();
            QVERIFY(processId > 0);
            QVERIFY(!ProcessRunning(processId));
        }
        EditLockOptions options;
        // A clock that stands still keeps the ages exact, however long the test takes to reach
        // tryAcquire().
        options.clock = [] { return kNow; };
        EditLock lock(fixture.catalog(), options);
        // An age of 89'000 gives a heartbeat 89 seconds before kNow; one of -91'000 gives 91
        // seconds after it.
        const QString heartbeat = ageMs == 0 ? u"ayer"_s : heartbeatText(kNow.addMSecs(-ageMs));
        // The lease is written by hand, as another program would have left it. The lock is built
        // first because its own host name is what makes a lease count as local.
        QVERIFY(
            fixture.exec(u"INSERT INTO \"EditLocks\" (\"ProductId\", \"Holder\", \"Host\", \"Process\", \"Heartbeat\") "
                         u"VALUES (?, ?, ?, ?, ?)"_s,
                         {kProduct, u"otro-programa"_s, thisHost ? lock.options().hostName : u"otro-equipo"_s,
                          processId, heartbeat}));

        QCOMPARE(lock.tryAcquire(kProduct).state, takenOver ? EditLockState::Held : EditLockState::HeldByOther);
        const auto lease = *CatalogQueries(fixture.catalog())
                                .records(u"SELECT * FROM \"EditLocks\" WHERE \"ProductId\" = ?"_s, {kProduct}, {});
        // A takeover replaces the row for the product and does not add a second one.
        QCOMPARE(lease.size(), 1);
        QCOMPARE(lease.first().value(u"Holder"_s).toString(), takenOver ? lock.holder() : u"otro-programa"_s);
        // A refused attempt must leave the heartbeat as it was. If it renewed it, a waiting
        // program would keep alive the very lease it waits for.
        QCOMPARE(lease.first().value(u"Heartbeat"_s).toString(), takenOver ? heartbeatText(kNow) : heartbeat);
        // A check that fails above returns early; the QProcess destructor then ends the helper.
        if (runner.state() != QProcess::NotRunning) {
            runner.kill();
            runner.waitForFinished(5000);
        }
    }

    void processCheck()
    {
        QVERIFY(ProcessRunning(QCoreApplication::applicationPid()));
        // An ordinary user may not signal process 1, but the refusal (EPERM) still proves that it
        // exists, so it has to count as running.
        QVERIFY(ProcessRunning(1)); // someone else's, still running
        const qint64 ended = endedProcessId();
        QVERIFY(ended > 0);
        QVERIFY(!ProcessRunning(ended));
        // To kill(), 0 means the caller's group and -1 every process it may signal. Neither names
        // a single process, so both have to be answered with no.
        QVERIFY(!ProcessRunning(0));
        QVERIFY(!ProcessRunning(-1));
    }

    void heartbeatKeepsLeasesAlive()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QDateTime now = kNow;
        EditLockOptions options;
        // Held by reference: assigning to now further down moves the lock's clock, while the 50 ms
        // between heartbeats pass in real time.
        options.clock = [&now] { return now; };
        options.heartbeatInterval = std::chrono::milliseconds(50);
        EditLock lock(fixture.catalog(), options);
        QCOMPARE(lock.tryAcquire(kProduct).state, EditLockState::Held);
        QCOMPARE(lock.tryAcquire(kOther).state, EditLockState::Held);
        const QString sql = u"SELECT \"Heartbeat\" FROM \"EditLocks\" WHERE \"ProductId\" = ?"_s;
        QCOMPARE(scalar(fixture, sql, {kOther}).toString(), heartbeatText(kNow));

        // Far beyond the stale time, so a lease still dated kNow would be open to takeover.
        now = kNow.addSecs(600);
        // QTRY_COMPARE runs the event loop while it waits, which gives the heartbeat its chance to
        // fire. The other product is then compared without waiting, so one beat has to renew both
        // leases.
        QTRY_COMPARE(scalar(fixture, sql, {kProduct}).toString(), heartbeatText(now));
        QCOMPARE(scalar(fixture, sql, {kOther}).toString(), heartbeatText(now));
        // Ten minutes later it is still this program's, for a program that missed them.
        EditLock late(fixture.catalog(), options);
        QCOMPARE(late.tryAcquire(kProduct).state, EditLockState::HeldByOther);

        QVERIFY(lock.release(kProduct).ok);
        // A release removes the row and does not just mark it.
        QVERIFY(scalar(fixture, sql, {kProduct}).isNull());
        QVERIFY(lock.releaseAll().ok);
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"EditLocks\""_s).toInt(), 0);
    }

    void olderCatalogGetsTheLeaseTable()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        // Takes a new catalog back to its first version by removing what later versions added, so
        // that the next open has to upgrade it.
        QVERIFY(fixture.exec(u"DROP TABLE \"EditLocks\""_s));
        QVERIFY(fixture.exec(u"DROP TABLE \"HighestIds\""_s));
        QVERIFY(fixture.exec(u"DROP TRIGGER \"ProductIdGiven\""_s));
        QVERIFY(fixture.exec(u"ALTER TABLE \"CorpInfo\" DROP COLUMN \"BrandColor\""_s));
        // SQLite refuses to drop a column that a trigger still names, so these two go before the
        // column.
        QVERIFY(fixture.exec(u"DROP TRIGGER \"TextFoldedOnInsert\""_s));
        QVERIFY(fixture.exec(u"DROP TRIGGER \"TextFoldedOnUpdate\""_s));
        QVERIFY(fixture.exec(u"ALTER TABLE \"MultiLangFields\" DROP COLUMN \"FoldedValue\""_s));
        // With the later version rows gone, the catalog counts as version 1 again and the upgrade
        // steps run on opening.
        QVERIFY(fixture.exec(u"DELETE FROM \"SchemaVersion\" WHERE \"Version\" > 1"_s));
        fixture.catalog().CloseCatalog();

        Catalog reopened;
        QVERIFY(reopened.OpenCatalog(fixture.location(), fixture.password()).ok);
        QCOMPARE(reopened.schemaVersion(), CatalogSchemaVersion);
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
        // ReadOnly still shows the product: product() is used below to edit the copy, and it is
        // the save that is refused.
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
        // The child still shows the product, but its save let go of it. This load takes the lock
        // and reads the zone just written.
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        QCOMPARE(second->product()->stored.SaleZone, u"Primero"_s);
        // Now the first one waits: its next save is refused and writes nothing.
        QCOMPARE(first.send(u"zone Otra vez"_s), u"ok"_s);
        // The child has to take the product again before it can write, and the second store holds
        // it now.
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
        // Shows that the child really held the product, without which the takeover below would
        // prove nothing.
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
        // The extra arguments give the child a foreign host name and a heartbeat every 100 ms.
        const QString started = first.start(fixture, {u"otro-equipo"_s, u"100"_s});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(first.send(u"load 10001"_s), u"loaded"_s);
        EditLockOptions options;
        // Fifteen of the child's heartbeats fit into this time, so a slow one does not cost it the
        // lease.
        options.staleAfter = std::chrono::milliseconds(1500);
        ProgramStore second(fixture.catalog(), {}, options);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);

        // Alive for longer than the stale time: its heartbeat keeps the lease.
        QTest::qWait(2500);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        first.kill();
        // The last heartbeat is still fresh right after the kill. That the process is gone must
        // not count, since the lease names another computer; the lease falls free about a second
        // and a half later.
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        QTRY_COMPARE_WITH_TIMEOUT(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded, 10000);
    }

    // A saves and keeps the product shown, which lets go of it; B changes price,
    // zone and status; then A saves a text or an internal field from its copy.
    void staleCopyKeepsOtherChanges_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<bool>("internalOnly");
        for (const char *engine : {"sqlite", "postgres"}) {
            QTest::addRow("%s, text", engine) << QString::fromLatin1(engine) << false;
            QTest::addRow("%s, internal field", engine) << QString::fromLatin1(engine) << true;
        }
    }
    void staleCopyKeepsOtherChanges()
    {
        QFETCH(bool, internalOnly);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ProgramStore first(fixture.catalog());
        // Field ids start at 0 with the public ones, so this count is also the id of the first
        // internal field, used as such below.
        const int publicFields = first.fields().PublicFieldCount();
        QVERIFY(first.fields().HighestFieldDefId() >= publicFields); // the starter catalog has internal fields
        for (int k = 0; k < publicFields; ++k)
            QVERIFY(fixture.addFieldValue(kProduct, k, u""_s));

        QVERIFY(savedAndStillShown(first, kProduct));

        ChildProgram other;
        const QString started = other.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(other.send(u"load 10001"_s), u"loaded"_s);
        QCOMPARE(other.send(u"price 250000"_s), u"ok"_s);
        QCOMPARE(other.send(u"zone Centro"_s), u"ok"_s);
        QCOMPARE(other.send(u"status 2"_s), u"ok"_s);
        QCOMPARE(other.send(u"save"_s), u"saved"_s);
        // Read before the first store saves, so the check below can tell whether that save touched
        // the stamp.
        const QString othersStamp = columnOf(fixture, u"LastUpdate"_s, kProduct).toString();

        // Moves the store's own time on, so the stamp of its second save differs from that of its
        // first.
        first.now = first.now.addSecs(120);
        // Used again after the save, so it relies on the save keeping the product shown and
        // updating it in place.
        LoadedProduct &mine = *first->product();
        if (internalOnly)
            mine.fieldValues[publicFields].value = u"Propietaria"_s;
        else
            mine.texts.entries[1].value = u"Reformado"_s;
        const ProductSaveResult saved = first->SaveProductIfChanged();
        QCOMPARE(saved.outcome, ProductSaveOutcome::Saved);
        // Tells the caller that changes from elsewhere were taken over into this copy.
        QVERIFY(saved.merged);

        // The first store's copy still had price 1.0 and zone "Primero". Writing the whole row
        // from it would have undone the other program's work, so only fields changed here may be
        // written.
        QCOMPARE(columnOf(fixture, u"PriceAmount"_s, kProduct).toDouble(), 250000.0);
        QCOMPARE(columnOf(fixture, u"SaleZone"_s, kProduct).toString(), u"Centro"_s);
        QCOMPARE(columnOf(fixture, u"IsNew"_s, kProduct).toInt(), 2);
        // An internal field is no published change: the other program's stamp stays.
        QCOMPARE(columnOf(fixture, u"LastUpdate"_s, kProduct).toString(),
                 internalOnly ? othersStamp : CatalogDateText(first.now));
        if (internalOnly)
            QCOMPARE(
                scalar(fixture,
                       u"SELECT \"FieldValue\" FROM \"ProductFields\" WHERE \"ProductId\" = ? AND \"FieldDefId\" = ?"_s,
                       {kProduct, publicFields})
                    .toString(),
                u"Propietaria"_s);
        else
            QCOMPARE(
                scalar(
                    fixture,
                    u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND \"FieldDefId\" = 1"_s)
                    .toString(),
                u"Reformado"_s);
        // The copy shown follows the catalog, so the next save point has nothing to take back.
        QCOMPARE(mine.edited.SaleZone, u"Centro"_s);
        QCOMPARE(mine.edited.PriceAmount, 250000.0);
        QCOMPARE(mine.edited.IsNew, ProductStatus::Archived);
        // The merge has to bring the values that edits are compared with up to date as well.
        // Otherwise the merged price would look like an edit made here and be saved again.
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
    }

    void valueChangedByBothIsNeverReverted_data() { TestCatalog::addEngineRows(); }
    void valueChangedByBothIsNeverReverted()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ProgramStore first(fixture.catalog());
        QVERIFY(savedAndStillShown(first, kProduct));
        ChildProgram other;
        const QString started = other.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(other.send(u"load 10001"_s), u"loaded"_s);
        QCOMPARE(other.send(u"price 300"_s), u"ok"_s);
        QCOMPARE(other.send(u"save"_s), u"saved"_s);

        // Both changed the price: refused, and nothing of either is lost.
        first->product()->edited.PriceAmount = 200;
        first->product()->edited.SaleZone = u"Segundo"_s;
        ProductSaveResult saved = first->SaveProductIfChanged();
        QCOMPARE(saved.outcome, ProductSaveOutcome::Conflict);
        QCOMPARE(saved.conflicts.size(), 1);
        QCOMPARE(saved.conflicts.first().column, u"PriceAmount"_s);
        QCOMPARE(saved.conflicts.first().mine.toDouble(), 200.0);
        QCOMPARE(saved.conflicts.first().theirs.toDouble(), 300.0);
        // The refusal covers the whole save: the zone is not written either, although nobody
        // disputes it.
        QCOMPARE(columnOf(fixture, u"PriceAmount"_s, kProduct).toDouble(), 300.0);
        QCOMPARE(columnOf(fixture, u"SaleZone"_s, kProduct).toString(), u"Primero"_s);
        // Refused again until settled.
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Conflict);
        // True keeps this program's values: the next save may write 200 over the 300 it now knows
        // about.
        first->ResolveConflicts(true);
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(columnOf(fixture, u"PriceAmount"_s, kProduct).toDouble(), 200.0);
        QCOMPARE(columnOf(fixture, u"SaleZone"_s, kProduct).toString(), u"Segundo"_s);

        // Taking the other's value instead.
        QCOMPARE(other.send(u"load 10001"_s), u"loaded"_s);
        QCOMPARE(other.send(u"text 0 Luminoso"_s), u"ok"_s);
        QCOMPARE(other.send(u"save"_s), u"saved"_s);
        first->product()->texts.entries[0].value = u"Oscuro"_s;
        saved = first->SaveProductIfChanged();
        QCOMPARE(saved.outcome, ProductSaveOutcome::Conflict);
        QCOMPARE(saved.conflicts.first().part, ProductPart::Text);
        // False takes the stored text into the copy. Nothing is left to write then, and the save
        // that follows reports Unchanged.
        first->ResolveConflicts(false);
        QCOMPARE(first->product()->texts.entries[0].value, u"Luminoso"_s);
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
        QCOMPARE(
            scalar(
                fixture,
                u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND \"FieldDefId\" = 0"_s)
                .toString(),
            u"Luminoso"_s);

        // Switching the editing language saves the texts alone: the same rule.
        QCOMPARE(other.send(u"load 10001"_s), u"loaded"_s);
        QCOMPARE(other.send(u"text 1 Amplio"_s), u"ok"_s);
        QCOMPARE(other.send(u"save"_s), u"saved"_s);
        first->product()->texts.entries[1].value = u"Reducido"_s;
        // The language changes only after the texts are saved. A refusal leaves it at ES, so the
        // unsaved text stays with the language it was written in.
        QCOMPARE(first->setEditingLanguage(u"EN"_s).outcome, ProductSaveOutcome::Conflict);
        QCOMPARE(first->editingLanguage(), u"ES"_s);
        QCOMPARE(
            scalar(
                fixture,
                u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND \"FieldDefId\" = 1"_s)
                .toString(),
            u"Amplio"_s);
        first->ResolveConflicts(true);
        QCOMPARE(first->setEditingLanguage(u"EN"_s).outcome, ProductSaveOutcome::Saved);
        QCOMPARE(first->editingLanguage(), u"EN"_s);
        // The editing language is EN by now, so the query names ES to read the text that was saved
        // before the switch.
        QCOMPARE(
            scalar(fixture,
                   u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND \"FieldDefId\" = 1 "
                   u"AND \"LangCode\" = 'ES'"_s)
                .toString(),
            u"Reducido"_s);
    }

    // A shows the newest product; B deletes it and creates another.
    void deletedProductIdIsNeverGivenAgain_data() { TestCatalog::addEngineRows(); }
    void deletedProductIdIsNeverGivenAgain()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ProgramStore first(fixture.catalog());
        // Takes the highest id, 10002: a rule of "highest existing id plus one" would give it out
        // again after the deletion.
        QVERIFY(savedAndStillShown(first, kOther));

        ChildProgram other;
        const QString started = other.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(other.send(u"load 10002"_s), u"loaded"_s);
        QCOMPARE(other.send(u"delete"_s), u"deleted"_s);
        QCOMPARE(other.send(u"create"_s), u"created 10003"_s);
        QCOMPARE(other.send(u"zone Nuevo"_s), u"ok"_s);
        QCOMPARE(other.send(u"save"_s), u"saved"_s);

        first->product()->edited.SaleZone = u"Tarde"_s;
        first->product()->edited.PriceAmount = 99;
        // Had the id been given again, this late save would have written zone and price into
        // somebody else's new product.
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Deleted);
        QVERIFY(!first->product());
        QVERIFY(columnOf(fixture, u"ProductId"_s, kOther).isNull());
        QCOMPARE(columnOf(fixture, u"SaleZone"_s, 10003).toString(), u"Nuevo"_s);

        // Kept in the catalog: the newest deleted too, another program, after reopening.
        QCOMPARE(other.send(u"load 10003"_s), u"loaded"_s);
        QCOMPARE(other.send(u"delete"_s), u"deleted"_s);
        // "quit" has no reply, so this waits until the child's end closes the pipe, and the "no
        // answer" it returns is ignored.
        other.send(u"quit"_s);
        fixture.catalog().CloseCatalog();
        Catalog reopened;
        QVERIFY(reopened.OpenCatalog(fixture.location(), fixture.password()).ok);
        ProgramStore third(reopened);
        QVERIFY(third->CreateProduct().shown());
        // The highest product left is 10001, so 10004 can only come from a mark kept in the
        // catalog itself.
        QCOMPARE(third->product()->stored.ProductId, 10004);
    }

    // B writes a reference in a transaction not yet committed; A saves another
    // product with the same reference meanwhile.
    void simultaneousSavesOfOneReference_data() { TestCatalog::addEngineRows(); }
    void simultaneousSavesOfOneReference()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        ChildProgram writer;
        ChildProgram saver;
        for (ChildProgram *program : {&writer, &saver}) {
            const QString started = program->start(fixture);
            QVERIFY2(started.isEmpty(), qPrintable(started));
        }
        QCOMPARE(saver.send(u"load 10001"_s), u"loaded"_s);
        // Written in small letters on purpose: "nueva" and "NUEVA" have to count as the same
        // reference.
        QCOMPARE(saver.send(u"ref nueva"_s), u"ok"_s);
        QCOMPARE(writer.send(u"hold-ref 10002 NUEVA"_s), u"held"_s);
        // Posted and not sent: the reply may come only after the writer's commit, which this same
        // thread has yet to ask for.
        saver.post(u"save"_s);
        // The saver waits for the writer (SQLite in its busy handler, PostgreSQL on a
        // lock), unless it did not wait at all and has answered already.
        const auto waiting = [&] {
            // An answer that is already there ends the wait at once; the check of that answer
            // below then decides.
            if (saver.hasAnswer())
                return true;
            if (fixture.catalog().engine() == CatalogEngine::Sqlite)
                return saver.waitingIn() == u"hrtimer_nanosleep";
            return scalar(fixture, u"SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                   u"AND datname = current_database()"_s)
                       .toInt() > 0;
        };
        // Committing before the saver has reached the database would test two saves in turn, not
        // two at once.
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 60000);
        QCOMPARE(writer.send(u"commit"_s), u"committed"_s);
        // Whatever the saver checked before it had to wait, the reference is taken once the writer
        // commits, and the save has to report that as an invalid reference, not as a failure.
        QCOMPARE(saver.answer(), u"invalid"_s);
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"Products\" WHERE \"ProductRef\" = 'NUEVA'"_s).toInt(), 1);
        QCOMPARE(columnOf(fixture, u"ProductRef"_s, kProduct).toString(), u"R1"_s);

        // A new product's provisional reference (its id) taken the same way: it chooses another.
        QCOMPARE(writer.send(u"hold-ref 10002 10003"_s), u"held"_s);
        saver.post(u"create"_s);
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 60000);
        QCOMPARE(writer.send(u"commit"_s), u"committed"_s);
        // The id stays 10003; only the reference gives way.
        QCOMPARE(saver.answer(), u"created 10003"_s);
        QVERIFY(columnOf(fixture, u"ProductRef"_s, 10003).toString().startsWith(u"REF"_s));
    }

    void repeatedReferencesReportedNotRefused_data() { TestCatalog::addEngineRows(); }
    void repeatedReferencesReportedNotRefused()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addProducts(fixture));
        // A catalog from before the unique index, with references repeated.
        QSqlQuery drop(fixture.catalog().database()); // DDL, which the server does not prepare
        QVERIFY(drop.exec(u"DROP INDEX \"ProductsByFoldedRef\""_s));
        // Case does not count, so "r1" joins R1 to make two. The next two rows bring R2 to three,
        // which are the numbers the warning has to give.
        QVERIFY(fixture.addProduct(10003, u"r1"_s));
        QVERIFY(fixture.addProduct(10004, u"R2"_s));
        QVERIFY(fixture.addProduct(10005, u"R2"_s));
        fixture.catalog().CloseCatalog();

        Catalog reopened;
        // Repeated references must not keep the catalog from opening: ok stays true and the
        // message comes as a warning.
        const CatalogOpenResult opened = reopened.OpenCatalog(fixture.location(), fixture.password());
        QVERIFY2(opened.ok, qPrintable(opened.message));
        QVERIFY2(opened.warning.contains(u"R1 (2 registros), R2 (3 registros)"_s), qPrintable(opened.warning));
        ProgramStore store(reopened);
        QCOMPARE(store->LoadProduct(10003).outcome, ProductLoadOutcome::Loaded);
        store->product()->edited.SaleZone = u"Otra"_s;
        // Only the zone was edited, but the product still carries "r1", which clashes with R1, so
        // the save is refused until the reference itself changes.
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::InvalidReference);
        store->product()->edited.ProductRef = u"R3"_s;
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        // Gives them R10004 and R10005, which leaves R2 to product 10002 alone.
        for (const qint64 id : {10004, 10005}) {
            QCOMPARE(store->LoadProduct(id).outcome, ProductLoadOutcome::Loaded);
            store->product()->edited.ProductRef = u"R%1"_s.arg(id);
            QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        }
        // The store outlives this connection, so it drops its product while the catalog is still
        // open.
        store->UnloadProduct();
        reopened.CloseCatalog();

        // Resolved: the next open makes the index, and says nothing.
        QVERIFY(reopened.OpenCatalog(fixture.location(), fixture.password()).ok);
        Catalog again;
        const CatalogOpenResult clean = again.OpenCatalog(fixture.location(), fixture.password());
        QVERIFY(clean.ok);
        QVERIFY2(clean.warning.isEmpty(), qPrintable(clean.warning));
        // Goes past the store's own check, so the refusal of "r2" has to come from the unique
        // index in the database, and it shows that the index ignores case.
        const auto duplicate = CatalogQueries(again).execute(
            u"UPDATE \"Products\" SET \"ProductRef\" = 'r2' WHERE \"ProductId\" = 10001"_s, {}, u"test write"_s);
        QVERIFY(!duplicate.ok());
    }

    // PostgreSQL keeps a stopped program's session, and its advisory lock, for as
    // long as the connection stays up: its lease goes stale all the same.
    void stoppedHolderTakenOverAfterLease()
    {
        TestCatalog fixture;
        switch (fixture.create(CatalogEngine::Postgres)) {
        case TestCatalog::Setup::Ready:
            break;
        case TestCatalog::Setup::Skip:
            QSKIP(qPrintable(fixture.problem()));
        case TestCatalog::Setup::Fail:
            QFAIL(qPrintable(fixture.problem()));
        }
        QVERIFY(addProducts(fixture));
        ChildProgram first;
        const QString started = first.start(fixture);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(first.send(u"load 10001"_s), u"loaded"_s);
        QCOMPARE(first.send(u"zone Primero"_s), u"ok"_s);
        // Declared after the child, so it is destroyed first: the child runs again before its own
        // destructor asks it to quit.
        StoppedProgram stopped(first.processId());

        // A store whose clock runs ahead sees the stopped program's last heartbeat as that much
        // older, without the test having to wait.
        const auto after = [](int seconds) {
            EditLockOptions options;
            options.clock = [seconds] { return QDateTime::currentDateTime().addSecs(seconds); };
            return options;
        };
        // Sixty seconds are within the stale time, so the product still belongs to the stopped
        // program.
        ProgramStore early(fixture.catalog(), {}, after(60));
        QCOMPARE(early->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        // A further session, so that the late store does not share the connection used by the
        // early one.
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        ProgramStore late(other.catalog, {}, after(91));
        QCOMPARE(late->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);

        // Woken up when that time has passed, the stopped program finds the product
        // taken and writes nothing.
        stopped.resume();
        // Moves the child's clock to match the late store's, as though it had really slept that
        // long.
        QCOMPARE(first.send(u"clock 91"_s), u"ok"_s);
        // The zone typed before the stop is still in the child's copy, and this refusal is what
        // keeps it out of the catalog.
        QCOMPARE(first.send(u"save"_s), u"readonly"_s);
        QCOMPARE(zoneOf(fixture, kProduct), u"Inicio"_s);
        late->product()->edited.SaleZone = u"Relevo"_s;
        QCOMPARE(late->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(zoneOf(fixture, kProduct), u"Relevo"_s);
        // Once let go of, the next program takes it without waiting for a lease to go stale.
        ProgramStore next(fixture.catalog());
        QCOMPARE(next->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
    }
};

int main(int argc, char **argv)
{
    if (!TestSupport::EnterIsolatedRun())
        return 2;
    QCoreApplication app(argc, argv);
    // Has to come before QTest::qExec(), which would take the mode switch for an option of its
    // own.
    if (argc > 1 && qstrcmp(argv[1], kChildMode) == 0)
        return runChild(app);
    EditLockTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editlock.moc"
