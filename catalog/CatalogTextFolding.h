#pragma once

#include <QSqlDatabase>
#include <QString>

// Text comparison rules shared by both engines. The catalog's SQL calls two
// functions, qv_fold (letter case folded, accents kept: "ÁVILA" -> "ávila") and
// qv_sortkey (case folded and accents removed, for ordering: "Ávila" -> "avila").
// SQLite gets them registered on every connection from this code; PostgreSQL
// gets them as SQL functions built from the same tables when the schema is made,
// so both engines match and sort identically.

QString FoldCase(const QString &text);
QString SortKey(const QString &text);

// A LIKE pattern that finds text literally: the user's %, _ and the escape
// character lose their meaning. Use it with "LIKE ?" + LikeEscapeClause against
// qv_fold(column); the pattern is already case-folded.
inline constexpr QChar LikeEscapeChar = u'!';
inline constexpr QLatin1StringView LikeEscapeClause{" ESCAPE '!'"};
QString LikeContainsPattern(const QString &text);
QString LikeStartsWithPattern(const QString &text);

// Registers qv_fold and qv_sortkey on an open SQLite connection.
bool RegisterSqliteTextFunctions(const QSqlDatabase &db);

// The bodies of the PostgreSQL functions: translate() tables of the non-ASCII
// letters that the two functions change, ASCII letters being left to lower().
struct FoldTranslation
{
    QString from;
    QString to;
};
FoldTranslation CaseFoldTranslation();
FoldTranslation SortKeyTranslation();
