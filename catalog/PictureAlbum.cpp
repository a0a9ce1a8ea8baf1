/*
 * Manages the picture album of one product: its rows in album order, the picture shown with an
 * editable copy and its texts, and the picture files in the data folder. LoadProductPictures has
 * to come first, because the other operations work on the product and rows it sets. Changes go
 * through a write transaction that also covers the file store; adding, deleting and moving then
 * read the album back and choose what to show. A new file is copied before its row is written and
 * a deleted one is removed after its row is gone, so a failure between the two leaves a spare file
 * rather than a row without one.
 */
#include "catalog/PictureAlbum.h"

#include "catalog/PictureFileStore.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/TextRecords.h"
#include "core/DataFolderPath.h"
#include "core/FileServices.h"
#include "core/PathText.h"
#include "core/Vocabulary.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

const QString kAddTitle = u"Añadir Fotografía"_s;
const QString kSaveFailed = u"No se ha podido guardar la Fotografía."_s;
const QString kAddFailed = u"No se ha podido añadir la Fotografía."_s;
const QString kDeleteFailed = u"No se ha podido eliminar la Fotografía."_s;
const QString kMoveFailed = u"No se ha podido cambiar el orden de las Fotografías."_s;
const QString kReadFailed = u"No se han podido leer las Fotografías."_s;

// A PictureId is its product's id followed by two digits.
constexpr int kIdsPerProduct = 100;

AlbumResult Outcome(AlbumOutcome outcome)
{
    AlbumResult result;
    result.outcome = outcome;
    return result;
}

// The message is copied out for display, while the whole error is kept beside it for its details.
AlbumResult Failure(const CatalogError &error, const QString &title = {})
{
    AlbumResult result;
    result.outcome = AlbumOutcome::Failed;
    result.message = error.message;
    result.title = title;
    result.error = error;
    return result;
}

AlbumResult FromStatus(const CatalogStatus &status)
{
    return status.ok ? Outcome(AlbumOutcome::Done) : Failure(status.error);
}

// Replaces the text the user reads and keeps the error's other details. It works on a copy, so the
// caller's error is unchanged.
CatalogError WithMessage(CatalogError error, const QString &message)
{
    error.message = message;
    return error;
}

// Only a bare file name stored in a row may be deleted from the data folder: an
// empty or relative path would reach the folder itself or something outside it.
bool IsPlainFileName(const QString &name)
{
    // The wildcards are refused as well because the shell service would read them as a pattern and
    // could delete other files.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(u'*') && !name.contains(u'?');
}

// Numbers the product's pictures 0, 1, ... in their album order, writing only the
// rows whose number changes.
CatalogStatus CloseOrderGaps(const CatalogQueries &queries, qint64 productId, const QString &stamp)
{
    // Runs inside the caller's transaction, after the row was deleted, so the rows read here no
    // longer include it.
    const auto rows = queries.pictureRows(productId);
    if (!rows)
        return CatalogStatus::failure(rows.error());
    // With orders 0, 2, 3 left after a deletion, position 0 already fits and the other two rows
    // are written as 1 and 2.
    for (int position = 0; position < rows->size(); ++position) {
        const PictureRow row = PictureRowFrom(rows->at(position));
        if (row.OrderInForm == position)
            continue;
        const auto moved =
            queries.execute(uR"(UPDATE "Pictures" SET "OrderInForm" = ?, "LastUpdate" = ? WHERE "PictureId" = ?)"_s,
                            {position, stamp, row.PictureId}, kDeleteFailed);
        if (!moved)
            return CatalogStatus::failure(moved.error());
    }
    return CatalogStatus::success();
}

} // namespace

QString PictureCountText(const MessageTable &messages, int count)
{
    QString text = messages.at(Message::PictureCount);
    return text.replace(u"%1"_s, QString::number(count));
}

QString PictureLimitText(const MessageTable &messages)
{
    return u"No se pueden incluir más de "_s + QString::number(PictureAlbum::kPictureLimit) +
           messages.at(Message::PicturesPerProduct);
}

