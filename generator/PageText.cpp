/*
 * Fills the placeholders of HTML page templates with values and prepares the small texts around
 * them: slugs and page names, telephone addresses, dates, list items and Windows-1252 bytes.
 * ReplacePlaceholder puts a value in as written. ReplaceCatalogPlaceholder first has PageScanner
 * read the template up to each match, and CatalogValueFor then escapes the value for that spot.
 * Values placed that way have their "%" signs swapped for a mark, so RestoreCatalogPercents has to
 * run on the text afterwards. The functions share no changing state; the one object that remembers
 * anything between calls is the scanner, which moves forward through a single text.
 */
#include "generator/PageText.h"

#include "core/Cp1252.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Only the pair counts as a line break in DocWriteLines and LineBreaksToBr; a lone "\n" stays
// inside its line.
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
    // The scripted form begins with the plain one, so it has to be looked for first. A plain
    // replacement over the whole text would turn "X.DOCWRITE" into the value followed by
    // ".DOCWRITE".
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
        // Continuing after the match in the original text means inserted statements are not
        // searched again, and each turn moves forward.
        from = at + scripted.size();
    }
    result += replaceAll(text.mid(from), plain, value);
    return result;
}

// Gives one document.writeln statement per line, each ended by CRLF: "a\r\nb" makes two
// statements. Empty parts are kept, so a blank line in the text still writes a blank line, while
// an empty text gives no statement at all.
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

// Escapes text for a quoted script string that stands inside a page. It has to satisfy two
// readers: the script engine, which ends a string at a quote or line break, and the HTML reader,
// which looks for markup even inside the string.
QString EscapeScriptString(const QString &text)
{
    static const QList<std::pair<QChar, QString>> escapes{
        {u'\\', u"\\\\"_s},
        {u'\'', u"\\'"_s},
        {u'"', u"\\\""_s},
        {u'\r', u"\\r"_s},
        {u'\n', u"\\n"_s},
        {QChar(0x2028), u"\\u2028"_s},
        {QChar(0x2029), u"\\u2029"_s},
    };
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The table comes first, so a backslash in the input is doubled before the later branches
        // add backslashes of their own to the result.
        const auto escape = std::find_if(escapes.cbegin(), escapes.cend(),
                                         [c](const std::pair<QChar, QString> &entry) { return entry.first == c; });
        const QStringView rest = QStringView(text).sliced(i);
        if (escape != escapes.cend()) {
            result += escape->second;
        } else if (rest.startsWith(u"</")) {
            // "</script" would end the script element, "<!--" would change how
            // the browser reads the rest of it.
            result += u"<\\/"_s;
            // The slash was written together with the "<", so it is skipped here; otherwise it
            // would appear twice.
            ++i;
        } else if (rest.startsWith(u"<!--")) {
            // Only the "<" is replaced. The loop copies the "!--" after it as usual, so "<!--"
            // becomes "\x3C!--".
            result += u"\\x3C"_s;
        } else if (FindNonCp1252(QStringView(text).sliced(i, 1)) == 0) {
            // The page's code page cannot hold it: the script gets it back from the escape.
            result += u"\\u"_s + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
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
        {u"è"_s, u'e'}, {u"é"_s, u'e'}, {u"ê"_s, u'e'}, {u"ë"_s, u'e'}, {u"ì"_s, u'i'}, {u"í"_s, u'i'},
        {u"î"_s, u'i'}, {u"ï"_s, u'i'}, {u"ò"_s, u'o'}, {u"ó"_s, u'o'}, {u"ô"_s, u'o'}, {u"õ"_s, u'o'},
        {u"ö"_s, u'o'}, {u"ù"_s, u'u'}, {u"ú"_s, u'u'}, {u"û"_s, u'u'}, {u"ü"_s, u'u'}, {u"ñ"_s, u'n'},
    };
    // Has to run before the dash step below, which would turn "málaga" into "m-laga". Letters
    // missing from the table, such as "ç", do become dashes.
    for (const auto &[accented, plain] : folds)
        slug.replace(accented, QString(plain));

    // Every character outside the allowed set becomes a dash; the length stays.
    static const QString allowed = u"abcdefghijklmnopqrstuvwxyz1234567890-"_s;
    for (QChar &c : slug) {
        if (!allowed.contains(c))
            c = u'-';
    }

    // One pass only halves a run, since replace does not look again at what it wrote: "----"
    // becomes "--" and needs a second pass to become "-".
    while (slug.contains(u"--"_s))
        slug.replace(u"--"_s, u"-"_s);
    // Runs are already single here, so removing one character is enough.
    if (slug.startsWith(u'-'))
        slug.remove(0, 1);
    if (!slug.isEmpty() && !slug.endsWith(u'-'))
        slug += u'-';
    return slug;
}

