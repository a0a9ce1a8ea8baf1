#pragma once

#include <QHash>
#include <QString>

#include <optional>

class SecretStore;

// The secrets of one application name, kept in the desktop's Secret Service.
//
// Fails closed: once the service cannot be reached, it is not asked again in this
// session; a secret set from then on lives in memory only, for this session, and
// is asked for again at the next start. Nothing is ever written elsewhere.
class SecretVault
{
public:
    SecretVault(SecretStore &store, QString applicationName);

    // Empty when no secret is stored or the service cannot be reached.
    QString lookup(const QString &key);
    // Stores the secret; an empty one removes it. False when the service could not
    // take it and it is kept for this session only.
    bool store(const QString &key, const QString &value);

    // Asks the service once when nothing has been asked yet.
    bool serviceAvailable() const;
    // The notice that passwords are kept for this session only, the first time
    // it is asked for after the service was found unreachable; nullopt otherwise.
    std::optional<QString> takeUnavailableNotice();
    static QString unavailableNoticeText();

    const QString &applicationName() const { return m_applicationName; }

private:
    enum class Service { Unknown, Available, Unavailable };

    void markUnavailable() const { m_service = Service::Unavailable; }

    SecretStore &m_store;
    QString m_applicationName;
    mutable Service m_service = Service::Unknown;
    QHash<QString, QString> m_sessionSecrets;
    bool m_noticeGiven = false;
};