// Reads nothing from the catalog; the album stays empty until LoadProductPictures is called.
PictureAlbum::PictureAlbum(const Catalog &catalog, const MessageTable &messages, QString dataFolder, CatalogClock clock,
                           QString editingLang, ReadOnlyCheck productReadOnly, ProductStamp stampProduct)
    : m_catalog(catalog), m_messages(messages), m_dataFolder(std::move(dataFolder)), m_clock(std::move(clock)),
      m_editingLang(std::move(editingLang)), m_productReadOnly(std::move(productReadOnly)),
      m_stampProduct(std::move(stampProduct))
{
    // File names are appended directly to this folder, so it must end with a slash.
    m_dataFolder = FolderWithSlash(m_dataFolder);
}

// Picture 1203 is stored as "Pic1203.dat". The name depends on the id alone, and
// chooseProdPictureId reads the id back out of it, so the two must change together.
QString PictureAlbum::PictureFileName(qint64 pictureId)
{
    return u"Pic"_s + QString::number(pictureId) + u".dat"_s;
}

// Chooses the two-digit number of a new picture. A number is free when the product does not use it
// and the PictureId it leads to is not taken.
std::optional<int> PictureAlbum::NextProdPictureId(qint64 productId, const QList<int> &prodPictureIds,
                                                   const QList<qint64> &takenPictureIds)
{
    const auto isFree = [&](int number) {
        return !prodPictureIds.contains(number) && !takenPictureIds.contains(productId * kIdsPerProduct + number);
    };
    // Numbers go on after the highest one, so gaps are not filled at first: 0, 1 and 4 give 5.
    const int next = prodPictureIds.isEmpty() ? 0 : *std::max_element(prodPictureIds.begin(), prodPictureIds.end()) + 1;
    if (next >= 0 && next < kIdsPerProduct && isFree(next))
        return next;
    // The number after the highest is taken or past 99, so the lowest free one is used. With 0, 1
    // and 99 in use this gives 2, if its id is free.
    for (int number = 0; number < kIdsPerProduct; ++number) {
        if (isFree(number))
            return number;
    }
    // All 100 numbers are taken.
    return std::nullopt;
}

QString PictureAlbum::pictureFilePath(const PictureRow &row) const
{
    if (row.PicturePath.isEmpty())
        return {};
    // A link that leads out of the data folder shows nothing: it is not the catalog's file.
    return ResolveInsideFolder(m_dataFolder, row.PicturePath).path;
}

// Falls back to the system clock when no clock was given. Each operation takes one stamp and uses
// it for its picture rows and for the product.
QString PictureAlbum::stampNow() const
{
    return CatalogDateText(m_clock ? m_clock() : SystemClock());
}

// Does not save edits of the picture shown so far; a caller that wants them kept must call
// SavePictureIfChanged first.
CatalogStatus PictureAlbum::LoadProductPictures(qint64 productId)
{
    m_productId = productId;
    // Emptied before reading, so a failed read leaves an empty album and not the pictures of the
    // previous product.
    m_rows.clear();
    m_shown.reset();
    m_currentIndex = -1;
    if (const CatalogStatus read = reloadRows(); !read.ok)
        return read;
    return m_rows.isEmpty() ? CatalogStatus::success() : show(0);
}

// Replaces the rows once the query has succeeded; on failure the old ones stay. The picture shown
// is left as it is, so callers that change the album have to show one again.
CatalogStatus PictureAlbum::reloadRows()
{
    const auto rows = CatalogQueries(m_catalog).pictureRows(m_productId);
    if (!rows)
        return CatalogStatus::failure(WithMessage(rows.error(), kReadFailed));
    m_rows.clear();
    QStringList fileNames;
    for (const QSqlRecord &record : *rows) {
        m_rows << PictureRowFrom(record);
        fileNames << m_rows.constLast().PicturePath;
    }
    // A shared catalog's files come from the server when this computer's copy is
    // missing or differs. One that cannot be brought shows as damaged, as a
    // missing file does, and the album stays usable.
    PictureFileStore(m_catalog, m_dataFolder).Fetch(fileNames);
    return CatalogStatus::success();
}

