#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"

#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class Catalog;

// What tryAcquire found.
enum class EditLockState {
    Held,        // this program holds the product now
    HeldByOther, // another running program holds it
    Error,       // the catalog could not be asked; nobody can tell who holds it
};

struct EditLockResult
{
    EditLockState state = EditLockState::Error;
    CatalogError error; // set for Error

    bool held() const { return state == EditLockState::Held; }
};

// How this program instance shows up in the lease table, and when a lease counts
// as abandoned. The defaults suit the program; tests shorten the times and
// pretend to be another computer.
struct EditLockOptions
{
    // A lease not refreshed for this long belongs to a program that hung, lost the
    // catalog or ran on a computer that went away; another program takes it over.
    std::chrono::milliseconds staleAfter{90'000};
    // Well below staleAfter, so a missed beat or a slow write never loses a lease.
    std::chrono::milliseconds heartbeatInterval{30'000};
    QString holder;       // empty: a new random id for this instance
    QString hostName;     // empty: this computer's name
    qint64 processId = 0; // 0: this process
    CatalogClock clock = SystemClock;
    // Whether a process of this computer is still running; by default kill(pid, 0).
    std::function<bool(qint64 processId)> processRunning;
};

// The edit lock on products between running programs that share a catalog: the
// first program to take a product holds it until it releases it; another program
// meanwhile only reads it.
//
// A lease row per held product in "EditLocks" (holder, host, process, heartbeat),
// taken in a write transaction. A lease is taken over when it is ours, when its
// heartbeat is older than staleAfter (a program that hung, a computer that went
// to sleep), or when it names a process of this same computer that no longer
// exists (a program that was killed frees its products at once). A timer on the
// owning thread refreshes the heartbeat of every lease held.
//
// PostgreSQL (programs on several computers) also takes a session advisory lock
// per product on the owning thread's connection and records its session with the
// lease: the server drops the advisory lock when the session ends, so the lease of
// a program that died or lost its connection is taken over at once.
//
// Use it on one thread only, the one that created it.
class EditLock
{
public:
    // Key space of the advisory locks, so that they never meet another application's.
    static constexpr int kAdvisoryLockClass = 0x51560001;

    explicit EditLock(const Catalog &catalog, EditLockOptions options = {});
    ~EditLock(); // releases whatever is still held
    EditLock(const EditLock &) = delete;
    EditLock &operator=(const EditLock &) = delete;

    EditLockResult tryAcquire(qint64 productId);
    // Releasing what is not held does nothing.
    CatalogStatus release(qint64 productId);
    CatalogStatus releaseAll();

    bool holds(qint64 productId) const { return m_held.contains(productId); }
    const QString &holder() const { return m_options.holder; }
    const EditLockOptions &options() const { return m_options; }

    // Rewrites the heartbeat of every lease held (the timer calls it).
    CatalogStatus refreshHeartbeats();

private:
    EditLockResult acquireLease(qint64 productId);
    bool postgres() const;
    // PostgreSQL: the session advisory lock of the product, taken when free.
    CatalogResult<bool> holdAdvisory(qint64 productId);
    CatalogResult<bool> holdsAdvisoryNow(qint64 productId) const;
    CatalogStatus dropAdvisory(qint64 productId);
    bool leaseAbandoned(const QString &host, qint64 processId, const QString &heartbeat) const;
    QString heartbeatNow() const;
    void updateTimer();

    const Catalog &m_catalog;
    EditLockOptions m_options;
    QSet<qint64> m_held;
    QTimer m_heartbeat;
};

// True while a process with this id runs on this computer.
bool ProcessRunning(qint64 processId);