// Shortens a slug to at most maxLength characters, at a word end where possible, and keeps the
// closing dash. "malaga-centro-" with room for 10 is first cut to "malaga-cen", then back to its
// last dash: "malaga-".
QString CutSlug(const QString &slug, qsizetype maxLength)
{
    if (slug.size() <= maxLength)
        return slug;
    // A letter and its dash need two places. This also catches a negative length, for which left()
    // would return the whole string.
    if (maxLength < 2)
        return {};
    const QString kept = slug.left(maxLength);
    // A dash at position 0 does not count, as cutting there would leave just "-". Without a usable
    // dash the last place is given to a new one: "malagueta-" with room for 5 becomes "malag",
    // then "mala-".
    const qsizetype dash = kept.lastIndexOf(u'-');
    // A word is only cut when it alone is longer than the room.
    return dash > 0 ? kept.left(dash + 1) : kept.left(maxLength - 1) + u'-';
}

// Builds names such as "pisos-malaga-es.html" from "Pisos", "Málaga" and "ES". The length of the
// language and extension is taken off the limit first, so a long zone is what gets cut and the
// ending stays whole.
QString ZonePageName(const QString &type, const QString &zone, const QString &lang)
{
    QString language = MakeSlug(lang);
    // MakeSlug ends with a dash, which would otherwise stand before ".html". On an empty language
    // chop does nothing.
    language.chop(1);
    const QString suffix = language + u".html"_s;
    return CutSlug(MakeSlug(type + u'-' + zone + u'-'), kMaxPageNameLength - suffix.size()) + suffix;
}

// Replaces what Windows-1252 cannot hold by decimal references and leaves the rest alone,
// including "&", so references already in the text keep working.
QString WithCharacterReferences(const QString &text)
{
    if (FindNonCp1252(text) < 0)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair has to become one reference for the whole character: U+1F600 gives
        // "&#128512;", not two references to its halves. A half without its partner is handled
        // alone.
        const qsizetype width =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QStringView character = QStringView(text).sliced(i, width);
        if (FindNonCp1252(character) < 0) {
            out += character;
        } else {
            const char32_t code =
                width == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
            out += u"&#"_s + QString::number(code) + u';';
        }
        // The loop adds one itself, so only the second half of a pair is added here.
        i += width - 1;
    }
    return out;
}

// Reduces a written number to "+" and digits, or to an empty string when it holds no digit. "00 44
// 20" becomes "+4420", and "952 00" becomes "+3495200". The "tel:" scheme is not added.
QString TelephoneAddress(const QString &number)
{
    QString digits;
    // isDigit also accepts digits of other scripts, hence the ASCII limit. A "+" counts only
    // before the first digit; later ones are dropped with the spaces and brackets.
    for (const QChar c : number)
        if (c.isDigit() && c.unicode() < 0x80)
            digits += c;
        else if (c == u'+' && digits.isEmpty())
            digits += c;
    if (digits.isEmpty() || digits == u"+"_s)
        return {};
    if (digits.startsWith(u'+'))
        return digits;
    // "00" is the international dialling prefix, so it is exchanged for the "+" that means the
    // same.
    if (digits.startsWith(u"00"_s))
        return u'+' + digits.mid(2);
    // The agencies are Spanish: a number without a country code is one of Spain.
    return u"+34"_s + digits;
}

QString LineBreaksToBr(const QString &text)
{
    return replaceAll(text, kCrLf, u"<br>"_s);
}

// Keeps the encoded length but turns everything from the first NUL on into zero bytes: "ab", NUL,
// "cd" gives the two letters and three zeros.
QByteArray TextToAnsiBytes(const QString &text)
{
    if (text.isEmpty())
        return {};
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end < 0)
        return EncodeCp1252(text);
    // Counted by character (a character outside the BMP is one), as the encoding counts them.
    QByteArray bytes = EncodeCp1252(QStringView(text).first(end));
    // The tail is encoded just to learn how many bytes it takes; its content is dropped.
    bytes.append(EncodeCp1252(QStringView(text).sliced(end)).size(), '\0');
    return bytes;
}

QString AnsiBytesToText(QByteArrayView bytes)
{
    return DecodeCp1252(bytes);
}

// A null value and a type that has no text form both give an empty string, so callers need no
// check of their own.
QString SafeText(const QVariant &value)
{
    if (value.isNull() || !value.canConvert<QString>())
        return {};
    return value.toString();
}

