#pragma once

#include <QDateTime>
#include <QString>

// Dates are stored as local ISO 8601 text without zone, "yyyy-MM-ddTHH:mm:ss",
// so they compare and sort as text the same way on every engine.
inline constexpr QStringView CatalogDateFormat = u"yyyy-MM-ddTHH:mm:ss";

QString CatalogDateText(const QDateTime &moment);
// An invalid QDateTime for null, empty or malformed text.
QDateTime CatalogDateFromText(const QString &text);
