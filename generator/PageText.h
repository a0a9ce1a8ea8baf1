#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// Text operations shared by the page builders. Pure functions: no state, no I/O.
// Every replacement is case-sensitive, replaces every occurrence left to right
// and never re-scans the text it inserted; an empty search text changes nothing.

// Replaces placeholder.DOCWRITE by DocWriteLines(value), then the plain
// placeholder by value. The placeholder is trimmed first; a blank one changes
// nothing. Text inserted for the .DOCWRITE form is not searched again.
QString ReplacePlaceholder(const QString &text, const QString &placeholder, const QString &value);

// Where a spot of a page lies as the browser will read it.
enum class PagePlaceKind {
    Text,        // element content and hidden blocks: formatting tags kept
    EscapedText, // title, textarea: every tag shows as text
    Attribute,   // an attribute value
    Tag,         // inside a tag, outside any value
    Script,      // a script element
    Style,       // a style element
};

enum class AttributeKind {
    Plain,  // alt, title, content, value ...
    Url,    // href, src, action ...: an address
    Script, // onclick and the other event handlers
    Markup, // srcdoc: a page of its own
};

enum class ScriptState { Code, SingleQuoted, DoubleQuoted, Template, Comment };

struct PagePlace
{
    PagePlaceKind kind = PagePlaceKind::Text;
    AttributeKind attribute = AttributeKind::Plain;
    QChar quote;                            // the attribute's quote; null when unquoted
    bool valueStart = false;                // only blanks of the attribute value come before
    ScriptState script = ScriptState::Code; // in a script element or an event handler
};

// The place of position in the page text.
PagePlace PlaceInPage(const QString &text, qsizetype position);

// A catalog value (typed by the agency) made safe for the place it lands in:
// attribute values escaped (an address that is not http, https, mailto, tel or
// relative becomes "#"), script strings escaped, text keeping only the
// formatting tags of SafeFormattedText. Its "%" signs come out as
// CatalogPercent, so no later replacement reads a placeholder in it;
// RestoreCatalogPercents turns them back once the page is finished.
QString CatalogValueFor(const QString &value, const PagePlace &place);

// ReplacePlaceholder for a catalog value: each occurrence gets the value made
// safe for where it stands in text, the .DOCWRITE form the value as safe text.
QString ReplaceCatalogPlaceholder(const QString &text, const QString &placeholder, const QString &value);

// Text for element content. The tags b, i, strong, em, u, br, p, ul, ol, li and
// a with an http, https or mailto href (and no other attribute) are kept,
// balanced so that none closes an element of the page (a closing tag of
// nothing opened is text); every other "<" and ">"
// is written as text.
QString SafeFormattedText(const QString &text);

// Stands for a catalog "%" until the page is finished.
inline constexpr QChar CatalogPercent{u'\x01'};
// The "%" signs of a catalog value inserted by other means (script lists).
QString ProtectCatalogPercents(QString text);
QString RestoreCatalogPercents(QString text);

// One "document.writeln('...');" plus CR LF per CR LF separated line; "" for "".
// Each line is escaped with EscapeScriptString, so a backslash, a lone line
// break or "</script" in a value cannot break the page's script.
QString DocWriteLines(const QString &text);

// Every "'" becomes "\'".
QString EscapeQuotes(const QString &text);

// The whole text made safe inside a JavaScript string literal in either quotes,
// inside a <script> element: backslash, both quotes, CR, LF, U+2028, U+2029,
// "</" and "<!--" are escaped. Plain text without them comes back unchanged.
QString EscapeScriptString(const QString &text);

// Lower-case name for file names and links, empty or ending in exactly one "-":
// "Piso en Málaga" gives "piso-en-malaga-".
QString MakeSlug(const QString &text);

// A slug of at most maxLength characters, cut after a dash, so that only a word
// longer than the room is cut within; it still ends in "-" unless empty.
QString CutSlug(const QString &slug, qsizetype maxLength);

// The longest page name the sent-file control keeps whole.
inline constexpr qsizetype kMaxPageNameLength = 60;

// The page of a property type in a zone, in a language: "piso-centro-es.html",
// at most kMaxPageNameLength characters (type and zone cut at a word).
QString ZonePageName(const QString &type, const QString &zone, const QString &lang);

// Every character that Windows-1252 cannot hold as "&#N;" (N its code point), so
// that a page in that code page still shows it; the others stay.
QString WithCharacterReferences(const QString &text);

// A telephone number as a tel: address in the international form: "+" and the
// digits; "00" becomes "+", a number without a country code gets Spain's "+34".
// "" when the number has no digits.
QString TelephoneAddress(const QString &number);

// Every CR LF pair becomes "<br>"; a lone CR or LF stays.
QString LineBreaksToBr(const QString &text);

// Windows-1252 bytes, one per character; "?" for what the code page cannot hold.
// A character of code 0 ends the text: it and everything after it become zero bytes.
QByteArray TextToAnsiBytes(const QString &text);
// Each byte one Windows-1252 character; zero bytes stay character 0.
QString AnsiBytesToText(QByteArrayView bytes);

// A column value as text; null, or a value that has no text form, gives "".
QString SafeText(const QVariant &value);

// The value as a moment when it is a date or a text that reads as one (ISO 8601
// with or without time, or day/month/year); otherwise an invalid QDateTime,
// which stands for the empty text.
QDateTime AsDateOrEmpty(const QVariant &value);

// Item n (from 1) of text split at every separator (case-sensitive; consecutive
// separators give empty items); "" when there are fewer items. An empty
// separator leaves the text whole as its only item.
QString NthItem(const QString &text, const QString &separator, int n);

// Position of the first item equal to text (case-sensitive), -1 when none.
qsizetype IndexOfText(const QStringList &list, const QString &text);
