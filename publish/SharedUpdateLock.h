#pragma once

#include "publish/UpdateLock.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Catalog;
class CatalogThread;

// One web update at a time per shared catalog, whichever computer runs it: a
// session advisory lock on the PostgreSQL server, held on a connection of its own
// from before the snapshot until the run is recorded, beside the data folder's
// UpdateLock. The holder writes who it is into "WebUpdateHolder", so that another
// office is told who is publishing. The server frees the lock when the holder's
// session ends, however the program ended.
class SharedUpdateLock
{
public:
    static constexpr int kAdvisoryLockClass = 0x51560002;
    static constexpr int kWebUpdateKey = 1;

    explicit SharedUpdateLock(const Catalog &catalog);
    ~SharedUpdateLock(); // releases the lock when held
    SharedUpdateLock(const SharedUpdateLock &) = delete;
    SharedUpdateLock &operator=(const SharedUpdateLock &) = delete;

    // As UpdateLock::acquire: without wait, fails at once saying who publishes; with
    // wait, tells onWaiting once and waits until the other update ends or cancel is set.
    UpdateLock::Result acquire(bool wait, const std::atomic_bool *cancel = nullptr,
                               const std::function<void(const QString &)> &onWaiting = {});
    bool isHeld() const { return m_held; }

    // Runs work on the lock's own connection (what must happen while it is held).
    void run(const std::function<void()> &work);

    // "usuario en equipo (proceso 123)": how this program names itself as holder.
    static QString ThisHolder();

private:
    QString holderText(); // who holds the lock now, with since when; empty when unknown

    const Catalog &m_catalog;
    std::unique_ptr<CatalogThread> m_thread;
    bool m_held = false;
};