// Reads a date from a date type or from text. Whatever cannot be read gives an invalid QDateTime,
// to be tested with isValid(). Real date types are taken first, so they do not pass through text.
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
    // With slashes the day comes before the month: "3/5/2024 9:30" is the third of May.
    static const QStringList formats{
        u"yyyy-MM-dd HH:mm:ss"_s,
        u"yyyy-MM-dd HH:mm"_s,
        u"d/M/yyyy H:mm:ss"_s,
        u"d/M/yyyy H:mm"_s,
    };
    for (const QString &format : formats) {
        moment = QDateTime::fromString(text, format);
        if (moment.isValid())
            return moment;
    }
    // The format has to match the whole text, so these accept a date without a time, which then
    // counts as the start of that day.
    static const QStringList dateFormats{u"yyyy-MM-dd"_s, u"d/M/yyyy"_s};
    for (const QString &format : dateFormats) {
        const QDate date = QDate::fromString(text, format);
        if (date.isValid())
            return date.startOfDay();
    }
    return {};
}

// Counts from 1 and keeps empty parts, so positions hold: in "a;b;;d" item 3 is empty and item 4
// is "d". A number outside the list also gives an empty string, so the two cases look alike to the
// caller.
QString NthItem(const QString &text, const QString &separator, int n)
{
    if (n < 1)
        return {};
    // split would cut an empty separator between every character; here the whole text counts as
    // the one item.
    if (separator.isEmpty())
        return n == 1 ? text : QString();
    const QStringList items = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    return n <= items.size() ? items.at(n - 1) : QString();
}

// Exact, case-sensitive comparison; the first match counts, and -1 means the text is absent.
qsizetype IndexOfText(const QStringList &list, const QString &text)
{
    return list.indexOf(text);
}

namespace {

// The blanks that separate attributes in HTML. QChar::isSpace would also accept others, such as
// the no-break space, which a browser reads as part of a name or value.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Expects the name in lower case, as PageScanner stores it. The result decides how CatalogValueFor
// escapes a value and whether the scanner follows strings inside the attribute.
AttributeKind attributeKindOf(const QString &name)
{
    static const QStringList urls{u"href"_s,     u"src"_s,      u"action"_s, u"formaction"_s, u"background"_s,
                                  u"cite"_s,     u"poster"_s,   u"data"_s,   u"codebase"_s,   u"xlink:href"_s,
                                  u"longdesc"_s, u"manifest"_s, u"ping"_s,   u"srcset"_s,     u"lowsrc"_s};
    if (name.startsWith(u"on"_s))
        return AttributeKind::Script;
    if (name == u"srcdoc"_s)
        return AttributeKind::Markup;
    return urls.contains(name) ? AttributeKind::Url : AttributeKind::Plain;
}

// Follows a page from its start the way the browser's reader does, far enough
// to tell what a spot is: text, a tag, which attribute and quote, a script and
// whether inside one of its strings. The inside of a comment is read as markup,
// because templates hide blocks in comments that the final pass uncovers.
class PageScanner
{
public:
    // Keeps a reference, so the text must outlive the scanner and stay unchanged while it is used.
    explicit PageScanner(const QString &text) : m_text(text) {}

    // Reads on from where the last call stopped and cannot go back, so positions must not fall
    // from one call to the next, nor lie beyond the end of the text. In <a href="X"> the X is at
    // 9: the scanner has just passed the quote, so the answer is a Url attribute, double quoted,
    // at the start of its value.
    PagePlace placeAt(qsizetype position)
    {
        while (m_pos < position)
            step();
        PagePlace place;
        switch (m_state) {
        case State::Data:
            place.kind = PagePlaceKind::Text;
            break;
        case State::BeforeValue:
            place.kind = PagePlaceKind::Attribute;
            place.attribute = attributeKindOf(m_attribute);
            // Nothing after the "=" has been read yet but blanks, so whatever is put here begins
            // the value, and without a quote.
            place.valueStart = true;
            place.script = ScriptState::Code;
            break;
        case State::Value:
            place.kind = PagePlaceKind::Attribute;
            place.attribute = attributeKindOf(m_attribute);
            place.quote = m_quote;
            // Leading blanks do not count as content: an address after them can still bring its
            // own scheme, which CatalogValueFor checks only at the start of a value.
            place.valueStart = QStringView(m_text).sliced(m_valueFrom, position - m_valueFrom).trimmed().isEmpty();
            place.script = m_script;
            break;
        case State::Raw:
            if (m_rawEnd == u"</script"_s) {
                place.kind = PagePlaceKind::Script;
                place.script = m_script;
            } else {
                // What remains is title and textarea, where tags mean nothing but character
                // references are still read.
                place.kind = m_rawEnd == u"</style"_s ? PagePlaceKind::Style : PagePlaceKind::EscapedText;
            }
            break;
        default:
            place.kind = PagePlaceKind::Tag;
            break;
        }
        return place;
    }

private:
    // Bogus is anything from "<!" or "<?" to the next ">", such as a doctype. AfterName is a name
    // followed by blanks, where a "=" may still come. Raw is the content of an element that ends
    // only at its own closing tag.
    enum class State { Data, TagName, EndTag, Bogus, BeforeName, Name, AfterName, BeforeValue, Value, Raw };