CatalogStatus PictureAlbum::show(int index)
{
    // An index outside the album clears the picture and counts as success. showAfterChange passes
    // -1 here when the last picture was deleted.
    if (index < 0 || index >= m_rows.size()) {
        m_shown.reset();
        m_currentIndex = -1;
        return CatalogStatus::success();
    }
    const PictureRow &row = m_rows.at(index);
    // The edited copy and the stored row start out equal; the texts are filled in below.
    m_shown = ShownPicture{row, row, {}};
    m_fileReplaced = false;
    m_currentIndex = index;
    auto texts = loadTexts(row.PictureId);
    // The picture stays shown without texts when they cannot be read.
    if (!texts)
        return CatalogStatus::failure(texts.error());
    m_shown->texts = std::move(texts.value());
    return CatalogStatus::success();
}

CatalogResult<ItemTexts> PictureAlbum::loadTexts(qint64 pictureId) const
{
    const QString kind = kPictureTexts.toString();
    const QString itemId = QString::number(pictureId);
    if (readOnly()) {
        // Loading creates the rows that are missing; while another user holds the
        // product nothing may be written, so without all of them nothing is shown.
        const auto rows = CatalogQueries(m_catalog).itemTexts(kind, itemId, m_editingLang);
        if (!rows)
            return rows.error();
        QSet<int> present;
        for (const QSqlRecord &record : *rows)
            present << record.value(u"FieldDefId"_s).toInt();
        // Every expected text row must exist. For a kind with three rows, finding just 0 and 2
        // gives an item without texts. When all are there, the normal load below has nothing to
        // create.
        for (int fieldDefId = 0; fieldDefId < TextRowCount(kind); ++fieldDefId) {
            if (!present.contains(fieldDefId))
                return ItemTexts{kind, itemId, m_editingLang, {}};
        }
    }
    return LoadItemTexts(m_catalog, kind, itemId, m_editingLang);
}

// Reads the album back and shows the picture with the given id, or the one at the fallback
// position when no id is given or it is not found.
AlbumResult PictureAlbum::showAfterChange(std::optional<qint64> pictureId, int fallbackIndex)
{
    // The change is committed: a failure to read the album back is told, not undone.
    AlbumResult result = Outcome(AlbumOutcome::Done);
    // Dropped before reading, so a failure cannot leave a picture on show that no longer matches
    // its row.
    m_shown.reset();
    m_currentIndex = -1;
    CatalogStatus status = reloadRows();
    if (status.ok) {
        // Limits the position to the rows that are left. Deleting the last of four pictures passes
        // 3 with three rows left and gives 2; deleting the only picture gives -1.
        int index = std::min(fallbackIndex, int(m_rows.size()) - 1);
        for (int i = 0; pictureId && i < m_rows.size(); ++i) {
            if (m_rows.at(i).PictureId == *pictureId)
                index = i;
        }
        status = show(index);
    } else {
        // The old rows describe the album before the change, so an empty album is preferred to
        // them.
        m_rows.clear();
    }
    // The outcome stays Done even now; the message and the error are what tell a caller that
    // reading failed.
    if (!status.ok) {
        result.message = status.error.message;
        result.error = status.error;
    }
    return result;
}

AlbumResult PictureAlbum::select(int index)
{
    if (index < 0 || index >= m_rows.size())
        return Outcome(AlbumOutcome::Unchanged);
    // Pending edits are saved before the picture changes; if that fails, it stays shown with its
    // edits. Saving replaces one row in place, so the index checked above remains valid.
    const AlbumResult saved = SavePictureIfChanged();
    if (saved.outcome == AlbumOutcome::Failed)
        return saved;
    return FromStatus(show(index));
}

AlbumResult PictureAlbum::setEditingLanguage(const QString &langCode)
{
    // The loaded texts belong to the old language, so they are saved before the language changes.
    // A failed save keeps the old language.
    const AlbumResult saved = SavePictureIfChanged();
    if (saved.outcome == AlbumOutcome::Failed)
        return saved;
    m_editingLang = langCode;
    return m_shown ? FromStatus(show(m_currentIndex)) : Outcome(AlbumOutcome::Done);
}

// Done means that writing may go ahead; callers hand any other outcome straight back.
AlbumResult PictureAlbum::canWriteShown() const
{
    if (readOnly())
        return Outcome(AlbumOutcome::ReadOnly);
    return Outcome(m_shown ? AlbumOutcome::Done : AlbumOutcome::Unchanged);
}

