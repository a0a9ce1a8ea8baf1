/*
 * Remembers which files were sent to the server and the digest each had, so that unchanged ones
 * can be recognised. The records live either in a control file of fixed-size records or in the
 * catalog's rows for one target; the constructor used decides which, and m_catalog is tested for
 * it. Checks and changes load them on first need into m_entries, with m_positions giving each
 * name's index. Changes go to the file or catalog first and to memory only once that succeeded.
 * One mutex guards it all, and the helpers ending in Locked expect it to be held.
 */
#include "publish/SendControl.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "publish/CatalogThread.h"

#include "core/Cp1252.h"
#include "core/DataFolderPath.h"
#include "core/FileServices.h"
#include "core/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView ControlFileName = u"md5control.txt";

// Only spaces count: the names are compared as the record pads them.
QStringView TrimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

// Upper-case digits are refused because IsFileUnchanged() compares digests exactly: the same
// digest in capitals would count as another content.
bool IsLowerHexDigest(QStringView digest)
{
    if (digest.size() != SendControl::DigestSize)
        return false;
    for (QChar c : digest) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The sentence, then why the file operation failed when errno tells.
SendControlResult Failure(const QString &text, int error)
{
    // 0 means the system gave no reason. Callers clear errno before the operation they report, so
    // that an older error is not quoted.
    if (error == 0)
        return {false, text % u'.'};
    return {false, text % u". "_s % ShellOperationResult{error, {}}.message()};
}

// Opens the control file for reading and writing, created when missing. It is
// written in place, so a link leading out of the data folder is refused: through
// it another file would be cut and overwritten.
SendControlResult OpenControlFile(const QString &filePath, QFile &file)
{
    const QFileInfo info(filePath);
    const FolderPathResult resolved = ResolveInsideFolder(info.path(), info.fileName());
    if (!resolved.ok())
        return {false, resolved.message};
    errno = 0;
    const int fd = OpenResolvedPath(resolved.path, O_RDWR | O_CREAT);
    // Once open() succeeds the QFile owns the descriptor and closes it. If it fails, the
    // descriptor is closed here, after errno is saved, since close() may change it.
    if (fd < 0 || !file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return Failure(u"No se puede abrir el archivo de control de envíos «%1»"_s.arg(filePath), error);
    }
    return {true, {}};
}

} // namespace

SendControl::SendControl(const QString &dataFolder)
{
    m_filePath = FolderWithSlash(dataFolder) % ControlFileName;
}

// Every statement of this object runs on the thread started here, so calls may come from any
// thread and still share one connection.
SendControl::SendControl(const Catalog &catalog, const QString &target)
    : m_catalog(&catalog), m_target(target), m_catalogThread(std::make_unique<CatalogThread>(catalog))
{
}

SendControl::~SendControl() = default;

SendControlResult SendControl::loadFromCatalogLocked()
{
    // Filled on the catalog's thread while this one waits in run(), so locals can be captured by
    // reference. The error is only a start value.
    CatalogResult<QList<QSqlRecord>> rows = CatalogError{};
    m_catalogThread->run([&] {
        rows = CatalogQueries(*m_catalog)
                   .records(uR"(SELECT "FileName", "Digest" FROM "SentFiles" WHERE "Target" = ? ORDER BY "Position")"_s,
                            {m_target}, u"No se han podido leer del catálogo los ficheros enviados al servidor."_s);
    });
    if (!rows)
        return {false, rows.error().message};
    QList<SendControlEntry> entries;
    QHash<QString, qsizetype> positions;
    for (const QSqlRecord &row : *rows) {
        positions.insert(row.value(0).toString(), entries.size());
        entries.append({row.value(0).toString(), row.value(1).toString()});
    }
    // Nothing was touched until here: after a failed read m_loaded stays false, and the next call
    // tries again.
    m_entries = std::move(entries);
    m_positions = std::move(positions);
    m_loaded = true;
    return {true, {}};
}

SendControlResult SendControl::recordInCatalogLocked(const QString &trimmed, const QString &digest)
{
    // One statement covers both cases: a new name gets a row, a known one only a new digest, while
    // its "Position" stays as it was.
    CatalogResult<int> written = CatalogError{};
    m_catalogThread->run([&] {
        written = CatalogQueries(*m_catalog)
                      .execute(uR"(INSERT INTO "SentFiles" ("Target", "FileName", "Digest") VALUES (?, ?, ?) )"
                               uR"(ON CONFLICT ("Target", "FileName") DO UPDATE SET "Digest" = EXCLUDED."Digest")"_s,
                               {m_target, trimmed, digest},
                               u"No se ha podido anotar en el catálogo el envío de «%1»."_s.arg(trimmed));
    });
    if (!written)
        return {false, written.error().message};
    return {true, {}};
}

