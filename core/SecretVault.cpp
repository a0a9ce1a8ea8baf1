/*
 * Keeps passwords in the desktop's secret store and falls back to a map in memory when the store
 * fails to answer. m_service steers lookup and store: unless it is Unavailable they try the store
 * first, otherwise they go straight to m_sessionSecrets.
 */
#include "core/SecretVault.h"

#include "platform/SecretStore.h"

using namespace Qt::StringLiterals;

namespace {

// A key that is never stored, so that asking for it only tells whether the
// service answers.
constexpr auto kProbeKey = u"(probe)";

} // namespace

SecretVault::SecretVault(SecretStore &store, QString applicationName)
    : m_store(store), m_applicationName(std::move(applicationName))
{
}

QString SecretVault::lookup(const QString &key)
{
    if (m_service != Service::Unavailable) {
        const SecretResult result = m_store.lookup(m_applicationName, key);
        if (result.ok) {
            m_service = Service::Available;
            // A key that is not found is still a working answer, so it gives empty text without
            // consulting the session map.
            return result.found ? result.value : QString();
        }
        markUnavailable();
    }
    return m_sessionSecrets.value(key);
}

bool SecretVault::store(const QString &key, const QString &value)
{
    if (m_service != Service::Unavailable) {
        // Storing an empty value means removing the key.
        const SecretResult result =
            value.isEmpty() ? m_store.remove(m_applicationName, key) : m_store.store(m_applicationName, key, value);
        if (result.ok) {
            m_service = Service::Available;
            m_sessionSecrets.remove(key);
            return true;
        }
        markUnavailable();
    }
    if (value.isEmpty())
        m_sessionSecrets.remove(key);
    else
        m_sessionSecrets.insert(key, value);
    return false;
}

bool SecretVault::serviceAvailable() const
{
    // The outcome is kept in m_service, so the probe runs only while the state is Unknown.
    if (m_service == Service::Unknown) {
        const SecretResult probe = m_store.lookup(m_applicationName, QString::fromUtf16(kProbeKey));
        m_service = probe.ok ? Service::Available : Service::Unavailable;
    }
    return m_service == Service::Available;
}

std::optional<QString> SecretVault::takeUnavailableNotice()
{
    // While the service answers, m_noticeGiven stays false, so the notice can still be given if
    // the service fails later.
    if (m_noticeGiven || serviceAvailable())
        return std::nullopt;
    m_noticeGiven = true;
    return unavailableNoticeText();
}

QString SecretVault::unavailableNoticeText()
{
    return u"No se encuentra el servicio de contraseñas del escritorio. Las contraseñas se guardarán sólo durante "
           u"esta sesión y se le pedirán de nuevo al volver a iniciar el programa."_s;
}
