#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLockFile;

// One web update at a time per data folder, whichever program runs it: an exclusive
// lock file in the data folder. Two updates at once would remove each other's
// uploads in progress and record the same file twice in the control file. A lock
// whose owner died (a crash, a kill) is taken over; one held by a live update
// never is, however long it runs.
class UpdateLock
{
public:
    static constexpr QStringView FileName = u"webupdate.lock";

    explicit UpdateLock(const QString &dataFolder);
    ~UpdateLock(); // releases the lock when held
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;

    struct Result
    {
        bool ok = false;
        bool cancelled = false;
        QString message; // Spanish, why the lock was not taken; empty when ok or cancelled
    };

    // Takes the lock. When another update holds it: without wait, fails at once with
    // BusyMessage; with wait, calls onWaiting once with WaitingMessage and waits
    // until the other one ends or cancel is set.
    Result acquire(bool wait, const std::atomic_bool *cancel = nullptr,
                   const std::function<void(const QString &)> &onWaiting = {});
    bool isHeld() const;
    QString filePath() const { return m_filePath; }

    QString BusyMessage() const;
    QString WaitingMessage() const;

private:
    QString ownerText() const;

    QString m_dataFolder;
    QString m_filePath;
    std::unique_ptr<QLockFile> m_lock;
};
