#pragma once

#include "core/Md5.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class Catalog;
class CatalogThread;

struct SendControlEntry
{
    QString name;   // as stored, padding spaces removed
    QString digest; // 32 lowercase hexadecimal digits
    friend bool operator==(const SendControlEntry &, const SendControlEntry &) = default;
};

struct SendControlResult
{
    bool ok = false;
    QString message; // Spanish text for a message box; empty on success
};

// The memory of what was last sent to the server: "md5control.txt" in the data
// folder, one 94-byte record per file name:
//   60 bytes  the name as sent, Windows-1252, left-aligned, padded with spaces
//   32 bytes  its digest, lowercase hexadecimal
//    2 bytes  CR LF
// Record n starts at byte n * 94, in the order names were first sent. The table in
// memory mirrors the file record for record; it is read once, on first use.
//
// Every operation is safe to call from several upload threads at once: recording
// is serialised, so the table and the file always agree whatever the order in
// which transfers complete. Each record is written and the file closed before
// RecordSentFile returns, so a crash of the program loses nothing recorded; a
// record torn by a power cut at worst makes its file count as changed.
class SendControl
{
public:
    static constexpr qsizetype RecordSize = 94;
    static constexpr qsizetype NameSize = 60;
    static constexpr qsizetype DigestSize = 32;

    // dataFolder is the catalog's data folder (DBpath); "/" is added when missing.
    explicit SendControl(const QString &dataFolder);
    // A shared catalog's records, kept in its "SentFiles" rows under target (the
    // server and folder the site goes to), so that every computer publishing the
    // catalog knows what any of them sent. The same names, digests and rules as the
    // file; each record is committed before RecordSentFile returns. The catalog
    // stays open while this lives.
    SendControl(const Catalog &catalog, const QString &target);
    ~SendControl();

    SendControl(const SendControl &) = delete;
    SendControl &operator=(const SendControl &) = delete;

    QString filePath() const { return m_filePath; }
    bool inCatalog() const { return m_catalog != nullptr; }

    // Loads the table unless it is loaded already. A missing file is created
    // empty. A file whose length is not a whole number of records lost the end of
    // its last one: that incomplete record is cut off here, so that new records
    // stay on 94-byte boundaries. A name with more than one record loses all of
    // them (the file is rewritten without them), since none can be trusted to
    // tell what the server holds: that file is sent again. A failure leaves the
    // table unloaded, and the next operation tries again.
    SendControlResult LoadSendControl();

    // True when a record holds exactly this digest under this name (both names
    // compared without leading and trailing spaces, letter case counting).
    // A control file that cannot be read makes every file count as changed.
    bool IsFileUnchanged(const QString &name, const QString &digest);
    // True when a record holds this name, whatever its digest: the name was sent
    // before. A control file that cannot be read answers true (nothing is known).
    bool HasRecord(const QString &name);

    // Records that name was sent with this digest: its record is overwritten in
    // place, or a new one appended for a name not sent before, so each name keeps
    // one record, that of its last completed transfer. digest must be 32
    // lowercase hexadecimal digits.
    //
    // A name the record cannot hold whole (more than 60 characters, or characters
    // outside Windows-1252) could never be matched again, so it is not recorded:
    // that file is simply sent on every upload. Storing it cut would add one useless
    // record on every upload and could pass for the record of the file whose name is
    // its first 60 characters.
    SendControlResult RecordSentFile(const QString &name, const QString &digest);

    // Forgets the records of these names (files removed from the server): the file is
    // written again without them, whole, through a temporary file, so a crash leaves
    // the old records or the new ones. The other records keep their order.
    SendControlResult DropRecords(const QStringList &names);

    bool isLoaded() const;
    QList<SendControlEntry> entries() const;

    // The 94 bytes of the record for name and digest (name cut to 60 characters).
    static QByteArray EncodeRecord(const QString &name, const QString &digest);
    // Whether name survives the record unchanged.
    static bool FitsRecord(const QString &name);

private:
    SendControlResult loadLocked();
    qsizetype findLocked(const QString &trimmedName) const;

    SendControlResult writeRecordLocked(const QString &name, const QString &digest, qsizetype position);
    SendControlResult loadFromCatalogLocked();
    SendControlResult recordInCatalogLocked(const QString &trimmed, const QString &digest);

    QString m_filePath;
    const Catalog *m_catalog = nullptr;
    QString m_target;
    // The catalog's statements run on one thread of their own, whichever upload
    // thread completes a file: a connection belongs to the thread that made it.
    std::unique_ptr<CatalogThread> m_catalogThread;
    mutable QMutex m_mutex;
    bool m_loaded = false;
    QList<SendControlEntry> m_entries;
    // Trimmed name -> the position of its one record.
    QHash<QString, qsizetype> m_positions;
};
