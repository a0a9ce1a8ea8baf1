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
    QString Type;         // "B" yes/no, "O" one of a list, "I" internal, else free text
    QString Caption;      // multi-language list with one entry
    QString ToolTipText;
    QString Choices;      // "O": multi-language list, one entry per option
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
    // Caption in Spanish (entry 0 of the caption list) and the option texts in Spanish.
    QString caption(int fieldDefId) const;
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
QString EncodeYesNo(bool ticked);
bool DecodeYesNo(const QString &value);
QString EncodeOption(int index);
int DecodeOption(const QString &value);

// The field value rows of one product, slot k = row k in FieldDefId order.
// A product that lacks rows for internal fields gets exactly the missing ones
// (with an empty value) when it is loaded. Values are shown trimmed.
CatalogResult<QList<EditedText>> LoadFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                  qint64 productId);
// Writes every slot whose value differs from the stored one (all in the caller's
// transaction, if any) and marks them saved.
CatalogStatus SaveFieldValues(const Catalog &catalog, qint64 productId, QList<EditedText> &values);
// The public field rows of a new product with their default values.
CatalogResult<QList<EditedText>> CreateFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                    qint64 productId);