// Gives Unchanged, not ReadOnly, for a product that may not be written, so browsing its pictures
// and changing the language still work.
AlbumResult PictureAlbum::SavePictureIfChanged()
{
    if (readOnly() || !m_shown || !m_shown->changed())
        return Outcome(AlbumOutcome::Unchanged);
    return SavePicture();
}

// Writes the shown picture even when nothing was edited; SavePictureIfChanged is the one that
// tests for changes.
AlbumResult PictureAlbum::SavePicture()
{
    if (const AlbumResult writable = canWriteShown(); !writable.done())
        return writable;

    const QString stamp = stampNow();
    // The stamp stays in the fields even when the write fails, so the next save
    // point tries again.
    m_shown->fields.LastUpdate = stamp;
    m_shown->fields.lastUpdateNull = false;
    const PictureRow &fields = m_shown->fields;

    bool began = false; // a failed BEGIN is told as the save's failure
    const CatalogStatus saved = WithWriteTransaction(m_catalog, [&] {
        began = true;
        // The row is found by its stored id, because the id is itself among the columns written.
        const auto written = CatalogQueries(m_catalog).execute(
            uR"(UPDATE "Pictures" SET "ProdPictureId" = ?, "ProductId" = ?, "PictureId" = ?, "OrderInForm" = ?, )"
            uR"("PicturePath" = ?, "LastUpdate" = ? WHERE "PictureId" = ?)"_s,
            {fields.ProdPictureId, fields.ProductId, fields.PictureId, fields.OrderInForm, fields.PicturePath, stamp,
             m_shown->stored.PictureId},
            kSaveFailed);
        if (!written)
            return CatalogStatus::failure(written.error());
        // No row matched: the picture was deleted after it was loaded.
        if (*written == 0)
            return CatalogStatus::failure(CatalogError{u"La Fotografía ya no existe en la Base de Datos."_s, {}, {}});
        // Uploading is part of the transaction, so a file that cannot be stored fails the whole
        // save. It is skipped while the file has not been replaced.
        if (m_fileReplaced) {
            if (const CatalogStatus stored = PictureFileStore(m_catalog, m_dataFolder).Upload(fields.PicturePath);
                !stored.ok)
                return CatalogStatus::failure(WithMessage(stored.error, kSaveFailed));
        }
        if (const CatalogStatus texts = WriteChangedTexts(m_catalog, m_shown->texts); !texts.ok)
            return CatalogStatus::failure(WithMessage(texts.error, kSaveFailed));
        return CatalogStatus::success();
    });
    // Errors from inside the transaction already carry a message for the user; one from before it
    // began gets the save's message here.
    if (!saved.ok)
        return Failure(began ? saved.error : WithMessage(saved.error, kSaveFailed));

    // From here on the write has succeeded. After a failure the file flag, the changed texts and
    // the stored row stay as they were, so the next save covers all of it again.
    m_fileReplaced = false;
    MarkTextsSaved(m_shown->texts);
    m_shown->stored = m_shown->fields;
    // Keeps the list in step with the row just written, without reading the album again.
    if (m_currentIndex >= 0 && m_currentIndex < m_rows.size())
        m_rows[m_currentIndex] = m_shown->stored;
    if (m_stampProduct)
        m_stampProduct(stamp);
    return Outcome(AlbumOutcome::Done);
}

