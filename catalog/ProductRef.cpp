/*
 * Decides whether a product reference may be stored, and words the refusal for the user. The tests
 * stop at the first failure and leave the catalog query for last. The resulting check carries the
 * upper-cased reference and any catalog error on to the message function.
 */
#include "catalog/ProductRef.h"

#include "catalog/CatalogQueries.h"
#include "core/Vocabulary.h"

#include <algorithm>

using namespace Qt::StringLiterals;

ProductRefCheck CheckProductRef(const QString &ref, qint64 productId, const CatalogQueries &queries)
{
    ProductRefCheck check;
    // Upper-cased before the character test, so "ab-1" passes as "AB-1"; callers store this form,
    // not the text typed.
    check.ref = ref.toUpper();
    if (ref.isEmpty()) {
        check.verdict = ProductRefVerdict::Empty;
        return check;
    }
    const bool allowed =
        std::all_of(check.ref.cbegin(), check.ref.cend(), [](QChar c) { return kProductRefCharacters.contains(c); });
    if (!allowed) {
        check.verdict = ProductRefVerdict::BadCharacters;
        return check;
    }
    // Measured on the upper-cased text: 10 characters pass, 11 fail.
    if (check.ref.size() > kProductRefMaxLength) {
        check.verdict = ProductRefVerdict::TooLong;
        return check;
    }
    const CatalogResult<int> others = queries.countOtherProductsWithRef(check.ref, productId);
    // A failed query proves nothing about the reference, so it gets its own verdict and keeps the
    // catalog's error.
    if (!others) {
        check.verdict = ProductRefVerdict::Unchecked;
        check.error = others.error();
        return check;
    }
    check.verdict = *others == 0 ? ProductRefVerdict::Valid : ProductRefVerdict::Duplicate;
    return check;
}

QString ProductRefMessage(const ProductRefCheck &check, const QString &fieldName, const MessageTable &messages)
{
    switch (check.verdict) {
    case ProductRefVerdict::Valid:
        return {};
    case ProductRefVerdict::Empty:
        return u"El campo "_s + fieldName + u" es obligatorio"_s;
    case ProductRefVerdict::BadCharacters:
        return u"El campo "_s + fieldName + u" debe estar formado por letras, "_s +
               u"números y/o los caracteres guion(-) o guion bajo(_)"_s;
    case ProductRefVerdict::TooLong:
        // The limit is written into the text and must change together with kProductRefMaxLength.
        return u"El campo "_s + fieldName + u" debe tener como máximo 10 caracteres"_s;
    case ProductRefVerdict::Duplicate:
        return u"Ya existe un registro con la Referencia "_s + check.ref + u"\n\n"_s +
               messages.at(Message::ReferenceRequired);
    case ProductRefVerdict::Unchecked:
        return check.error.message;
    }
    // Reached only by a verdict outside the enumerators.
    return {};
}