    bool at(QStringView what, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return QStringView(m_text).sliced(m_pos).startsWith(what, cs);
    }

    QChar next() const { return m_pos + 1 < m_text.size() ? m_text.at(m_pos + 1) : QChar(); }

    void endOfStartTag()
    {
        // In these elements a "<" opens no tag, so m_rawEnd becomes the one thing that ends them.
        static const QStringList raw{u"script"_s, u"style"_s, u"title"_s, u"textarea"_s};
        ++m_pos;
        if (raw.contains(m_tag)) {
            m_state = State::Raw;
            m_rawEnd = u"</"_s + m_tag;
            // Starts afresh, so an unfinished string in an earlier script or event handler does
            // not carry over.
            m_script = ScriptState::Code;
        } else {
            m_state = State::Data;
        }
    }

    // One character of script, in an element or an event handler.
    void scriptStep()
    {
        const QChar c = m_text.at(m_pos);
        switch (m_script) {
        case ScriptState::Code:
            if (c == u'\'')
                m_script = ScriptState::SingleQuoted;
            else if (c == u'"')
                m_script = ScriptState::DoubleQuoted;
            else if (c == u'`')
                m_script = ScriptState::Template;
            else if (c == u'/' && (next() == u'/' || next() == u'*')) {
                m_script = ScriptState::Comment;
                m_lineComment = next() == u'/';
                ++m_pos;
            }
            break;
        case ScriptState::SingleQuoted:
        case ScriptState::DoubleQuoted:
        case ScriptState::Template: {
            const QChar close = m_script == ScriptState::SingleQuoted   ? u'\''
                                : m_script == ScriptState::DoubleQuoted ? u'"'
                                                                        : u'`';
            // The escaped character is skipped whatever it is, so the quote in 'it\'s' does not
            // end the string.
            if (c == u'\\')
                ++m_pos;
            else if (c == close || ((c == u'\n' || c == u'\r') && m_script != ScriptState::Template))
                m_script = ScriptState::Code;
            break;
        }
        case ScriptState::Comment:
            if (m_lineComment ? (c == u'\n' || c == u'\r') : (c == u'*' && next() == u'/')) {
                if (!m_lineComment)
                    ++m_pos;
                m_script = ScriptState::Code;
            }
            break;
        }
        ++m_pos;
    }

    // Consumes at least one character on each call or changes to a state that will, which is what
    // lets the loop in placeAt end.
    void step()
    {
        // Checked before the state, because the inside of a comment is read as markup: "-->"
        // returns to plain text even from the middle of a tag or script.
        if (m_inComment && at(u"-->")) {
            m_inComment = false;
            m_state = State::Data;
            m_pos += 3;
            return;
        }
        const QChar c = m_text.at(m_pos);
        switch (m_state) {
        case State::Data:
            if (c != u'<') {
                ++m_pos;
            } else if (at(u"<!--")) {
                m_inComment = true;
                m_pos += 4;
            } else if (isAsciiLetter(next())) {
                m_state = State::TagName;
                m_tag.clear();
                // The letter is left unread, so that TagName collects the name from its first
                // character.
                ++m_pos;
            } else if (next() == u'/' && m_pos + 2 < m_text.size() && isAsciiLetter(m_text.at(m_pos + 2))) {
                m_state = State::EndTag;
                m_pos += 2;
            } else if (next() == u'!' || next() == u'?') {
                m_state = State::Bogus;
                m_pos += 2;
            } else {
                // A "<" before anything else, as in "a < b", is ordinary text.
                ++m_pos;
            }
            break;
        case State::TagName:
            if (c == u'>')
                endOfStartTag();
            else {
                if (isBlank(c) || c == u'/')
                    m_state = State::BeforeName;
                else
                    m_tag += c.toLower();
                ++m_pos;
            }
            break;
        case State::EndTag:
        case State::Bogus:
            if (c == u'>')
                m_state = State::Data;
            ++m_pos;
            break;
        case State::BeforeName:
        case State::AfterName:
            if (c == u'>') {
                // A "=" starts a value only after a name. Any other character here begins a new
                // attribute, so "checked value=1" gives two of them.
                endOfStartTag();
            } else if (c == u'=' && m_state == State::AfterName) {
                m_state = State::BeforeValue;
                ++m_pos;
            } else if (isBlank(c) || c == u'/') {
                ++m_pos;
            } else {
                m_state = State::Name;
                m_attribute = c.toLower();
                ++m_pos;
            }
            break;
        case State::Name:
            if (c == u'>') {
                endOfStartTag();
            } else {
                if (c == u'=')
                    m_state = State::BeforeValue;
                else if (isBlank(c))
                    m_state = State::AfterName;
                else if (c == u'/')
                    m_state = State::BeforeName;
                else
                    m_attribute += c.toLower();
                ++m_pos;
            }
            break;
        case State::BeforeValue:
            if (c == u'>') {
                endOfStartTag();
            } else if (isBlank(c)) {
                ++m_pos;
            } else {
                m_state = State::Value;
                m_script = ScriptState::Code;
                if (c == u'"' || c == u'\'') {
                    m_quote = c;
                    ++m_pos;
                } else {
                    // The first character of an unquoted value is not consumed: the Value state
                    // has to see it, since it may open a string in an event handler.
                    m_quote = QChar();
                }
                m_valueFrom = m_pos;
            }
            break;
        case State::Value:
            // The end of the attribute is tested before the script: the browser cuts out the value
            // first, so the closing quote counts even inside a script string.
            if (m_quote.isNull() ? isBlank(c) : c == m_quote) {
                m_state = State::BeforeName;
                ++m_pos;
            } else if (m_quote.isNull() && c == u'>') {
                endOfStartTag();
            } else if (attributeKindOf(m_attribute) == AttributeKind::Script) {
                scriptStep();
            } else {
                ++m_pos;
            }
            break;
        case State::Raw:
            // Tested before scriptStep for the same reason: a closing tag ends the element even
            // within a string.
            if (at(m_rawEnd, Qt::CaseInsensitive)) {
                m_state = State::EndTag;
                m_pos += 2;
            } else if (m_rawEnd == u"</script"_s) {
                scriptStep();
            } else {
                ++m_pos;
            }
            break;
        }
    }