// Collects the numbers this product uses and the ids other pictures occupy in its range, then lets
// NextProdPictureId choose.
CatalogResult<int> PictureAlbum::chooseProdPictureId() const
{
    const CatalogQueries queries(m_catalog);
    const auto own = queries.records(u"SELECT \"ProdPictureId\" FROM \"Pictures\" WHERE \"ProductId\" = ?"_s,
                                     {m_productId}, kReadFailed);
    if (!own)
        return own.error();
    QList<int> prodPictureIds;
    for (const QSqlRecord &record : *own)
        prodPictureIds << record.value(0).toInt();

    // Ids and file names in this product's range that older catalogs may have
    // given to another product's pictures.
    const qint64 first = m_productId * kIdsPerProduct;
    // For product 12 the range is 1200 to 1299. Each "_" in LIKE matches exactly one character, so
    // "Pic12__.dat" finds the file names of the same range.
    const auto taken =
        queries.records(uR"(SELECT "PictureId", "PicturePath" FROM "Pictures" WHERE ("PictureId" BETWEEN ? AND ? )"
                        uR"(AND "ProductId" <> ?) OR "PicturePath" LIKE ?)"_s,
                        {first, first + kIdsPerProduct - 1, m_productId,
                         QString(u"Pic"_s + QString::number(m_productId) + u"__.dat"_s)},
                        kReadFailed);
    if (!taken)
        return taken.error();
    QList<qint64> takenPictureIds;
    for (const QSqlRecord &record : *taken) {
        // A row can match by its id or by its file name, so both the id and the number in the name
        // count as taken.
        takenPictureIds << record.value(0).toLongLong();
        const QString path = record.value(1).toString();
        bool numeric = false;
        // Cuts off the three characters of "Pic" and the four of ".dat": "Pic1203.dat" has 11
        // characters, and the 4 from position 3 are "1203". The next test makes sure the name
        // really has this form.
        const qint64 named = path.mid(3, path.size() - 7).toLongLong(&numeric);
        if (numeric && path.startsWith(u"Pic"_s) && path.endsWith(u".dat"_s))
            takenPictureIds << named;
    }
    const std::optional<int> next = NextProdPictureId(m_productId, prodPictureIds, takenPictureIds);
    if (!next)
        return CatalogError{kAddFailed, {}, {}};
    return *next;
}

AlbumResult PictureAlbum::rememberSourceFolder(const QString &sourcePath)
{
    // An empty path means that no file was chosen, which ends the operation without a message.
    if (sourcePath.isEmpty())
        return Outcome(AlbumOutcome::Cancelled);
    // Remembers "/home/photos" for "/home/photos/a.jpg". A path without a slash leaves the
    // previous folder in place, and the folder is kept even if the copy fails later.
    const qsizetype slash = sourcePath.lastIndexOf(u'/');
    if (slash >= 0)
        m_lastPictureFolder = sourcePath.left(slash);
    return Outcome(AlbumOutcome::Done);
}

AlbumResult PictureAlbum::copyIntoDataFolder(const QString &sourcePath, qint64 pictureId, const QString &title) const
{
    // The shell service reads "*" and "?" in a name as a pattern and copies
    // folders whole; a picture is one regular file, taken literally.
    const QFileInfo source(sourcePath);
    // Refused sources get an error code without running the service, so they are reported through
    // the same message as a failed copy. Folders are tested before the regular file test, which
    // would otherwise report them as not found.
    ShellOperationResult copied;
    if (source.fileName().contains(u'*') || source.fileName().contains(u'?'))
        copied = {EINVAL, sourcePath};
    else if (source.isDir())
        copied = {EISDIR, sourcePath};
    else if (!source.isFile())
        copied = {ENOENT, sourcePath};
    else
        copied =
            RunShellFileOperation(ShellOperation::Copy, {sourcePath}, m_dataFolder + PictureFileName(pictureId), false);
    if (copied.ok())
        return Outcome(AlbumOutcome::Done);
    // A failed copy counts as Cancelled with a message, not as Failed: the catalog has not been
    // touched yet.
    AlbumResult result = Outcome(AlbumOutcome::Cancelled);
    result.message = copied.message();
    result.title = title;
    return result;
}

void PictureAlbum::removeFileOf(const QString &picturePath) const
{
    if (!IsPlainFileName(picturePath))
        return;
    // isFile() follows links and is false for one whose target is gone, so links are tested
    // separately to remove those too.
    const QFileInfo file(m_dataFolder + picturePath);
    // A failure leaves an unused file behind, never a row without its file.
    if (file.isFile() || file.isSymLink())
        ShellFileOperation(ShellOperation::Delete, file.filePath(), {}, false);
}

