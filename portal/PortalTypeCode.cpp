/*
 * Finds a property type's number by an exact match of the folded text in a short table.
 */
#include "portal/PortalTypeCode.h"

#include "catalog/CatalogTextFolding.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct TypeCode
{
    QStringView folded; // as SortKey gives it: lower case, no accents
    int code;
};

// Texts here must already be folded, since only the input passes through SortKey: "Fincas
// Rústicas" becomes "fincas rusticas" and gives 8.
constexpr std::array<TypeCode, 10> kTypeCodes{{
    {u"obra nueva", 0},
    {u"venta", 1},
    {u"pisos", 1},
    {u"casas", 2},
    {u"terrenos", 3},
    {u"alquiler", 4},
    {u"fincas rusticas", 8},
    {u"locales", 9},
    {u"garages", 10},
    {u"garajes", 10},
}};

} // namespace

int PortalTypeCode(const QString &typeText)
{
    const QString folded = SortKey(typeText);
    for (const TypeCode &entry : kTypeCodes) {
        if (folded == entry.folded)
            return entry.code;
    }
    return 1;
}
