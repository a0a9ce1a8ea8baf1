#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"
#include "catalog/ProductRef.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class Catalog;
class CatalogQueries;
class EditLock;
class FieldDefinitions;
class QSqlRecord;

// The product shown in the detail form: each part as stored beside the values the
// form edits. The window writes into `edited`, the field values and the texts;
// the save points compare them with what is stored.
struct LoadedProduct
{
    ProductRow stored;
    ProductRow edited;
    QList<EditedText> fieldValues;                         // slot k = FieldDefId k
    ItemTexts texts;                                       // "Products" texts in the editing language
    ProductStatus loadedStatus = ProductStatus::Published; // as loaded, the status list's previous status
    bool readOnly = false;                                 // ProductReadOnly: another program holds it
};

enum class ProductLoadOutcome {
    Loaded,   // shown and held by this program
    ReadOnly, // shown; another program holds it (or nobody could tell), nothing is written
    Deleted,  // gone: the caller shows message entry 5, titled entry 6, and removes the row
    Failed,   // the catalog refused; nothing is shown
};

struct ProductLoadResult
{
    ProductLoadOutcome outcome = ProductLoadOutcome::Failed;
    CatalogError error; // Failed; for ReadOnly, set when the lock could not be asked

    bool shown() const { return outcome == ProductLoadOutcome::Loaded || outcome == ProductLoadOutcome::ReadOnly; }
};

enum class ProductSaveOutcome {
    Saved,
    Unchanged,        // nothing to save, or nothing shown
    ReadOnly,         // another program holds the product: nothing was written
    InvalidReference, // the reference breaks its rules: nothing was written
    Deleted,          // another program deleted it meanwhile: nothing was written, it is no longer shown
    Failed,           // the catalog refused: nothing was written, the changes are still pending
    Conflict,         // another program changed a value this one changed too: nothing was written
};

// Which value of the product a conflict is about.
enum class ProductPart { Row, FieldValue, Text };

// A value that this program and another one both changed since this one read it.
struct ProductConflict
{
    ProductPart part = ProductPart::Row;
    QString column;      // Row: the Products column ("ProductRef", "SaleZone", "PriceAmount", "PriceCurrency", "IsNew")
    int fieldDefId = -1; // FieldValue and Text: which one
    QVariant mine;       // as this program has it now
    QVariant theirs;     // as the catalog has it now
};

struct ProductSaveResult
{
    ProductSaveOutcome outcome = ProductSaveOutcome::Unchanged;
    ProductRefCheck reference;        // for InvalidReference: ProductRefMessage gives its warning
    CatalogError error;               // for Failed
    QList<ProductConflict> conflicts; // for Conflict: ResolveConflicts settles them before saving again
    // Values another program changed meanwhile were taken into the product shown
    // (Saved and Conflict): the form shows it again.
    bool merged = false;

    bool written() const { return outcome == ProductSaveOutcome::Saved; }
};

enum class ProductDeleteOutcome { Deleted, NothingShown, ReadOnly, Failed };

struct ProductDeleteResult
{
    ProductDeleteOutcome outcome = ProductDeleteOutcome::NothingShown;
    CatalogError error; // for Failed: the catalog and the files are as they were
};

enum class DemoteOutcome {
    Demoted,
    NoneFeatured,
    HeldByOther, // the oldest featured product is held by another program: nothing was written
    Failed,
};

struct DemoteResult
{
    DemoteOutcome outcome = DemoteOutcome::NoneFeatured;
    qint64 productId = 0; // the product demoted, or held by the other program
    CatalogError error;
};

// Loads, saves, creates and deletes the product shown, holding the edit lock
// between programs while it may be written: from loading (or creating) it until
// it is saved, and again from the next save point on. Owned by the program, one
// per catalog; everything runs on the thread that created it.
class ProductStore
{
public:
    static constexpr qint64 kFirstProductId = 10001;

    // dataFolder ends with "/" (one is added when missing). The lock must belong
    // to the same catalog and outlive the store.
    ProductStore(Catalog &catalog, const FieldDefinitions &fields, QString dataFolder, QString editingLang,
                 CatalogClock clock, EditLock &lock);
    ~ProductStore(); // releases the product shown
    ProductStore(const ProductStore &) = delete;
    ProductStore &operator=(const ProductStore &) = delete;

