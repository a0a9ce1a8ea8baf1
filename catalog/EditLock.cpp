#include "catalog/EditLock.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

const QString kLockFailed = u"No se ha podido comprobar si otro usuario está editando el registro."_s;
const QString kReleaseFailed = u"No se ha podido liberar el registro para otros usuarios."_s;

bool fitsAdvisoryKey(qint64 productId)
{
    return productId >= INT_MIN && productId <= INT_MAX;
}

} // namespace

bool ProcessRunning(qint64 processId)
{
    // kill(0) and kill(-1) would address whole process groups: such an id names no program.
    if (processId <= 0 || processId > INT_MAX)
        return false;
    if (::kill(pid_t(processId), 0) == 0)
        return true;
    // EPERM: it exists but belongs to someone else, so it is running all the same.
    return errno != ESRCH;
}

EditLock::EditLock(const Catalog &catalog, EditLockOptions options) : m_catalog(catalog), m_options(std::move(options))
{
    if (m_options.holder.isEmpty())
        m_options.holder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (m_options.hostName.isEmpty())
        m_options.hostName = QSysInfo::machineHostName();
    if (m_options.processId == 0)
        m_options.processId = QCoreApplication::applicationPid();
    if (!m_options.clock)
        m_options.clock = SystemClock;
    if (!m_options.processRunning)
        m_options.processRunning = &ProcessRunning;
    m_heartbeat.setInterval(m_options.heartbeatInterval);
    QObject::connect(&m_heartbeat, &QTimer::timeout, &m_heartbeat, [this] { refreshHeartbeats(); });
}

EditLock::~EditLock()
{
    // A closed catalog has ended the PostgreSQL session already; SQLite leases left
    // behind are taken over once this process is gone.
    if (m_catalog.CatalogOpen())
        releaseAll();
}

EditLockResult EditLock::tryAcquire(qint64 productId)
{
    if (!m_catalog.CatalogOpen())
        return {EditLockState::Error, CatalogError{u"La Base de Datos no está abierta."_s, {}, {}}};
    const EditLockResult result = acquireLease(productId);
    // After an error nobody knows: a lease held goes on beating until it is released.
    if (result.held())
        m_held.insert(productId);
    else if (result.state == EditLockState::HeldByOther)
        m_held.remove(productId);
    updateTimer();
    return result;
}

bool EditLock::postgres() const
{
    return m_catalog.engine() == CatalogEngine::Postgres;
}

CatalogResult<bool> EditLock::holdAdvisory(qint64 productId)
{
    if (!fitsAdvisoryKey(productId))
        return CatalogError{kLockFailed, {}, u"ProductId %1"_s.arg(productId)};
    // Session locks count: asking again for one we hold would need two unlocks,
    // and after a reconnection the one we think we hold is gone. The server knows.
    const auto ours = holdsAdvisoryNow(productId);
    if (!ours)
        return ours.error();
    if (*ours)
        return true;
    const auto taken =
        CatalogQueries(m_catalog).scalar(u"SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))"_s,
                                         {kAdvisoryLockClass, qint32(productId)}, kLockFailed);
    if (!taken)
        return taken.error();
    return taken->toBool();
}

CatalogStatus EditLock::dropAdvisory(qint64 productId)
{
    const auto ours = holdsAdvisoryNow(productId);
    if (!ours)
        return CatalogStatus::failure(ours.error());
    if (!*ours)
        return CatalogStatus::success();
    const auto unlocked =
        CatalogQueries(m_catalog).scalar(u"SELECT pg_advisory_unlock(CAST(? AS integer), CAST(? AS integer))"_s,
                                         {kAdvisoryLockClass, qint32(productId)}, kReleaseFailed);
    return unlocked ? CatalogStatus::success() : CatalogStatus::failure(unlocked.error());
}

