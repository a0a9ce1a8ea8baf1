#pragma once

#include <QByteArray>
#include <QString>

// Program updates are signed by the maker with Ed25519 (libsodium's multi-part
// signatures, Ed25519ph). What is signed is a fixed header naming the version
// followed by the whole package, so a package signed for one version cannot be
// passed off as another (an older, replayed one) and a changed byte is refused.
namespace update {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

// The maker's public key, fixed at build time; the setting UpdatePublicKey (hex) replaces it.
QByteArray BuiltInPublicKey();
// 64 hexadecimal digits → 32 bytes; empty when the text is not such a key.
QByteArray PublicKeyFromHex(const QString &hex);

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair GenerateKeyPair();

// Signs or checks the package file at path for version. Verification reads the file in
// pieces; false for any failure (unreadable file, wrong sizes, a bad signature).
QByteArray SignPackage(const QByteArray &secretKey, const QString &version, const QString &path);
bool VerifyPackage(const QByteArray &publicKey, const QString &version, const QString &path,
                   const QByteArray &signature);

} // namespace update