QByteArray SendControl::EncodeRecord(const QString &name, const QString &digest)
{
    // The name is cut or padded to exactly NameSize bytes, one per character in Windows-1252, and
    // the digest to DigestSize, so every record has the same length and can be found by its number
    // alone.
    QByteArray record = EncodeCp1252(QStringView(name).left(NameSize));
    record.resize(NameSize, ' ');
    record += digest.toLatin1().leftJustified(DigestSize, ' ', true);
    record += "\r\n";
    return record;
}

bool SendControl::FitsRecord(const QString &name)
{
    // Trailing spaces are padding anyway: cutting them loses nothing.
    qsizetype length = name.size();
    while (length > 0 && name[length - 1] == u' ')
        --length;
    // A longer name would be cut, and two such names could end up as the same record; a character
    // outside Windows-1252 could not be read back as it was.
    return length <= NameSize && FindNonCp1252(name) < 0;
}

bool SendControl::isLoaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_loaded;
}

QList<SendControlEntry> SendControl::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

SendControlResult SendControl::LoadSendControl()
{
    QMutexLocker lock(&m_mutex);
    return loadLocked();
}

SendControlResult SendControl::loadLocked()
{
    if (m_loaded)
        return {true, {}};
    if (m_catalog)
        return loadFromCatalogLocked();

    QFile file;
    if (const SendControlResult opened = OpenControlFile(m_filePath, file); !opened.ok)
        return opened;
    // The integer division drops a tail shorter than a record, such as an interrupted write
    // leaves: three records and a half count as three, and the file is cut back to them. A file
    // just created gives none.
    const qint64 wholeRecords = file.size() / RecordSize;
    if (file.size() != wholeRecords * RecordSize) {
        errno = 0;
        if (!file.resize(wholeRecords * RecordSize)) {
            return Failure(u"No se puede reparar el archivo de control de envíos «%1»"_s.arg(m_filePath), errno);
        }
    }
    errno = 0;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != wholeRecords * RecordSize) {
        return Failure(u"No se puede leer el archivo de control de envíos «%1»"_s.arg(m_filePath), errno);
    }
    file.close();

    QList<SendControlEntry> records;
    QHash<QString, int> count;
    records.reserve(wholeRecords);
    for (qsizetype n = 0; n < wholeRecords; ++n) {
        const QByteArrayView record = QByteArrayView(bytes).sliced(n * RecordSize, RecordSize);
        SendControlEntry entry{TrimSpaces(DecodeCp1252(record.first(NameSize))).toString(),
                               QString::fromLatin1(record.sliced(NameSize, DigestSize))};
        ++count[entry.name];
        records.append(std::move(entry));
    }

    // A name recorded twice (two updates that ran at once, a file edited by hand):
    // nothing tells which record is the last completed transfer, and a stale one
    // could pass an old content for the one on the server. Both go; the file is sent
    // again and recorded once.
    QList<SendControlEntry> entries;
    QHash<QString, qsizetype> positions;
    entries.reserve(records.size());
    for (SendControlEntry &entry : records) {
        if (count.value(entry.name) > 1)
            continue;
        positions.insert(entry.name, entries.size());
        entries.append(std::move(entry));
    }
    // The file must follow, because an entry's index is also its record number and
    // writeRecordLocked() computes the offset from it. QSaveFile puts the new content in place
    // only at commit(), so a failure before that leaves the old file whole.
    if (entries.size() != records.size()) {
        QByteArray kept;
        kept.reserve(entries.size() * RecordSize);
        for (const SendControlEntry &entry : std::as_const(entries))
            kept += EncodeRecord(entry.name, entry.digest);
        QSaveFile repaired(m_filePath);
        errno = 0;
        if (!repaired.open(QIODevice::WriteOnly) || repaired.write(kept) != kept.size() || !repaired.commit()) {
            return Failure(u"No se puede reparar el archivo de control de envíos «%1»"_s.arg(m_filePath), errno);
        }
    }
    m_entries = std::move(entries);
    m_positions = std::move(positions);
    m_loaded = true;
    return {true, {}};
}

qsizetype SendControl::findLocked(const QString &trimmedName) const
{
    return m_positions.value(trimmedName, -1);
}

bool SendControl::IsFileUnchanged(const QString &name, const QString &digest)
{
    QMutexLocker lock(&m_mutex);
    // If the records can't be read the file counts as changed: sending it once too often costs
    // only time, while skipping it could leave an old one on the server.
    if (!loadLocked().ok)
        return false;
    const qsizetype found = findLocked(TrimSpaces(name).toString());
    return found >= 0 && m_entries.at(found).digest == digest;
}

bool SendControl::HasRecord(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    // The opposite default to IsFileUnchanged(), out of the same caution: with the records unread,
    // the name counts as one that may have been sent.
    if (!loadLocked().ok)
        return true;
    return findLocked(TrimSpaces(name).toString()) >= 0;
}

