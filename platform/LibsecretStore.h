#pragma once

#include "platform/SecretStore.h"

#include <chrono>

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret, in the default collection, under a schema of our own with
// the attributes "application" and "key".
//
// Each call waits at most `timeout`: a service that does not answer (or an unlock
// prompt left unanswered) makes the call fail with ok false instead of hanging.
class LibsecretStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{25000};

    explicit LibsecretStore(std::chrono::milliseconds timeout = kDefaultTimeout);

    SecretResult lookup(const QString &application, const QString &key) override;
    SecretResult store(const QString &application, const QString &key, const QString &value) override;
    SecretResult remove(const QString &application, const QString &key) override;

private:
    std::chrono::milliseconds m_timeout;
};
