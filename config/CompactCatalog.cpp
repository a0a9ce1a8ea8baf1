/*
 * Compacts a catalog and reports the outcome as a message for the user. A PostgreSQL catalog is
 * vacuumed on its server. An SQLite catalog is checked, vacuumed into a copy beside it, and the
 * copy is flushed and checked before it replaces the original, which stays behind as a backup.
 * Each database step opens its own named connection and drops it at the end, so no handle of ours
 * is left on the file when it is renamed. Failures before the backup exists delete the copy and
 * leave the catalog under its name.
 */
#include "config/CompactCatalog.h"

#include "catalog/CatalogConnection.h"
#include "config/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

const QString kFailure = u"No se ha podido Compactar/Reparar la Base de Datos"_s;
const QString kSuccess = u"El Compactado/Reparado de la Base de Datos finalizado con éxito"_s;

QString connectionName(const char *use)
{
    // Qt keeps connections in one table for the whole process, and adding a name already in use
    // replaces the older connection. The atomic counter gives two calls different names even from
    // different threads, for example "maintenance-check-0" and "maintenance-vacuum-into-1".
    static std::atomic_int serial{0};
    return u"maintenance-%1-%2"_s.arg(QLatin1StringView(use)).arg(serial.fetch_add(1));
}

ToolResult failure(const QString &why)
{
    return {false, false, why.isEmpty() ? kFailure : kFailure + u"\n\n"_s + why};
}

QString megabytes(qint64 bytes)
{
    // Decimal megabytes with one digit, written the way the user's locale does: 1,550,000 bytes is
    // 1.55 before rounding to one decimal.
    return QLocale().toString(double(bytes) / 1'000'000.0, 'f', 1) + u" MB"_s;
}