    // Shows a product. Another product shown before is released first; call
    // SaveProductIfChanged before, as every save point does.
    ProductLoadResult LoadProduct(qint64 productId);
    // Forgets the product shown and releases it (an empty list, closing the catalog).
    void UnloadProduct();

    const LoadedProduct *product() const { return m_shown ? &*m_shown : nullptr; }
    LoadedProduct *product() { return m_shown ? &*m_shown : nullptr; }
    bool ProductReadOnly() const { return m_shown && m_shown->readOnly; }
    // Whether the product shown may be written now, taking its edit lock again when
    // a save ended it; false (and read-only from now on) when another program took
    // it meanwhile. The picture album asks this before it writes.
    bool ProductWritable();

    // Writes the product's row, field values and texts, stamping LastUpdate unless
    // internalOnly, in one transaction. Ends the edit lock; a later save takes it
    // again, and when another program took it meanwhile, the save is refused and
    // the product becomes read-only.
    // Only what this program changed is written. What another program changed
    // since this one read it is taken into the product shown; a value both changed
    // is a Conflict, and nothing is written until ResolveConflicts settled it.
    ProductSaveResult SaveProduct(bool internalOnly);
    // Settles the conflicts of the last save: keepMine keeps this program's values,
    // to be written by the next save; otherwise the catalog's values are taken.
    void ResolveConflicts(bool keepMine);
    // The save point: saves when a value differs from the stored one. Changes to
    // internal fields alone save without moving LastUpdate.
    ProductSaveResult SaveProductIfChanged();
    // Saves the texts alone when they changed and stamps the product; its row is
    // saved by the next SaveProductIfChanged. Used before the editing language changes.
    // A text another program changed too is a Conflict, as in SaveProduct.
    ProductSaveResult SaveProductTextsIfChanged();
    // Saves the texts when changed, then shows them in langCode (creating its rows).
    // After a Failed or Conflict save the language stays as it was.
    ProductSaveResult setEditingLanguage(const QString &langCode);
    const QString &editingLanguage() const { return m_editingLang; }

    // Adds a product with the next id, a provisional reference, the public field
    // rows with their defaults and empty texts in the editing language, and shows it.
    ProductLoadResult CreateProduct();
    // Deletes the product shown with its field values, its texts and its pictures'
    // texts in every language, and its pictures; their files go once that is
    // committed. The caller records the deleted item first.
    ProductDeleteResult DeleteProduct();
    // The featured product with the oldest LastUpdate (never changed first) becomes
    // published, stamped now.
    DemoteResult DemoteOldestFeatured();

    // "PRODUCT" and "ALL": the edited LastUpdate becomes now. Anything else does nothing.
    void StampLastUpdate(const QString &what);
    // The picture album's stamp, so the product carries the same moment as its picture.
    void setLastUpdateStamp(const QString &stamp);

    // The reference a new product gets: its id, or else "REF" and two digits from
    // the clock's hundredths of a second since midnight, trying the next numbers
    // until one is free; when all hundred are taken, "REF" and three digits, then
    // four, up to the ten characters a reference may have.
    static CatalogResult<QString> ProvisionalReference(qint64 productId, const QDateTime &now,
                                                       const CatalogQueries &queries);

private:
    // Takes the edit lock of the product shown again when a save ended it. Empty
    // when the product may be written; otherwise why not (nothing shown,
    // read-only, taken by another program meanwhile, or the lock could not be asked).
    std::optional<ProductSaveResult> refuseUnlessHeld();
    void releaseShown();
    CatalogResult<QList<EditedText>> loadFieldValues(qint64 productId, bool readOnly) const;
    CatalogResult<ItemTexts> loadTexts(qint64 productId, bool readOnly) const;
    void removePictureFiles(qint64 productId) const;
    QString now() const;

    Catalog &m_catalog;
    const FieldDefinitions &m_fields;
    QString m_dataFolder;
    QString m_editingLang;
    CatalogClock m_clock;
    EditLock &m_lock;
    std::optional<LoadedProduct> m_shown;
    QList<ProductConflict> m_conflicts; // of the last save, until resolved
};
