#include "catalog/CorporateInfo.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/PictureFileStore.h"
#include "core/DataFolderPath.h"
#include "core/FileServices.h"
#include "core/PathText.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kReadFailed = u"No se ha podido leer la información corporativa."_s;
const QString kSaveFailed = u"No se ha podido guardar la información corporativa."_s;

// The columns in the order in which every statement names them.
const QStringList kColumns{u"Name"_s,         u"CIF"_s,        u"Phone"_s,   u"Fax"_s,          u"Cellular"_s,
                           u"Address"_s,      u"PostalCode"_s, u"Zone"_s,    u"ContactEmail"_s, u"CorpLogo"_s,
                           u"ExtraPicture"_s, u"FindUsMap"_s,  u"MRinfo0"_s, u"MRinfo1"_s,      u"MRinfo2"_s,
                           u"MRinfo3"_s,      u"MRinfo4"_s,    u"MRinfo5"_s, u"MRinfo6"_s,      u"LastUpdate"_s,
                           u"BrandColor"_s};

QList<QString *> fieldsOf(CorporateInfo &info)
{
    QList<QString *> fields{&info.Name,    &info.CIF,        &info.Phone, &info.Fax,         &info.Cellular,
                            &info.Address, &info.PostalCode, &info.Zone,  &info.ContactEmail};
    for (QString &picture : info.pictures)
        fields << &picture;
    for (QString &part : info.MRinfo)
        fields << &part;
    fields << &info.LastUpdate << &info.BrandColor;
    return fields;
}

QString textOf(const QSqlRecord &record, const QString &column)
{
    const QVariant value = record.value(column);
    return value.isNull() ? QString() : value.toString();
}

} // namespace

QString CorporatePictureFileName(CorporatePicture picture)
{
    switch (picture) {
    case CorporatePicture::Logo:
        return u"CorpLogo.dat"_s;
    case CorporatePicture::Office:
        return u"ExtraImage.dat"_s;
    case CorporatePicture::Map:
        return u"FindUsMap.dat"_s;
    }
    return {};
}

QString NormalizedBrandColor(const QString &text)
{
    static const QRegularExpression colour(u"^#[0-9a-fA-F]{6}$"_s);
    const QString trimmed = text.trimmed();
    return colour.match(trimmed).hasMatch() ? trimmed.toLower() : QString();
}

