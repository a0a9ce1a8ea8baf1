/*
 * Takes and gives back a PostgreSQL advisory lock for web updates, with a table row that tells
 * others who holds it. acquire asks for the lock in a loop and sets m_held once it is granted; the
 * destructor cleans up only if m_held is set. Every statement goes through run, because an
 * advisory lock belongs to the session that took it and must be released there. The lock alone
 * decides: failing to write or read the row does not change what acquire answers.
 */
#include "publish/SharedUpdateLock.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "publish/CatalogThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// How often a waiting update asks for the lock again (and looks at its cancel flag).
constexpr int WaitStepMs = 250;

const QString kLockFailed =
    u"No se ha podido comprobar en el catálogo si otro equipo está actualizando el Sitio Web."_s;

} // namespace

SharedUpdateLock::SharedUpdateLock(const Catalog &catalog)
    : m_catalog(catalog), m_thread(std::make_unique<CatalogThread>(catalog))
{
}

SharedUpdateLock::~SharedUpdateLock()
{
    // The row goes before the unlock: once the lock is free another computer may insert its own
    // row, which this unconditional DELETE would erase.
    if (m_held) {
        run([this] {
            const CatalogQueries queries(m_catalog);
            queries.execute(u"DELETE FROM \"WebUpdateHolder\""_s, {}, {});
            queries.scalar(u"SELECT pg_advisory_unlock(CAST(? AS integer), CAST(? AS integer))"_s,
                           {kAdvisoryLockClass, kWebUpdateKey}, {});
        });
    }
    // The thread's connection goes with it, and with the session whatever it still held.
    m_thread.reset();
}

// Callers capture locals by reference and read them on the next line, so this must not return
// before work has finished.
void SharedUpdateLock::run(const std::function<void()> &work)
{
    m_thread->run(work);
}

QString SharedUpdateLock::ThisHolder()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = u"?"_s;
    return u"%1 en %2 (proceso %3)"_s.arg(user, QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid());
}

QString SharedUpdateLock::holderText()
{
    QString text;
    run([&] {
        const auto rows = CatalogQueries(m_catalog).records(
            u"SELECT \"Holder\", \"Started\" FROM \"WebUpdateHolder\" ORDER BY \"Started\" DESC LIMIT 1"_s, {},
            kLockFailed);
        // A failed query and an empty table both leave the text empty, which acquire words as
        // "otro equipo".
        if (rows && !rows->isEmpty()) {
            const QDateTime started = CatalogDateFromText(rows->first().value(1).toString());
            text = rows->first().value(0).toString();
            if (started.isValid())
                text += u", desde las "_s + started.toString(u"HH:mm"_s);
        }
    });
    return text;
}

UpdateLock::Result SharedUpdateLock::acquire(bool wait, const std::atomic_bool *cancel,
                                             const std::function<void(const QString &)> &onWaiting)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    bool announced = false;
    for (;;) {
        if (cancelled())
            return {false, true, {}};
        // Starts as an error, so only an answer from the server can count as a grant.
        CatalogResult<QVariant> taken = CatalogError{};
        run([&] {
            // The try form answers false at once instead of blocking in the server, so the cancel
            // flag is looked at between attempts.
            taken = CatalogQueries(m_catalog).scalar(
                u"SELECT pg_try_advisory_lock(CAST(? AS integer), CAST(? AS integer))"_s,
                {kAdvisoryLockClass, kWebUpdateKey}, kLockFailed);
        });
        // A failed query ends the wait too; only a refusal is retried.
        if (!taken)
            return {false, false, taken.error().message};
        if (taken->toBool()) {
            // Set before the row is written, so the destructor unlocks even if that write fails.
            m_held = true;
            run([&] {
                // One transaction replaces any row left by a holder that ended without its
                // destructor, so readers never see the table between the two statements.
                static_cast<void>(WithWriteTransaction(m_catalog, [&] {
                    const CatalogQueries queries(m_catalog);
                    const auto cleared = queries.execute(u"DELETE FROM \"WebUpdateHolder\""_s, {}, kLockFailed);
                    if (!cleared)
                        return CatalogStatus::failure(cleared.error());
                    const auto inserted =
                        queries.execute(u"INSERT INTO \"WebUpdateHolder\" (\"Holder\", \"Started\") VALUES (?, ?)"_s,
                                        {ThisHolder(), CatalogDateText(QDateTime::currentDateTime())}, kLockFailed);
                    return inserted ? CatalogStatus::success() : CatalogStatus::failure(inserted.error());
                }));
            });
            // Who holds it is only told to others: the lock itself is what counts.
            return {true, false, {}};
        }
        const QString holder = holderText();
        const QString who = holder.isEmpty() ? u"otro equipo"_s : holder;
        if (!wait) {
            return {false, false,
                    u"Ya hay otra actualización del Sitio Web de este catálogo en marcha (%1). "
                    u"Espere a que termine y vuelva a intentarlo."_s.arg(who)};
        }
        if (!announced) {
            announced = true;
            if (onWaiting)
                onWaiting(u"Hay otra actualización del Sitio Web de este catálogo en marcha (%1); "
                          u"esta empezará cuando aquella termine…"_s.arg(who));
        }
        // There is no queue: after a release, whichever computer asks first gets the lock.
        QThread::msleep(WaitStepMs);
    }
}
