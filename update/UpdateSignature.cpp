/*
 * Signs and checks update packages with libsodium's multi-part signatures. SignPackage and
 * VerifyPackage both fill their state through HashPackage, so both sides cover the same bytes in
 * the same order: the header with the version, then the file. Failures come back as an empty array
 * or false, without a reason.
 */
#include "update/UpdateSignature.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace update {

namespace {

bool SodiumReady()
{
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static keeps the first result for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray SignedHeader(const QString &version)
{
    // The newline after the version marks where it ends: version 1 before a package starting with
    // 2 differs from version 12. Changing any byte here invalidates existing signatures.
    return "Quorvia Doredididoziv update\n" + version.toUtf8() + '\n';
}

// Feeds the header and the file into the signature state; false when the file cannot be read.
bool HashPackage(crypto_sign_state &state, const QString &version, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    crypto_sign_init(&state);
    const QByteArray header = SignedHeader(version);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(header.constData()), header.size());
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            return false;
        // Zero is the end of the file; an empty file therefore still succeeds, with the header
        // alone hashed.
        if (read == 0)
            return true;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(piece.constData()),
                           static_cast<unsigned long long>(read));
    }
}

} // namespace

QByteArray BuiltInPublicKey()
{
    return PublicKeyFromHex(QStringLiteral(QV_UPDATE_PUBLIC_KEY));
}

QByteArray PublicKeyFromHex(const QString &hex)
{
    const QString trimmed = hex.trimmed();
    // The digits are checked first because fromHex skips invalid characters instead of failing.
    if (trimmed.size() != 2 * kPublicKeyBytes || trimmed.contains(QRegularExpression(u"[^0-9A-Fa-f]"_s)))
        return {};
    return QByteArray::fromHex(trimmed.toLatin1());
}

KeyPair GenerateKeyPair()
{
    KeyPair pair;
    // Both keys stay empty when the library cannot be initialised.
    if (!SodiumReady())
        return pair;
    pair.publicKey.resize(kPublicKeyBytes);
    pair.secretKey.resize(kSecretKeyBytes);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray SignPackage(const QByteArray &secretKey, const QString &version, const QString &path)
{
    if (!SodiumReady() || secretKey.size() != kSecretKeyBytes)
        return {};
    crypto_sign_state state;
    if (!HashPackage(state, version, path))
        return {};
    QByteArray signature(kSignatureBytes, Qt::Uninitialized);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

bool VerifyPackage(const QByteArray &publicKey, const QString &version, const QString &path,
                   const QByteArray &signature)
{
    // libsodium gets bare pointers and assumes fixed lengths, so a shorter key or signature would
    // be read past its end.
    if (!SodiumReady() || publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes)
        return false;
    crypto_sign_state state;
    if (!HashPackage(state, version, path))
        return false;
    QByteArray copy = signature; // final_verify takes a non-const pointer
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(copy.data()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace update