SendControlResult SendControl::RecordSentFile(const QString &name, const QString &digest)
{
    if (!IsLowerHexDigest(digest)) {
        return {false, u"No se puede anotar el envío de «%1»: el resumen MD5 «%2» no es válido."_s.arg(name, digest)};
    }
    // Success, though nothing is noted: the sending itself went well, and without a record
    // IsFileUnchanged() answers false, so the file counts as changed.
    if (!FitsRecord(name))
        return {true, {}};

    QMutexLocker lock(&m_mutex);
    if (const SendControlResult loaded = loadLocked(); !loaded.ok)
        return loaded;

    const QString trimmed = TrimSpaces(name).toString();
    const qsizetype found = findLocked(trimmed);
    // A known name keeps its place, a new one goes after the last: with 10 entries it gets index
    // 10, the first free record of the file.
    const qsizetype position = found >= 0 ? found : m_entries.size();
    if (m_catalog) {
        if (const SendControlResult recorded = recordInCatalogLocked(trimmed, digest); !recorded.ok)
            return recorded;
    } else if (const SendControlResult written = writeRecordLocked(name, digest, position); !written.ok) {
        return written;
    }

    if (found >= 0) {
        m_entries[found].digest = digest;
    } else {
        m_entries.append({trimmed, digest});
        m_positions.insert(trimmed, position);
    }
    return {true, {}};
}

SendControlResult SendControl::writeRecordLocked(const QString &name, const QString &digest, qsizetype position)
{
    // Written at the record's own offset, never at "the end": an append that failed
    // half-way is overwritten whole by the next one.
    QFile file;
    if (const SendControlResult opened = OpenControlFile(m_filePath, file); !opened.ok)
        return opened;
    errno = 0;
    const QByteArray record = EncodeRecord(name, digest);
    // flush() makes a failed write show now, while the data could otherwise still sit in QFile's
    // buffer. errno is read before close() can change it.
    const bool written = file.seek(position * RecordSize) && file.write(record) == record.size() && file.flush();
    const int error = errno;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        return Failure(u"No se ha podido anotar el envío de «%1» en el archivo de control «%2»"_s.arg(name, m_filePath),
                       error);
    }
    return {true, {}};
}

SendControlResult SendControl::DropRecords(const QStringList &names)
{
    QMutexLocker lock(&m_mutex);
    if (const SendControlResult loaded = loadLocked(); !loaded.ok)
        return loaded;
    // A set, so a name given twice is counted once, which the sizes reserved below rely on; names
    // without a record are left out.
    QSet<QString> dropped;
    for (const QString &name : names) {
        const QString trimmed = TrimSpaces(name).toString();
        if (m_positions.contains(trimmed))
            dropped.insert(trimmed);
    }
    if (dropped.isEmpty())
        return {true, {}};
    if (m_catalog) {
        CatalogResult<int> gone = CatalogError{};
        m_catalogThread->run([&] {
            const CatalogQueries queries(*m_catalog);
            for (const QString &name : std::as_const(dropped)) {
                gone = queries.execute(u"DELETE FROM \"SentFiles\" WHERE \"Target\" = ? AND \"FileName\" = ?"_s,
                                       {m_target, name},
                                       u"No se ha podido quitar del catálogo el envío de «%1»."_s.arg(name));
                if (!gone)
                    return;
            }
        });
        if (!gone)
            return {false, gone.error().message};
    }

    QList<SendControlEntry> kept;
    kept.reserve(m_entries.size() - dropped.size());
    QByteArray bytes;
    bytes.reserve((m_entries.size() - dropped.size()) * RecordSize);
    for (const SendControlEntry &entry : std::as_const(m_entries)) {
        if (dropped.contains(entry.name))
            continue;
        bytes += EncodeRecord(entry.name, entry.digest);
        kept.append(entry);
    }
    if (!m_catalog) {
        // Refuses a link out of the folder as OpenControlFile() does, which is not used here
        // because the whole file is replaced instead of written in place.
        const FolderPathResult resolved =
            ResolveInsideFolder(QFileInfo(m_filePath).path(), QFileInfo(m_filePath).fileName());
        if (!resolved.ok())
            return {false, resolved.message};
        QSaveFile file(resolved.path);
        errno = 0;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return Failure(u"No se puede reescribir el archivo de control de envíos «%1»"_s.arg(m_filePath), errno);
    }

    m_entries = std::move(kept);
    // The records after a dropped one have moved up, so every index is built anew: of A, B, C
    // without B, C goes from 2 to 1, as in the rewritten file.
    m_positions.clear();
    for (qsizetype n = 0; n < m_entries.size(); ++n)
        m_positions.insert(m_entries.at(n).name, n);
    return {true, {}};
}
