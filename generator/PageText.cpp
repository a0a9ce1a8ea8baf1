#include "generator/PageText.h"

#include "core/Cp1252.h"

#include <QDate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kCrLf = u"\r\n"_s;
const QString kDocWriteSuffix = u".DOCWRITE"_s;

// QString::replace with an empty search text would insert between every character.
QString replaceAll(QString text, const QString &search, const QString &value)
{
    if (search.isEmpty())
        return text;
    return text.replace(search, value, Qt::CaseSensitive);
}

} // namespace

QString ReplacePlaceholder(const QString &text, const QString &placeholder, const QString &value)
{
    const QString plain = placeholder.trimmed();
    // Most placeholders are absent from most pages: one scan settles that.
    if (plain.isEmpty() || !text.contains(plain))
        return text;
    const QString scripted = plain + kDocWriteSuffix;
    if (!text.contains(scripted))
        return replaceAll(text, plain, value);

    // The pieces between the .DOCWRITE forms get the plain replacement; the script
    // statements put between them are left as written, even if the value holds
    // the placeholder.
    const QString statements = DocWriteLines(value);
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(scripted); at >= 0; at = text.indexOf(scripted, from)) {
        result += replaceAll(text.mid(from, at - from), plain, value);
        result += statements;
        from = at + scripted.size();
    }
    result += replaceAll(text.mid(from), plain, value);
    return result;
}

QString DocWriteLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString result;
    const QStringList lines = text.split(kCrLf, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &line : lines)
        result += u"document.writeln('"_s + EscapeScriptString(line) + u"');"_s + kCrLf;
    return result;
}

QString EscapeQuotes(const QString &text)
{
    return replaceAll(text, u"'"_s, u"\\'"_s);
}

QString EscapeScriptString(const QString &text)
{
    static const QList<std::pair<QChar, QString>> escapes{
        {u'\\', u"\\\\"_s}, {u'\'', u"\\'"_s}, {u'"', u"\\\""_s}, {u'\r', u"\\r"_s},
        {u'\n', u"\\n"_s}, {QChar(0x2028), u"\\u2028"_s}, {QChar(0x2029), u"\\u2029"_s},
    };
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const auto escape = std::find_if(escapes.cbegin(), escapes.cend(),
                                         [c](const std::pair<QChar, QString> &entry) { return entry.first == c; });
        const QStringView rest = QStringView(text).sliced(i);
        if (escape != escapes.cend()) {
            result += escape->second;
        } else if (rest.startsWith(u"</")) {
            // "</script" would end the script element, "<!--" would change how
            // the browser reads the rest of it.
            result += u"<\\/"_s;
            ++i;
        } else if (rest.startsWith(u"<!--")) {
            result += u"\\x3C"_s;
        } else {
            result += c;
        }
    }
    return result;
}

QString MakeSlug(const QString &text)
{
    QString slug = text.trimmed().toLower();

    static const QList<std::pair<QString, QChar>> folds{
        {u"á"_s, u'a'}, {u"à"_s, u'a'}, {u"â"_s, u'a'}, {u"ã"_s, u'a'}, {u"ä"_s, u'a'}, {u"å"_s, u'a'},
        {u"è"_s, u'e'}, {u"é"_s, u'e'}, {u"ê"_s, u'e'}, {u"ë"_s, u'e'},
        {u"ì"_s, u'i'}, {u"í"_s, u'i'}, {u"î"_s, u'i'}, {u"ï"_s, u'i'},
        {u"ò"_s, u'o'}, {u"ó"_s, u'o'}, {u"ô"_s, u'o'}, {u"õ"_s, u'o'}, {u"ö"_s, u'o'},
        {u"ù"_s, u'u'}, {u"ú"_s, u'u'}, {u"û"_s, u'u'}, {u"ü"_s, u'u'},
        {u"ñ"_s, u'n'},
    };
    for (const auto &[accented, plain] : folds)
        slug.replace(accented, QString(plain));

    // Every character outside the allowed set becomes a dash; the length stays.
    static const QString allowed = u"abcdefghijklmnopqrstuvwxyz1234567890-"_s;
    for (QChar &c : slug) {
        if (!allowed.contains(c))
            c = u'-';
    }

    while (slug.contains(u"--"_s))
        slug.replace(u"--"_s, u"-"_s);
    if (slug.startsWith(u'-'))
        slug.remove(0, 1);
    if (!slug.isEmpty() && !slug.endsWith(u'-'))
        slug += u'-';
    return slug;
}

QString LineBreaksToBr(const QString &text)
{
    return replaceAll(text, kCrLf, u"<br>"_s);
}

QByteArray TextToAnsiBytes(const QString &text)
{
    if (text.isEmpty())
        return {};
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end < 0)
        return EncodeCp1252(text);
    // Counted by character (a character outside the BMP is one), as the encoding counts them.
    QByteArray bytes = EncodeCp1252(QStringView(text).first(end));
    bytes.append(EncodeCp1252(QStringView(text).sliced(end)).size(), '\0');
    return bytes;
}

QString AnsiBytesToText(QByteArrayView bytes)
{
    return DecodeCp1252(bytes);
}

QString SafeText(const QVariant &value)
{
    if (value.isNull() || !value.canConvert<QString>())
        return {};
    return value.toString();
}

QDateTime AsDateOrEmpty(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    if (!value.canConvert<QString>())
        return {};

    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (moment.isValid())
        return moment;
    static const QStringList formats{
        u"yyyy-MM-dd HH:mm:ss"_s, u"yyyy-MM-dd HH:mm"_s, u"d/M/yyyy H:mm:ss"_s, u"d/M/yyyy H:mm"_s,
    };
    for (const QString &format : formats) {
        moment = QDateTime::fromString(text, format);
        if (moment.isValid())
            return moment;
    }
    static const QStringList dateFormats{u"yyyy-MM-dd"_s, u"d/M/yyyy"_s};
    for (const QString &format : dateFormats) {
        const QDate date = QDate::fromString(text, format);
        if (date.isValid())
            return date.startOfDay();
    }
    return {};
}

QString NthItem(const QString &text, const QString &separator, int n)
{
    if (n < 1)
        return {};
    if (separator.isEmpty())
        return n == 1 ? text : QString();
    const QStringList items = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    return n <= items.size() ? items.at(n - 1) : QString();
}

qsizetype IndexOfText(const QStringList &list, const QString &text)
{
    return list.indexOf(text);
}
