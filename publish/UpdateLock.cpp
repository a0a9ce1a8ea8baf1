/*
 * Turns a QLockFile into a lock that can be waited for and cancelled. The constructor only fixes
 * the path; acquire then makes short attempts in a loop and separates a lock held by another
 * update, which is worth waiting for, from a file that cannot be created, which ends the call at
 * once. The messages name the owner as read from the lock file.
 */
#include "publish/UpdateLock.h"

#include <QDir>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace {

// How often a waiting update looks at the lock again (and at its cancel flag).
constexpr int WaitStepMs = 250;

} // namespace

// Each initializer uses the member before it, so the declaration order in the class matters. The
// absolute path keeps the lock in place if the working directory changes later.
UpdateLock::UpdateLock(const QString &dataFolder)
    : m_dataFolder(QDir::cleanPath(QDir(dataFolder).absolutePath())),
      m_filePath(QDir(m_dataFolder).filePath(FileName.toString())), m_lock(std::make_unique<QLockFile>(m_filePath))
{
    // Only a dead owner makes a lock stale: an update may run for an hour.
    m_lock->setStaleLockTime(0);
}

// Defined here, where QLockFile is a complete type, as the unique_ptr needs to delete it.
UpdateLock::~UpdateLock() = default;

bool UpdateLock::isHeld() const
{
    return m_lock->isLocked();
}

// Gives text such as " (app, proceso 42, equipo pc1)". The leading space lets the messages append
// it directly to the folder, and an empty result leaves their sentence intact.
QString UpdateLock::ownerText() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application))
        return {};
    QString owner = u" (%1, proceso %2"_s.arg(application.isEmpty() ? u"?"_s : application).arg(pid);
    if (!host.isEmpty())
        owner += u", equipo "_s + host;
    return owner + u')';
}

QString UpdateLock::BusyMessage() const
{
    // Passing both texts in one arg call keeps a "%2" inside the folder name from being taken for
    // a placeholder.
    return u"Ya hay otra actualización del Sitio Web en marcha con la carpeta de datos «%1»%2. "
           u"Espere a que termine y vuelva a intentarlo."_s.arg(QDir::toNativeSeparators(m_dataFolder), ownerText());
}

QString UpdateLock::WaitingMessage() const
{
    return u"Hay otra actualización del Sitio Web en marcha con la carpeta de datos «%1»%2; "
           u"esta empezará cuando aquella termine…"_s.arg(QDir::toNativeSeparators(m_dataFolder), ownerText());
}

UpdateLock::Result UpdateLock::acquire(bool wait, const std::atomic_bool *cancel,
                                       const std::function<void(const QString &)> &onWaiting)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    bool announced = false;
    for (;;) {
        // Tested before every attempt, so a cancel that is already set wins even over a free lock.
        if (cancelled())
            return {false, true, {}};
        // The first attempt does not block, so the waiting message goes out promptly; later ones
        // block up to 250 ms, which bounds how long a cancel goes unnoticed.
        if (m_lock->tryLock(announced ? WaitStepMs : 0))
            return {true, false, {}};
        switch (m_lock->error()) {
        case QLockFile::LockFailedError:
            break; // held by a live update
        case QLockFile::PermissionError:
            return {false, false,
                    u"No se puede crear el fichero de bloqueo «%1»: no tiene permiso de escritura en la carpeta de "
                    u"datos. Sin él no se puede impedir que dos actualizaciones se estorben."_s.arg(
                        QDir::toNativeSeparators(m_filePath))};
        default:
            return {false, false,
                    u"No se puede crear el fichero de bloqueo «%1» en la carpeta de datos."_s.arg(
                        QDir::toNativeSeparators(m_filePath))};
        }
        if (!wait)
            return {false, false, BusyMessage()};
        if (!announced) {
            announced = true;
            if (onWaiting)
                onWaiting(WaitingMessage());
        }
    }
}