    const QString &m_text;
    qsizetype m_pos = 0;
    State m_state = State::Data;
    // Kept apart from m_state, which goes on following the markup inside the comment.
    bool m_inComment = false;
    QString m_tag;
    QString m_attribute;
    QChar m_quote;
    qsizetype m_valueFrom = 0;
    QString m_rawEnd;
    // Shared by script elements and event handlers, and set back to Code whenever either begins.
    ScriptState m_script = ScriptState::Code;
    // Has a meaning only while m_script is Comment.
    bool m_lineComment = false;
};

// C0 controls have no place in a page, and U+0001 marks catalog "%" signs.
QString withoutControls(const QString &value)
{
    QString clean;
    clean.reserve(value.size());
    for (const QChar c : value)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\r' || c == u'\n')
            clean += c;
    return clean;
}

// An address in UTF-8, as servers read it, whatever the page's code page: a
// browser would send the page's own bytes for the letters of a query.
QString percentEncodedBeyondAscii(const QString &address)
{
    QString out;
    for (qsizetype i = 0; i < address.size(); ++i) {
        // ASCII passes through, "%" included, so parts that are already encoded are not encoded
        // twice.
        if (address.at(i).unicode() < 0x80) {
            out += address.at(i);
            continue;
        }
        const qsizetype width =
            address.at(i).isHighSurrogate() && i + 1 < address.size() && address.at(i + 1).isLowSurrogate() ? 2 : 1;
        // "é" is C3 A9 in UTF-8 and becomes "%C3%A9". The cast matters where char is signed, as
        // such a byte would be a negative number there.
        for (const char byte : QStringView(address).sliced(i, width).toUtf8())
            out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
        i += width - 1;
    }
    return out;
}

QString numericReference(QChar c)
{
    return u"&#"_s + QString::number(c.unicode()) + u';';
}

// Escapes a value for the given quote; a null quote means an unquoted attribute, where both
// quotes, blanks, "=" and "`" have to go too. With ampersands false a reference in the value, such
// as "&eacute;", still works; with true the browser gets back exactly the characters passed in.
QString attributeEscaped(const QString &value, QChar quote, bool ampersands)
{
    if (value.isEmpty() && quote.isNull())
        return u"\"\""_s; // nothing after "=" would make the next attribute its value
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        if (c == u'"' && (quote == u'"' || quote.isNull()))
            out += u"&quot;"_s;
        else if (c == u'\'' && (quote == u'\'' || quote.isNull()))
            out += u"&#39;"_s;
        else if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'&' && ampersands)
            out += u"&amp;"_s;
        else if (quote.isNull() && (isBlank(c) || c == u'=' || c == u'`'))
            out += numericReference(c);
        else
            out += c;
    }
    return out;
}