ToolResult compactPostgres(const CatalogLocation &location, const QString &password)
{
    const QString name = connectionName("vacuum");
    ToolResult result;
    {
        CatalogError error;
        QSqlDatabase db = OpenCatalogConnection(location, password, name, {}, &error);
        if (!db.isValid())
            return failure(error.message + u"\n"_s + error.driverText);
        QSqlQuery query(db);
        // VACUUM refuses to run inside a transaction; QtSql runs it on its own.
        if (!query.exec(u"VACUUM ANALYZE"_s)) {
            result = failure(query.lastError().text());
        } else {
            result = {true, false,
                      kSuccess + u"\n\nEl servidor ha recuperado el espacio libre y actualizado sus estadísticas; "
                                 u"no ha informado de ningún daño."_s};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

QString CompactionCopyPath(const QString &catalogPath)
{
    return catalogPath + u".tmp"_s;
}

QString CompactionBackupPath(const QString &catalogPath)
{
    return catalogPath + u".bak"_s;
}

bool VacuumSqliteInto(const CatalogLocation &location, const QString &password, const QString &target, QString *error)
{
    // SQLite refuses to VACUUM INTO a file that already has content, so a leftover target has to
    // go first.
    QFile::remove(target);
    const QString name = connectionName("vacuum-into");
    {
        CatalogError openError;
        CatalogConnectionOptions options;
        options.walJournal = false; // the journal mode stays the file's own
        QSqlDatabase db = OpenCatalogConnection(location, password, name, options, &openError);
        if (!db.isValid()) {
            *error = openError.message + u" "_s + openError.driverText;
        } else {
            // The query and the database handle live in inner blocks because Qt wants both
            // destroyed before removeDatabase is called with their connection name.
            QSqlQuery query(db);
            if (!query.prepare(u"VACUUM INTO ?"_s)) {
                *error = query.lastError().text();
            } else {
                query.addBindValue(target);
                if (!query.exec())
                    *error = query.lastError().text();
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Success is read from the error text alone, so the caller has to pass in an empty string.
    return error->isEmpty();
}

QStringList CheckSqliteIntegrity(const QString &path, int maxLines, QString *error)
{
    const QString name = connectionName("check");
    QStringList lines;
    {
        CatalogError openError;
        CatalogConnectionOptions options;
        options.readOnly = true;
        QSqlDatabase db = OpenCatalogConnection(CatalogLocation::sqliteFile(path), {}, name, options, &openError);
        if (!db.isValid()) {
            *error = openError.message + u" "_s + openError.driverText;
        } else {
            QSqlQuery query(db);
            // At least one line is requested, so a maxLines of 0 or less still runs a real check.
            if (!query.exec(u"PRAGMA integrity_check(%1)"_s.arg(qMax(maxLines, 1)))) {
                *error = query.lastError().text();
            } else {
                while (query.next())
                    lines << query.value(0).toString();
                // A sound file answers with the single row "ok", so an answer without rows is no
                // proof of health and counts as an error.
                if (lines.isEmpty())
                    *error = u"la comprobación no ha devuelto ningún resultado"_s;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // Rows read before an error are dropped: the caller gets either findings or an error, not a
    // mixture.
    if (!error->isEmpty())
        lines.clear();
    return lines;
}

ToolResult CompactCatalog(const CatalogLocation &location, const QString &password, const ToolMonitor &monitor)
{
    if (location.engine == CatalogEngine::Postgres)
        return compactPostgres(location, password);

    const QString path = location.filePath;
    const QString copy = CompactionCopyPath(path);
    const QString backup = CompactionBackupPath(path);
    const QString native = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        return failure(u"No existe el archivo '%1'."_s.arg(native));
    if (QFile::exists(copy) && !QFile::remove(copy))
        return failure(u"No se ha podido borrar la copia anterior '%1'."_s.arg(QDir::toNativeSeparators(copy)));

    // Measured now, because after the last rename this path names the compacted file.
    const qint64 sizeBefore = QFileInfo(path).size();
    QString checkError;
    // Damage found here does not stop the work, since rebuilding the file may repair it. The lines
    // are kept for the final message; a check that cannot run at all does stop it.
    const QStringList before = CheckSqliteIntegrity(path, 5, &checkError);
    if (!checkError.isEmpty())
        return failure(checkError);

    QString vacuumError;
    VacuumSqliteInto(location, password, copy, &vacuumError);
    if (!vacuumError.isEmpty()) {
        QFile::remove(copy);
        return failure(vacuumError);
    }
    // A write-ahead log still there after our last connection closed belongs to
    // another program that has the catalog open: replacing the file under it
    // would pair its log with the wrong file.
    if (QFileInfo(path + u"-wal"_s).size() > 0) {
        QFile::remove(copy);
        return failure(u"El catálogo está abierto en otro programa. Ciérrelo y vuelva a intentarlo."_s);
    }
    // The copy's content has to reach the disk before the renames, or a power cut could leave the
    // catalog's name on an incomplete file.
    if (!SyncFile(copy)) {
        QFile::remove(copy);
        return failure(u"No se ha podido guardar en el disco la copia '%1'."_s.arg(QDir::toNativeSeparators(copy)));
    }
    monitor.step(u"copied");

    const QStringList check = CheckSqliteIntegrity(copy, 10, &checkError);
    // Exactly one line reading "ok" passes. Up to ten lines are fetched, but the message shows no
    // more than five.
    if (!checkError.isEmpty() || check != QStringList{u"ok"_s}) {
        QFile::remove(copy);
        const QStringList shown = checkError.isEmpty() ? check.mid(0, 5) : QStringList{checkError};
        return failure(u"La copia compactada no ha superado la comprobación de integridad, por lo que la Base de "
                       u"Datos se ha dejado como estaba:\n"_s +
                       shown.join(u'\n'));
    }
    monitor.step(u"checked");

    // The old catalog gets its second name first and keeps its own until the copy
    // replaces it in one rename.
    const QString partialBackup = backup + u".qvpart"_s;
    QFile::remove(partialBackup);
    QString error;
    if (!LinkOrCopy(path, partialBackup, &error) || !RenameDurably(partialBackup, backup, &error)) {
        QFile::remove(partialBackup);
        QFile::remove(copy);
        return failure(error);
    }
    monitor.step(u"backedup");
    // If this rename fails, the catalog still has its own name and the new ".bak" holds the same
    // content. The copy stays on disk and the next run deletes it at its start.
    if (!RenameDurably(copy, path, &error))
        return failure(error);
    // A journal file of the old catalog must not meet the new one.
    QFile::remove(path + u"-shm"_s);
    monitor.step(u"renamed");

    const qint64 sizeAfter = QFileInfo(path).size();
    QString found;
    // This reports the state of the old file; the new one has already passed its own check.
    if (before == QStringList{u"ok"_s}) {
        found = u"La comprobación no ha encontrado ningún daño."_s;
    } else {
        found = u"La comprobación ha encontrado daños en la Base de Datos y la copia compactada está sana:\n"_s +
                before.join(u'\n');
    }
    return {true, false,
            kSuccess + u"\n\n"_s + found +
                u"\nTamaño: %1 antes, %2 después."_s.arg(megabytes(sizeBefore), megabytes(sizeAfter))};
}