// Adds the picture at the end of the album and shows it. Everything that can refuse the addition
// is checked before the file is copied.
AlbumResult PictureAlbum::AddPicture(const QString &sourcePath)
{
    if (readOnly())
        return Outcome(AlbumOutcome::ReadOnly);
    if (m_rows.size() >= kPictureLimit) {
        AlbumResult refused = Outcome(AlbumOutcome::LimitReached);
        refused.message = PictureLimitText(m_messages);
        refused.title = kAddTitle;
        return refused;
    }
    // Edits of the shown picture are saved now, because showing the new one replaces them.
    if (const AlbumResult saved = SavePictureIfChanged(); saved.outcome == AlbumOutcome::Failed)
        return saved;
    if (const AlbumResult given = rememberSourceFolder(sourcePath); !given.done())
        return given;

    // Another program may have changed the album since it was loaded; the new picture's position
    // is taken from the rows as they are now.
    if (const CatalogStatus read = reloadRows(); !read.ok)
        return Failure(read.error, kAddTitle);
    const auto prodPictureId = chooseProdPictureId();
    if (!prodPictureId)
        return Failure(prodPictureId.error(), kAddTitle);
    PictureRow added;
    added.ProductId = m_productId;
    added.ProdPictureId = *prodPictureId;
    // Product 12 and number 5 give picture 1205, stored as "Pic1205.dat".
    added.PictureId = m_productId * kIdsPerProduct + added.ProdPictureId;
    // Positions count from 0, so the number of rows is the place after the last one.
    added.OrderInForm = int(m_rows.size());
    added.PicturePath = PictureFileName(added.PictureId);
    added.LastUpdate = stampNow();
    added.lastUpdateNull = false;

    // The copy comes before the transaction: the upload needs the file by its name in the data
    // folder, and a failed copy leaves the catalog unchanged.
    if (const AlbumResult copied = copyIntoDataFolder(sourcePath, added.PictureId, kAddTitle); !copied.done())
        return copied;

    const auto written = WithWriteTransaction(m_catalog, [&]() -> CatalogStatus {
        const CatalogQueries queries(m_catalog);
        // Texts left behind by an earlier picture of the same id are not this one's;
        // the new picture starts with empty texts in the editing language.
        const auto cleared =
            queries.execute(u"DELETE FROM \"MultiLangFields\" WHERE \"TableName\" = ? AND \"ItemId\" = ?"_s,
                            {kPictureTexts.toString(), QString::number(added.PictureId)}, kAddFailed);
        if (!cleared)
            return CatalogStatus::failure(cleared.error());
        const auto inserted = queries.execute(
            uR"(INSERT INTO "Pictures" ("ProdPictureId", "ProductId", "PictureId", "OrderInForm", "PicturePath", )"
            uR"("LastUpdate") VALUES (?, ?, ?, ?, ?, ?))"_s,
            {added.ProdPictureId, added.ProductId, added.PictureId, added.OrderInForm, added.PicturePath,
             added.LastUpdate},
            kAddFailed);
        if (!inserted)
            return CatalogStatus::failure(inserted.error());
        // Uploaded in the same transaction as the row, so a failed upload also fails the insert.
        if (const CatalogStatus stored = PictureFileStore(m_catalog, m_dataFolder).Upload(added.PicturePath);
            !stored.ok)
            return stored;
        const auto texts =
            AddMissingTextRows(m_catalog, kPictureTexts.toString(), QString::number(added.PictureId), m_editingLang);
        if (!texts)
            return CatalogStatus::failure(texts.error());
        return CatalogStatus::success();
    });
    if (!written.ok) {
        // The copy made above has no row to belong to, so it is removed again.
        removeFileOf(added.PicturePath);
        return Failure(WithMessage(written.error, kAddFailed), kAddTitle);
    }
    if (m_stampProduct)
        m_stampProduct(added.LastUpdate);
    return showAfterChange(added.PictureId, 0);
}

// Gives the shown picture another file. Its id stays the same and the name is made from it, so the
// order, the texts and the number are kept.
AlbumResult PictureAlbum::StorePictureFile(const QString &sourcePath)
{
    if (const AlbumResult writable = canWriteShown(); !writable.done())
        return writable;
    if (const AlbumResult given = rememberSourceFolder(sourcePath); !given.done())
        return given;
    const qint64 pictureId = m_shown->fields.PictureId;
    if (const AlbumResult copied = copyIntoDataFolder(sourcePath, pictureId, {}); !copied.done())
        return copied;
    m_shown->fields.PicturePath = PictureFileName(pictureId);
    // Tells SavePicture to upload the file. The flag stays set if that save fails, so a later save
    // uploads it.
    m_fileReplaced = true;
    return SavePicture();
}