QString TextColorOn(const QString &color)
{
    // WCAG relative luminance; the text colour is the one with the higher contrast ratio.
    const QString normalized = NormalizedBrandColor(color);
    if (normalized.isEmpty())
        return u"#ffffff"_s;
    const auto channel = [&](int index) {
        const double value = normalized.mid(1 + 2 * index, 2).toInt(nullptr, 16) / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
    // Black rather than a dark grey: with it every colour reaches 4.5 to 1 with one of the two.
    const double withWhite = 1.05 / (luminance + 0.05);
    const double withDark = (luminance + 0.05) / 0.05;
    return withWhite >= withDark ? u"#ffffff"_s : u"#000000"_s;
}

QString RegistrySentence(const std::array<QString, RegistryPartCount> &parts)
{
    return u"(...) inscrita en el Registro Mercantil de %1, Tomo %2, Libro %3, Folio %4, Sección %5, Hoja %6, "
           u"Inscripción %7ª"_s.arg(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
}

CorporateInfoStore::CorporateInfoStore(const Catalog &catalog, SettingsService &settings, CatalogClock clock)
    : m_catalog(catalog), m_settings(settings), m_clock(std::move(clock))
{
}

QString CorporateInfoStore::dataFolder() const
{
    return m_settings.settings().DBpath;
}

CatalogStatus CorporateInfoStore::LoadCorpInfo()
{
    const CatalogResult<std::optional<QSqlRecord>> row = CatalogQueries(m_catalog).corpInfo();
    if (!row)
        return CatalogStatus::failure(row.error());
    CorporateInfo loaded;
    if (row->has_value()) {
        const QList<QString *> fields = fieldsOf(loaded);
        for (qsizetype index = 0; index < kColumns.size(); ++index)
            *fields.at(index) = textOf(**row, kColumns.at(index));
    }
    loaded.showApiLogo = m_settings.ShowAPIlogo() == u"1"_s;
    // A shared catalog's pictures come from the server when this computer's copy
    // is missing or differs; one that cannot be brought shows as missing.
    PictureFileStore(m_catalog, dataFolder()).Fetch({loaded.pictures.begin(), loaded.pictures.end()});
    m_record = std::move(loaded);
    m_loaded = true;
    return CatalogStatus::success();
}

CatalogStatus CorporateInfoStore::SaveCorpInfo(const CorporateInfo &edited)
{
    CorporateInfo saved = edited;
    saved.LastUpdate = CatalogDateText(m_clock ? m_clock() : SystemClock());
    QVariantList values;
    for (QString *field : fieldsOf(saved))
        values << *field;

    bool began = false; // a failed BEGIN is told as the save's failure
    const CatalogStatus committed = WithWriteTransaction(m_catalog, [&] {
        began = true;
        const CatalogQueries queries(m_catalog);
        QStringList assignments;
        QStringList quoted;
        for (const QString &column : kColumns) {
            assignments << u"\"%1\" = ?"_s.arg(column);
            quoted << u"\"%1\""_s.arg(column);
        }
        const auto updated =
            queries.execute(u"UPDATE \"CorpInfo\" SET "_s + assignments.join(u", "_s), values, kSaveFailed);
        if (!updated)
            return CatalogStatus::failure(updated.error());
        if (*updated == 0) {
            // A catalog that lost its one row would drop every save without a word.
            const QString marks = QStringList(kColumns.size(), u"?"_s).join(u", "_s);
            const auto inserted =
                queries.execute(u"INSERT INTO \"CorpInfo\" ("_s + quoted.join(u", "_s) + u") VALUES ("_s + marks + u')',
                                values, kSaveFailed);
            if (!inserted)
                return CatalogStatus::failure(inserted.error());
        }
        return storeSharedPictures(saved);
    });
    if (!committed.ok)
        return began ? committed : CatalogStatus::failure(CatalogError{kSaveFailed, {}, committed.error.driverText});
    // The setting follows the row: a check box change is saved with it.
    m_settings.setShowAPIlogo(saved.showApiLogo ? u"1"_s : u"0"_s);
    m_record = std::move(saved);
    m_loaded = true;
    return CatalogStatus::success();
}

CatalogStatus CorporateInfoStore::storeSharedPictures(const CorporateInfo &saved) const
{
    const PictureFileStore files(m_catalog, dataFolder());
    if (!files.shared())
        return CatalogStatus::success();
    QStringList named;
    for (const QString &name : saved.pictures) {
        if (!name.trimmed().isEmpty())
            named << name.trimmed();
    }
    const auto stored = files.storedDigests(named);
    if (!stored)
        return CatalogStatus::failure(stored.error());
    // Only a picture this computer changed goes to the server again.
    for (const QString &name : std::as_const(named)) {
        if (stored->value(name) == PictureFileStore::FileDigest(files.localPath(name)))
            continue;
        if (const CatalogStatus sent = files.Upload(name); !sent.ok)
            return sent;
    }
    for (int index = 0; index < CorporatePictureCount; ++index) {
        const QString name = CorporatePictureFileName(CorporatePicture(index));
        if (!named.contains(name)) {
            if (const CatalogStatus removed = files.Remove(name); !removed.ok)
                return removed;
        }
    }
    return CatalogStatus::success();
}

QString CorporateInfoStore::picturePath(const QString &fileName, QString *message) const
{
    const FolderPathResult resolved = ResolveInsideFolder(dataFolder(), fileName);
    if (message)
        *message = resolved.message;
    return resolved.path;
}

CorporatePictureResult CorporateInfoStore::ReplacePicture(CorporatePicture picture, const QString &sourcePath) const
{
    const QString name = CorporatePictureFileName(picture);
    QString refused;
    const QString target = picturePath(name, &refused);
    if (target.isEmpty())
        return {false, {}, refused};
    // The stored copy chosen again: there is nothing to copy, and copying a file
    // over itself would empty it.
    if (QFileInfo(sourcePath).canonicalFilePath() == QFileInfo(target).canonicalFilePath() && QFileInfo::exists(target))
        return {true, name, {}};
    // Into the data folder's own entry: a link there is replaced, not written through.
    const ShellOperationResult copied =
        RunShellFileOperation(ShellOperation::Copy, {sourcePath}, JoinPath(dataFolder(), name), false);
    if (!copied.ok())
        return {false, {}, copied.message()};
    // The copy carries the chosen file's date; the stored picture is new now. The
    // generator knows a stored picture by name, size and date, and a new logo of the
    // same size and an older date would pass for the one it replaced.
    QFile stored(JoinPath(dataFolder(), name));
    if (stored.open(QIODevice::ReadWrite))
        stored.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return {true, name, {}};
}

CorporatePictureResult CorporateInfoStore::DeletePicture(const QString &fileName) const
{
    if (fileName.trimmed().isEmpty())
        return {true, {}, {}};
    QString refused;
    const QString target = picturePath(fileName, &refused);
    if (target.isEmpty())
        return {false, {}, refused};
    // A link in the data folder goes, never what it points to.
    const QString entry = JoinPath(dataFolder(), fileName);
    const QString victim = QFileInfo(entry).isSymLink() ? entry : target;
    if (!QFileInfo(victim).isSymLink() && !QFileInfo(victim).isFile())
        return {true, {}, {}};
    const ShellOperationResult removed = RunShellFileOperation(ShellOperation::Delete, {victim}, {}, false);
    if (!removed.ok())
        return {false, {}, removed.message()};
    return {true, {}, {}};
}