CatalogResult<bool> EditLock::holdsAdvisoryNow(qint64 productId) const
{
    if (!fitsAdvisoryKey(productId))
        return false;
    const auto ours = CatalogQueries(m_catalog).scalar(
        uR"(SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() AND granted )"
        uR"(AND classid::bigint = CAST(? AS bigint) AND objid::bigint = CAST(? AS bigint) AND objsubid = 2)"_s,
        {qint64(quint32(kAdvisoryLockClass)), qint64(quint32(qint32(productId)))}, kLockFailed);
    if (!ours)
        return ours.error();
    return ours->toInt() > 0;
}

// Both engines keep a lease row per held product. PostgreSQL also takes a session
// advisory lock beside it, which tells at once that a holder's session ended; the
// heartbeat tells that a holder stopped (a program halted, a computer asleep) even
// while the server keeps its session and its advisory lock.
EditLockResult EditLock::acquireLease(qint64 productId)
{
    const CatalogQueries queries(m_catalog);
    // The session that holds the advisory lock, recorded so that others can ask it.
    QVariant session;
    const auto takeAdvisory = [&]() -> CatalogStatus {
        if (!postgres())
            return CatalogStatus::success();
        const auto held = holdAdvisory(productId);
        if (!held)
            return CatalogStatus::failure(held.error());
        if (*held) {
            const auto pid = queries.scalar(u"SELECT pg_backend_pid()"_s, {}, kLockFailed);
            if (!pid)
                return CatalogStatus::failure(pid.error());
            session = *pid;
        }
        return CatalogStatus::success();
    };

    bool heldByOther = false;
    bool lostRace = false;
    const CatalogStatus written = WithWriteTransaction(m_catalog, [&] {
        const auto rows = queries.records(
            uR"(SELECT "Holder", "Host", "Process", "Heartbeat", "Session" FROM "EditLocks" WHERE "ProductId" = ?)"_s +
                (postgres() ? u" FOR UPDATE"_s : QString()),
            {productId}, kLockFailed);
        if (!rows)
            return CatalogStatus::failure(rows.error());

        CatalogResult<int> changed = 0;
        if (rows->isEmpty()) {
            if (const CatalogStatus advisory = takeAdvisory(); !advisory.ok)
                return advisory;
            // No lease but the advisory lock taken: a program of an earlier version holds it.
            if (postgres() && session.isNull()) {
                heldByOther = true;
                return CatalogStatus::failure({});
            }
            changed = queries.execute(
                uR"(INSERT INTO "EditLocks" ("Holder", "Host", "Process", "Heartbeat", "Session", "ProductId") )"
                uR"(VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT ("ProductId") DO NOTHING)"_s,
                {m_options.holder, m_options.hostName, m_options.processId, heartbeatNow(), session, productId},
                kLockFailed);
            if (changed && *changed == 0) {
                // Another program inserted its lease first.
                heldByOther = lostRace = true;
                return CatalogStatus::failure({});
            }
        } else {
            const QSqlRecord &row = rows->first();
            const bool ours = row.value(u"Holder"_s).toString() == m_options.holder;
            bool abandoned =
                !ours && leaseAbandoned(row.value(u"Host"_s).toString(), row.value(u"Process"_s).toLongLong(),
                                        row.value(u"Heartbeat"_s).toString());
            if (postgres() && !ours && !abandoned && !row.isNull(u"Session"_s)) {
                // Its holder took the advisory lock with the lease: free now means its session ended.
                if (const CatalogStatus advisory = takeAdvisory(); !advisory.ok)
                    return advisory;
                abandoned = !session.isNull();
            }
            if (!ours && !abandoned) {
                // A lock of ours from before another program took the product over is no longer ours.
                if (postgres() && m_held.contains(productId))
                    dropAdvisory(productId);
                heldByOther = true;
                return CatalogStatus::failure({});
            }
            if (session.isNull()) {
                // A stopped holder's session may keep the advisory lock: the lease alone serves then.
                if (const CatalogStatus advisory = takeAdvisory(); !advisory.ok)
                    return advisory;
            }
            changed = queries.execute(
                uR"(UPDATE "EditLocks" SET "Holder" = ?, "Host" = ?, "Process" = ?, "Heartbeat" = ?, "Session" = ? )"
                uR"(WHERE "ProductId" = ?)"_s,
                {m_options.holder, m_options.hostName, m_options.processId, heartbeatNow(), session, productId},
                kLockFailed);
        }
        return changed ? CatalogStatus::success() : CatalogStatus::failure(changed.error());
    });
    if (heldByOther) {
        if (lostRace && postgres())
            dropAdvisory(productId);
        return {EditLockState::HeldByOther, {}};
    }
    if (!written.ok)
        return {EditLockState::Error, written.error};
    return {EditLockState::Held, {}};
}