AlbumResult PictureAlbum::DeletePicture()
{
    if (const AlbumResult writable = canWriteShown(); !writable.done())
        return writable;

    // Works from the row as stored: unsaved edits are dropped with the picture, and the file to
    // remove is the one the catalog names.
    const PictureRow deleted = m_shown->stored;
    const int deletedIndex = m_currentIndex;
    const QString stamp = stampNow();
    const auto written = WithWriteTransaction(m_catalog, [&]() -> CatalogStatus {
        const CatalogQueries queries(m_catalog);
        // The number of rows deleted is not tested, so a picture that another program has already
        // deleted is no failure.
        const auto row =
            queries.execute(u"DELETE FROM \"Pictures\" WHERE \"PictureId\" = ?"_s, {deleted.PictureId}, kDeleteFailed);
        if (!row)
            return CatalogStatus::failure(row.error());
        const auto texts =
            queries.execute(u"DELETE FROM \"MultiLangFields\" WHERE \"TableName\" = ? AND \"ItemId\" = ?"_s,
                            {kPictureTexts.toString(), QString::number(deleted.PictureId)}, kDeleteFailed);
        if (!texts)
            return CatalogStatus::failure(texts.error());
        if (const CatalogStatus file = PictureFileStore(m_catalog, m_dataFolder).Remove(deleted.PicturePath); !file.ok)
            return file;
        // Has to follow the deletion, or the deleted picture would still take up a position.
        if (const CatalogStatus renumbered = CloseOrderGaps(queries, m_productId, stamp); !renumbered.ok)
            return renumbered;
        return CatalogStatus::success();
    });
    if (!written.ok)
        return Failure(WithMessage(written.error, kDeleteFailed));

    // The rows are gone for good; only now may the file go.
    removeFileOf(deleted.PicturePath);
    if (m_stampProduct)
        m_stampProduct(stamp);

    // Without an id the same position is shown again, which now holds the following picture, or
    // the new last one.
    return showAfterChange(std::nullopt, deletedIndex);
}

// Swaps two pictures and leaves those between them in place: moving 0 to 3 in A, B, C, D gives D,
// B, C, A.
AlbumResult PictureAlbum::MovePicture(int from, int to)
{
    if (readOnly())
        return Outcome(AlbumOutcome::ReadOnly);
    if (from == to || from < 0 || to < 0 || from >= m_rows.size() || to >= m_rows.size())
        return Outcome(AlbumOutcome::Unchanged);
    // The album is read again after the move, which would discard edits that were not saved.
    if (const AlbumResult saved = SavePictureIfChanged(); saved.outcome == AlbumOutcome::Failed)
        return saved;

    const qint64 moved = m_rows.at(from).PictureId;
    const qint64 displaced = m_rows.at(to).PictureId;
    const QString stamp = stampNow();
    const auto written = WithWriteTransaction(m_catalog, [&]() -> CatalogStatus {
        const CatalogQueries queries(m_catalog);
        // List positions are written as order numbers: the moved picture gets `to` and the
        // displaced one `from`. Both updates share the transaction, so a failure of the second
        // fails the move as a whole.
        for (const auto &[pictureId, order] : {std::pair{moved, to}, std::pair{displaced, from}}) {
            const auto placed =
                queries.execute(uR"(UPDATE "Pictures" SET "OrderInForm" = ?, "LastUpdate" = ? WHERE "PictureId" = ?)"_s,
                                {order, stamp, pictureId}, kMoveFailed);
            if (!placed)
                return CatalogStatus::failure(placed.error());
        }
        return CatalogStatus::success();
    });
    if (!written.ok)
        return Failure(WithMessage(written.error, kMoveFailed));
    if (m_stampProduct)
        m_stampProduct(stamp);
    // Follows the moved picture by its id, so it stays shown at its new place.
    return showAfterChange(moved, to);
}
