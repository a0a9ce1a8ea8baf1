#pragma once

#include "catalog/ProductStatus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QSqlRecord;

// What a loaded record holds: each value as the catalog stores it beside the value
// the user is editing. A save point writes only when they differ; a stored null
// counts as an empty text.

// The clock of the save points; tests set their own.
using CatalogClock = std::function<QDateTime()>;
inline QDateTime SystemClock()
{
    return QDateTime::currentDateTime();
}

// One text value: a field value of ProductFields or a text of MultiLangFields.
struct EditedText
{
    int fieldDefId = 0;
    QVariant stored; // as read: null or text, untrimmed
    QString value;   // what the user sees and edits (loaded trimmed)

    QString storedText() const { return stored.isNull() ? QString() : stored.toString(); }
    bool changed() const { return value != storedText(); }
    // After a successful write the edited value is what is stored.
    void markSaved() { stored = value; }
};

// The texts of one item (a product, a picture or the corporate information) in one language.
struct ItemTexts
{
    QString tableName; // "Products", "Pictures" or "CorpInfo"
    QString itemId;    // ProductId, PictureId, or "0"
    QString langCode;
    QList<EditedText> entries; // entry k = FieldDefId k, the window's text slot k

    bool isEmpty() const { return entries.isEmpty(); }
    bool changed() const
    {
        for (const EditedText &slot : entries)
            if (slot.changed())
                return true;
        return false;
    }
};

// The columns of a Products row, typed; nulls read as the documented defaults.
struct ProductRow
{
    qint64 ProductId = 0;
    QString ProductRef;
    double PriceAmount = 0; // null reads as 0
    QString PriceCurrency;
    ProductStatus IsNew = ProductStatus::Published; // null reads as Published
    QString SaleZone;                               // null reads as empty
    QString LastUpdate;                             // ISO 8601 text
    bool lastUpdateNull = true;

    friend bool operator==(const ProductRow &, const ProductRow &) = default;
};

// One Pictures row.
struct PictureRow
{
    qint64 PictureId = 0;
    int ProdPictureId = 0;
    qint64 ProductId = 0;
    int OrderInForm = 0;
    QString PicturePath;
    QString LastUpdate;
    bool lastUpdateNull = true;

    friend bool operator==(const PictureRow &, const PictureRow &) = default;
};

// Rows read with "SELECT *", nulls read as documented above. A picture without an
// album position gets orderWhenNull (the generator passes -1 so no position finds it).
ProductRow ProductRowFrom(const QSqlRecord &record);
PictureRow PictureRowFrom(const QSqlRecord &record, int orderWhenNull = 0);
