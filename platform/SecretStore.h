#pragma once

#include <QString>

// Outcome of one call to a secret store. ok tells whether the store answered;
// found and value only mean something for a lookup. error is a technical reason
// for a failed call and never holds the secret.
struct SecretResult
{
    bool ok = false;
    bool found = false;
    QString value;
    QString error;

    static SecretResult done() { return {true, false, {}, {}}; }
    static SecretResult foundValue(const QString &secret) { return {true, true, secret, {}}; }
    static SecretResult failed(const QString &reason) { return {false, false, {}, reason}; }
};

// A protected store of secrets addressed by application name and key.
// Implementations must never write a secret to a log or message.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // ok and !found when no secret is stored under the address.
    virtual SecretResult lookup(const QString &application, const QString &key) = 0;
    virtual SecretResult store(const QString &application, const QString &key, const QString &value) = 0;
    // Removing an address that holds nothing succeeds.
    virtual SecretResult remove(const QString &application, const QString &key) = 0;
};