// Inside a script string: nothing can end the string, the element or a comment.
QString scriptEscaped(const QString &value, ScriptState state)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        // The other quote as an escape that JSON reads too, so data blocks (ld+json) parse.
        case u'\'':
            out += state == ScriptState::DoubleQuoted ? u"\\u0027"_s : u"\\'"_s;
            break;
        case u'"':
            out += state == ScriptState::SingleQuoted ? u"\\u0022"_s : u"\\\""_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case 0x2028:
            out += u"\\u2028"_s;
            break;
        case 0x2029:
            out += u"\\u2029"_s;
            break;
        case u'<':
            // With no "<" left, neither "</script" nor "<!--" can form in the page, and script
            // still reads the same character.
            out += u"\\u003C"_s;
            break;
        case u'>':
            out += u"\\u003E"_s;
            break;
        case u'`':
            out += u"\\u0060"_s;
            break;
        case u'$':
            // Only in a template string does "${" open an expression.
            out += state == ScriptState::Template ? u"\\u0024"_s : u"$"_s;
            break;
        case u'/':
            out += state == ScriptState::Comment ? u"\\/"_s : u"/"_s;
            break;
        default:
            // The page's code page holds few letters beyond ASCII; in a script a
            // character reference would stay as written.
            if (c.unicode() > 0x7E)
                out += u"\\u"_s + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
            else
                out += c;
        }
    }
    return out;
}

QString scriptValue(const QString &value, ScriptState state)
{
    if (state != ScriptState::Code)
        return scriptEscaped(value, state);
    // Outside a string a value becomes one: as code it could do anything.
    static const QRegularExpression number(u"^-?[0-9]{1,15}(\\.[0-9]{1,15})?$"_s);
    // A plain number such as "12.5" stays a number in the script. Anything else becomes a quoted
    // string: "1,250" gives '1,250', and an empty value gives ''.
    if (number.match(value).hasMatch())
        return value;
    return u'\'' + scriptEscaped(value, ScriptState::SingleQuoted) + u'\'';
}

QString styleValue(const QString &value)
{
    // Other characters become CSS hex escapes. The space after the digits belongs to the escape
    // and ends it: "a;b" gives "a\3b b", while without the space "\3bb" would be read as one
    // different character.
    QString out;
    for (const QChar c : value) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_' || c == u'.' || c == u',' || c == u'#' ||
            c == u'%')
            out += c;
        else
            out += u'\\' + QString::number(c.unicode(), 16) + u' ';
    }
    return out;
}

// An address the browser follows without running anything.
bool isHarmlessAddress(const QString &address)
{
    // Browsers ignore leading blanks, and tabs and line breaks anywhere in an address, so the
    // scheme is looked for in a copy without them.
    QString plain;
    for (const QChar c : address)
        if (c.unicode() > 0x20)
            plain += c.toLower();
    static const QRegularExpression scheme(u"^([a-z][a-z0-9+.-]*):"_s);
    const QRegularExpressionMatch match = scheme.match(plain);
    // No scheme means a relative address. A colon counts only when nothing but scheme characters
    // stand before it, so "a?b:c" has none.
    if (!match.hasMatch())
        return true;
    static const QStringList harmless{u"http"_s, u"https"_s, u"mailto"_s, u"tel"_s};
    return harmless.contains(match.captured(1));
}

