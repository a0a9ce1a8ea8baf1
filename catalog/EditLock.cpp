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
    const EditLockResult result =
        m_catalog.engine() == CatalogEngine::Sqlite ? acquireLease(productId) : acquireAdvisory(productId);
    // After an error nobody knows: a lease held goes on beating until it is released.
    if (result.held())
        m_held.insert(productId);
    else if (result.state == EditLockState::HeldByOther)
        m_held.remove(productId);
    updateTimer();
    return result;
}

EditLockResult EditLock::acquireLease(qint64 productId)
{
    CatalogTransaction transaction(m_catalog.database(), m_catalog.engine());
    if (!transaction.isActive())
        return {EditLockState::Error, transaction.error()};
    const CatalogQueries queries(m_catalog);
    const auto rows = queries.records(
        u"SELECT \"Holder\", \"Host\", \"Process\", \"Heartbeat\" FROM \"EditLocks\" WHERE \"ProductId\" = ?"_s,
        {productId}, kLockFailed);
    if (!rows)
        return {EditLockState::Error, rows.error()};

    const QVariantList lease{m_options.holder, m_options.hostName, m_options.processId, heartbeatNow(), productId};
    CatalogResult<int> written = 0;
    if (rows->isEmpty()) {
        written = queries.execute(uR"(INSERT INTO "EditLocks" ("Holder", "Host", "Process", "Heartbeat", "ProductId") )"
                                  uR"(VALUES (?, ?, ?, ?, ?))"_s,
                                  lease, kLockFailed);
    } else {
        const QSqlRecord &row = rows->first();
        const bool ours = row.value(u"Holder"_s).toString() == m_options.holder;
        if (!ours && !leaseAbandoned(row.value(u"Host"_s).toString(), row.value(u"Process"_s).toLongLong(),
                                     row.value(u"Heartbeat"_s).toString()))
            return {EditLockState::HeldByOther, {}};
        written = queries.execute(uR"(UPDATE "EditLocks" SET "Holder" = ?, "Host" = ?, "Process" = ?, "Heartbeat" = ? )"
                                  uR"(WHERE "ProductId" = ?)"_s,
                                  lease, kLockFailed);
    }
    if (!written)
        return {EditLockState::Error, written.error()};
    const CatalogStatus committed = transaction.commit();
    if (!committed.ok)
        return {EditLockState::Error, committed.error};
    return {EditLockState::Held, {}};
}

EditLockResult EditLock::acquireAdvisory(qint64 productId)
{
    if (!fitsAdvisoryKey(productId))
        return {EditLockState::Error, CatalogError{kLockFailed, {}, u"ProductId %1"_s.arg(productId)}};
    const CatalogQueries queries(m_catalog);
    // Session locks count: asking again for one we hold would need two unlocks,
    // and after a reconnection the one we think we hold is gone. The server knows.
    const auto ours = queries.scalar(
        uR"(SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() AND granted )"
        uR"(AND classid::bigint = CAST(? AS bigint) AND objid::bigint = CAST(? AS bigint) AND objsubid = 2)"_s,
        {qint64(quint32(kAdvisoryLockClass)), qint64(quint32(qint32(productId)))}, kLockFailed);
    if (!ours)
        return {EditLockState::Error, ours.error()};
    if (ours->toInt() > 0)
        return {EditLockState::Held, {}};
    const auto taken = queries.scalar(u"SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))"_s,
                                      {kAdvisoryLockClass, qint32(productId)}, kLockFailed);
    if (!taken)
        return {EditLockState::Error, taken.error()};
    return {taken->toBool() ? EditLockState::Held : EditLockState::HeldByOther, {}};
}

CatalogStatus EditLock::release(qint64 productId)
{
    if (!m_held.remove(productId))
        return CatalogStatus::success();
    updateTimer();
    if (!m_catalog.CatalogOpen())
        return CatalogStatus::success();
    const CatalogQueries queries(m_catalog);
    if (m_catalog.engine() == CatalogEngine::Sqlite) {
        const auto deleted = queries.execute(u"DELETE FROM \"EditLocks\" WHERE \"ProductId\" = ? AND \"Holder\" = ?"_s,
                                             {productId, m_options.holder}, kReleaseFailed);
        return deleted ? CatalogStatus::success() : CatalogStatus::failure(deleted.error());
    }
    const auto unlocked = queries.scalar(u"SELECT pg_advisory_unlock(CAST(? AS integer), CAST(? AS integer))"_s,
                                         {kAdvisoryLockClass, qint32(productId)}, kReleaseFailed);
    return unlocked ? CatalogStatus::success() : CatalogStatus::failure(unlocked.error());
}

CatalogStatus EditLock::releaseAll()
{
    if (m_catalog.CatalogOpen() && m_catalog.engine() == CatalogEngine::Sqlite) {
        // Also the leases of this holder that an earlier failure left behind.
        m_held.clear();
        updateTimer();
        const auto deleted = CatalogQueries(m_catalog).execute(u"DELETE FROM \"EditLocks\" WHERE \"Holder\" = ?"_s,
                                                               {m_options.holder}, kReleaseFailed);
        return deleted ? CatalogStatus::success() : CatalogStatus::failure(deleted.error());
    }
    CatalogStatus result;
    const QList<qint64> held(m_held.cbegin(), m_held.cend());
    for (const qint64 productId : held) {
        const CatalogStatus released = release(productId);
        if (!released.ok && result.ok)
            result = released;
    }
    return result;
}

CatalogStatus EditLock::refreshHeartbeats()
{
    if (m_held.isEmpty() || !m_catalog.CatalogOpen() || m_catalog.engine() != CatalogEngine::Sqlite)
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
    const bool beating = !m_held.isEmpty() && m_catalog.CatalogOpen() && m_catalog.engine() == CatalogEngine::Sqlite;
    if (beating && !m_heartbeat.isActive())
        m_heartbeat.start();
    else if (!beating)
        m_heartbeat.stop();
}
