#pragma once

#include "catalog/CatalogResult.h"

#include <QString>

class CatalogQueries;
class MessageTable;

// The verdict of the reference rules, in the order in which they are tried.
enum class ProductRefVerdict {
    Valid,
    Empty,
    BadCharacters, // a character outside "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-_" after upper-casing
    TooLong,       // more than kProductRefMaxLength characters
    Duplicate,     // another product has it already
    Unchecked,     // the catalog could not be asked whether it is in use
};

struct ProductRefCheck
{
    ProductRefVerdict verdict = ProductRefVerdict::Unchecked;
    QString ref;        // the reference upper-cased, as it is stored
    CatalogError error; // set for Unchecked

    bool valid() const { return verdict == ProductRefVerdict::Valid; }
};

inline constexpr int kProductRefMaxLength = 10;
inline constexpr QStringView kProductRefCharacters = u"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

// The reference rules without any message: never empty, upper-cased only the
// allowed characters, at most ten of them, and used by no product other than
// productId. The catalog is asked only once the characters passed, so a
// reference that reaches it is always plain letters, digits and dashes.
ProductRefCheck CheckProductRef(const QString &ref, qint64 productId, const CatalogQueries &queries);

// The warning for a failed check; fieldName is the reference label's caption
// without its colon ("Referencia"). Empty for a valid reference.
QString ProductRefMessage(const ProductRefCheck &check, const QString &fieldName, const MessageTable &messages);
