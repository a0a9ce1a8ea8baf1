#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

class Catalog;

// One row of ProductFieldDef.
struct FieldDefinition
{
    int FieldDefId = 0;
    QString Type;    // "B" yes/no, "O" one of a list, "I" internal, else free text
    QString Caption; // multi-language list with one entry; plain text for internal fields
    QString ToolTipText;
    QString Choices; // "O": multi-language list, one entry per option
    QString DefaultValue;

    bool isYesNo() const { return Type == u"B"; }
    bool isOption() const { return Type == u"O"; }
    bool isInternal() const { return Type == u"I"; }
};

// The catalog's typed fields, read once after the catalog opens.
class FieldDefinitions
{
public:
    static constexpr int kSlotCount = 8; // field slots of the detail form

    static CatalogResult<FieldDefinitions> LoadFieldDefinitions(const Catalog &catalog);

    const QList<FieldDefinition> &definitions() const { return m_definitions; }
    int PublicFieldCount() const { return m_publicFieldCount; }
    int HighestFieldDefId() const { return m_highestFieldDefId; }
    bool hasInternalFields() const { return m_highestFieldDefId >= m_publicFieldCount; }
    // A public field's caption is the Spanish text of entry 0 of its caption list;
    // an internal field's caption is shown as stored. Empty for an unknown field.
    QString caption(int fieldDefId) const;
    // The Spanish texts of an option field's choices, in order; empty for other kinds.
    QStringList options(int fieldDefId) const;
    const FieldDefinition *find(int fieldDefId) const;

    // Tests and the demo build definitions in memory.
    explicit FieldDefinitions(QList<FieldDefinition> definitions = {});

private:
    QList<FieldDefinition> m_definitions;
    int m_publicFieldCount = 0;
    int m_highestFieldDefId = -1;
};

// Value encodings of FieldValue: "B" "1"/"0", "O" the option index ("-1" none).
// Decoding reads the text as a number: any non-zero number ticks a yes/no field;
// an option value that is not a whole number of 0 or more selects none (-1).
QString EncodeYesNo(bool ticked);
bool DecodeYesNo(const QString &value);
QString EncodeOption(int index);
int DecodeOption(const QString &value);

// The field value rows of one product, slot k = row k in FieldDefId order.
// A product that lacks rows for internal fields gets exactly the missing ones
// (with an empty value) when it is loaded, in a transaction of its own: call it
// outside any other. Values are shown trimmed; `stored` keeps the text as stored,
// so a value that had blanks around it counts as changed and is saved trimmed.
CatalogResult<QList<EditedText>> LoadFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                 qint64 productId);
// Writes every slot whose value differs from the stored one, by ProductId and
// FieldDefId, inside the caller's transaction, and marks them saved once every
// write succeeded. A row that no longer exists is a failure. If the caller's
// commit then fails, it puts back the list as it was before the call, so the
// changes are still pending.
CatalogStatus SaveFieldValues(const Catalog &catalog, qint64 productId, QList<EditedText> &values);
// Adds the public field rows of a new product (FieldDefId 0 to PublicFieldCount - 1)
// with their default values, inside the caller's transaction; the slots come back saved.
CatalogResult<QList<EditedText>> CreateFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                   qint64 productId);

// What the save point learns from the field slots: walking them in order, a changed
// internal slot is noted and the walk goes on; the first changed public slot ends it.
struct FieldChanges
{
    bool publicChanged = false;
    bool internalChanged = false;

    bool any() const { return publicChanged || internalChanged; }
    friend bool operator==(const FieldChanges &, const FieldChanges &) = default;
};
FieldChanges ClassifyFieldChanges(const QList<EditedText> &values, int publicFieldCount);