// The entities an agency writes in an address: the five of markup and numeric ones.
QString addressDecoded(const QString &text)
{
    static const QRegularExpression reference(u"&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|quot|apos|lt|gt);"_s);
    QString out;
    qsizetype from = 0;
    // Each reference is decoded once and the result is not read again: "&amp;lt;" gives "&lt;", as
    // in a browser. The digit limits in the pattern keep the numbers within 32 bits.
    for (const QRegularExpressionMatch &match : reference.globalMatch(text)) {
        out += QStringView(text).sliced(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        char32_t code = 0;
        if (name.startsWith(u"#x"_s, Qt::CaseInsensitive))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt();
        else
            code = name == u"amp"_s    ? U'&'
                   : name == u"quot"_s ? U'"'
                   : name == u"apos"_s ? U'\''
                   : name == u"lt"_s   ? U'<'
                                       : U'>';
        // A number that is no Unicode character is left out altogether.
        if (code > 0 && code <= 0x10FFFF)
            out += QString::fromUcs4(&code, 1);
        from = match.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

// The result of parseTag. The end and the attributes count only when ok is true, as reading may
// have stopped halfway.
struct ParsedTag
{
    bool ok = false;
    bool closing = false;
    QString name;                                  // lower case
    qsizetype end = 0;                             // after the ">"
    QList<std::pair<QString, QString>> attributes; // (lower-case name, value as written)
};

// The tag starting at from ("<"), or ok false when it is no tag.
ParsedTag parseTag(const QString &text, qsizetype from)
{
    ParsedTag tag;
    qsizetype i = from + 1;
    if (i < text.size() && text.at(i) == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= text.size() || !isAsciiLetter(text.at(i)))
        return tag;
    while (i < text.size() && (isAsciiLetter(text.at(i)) || text.at(i).isDigit()))
        tag.name += text.at(i++).toLower();
    // A name that runs on into another character, as in "<b-x>", is not taken for a tag named "b".
    if (i < text.size() && !isBlank(text.at(i)) && text.at(i) != u'/' && text.at(i) != u'>')
        return tag;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'>') {
            tag.ok = true;
            tag.end = i + 1;
            return tag;
        }
        if (isBlank(c) || c == u'/') {
            ++i;
            continue;
        }
        QString name;
        // The name may be empty when a stray "=" comes first. The "=" is then consumed below, so
        // the loop still moves on.
        while (i < text.size() && !isBlank(text.at(i)) && text.at(i) != u'=' && text.at(i) != u'>' &&
               text.at(i) != u'/')
            name += text.at(i++).toLower();
        while (i < text.size() && isBlank(text.at(i)))
            ++i;
        QString value;
        if (i < text.size() && text.at(i) == u'=') {
            ++i;
            while (i < text.size() && isBlank(text.at(i)))
                ++i;
            if (i < text.size() && (text.at(i) == u'"' || text.at(i) == u'\'')) {
                const QChar quote = text.at(i);
                const qsizetype close = text.indexOf(quote, i + 1);
                // Without its closing quote the value has no end, so the text is no tag.
                if (close < 0)
                    return tag;
                value = text.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                // A slash belongs to an unquoted value: <a href=/x/> has the address "/x/".
                while (i < text.size() && !isBlank(text.at(i)) && text.at(i) != u'>')
                    value += text.at(i++);
            }
        }
        tag.attributes.append({name, value});
    }
    return tag;
}

} // namespace

// Lets a short list of formatting tags through and shows every other "<" and ">" as text. What it
// returns is balanced, so a value cannot leave an element open or close one of the page around it.
// "&" is passed on as written, so references in the text keep working.
QString SafeFormattedText(const QString &text)
{
    static const QStringList allowed{u"b"_s, u"i"_s,  u"strong"_s, u"em"_s, u"u"_s, u"br"_s,
                                     u"p"_s, u"ul"_s, u"ol"_s,     u"li"_s, u"a"_s};
    QString out;
    out.reserve(text.size() + 16);
    QStringList open; // the tags of the text not yet closed
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'>') {
            out += u"&gt;"_s;
            ++i;
            continue;
        }
        if (c != u'<') {
            out += c;
            ++i;
            continue;
        }
        const ParsedTag tag = parseTag(text, i);
        const bool known = tag.ok && allowed.contains(tag.name);
        bool keep = known && (tag.attributes.isEmpty() || (!tag.closing && tag.name == u"a"_s));
        QString written = known ? text.mid(i, tag.end - i) : QString();
        if (keep && !tag.attributes.isEmpty()) {
            // Only an anchor carries an attribute, and only a harmless href.
            const bool onlyHref = tag.attributes.size() == 1 && tag.attributes.first().first == u"href"_s;
            // Decoded before the check, because the browser decodes it too: "&#x68;ttp:" is
            // "http:". It is encoded again when the tag is rewritten, so "&amp;" does not become
            // "&amp;amp;".
            const QString address = onlyHref ? addressDecoded(tag.attributes.first().second) : QString();
            // A "tel:" address passes isHarmlessAddress but is refused here, so that anchor
            // appears as text.
            keep =
                onlyHref && isHarmlessAddress(address) && !address.trimmed().startsWith(u"tel:"_s, Qt::CaseInsensitive);
            written = u"<a href=\""_s + attributeEscaped(address, u'"', true) + u"\">"_s;
        }
        if (!keep) {
            // Only the "<" is used up; the rest of the refused tag goes through the loop as text,
            // and its ">" is escaped there.
            out += u"&lt;"_s;
            ++i;
            continue;
        }
        // Has no content to close, so it does not go on the open list.
        if (tag.name == u"br"_s) {
            out += written;
        } else if (!tag.closing) {
            // A new paragraph or item ends the open one, as the browser reads it.
            if ((tag.name == u"p"_s || tag.name == u"li"_s) && !open.isEmpty() && open.last() == tag.name)
                open.removeLast();
            open.append(tag.name);
            out += written;
        } else if (open.contains(tag.name)) {
            // Tags opened inside it end with it.
            while (open.last() != tag.name)
                out += u"</"_s + open.takeLast() + u'>';
            open.removeLast();
            out += written;
        } else {
            // A closing tag of nothing the text opened would close the page's own element.
            out += u"&lt;"_s;
            ++i;
            continue;
        }
        i = tag.end;
    }
    // Closes what is still open, the innermost first.
    for (qsizetype k = open.size() - 1; k >= 0; --k)
        out += u"</"_s + open.at(k) + u'>';
    return out;
}

