/*
 * Folds text through two lookup tables, one for letter case and one that also strips accents, each
 * built on first use and then shared. FoldCase and SortKey apply them in C++, SQLite calls the
 * same mapping through registered callbacks, and the translation functions export the tables as
 * strings for PostgreSQL. ASCII letters are handled outside the tables, so the exported strings
 * leave them out. An SQLite connection needs RegisterSqliteTextFunctions before running SQL that
 * uses qv_fold or qv_sortkey.
 */
#include "catalog/CatalogTextFolding.h"

#include <QHash>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Latin (with its extensions), Greek and Cyrillic: every script an agency's
// catalog is likely to hold. Characters outside these ranges compare as stored.
constexpr std::array<std::pair<char16_t, char16_t>, 3> kFoldedRanges{{
    {0x00C0, 0x024F},
    {0x0370, 0x03FF},
    {0x0400, 0x04FF},
}};

using Table = QHash<char16_t, char16_t>;

Table buildCaseTable()
{
    Table table;
    for (const auto &[first, last] : kFoldedRanges) {
        for (char32_t c = first; c <= last; ++c) {
            const char32_t folded = QChar::toCaseFolded(c);
            // Only letters that change are stored, and a result must fit one UTF-16 unit: U+00C1
            // gives U+00E1, while U+00E1 gets no entry.
            if (folded != c && folded <= 0xFFFF)
                table.insert(char16_t(c), char16_t(folded));
        }
    }
    return table;
}

// Canonical decomposition down to the base letter: "Á" -> "A", "ǖ" -> "u".
char32_t baseLetter(char32_t c)
{
    // One step may leave another accented letter, so it repeats: "ǖ" gives "ü", then "u".
    while (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            break;
        c = parts.at(0).unicode();
    }
    return c;
}

Table buildSortTable()
{
    Table table;
    for (const auto &[first, last] : kFoldedRanges) {
        for (char32_t c = first; c <= last; ++c) {
            // Stripping comes first, then folding: "Á" becomes "A", then "a". Lower-case "á" gets
            // an entry too.
            const char32_t key = QChar::toCaseFolded(baseLetter(c));
            if (key != c && key <= 0xFFFF)
                table.insert(char16_t(c), char16_t(key));
        }
    }
    return table;
}

const Table &caseTable()
{
    static const Table table = buildCaseTable();
    return table;
}

const Table &sortTable()
{
    static const Table table = buildSortTable();
    return table;
}

QString mapText(const QString &text, const Table &table)
{
    // Each unit maps to exactly one unit, so the length never changes and the buffer can be filled
    // in place.
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            c += 0x20;
        else if (c >= 0x80)
            c = table.value(c, c);
        *out++ = QChar(c);
    }
    return result;
}

FoldTranslation translationOf(const Table &table)
{
    QList<char16_t> keys = table.keys();
    // QHash has no stable key order; sorting makes the exported strings the same on every run.
    std::sort(keys.begin(), keys.end());
    FoldTranslation translation;
    for (const char16_t key : keys) {
        // translate() pairs letters by position, so both strings must grow together.
        translation.from += QChar(key);
        translation.to += QChar(table.value(key));
    }
    return translation;
}

QString escapeLike(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar ch : text) {
        // The escape character is escaped as well: "5%!" becomes "5!%!!".
        if (ch == LikeEscapeChar || ch == u'%' || ch == u'_')
            escaped += LikeEscapeChar;
        escaped += ch;
    }
    return escaped;
}

template <const Table &(*table)()> void sqliteMapFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *utf16 = static_cast<const char16_t *>(sqlite3_value_text16(values[0]));
    // The length is in bytes and is asked for after the UTF-16 conversion, which can change it;
    // halved, it counts units.
    const int bytes = sqlite3_value_bytes16(values[0]);
    if (!utf16) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const QString mapped = mapText(QString::fromUtf16(utf16, bytes / 2), table());
    // SQLITE_TRANSIENT makes SQLite copy the text, since mapped is destroyed on return.
    sqlite3_result_text16(context, mapped.utf16(), int(mapped.size() * 2), SQLITE_TRANSIENT);
}

} // namespace

QString FoldCase(const QString &text)
{
    return mapText(text, caseTable());
}

QString SortKey(const QString &text)
{
    return mapText(text, sortTable());
}

QString LikeContainsPattern(const QString &text)
{
    return u'%' + escapeLike(FoldCase(text)) + u'%';
}

QString LikeStartsWithPattern(const QString &text)
{
    return escapeLike(FoldCase(text)) + u'%';
}

FoldTranslation CaseFoldTranslation()
{
    return translationOf(caseTable());
}

FoldTranslation SortKeyTranslation()
{
    return translationOf(sortTable());
}

bool RegisterSqliteTextFunctions(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The type name is checked before the cast below, because another driver's handle holds a
    // different type.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return false;
    // SQLITE_DETERMINISTIC promises equal output for equal input; SQLITE_INNOCUOUS lets the
    // schema's triggers call qv_fold even with trusted_schema off.
    constexpr int flags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(connection, "qv_fold", 1, flags, nullptr, &sqliteMapFunction<caseTable>, nullptr,
                                      nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(connection, "qv_sortkey", 1, flags, nullptr, &sqliteMapFunction<sortTable>,
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
}