CatalogStatus EditLock::release(qint64 productId)
{
    if (!m_held.remove(productId))
        return CatalogStatus::success();
    updateTimer();
    if (!m_catalog.CatalogOpen())
        return CatalogStatus::success();
    const CatalogQueries queries(m_catalog);
    if (postgres()) {
        const auto advisory = holdsAdvisoryNow(productId);
        if (!advisory)
            return CatalogStatus::failure(advisory.error());
        if (!*advisory) {
            // Taken over from a stopped program whose session still holds the advisory
            // lock: the lease stays, marked free, so that the next program need not wait.
            const auto freed =
                queries.execute(uR"(UPDATE "EditLocks" SET "Holder" = '', "Heartbeat" = '', "Session" = NULL )"
                                uR"(WHERE "ProductId" = ? AND "Holder" = ?)"_s,
                                {productId, m_options.holder}, kReleaseFailed);
            return freed ? CatalogStatus::success() : CatalogStatus::failure(freed.error());
        }
    }
    const auto deleted = queries.execute(u"DELETE FROM \"EditLocks\" WHERE \"ProductId\" = ? AND \"Holder\" = ?"_s,
                                         {productId, m_options.holder}, kReleaseFailed);
    if (!deleted)
        return CatalogStatus::failure(deleted.error());
    return postgres() ? dropAdvisory(productId) : CatalogStatus::success();
}

CatalogStatus EditLock::releaseAll()
{
    CatalogStatus result = CatalogStatus::success();
    const QList<qint64> held(m_held.cbegin(), m_held.cend());
    for (const qint64 productId : held) {
        const CatalogStatus released = release(productId);
        if (!released.ok && result.ok)
            result = released;
    }
    if (m_catalog.CatalogOpen() && !postgres()) {
        // Also the leases of this holder that an earlier failure left behind.
        const auto deleted = CatalogQueries(m_catalog).execute(u"DELETE FROM \"EditLocks\" WHERE \"Holder\" = ?"_s,
                                                               {m_options.holder}, kReleaseFailed);
        if (!deleted && result.ok)
            result = CatalogStatus::failure(deleted.error());
    }
    return result;
}

CatalogStatus EditLock::refreshHeartbeats()
{
    if (m_held.isEmpty() || !m_catalog.CatalogOpen())
        return CatalogStatus::success();
    // A lease another program took over meanwhile is not ours to refresh; the next
    // tryAcquire finds out.
    const auto updated =
        CatalogQueries(m_catalog).execute(u"UPDATE \"EditLocks\" SET \"Heartbeat\" = ? WHERE \"Holder\" = ?"_s,
                                          {heartbeatNow(), m_options.holder}, kLockFailed);
    return updated ? CatalogStatus::success() : CatalogStatus::failure(updated.error());
}

bool EditLock::leaseAbandoned(const QString &host, qint64 processId, const QString &heartbeat) const
{
    const QDateTime beat = QDateTime::fromString(heartbeat, Qt::ISODateWithMs);
    if (!beat.isValid())
        return true;
    // Far in the future too: the computer's clock was set back since it was written.
    const qint64 age = beat.msecsTo(m_options.clock());
    if (std::llabs(age) > m_options.staleAfter.count())
        return true;
    return host == m_options.hostName && !m_options.processRunning(processId);
}

QString EditLock::heartbeatNow() const
{
    return m_options.clock().toUTC().toString(Qt::ISODateWithMs);
}

void EditLock::updateTimer()
{
    const bool beating = !m_held.isEmpty() && m_catalog.CatalogOpen();
    if (beating && !m_heartbeat.isActive())
        m_heartbeat.start();
    else if (!beating)
        m_heartbeat.stop();
}
