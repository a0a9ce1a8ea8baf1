#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Catalog;
class MessageTable;

// What an album operation did.
enum class AlbumOutcome {
    Done,         // written; for AddPicture: the picture was added
    Unchanged,    // nothing to save or nothing shown
    Cancelled,    // no file given, or the file could not be copied: nothing stays
    ReadOnly,     // the product is read-only: nothing was written
    LimitReached, // AddPicture: the album is full
    Failed,       // the catalog refused; nothing half-done stays
};

struct AlbumResult
{
    AlbumOutcome outcome = AlbumOutcome::Failed;
    QString message; // Spanish, for a message box; empty when there is nothing to tell
    QString title;   // title of that message box
    CatalogError error;

    bool done() const { return outcome == AlbumOutcome::Done; }
};

// The picture the album shows: its row as stored, the album's fields and its texts
// (title and comments) in the editing language.
struct ShownPicture
{
    PictureRow stored;
    PictureRow fields;
    ItemTexts texts;

    // A row never stamped counts as changed, so the first save point stamps it.
    bool changed() const { return fields != stored || stored.lastUpdateNull || texts.changed(); }
};

// Detail form text: "Este Inmueble tiene 3 fotografías asociadas".
QString PictureCountText(const MessageTable &messages, int count);
// "No se pueden incluir más de 8 fotografías por Inmueble".
QString PictureLimitText(const MessageTable &messages);

// The pictures of one product, for the album window. Every picture is a Pictures
// row, a file "Pic" + PictureId + ".dat" in the data folder and its texts per
// language. Positions are 0-based and equal OrderInForm, without gaps.
//
// Nothing is written while productReadOnly() says so. Every write stamps the
// rows it changes and hands the same moment to stampProduct, which moves the
// product's own last-update text.
class PictureAlbum
{
public:
    static constexpr int kPictureLimit = 8; // the album's preview slots

    using ReadOnlyCheck = std::function<bool()>;
    using ProductStamp = std::function<void(const QString &stamp)>;

    // dataFolder ends with "/" (one is added when missing).
    PictureAlbum(const Catalog &catalog, const MessageTable &messages, QString dataFolder, CatalogClock clock,
                 QString editingLang, ReadOnlyCheck productReadOnly, ProductStamp stampProduct);

    // Reads the product's pictures by OrderInForm and shows the first one.
    CatalogStatus LoadProductPictures(qint64 productId);

    qint64 productId() const { return m_productId; }
    int count() const { return int(m_rows.size()); }
    const QList<PictureRow> &pictures() const { return m_rows; }
    // The picture shown; null when the album is empty.
    const ShownPicture *current() const { return m_shown ? &*m_shown : nullptr; }
    ShownPicture *current() { return m_shown ? &*m_shown : nullptr; }
    int currentIndex() const { return m_shown ? m_currentIndex : -1; }
    // Data folder + PicturePath, links resolved; empty for a picture without file
    // and for one whose file is a link leading out of the data folder.
    QString pictureFilePath(const PictureRow &row) const;

    // Saves the picture shown when changed, then shows the one at index.
    AlbumResult select(int index);
    // Saves the picture shown when changed, then shows its texts in langCode.
    AlbumResult setEditingLanguage(const QString &langCode);
    const QString &editingLanguage() const { return m_editingLang; }

    // The save point: SavePicture when the picture shown differs from its row.
    AlbumResult SavePictureIfChanged();
    // Writes the album's fields and texts of the picture shown, stamped now.
    AlbumResult SavePicture();

    // Copies the file as a new picture at the end of the album and shows it.
    // An empty path (the user cancelled the chooser) or a failed copy leaves
    // neither row nor file.
    AlbumResult AddPicture(const QString &sourcePath);
    // Replaces the file of the picture shown ("Cambiar"): its PictureId and file
    // name stay, the bytes are those of sourcePath; the picture is saved.
    AlbumResult StorePictureFile(const QString &sourcePath);
    // Deletes the picture shown: its row, its texts in every language, then its
    // file; the later pictures move up one place. Shows the picture that took its
    // place, or the new last one. The caller records the deleted item first.
    AlbumResult DeletePicture();
    // Exchanges the places of the pictures at from and to and shows the moved one.
    AlbumResult MovePicture(int from, int to);

    // Folder of the last file given to AddPicture or StorePictureFile, for the
    // file chooser; forgotten with the album.
    const QString &lastPictureFolder() const { return m_lastPictureFolder; }

    // The ProdPictureId a new picture of the product gets, given the pictures it
    // has: the highest + 1 (0 for the first); once that would reach 100, the lowest
    // number not in use, so that a PictureId never meets the next product's.
    // takenPictureIds are PictureIds used elsewhere, which are skipped as well.
    static std::optional<int> NextProdPictureId(qint64 productId, const QList<int> &prodPictureIds,
                                                const QList<qint64> &takenPictureIds = {});
    static QString PictureFileName(qint64 pictureId);

private:
    bool readOnly() const { return m_productReadOnly && m_productReadOnly(); }
    QString stampNow() const;
    AlbumResult canWriteShown() const; // Done, or why the picture shown may not be written
    CatalogStatus reloadRows();
    CatalogStatus show(int index);
    AlbumResult showAfterChange(std::optional<qint64> pictureId, int fallbackIndex);
    CatalogResult<ItemTexts> loadTexts(qint64 pictureId) const;
    CatalogResult<int> chooseProdPictureId() const;
    AlbumResult rememberSourceFolder(const QString &sourcePath);
    AlbumResult copyIntoDataFolder(const QString &sourcePath, qint64 pictureId, const QString &title) const;
    void removeFileOf(const QString &picturePath) const;

    const Catalog &m_catalog;
    const MessageTable &m_messages;
    QString m_dataFolder;
    CatalogClock m_clock;
    QString m_editingLang;
    ReadOnlyCheck m_productReadOnly;
    ProductStamp m_stampProduct;

    qint64 m_productId = 0;
    QList<PictureRow> m_rows;
    std::optional<ShownPicture> m_shown;
    int m_currentIndex = -1;
    QString m_lastPictureFolder;
    bool m_fileReplaced = false; // "Cambiar" copied a new file: the next save stores it in a shared catalog
};