// Makes a value fit the spot it goes to. The order matters: control characters go first, then
// comes the escaping for the place, then the character references, and the "%" signs last, since
// percent encoding adds some.
QString CatalogValueFor(const QString &value, const PagePlace &place)
{
    const QString clean = withoutControls(value);
    QString out;
    switch (place.kind) {
    case PagePlaceKind::Text:
        out = SafeFormattedText(clean);
        break;
    case PagePlaceKind::EscapedText:
        // "&" stays as written, since references are still read in these elements.
        out = QString(clean).replace(u'<', u"&lt;"_s).replace(u'>', u"&gt;"_s);
        break;
    case PagePlaceKind::Attribute:
        switch (place.attribute) {
        case AttributeKind::Plain:
            out = attributeEscaped(clean, place.quote, false);
            break;
        case AttributeKind::Url:
            // The scheme is checked only where the value begins the address. Further on, as in
            // "mapa.html?q=", the template has already settled it. A refused address becomes "#",
            // a link to the page itself.
            out = attributeEscaped(place.valueStart && !isHarmlessAddress(clean) ? u"#"_s : clean, place.quote, true);
            out = percentEncodedBeyondAscii(out);
            break;
        case AttributeKind::Script:
            // The browser undoes the attribute first and hands the result to the script, so the
            // escaping goes the other way round. In an attribute with single quotes, l'x becomes
            // 'l\'x' and then &#39;l\&#39;x&#39;.
            out = attributeEscaped(scriptValue(clean, place.script), place.quote, true);
            break;
        case AttributeKind::Markup:
            out = attributeEscaped(clean, place.quote, true);
            break;
        }
        break;
    case PagePlaceKind::Tag:
        // Inside a tag a value can be no more than part of a name: without blanks, quotes, "=" and
        // ">" it can neither add an attribute nor end the tag.
        for (const QChar c : clean)
            if (c.isLetterOrNumber() || c == u'-' || c == u'_')
                out += c;
        break;
    case PagePlaceKind::Script:
        out = scriptValue(clean, place.script);
        break;
    case PagePlaceKind::Style:
        out = styleValue(clean);
        break;
    }
    // What the code page cannot hold reaches the browser as a character reference, not as "?".
    if (place.kind == PagePlaceKind::Text || place.kind == PagePlaceKind::EscapedText ||
        place.kind == PagePlaceKind::Attribute)
        out = WithCharacterReferences(out);
    return ProtectCatalogPercents(std::move(out));
}

// Reads from the start of the text on every call. For many positions in one text a single
// PageScanner asked in rising order, as in ReplaceCatalogPlaceholder, does the reading once.
PagePlace PlaceInPage(const QString &text, qsizetype position)
{
    return PageScanner(text).placeAt(std::clamp<qsizetype>(position, 0, text.size()));
}

QString ReplaceCatalogPlaceholder(const QString &text, const QString &placeholder, const QString &value)
{
    const QString plain = placeholder.trimmed();
    if (plain.isEmpty() || !text.contains(plain))
        return text;
    const QString scripted = plain + kDocWriteSuffix;
    QString statements; // made once, when the page asks for them
    // Follows the original text and not the result, so inserted values do not affect how later
    // places are read.
    PageScanner scanner(text);
    QString result;
    result.reserve(text.size() + value.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(plain); at >= 0; at = text.indexOf(plain, from)) {
        result += QStringView(text).sliced(from, at - from);
        // Every scripted form is also a match for the plain one, so each match is checked for the
        // longer form first.
        if (QStringView(text).sliced(at).startsWith(scripted)) {
            // Script statements that write the value where the script stands: as text.
            if (statements.isNull())
                statements = ProtectCatalogPercents(DocWriteLines(SafeFormattedText(withoutControls(value))));
            result += statements;
            from = at + scripted.size();
        } else {
            result += CatalogValueFor(value, scanner.placeAt(at));
            from = at + plain.size();
        }
    }
    result += QStringView(text).sliced(from);
    return result;
}

// Sets the "%" signs of a value apart from those of the template until RestoreCatalogPercents
// turns them back.
QString ProtectCatalogPercents(QString text)
{
    return text.replace(u'%', CatalogPercent);
}

// Turns every mark into "%", wherever it came from. That is why withoutControls removes the mark's
// character from values beforehand.
QString RestoreCatalogPercents(QString text)
{
    return text.replace(CatalogPercent, u'%');
}
