/*
 * Checks, row by row, how the generator turns catalog values into page text: filling placeholders,
 * escaping for the place they land in, and building page names, code page bytes, dates and list
 * items. Qt Test pairs a slot with the one named like it plus "_data", runs it once per row added
 * there, and QFETCH reads the row's cells by column name. A few slots hold their cases inline and
 * run once. The slots share no state, so a row or slot can be added or moved without affecting the
 * others.
 */
#include "generator/PageText.h"
#include "support/TestMain.h"

#include <QDate>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The two names must match the QFETCH calls in compareRow, and rows must stream the input first
// and the expected text second. Both are QString, so swapped cells would still compile.
void addTextColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
}

// The current row's text through the function gives its expected text.
void compareRow(QString (*function)(const QString &))
{
    // QFETCH declares a local variable from the cell of that name. A failing QCOMPARE returns only
    // from this helper, not from the slot that called it, which is why the callers do nothing
    // after the call.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(function(text), expected);
}

} // namespace

class PageTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacePlaceholder_data()
    {
        // Cells are streamed in this order. All four are QString, so a row with two of them
        // swapped compiles and fails only when run.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << u"<b>%%SALEZONE%%</b>"_s << u"%%SALEZONE%%"_s << u"Centro"_s << u"<b>Centro</b>"_s;
        // The suffix ".DOCWRITE" belongs to the match: it is consumed, and the value comes out as
        // a script call ending in CR LF.
        QTest::newRow("docwrite") << u"%%SALEZONE%%.DOCWRITE"_s << u"%%SALEZONE%%"_s << u"Centro"_s
                                  << u"document.writeln('Centro');\r\n"_s;
        // The plain placeholder is also the start of the suffixed one. Filling the plain form
        // first would leave "Sur.DOCWRITE" in the middle, so the suffix has to be looked for at
        // each match.
        QTest::newRow("both forms, every occurrence") << u"a %%Z%% b %%Z%%.DOCWRITE c %%Z%%"_s << u"%%Z%%"_s << u"Sur"_s
                                                      << u"a Sur b document.writeln('Sur');\r\n c Sur"_s;
        // A CR LF in the value starts a second call, because a quoted script string cannot run
        // over a line end. The apostrophe gets a backslash for the same literal.
        QTest::newRow("docwrite of two lines") << u"%%D%%.DOCWRITE"_s << u"%%D%%"_s << u"Calle Mayor's 3\r\nMadrid"_s
                                               << u"document.writeln('Calle Mayor\\'s 3');\r\n"
                                                  u"document.writeln('Madrid');\r\n"_s;
        // An empty value writes no call at all, not even the CR LF, so the brackets end up
        // touching.
        QTest::newRow("docwrite of an empty value") << u"[%%D%%.DOCWRITE]"_s << u"%%D%%"_s << QString() << u"[]"_s;
        QTest::newRow("empty value") << u"[%%D%%]"_s << u"%%D%%"_s << QString() << u"[]"_s;
        QTest::newRow("placeholder trimmed") << u"x%%NAME%%y"_s << u"  %%NAME%%   "_s << u"Ana"_s << u"xAnay"_s;
        // An empty search text would match between all characters, so it has to leave the text
        // alone. The blank placeholder in the next row is trimmed to empty and ends the same way.
        QTest::newRow("empty placeholder") << u"abc"_s << QString() << u"X"_s << u"abc"_s;
        QTest::newRow("blank placeholder") << u"a b  c"_s << u"   "_s << u"X"_s << u"a b  c"_s;
        QTest::newRow("absent placeholder")
            << u"<p>%%OTHER%%</p>"_s << u"%%SALEZONE%%"_s << u"Centro"_s << u"<p>%%OTHER%%</p>"_s;
        // The lower-case ".docwrite" is not the suffix. The placeholder before it is filled as
        // plain text and the suffix stays: "C.docwrite".
        QTest::newRow("letter case matters")
            << u"%%salezone%% %%SALEZONE%%.docwrite"_s << u"%%SALEZONE%%"_s << u"C"_s << u"%%salezone%% C.docwrite"_s;
        // The search goes on after the inserted value. Searching the value too would nest it again
        // and again.
        QTest::newRow("value holding the placeholder")
            << u"%%X%%-%%X%%"_s << u"%%X%%"_s << u"<%%X%%>"_s << u"<%%X%%>-<%%X%%>"_s;
        // Two separate passes, suffixed form first and plain form second, would fill the %%X%%
        // that the first pass had just inserted. Both forms must be handled in one walk over the
        // text.
        QTest::newRow("docwrite value holding the placeholder is not searched again")
            << u"%%X%%.DOCWRITE %%X%%"_s << u"%%X%%"_s << u"a%%X%%b"_s << u"document.writeln('a%%X%%b');\r\n a%%X%%b"_s;
        QTest::newRow("inserted text not re-scanned") << u"%%A%%%%A%%"_s << u"%%A%%"_s << u"%%"_s << u"%%%%"_s;
    }
    void replacePlaceholder()
    {
        QFETCH(QString, text);
        QFETCH(QString, placeholder);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ReplacePlaceholder(text, placeholder, value), expected);
    }

    // Catalog text through a placeholder, wherever the template put it.
    void replaceCatalogPlaceholder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        // Holds both kinds of quote, so the next three rows show that only the quote that would
        // close the surrounding attribute is changed.
        const QString quote = u"Piso \"Sol\" de l'Eixample"_s;
        QTest::newRow("text keeps quotes") << u"<h1>%%V%%</h1>"_s << quote << u"<h1>Piso \"Sol\" de l'Eixample</h1>"_s;
        QTest::newRow("double-quoted attribute")
            << u"<img alt=\"%%V%%\">"_s << quote << u"<img alt=\"Piso &quot;Sol&quot; de l'Eixample\">"_s;
        QTest::newRow("single-quoted attribute")
            << u"<img alt='%%V%%'>"_s << quote << u"<img alt='Piso \"Sol\" de l&#39;Eixample'>"_s;
        // Without quotes around it, a blank ends the attribute value. Unchanged, this value would
        // give class=a plus the new attributes b and onclick, so blank and "=" become references
        // 32 and 61.
        QTest::newRow("unquoted attribute")
            << u"<td class=%%V%%>x</td>"_s << u"a b onclick=x"_s << u"<td class=a&#32;b&#32;onclick&#61;x>x</td>"_s;
        // Earlier attributes with either quote must not confuse the scan: the place is still
        // inside title. Angle brackets are also written as references there.
        QTest::newRow("attribute after other attributes")
            << u"<a class=\"x\" data-k='1' title=\"%%V%%\">"_s << u"\"><script>"_s
            << u"<a class=\"x\" data-k='1' title=\"&quot;&gt;&lt;script&gt;\">"_s;
        QTest::newRow("script tag in text")
            << u"<p>%%V%%</p>"_s << u"<script>alert(1)</script>"_s << u"<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"_s;
        QTest::newRow("event attribute in text")
            << u"<p>%%V%%</p>"_s << u"<img src=x onerror=alert(1)>"_s << u"<p>&lt;img src=x onerror=alert(1)&gt;</p>"_s;
        // Simple formatting tags and a web link pass through as markup, and the "&amp;" already in
        // the address is not escaped a second time.
        QTest::newRow("formatting kept")
            << u"<div>%%V%%</div>"_s << u"<b>Luminoso</b><br>con <a href=\"https://x.es/?a=1&amp;b=2\">plano</a>"_s
            << u"<div><b>Luminoso</b><br>con <a href=\"https://x.es/?a=1&amp;b=2\">plano</a></div>"_s;
        // A browser reads no tags inside a title except its closing one. So even <b>, which is
        // kept in ordinary text, is written to show as characters.
        QTest::newRow("title shows tags as text") << u"<title>%%V%% - Sol</title>"_s << u"</title><b>x</b>"_s
                                                  << u"<title>&lt;/title&gt;&lt;b&gt;x&lt;/b&gt; - Sol</title>"_s;
        QTest::newRow("textarea") << u"<textarea>%%V%%</textarea>"_s << u"</textarea><script>"_s
                                  << u"<textarea>&lt;/textarea&gt;&lt;script&gt;</textarea>"_s;
        QTest::newRow("script string") << u"<script>var t = '%%V%%';</script>"_s << u"';alert(1);//</script>"_s
                                       << u"<script>var t = '\\';alert(1);//\\u003C/script\\u003E';</script>"_s;
        QTest::newRow("script double-quoted string") << u"<script>var t = \"%%V%%\";</script>"_s << u"\"+x+\""_s
                                                     << u"<script>var t = \"\\\"+x+\\\"\";</script>"_s;
        QTest::newRow("script template string") << u"<script>var t = `%%V%%`;</script>"_s << u"${alert(1)}`"_s
                                                << u"<script>var t = `\\u0024{alert(1)}\\u0060`;</script>"_s;
        // Outside any string the value gets quotes of its own and so becomes data instead of code.
        // A number is the exception, as the 85.5 row shows.
        QTest::newRow("script code becomes a string")
            << u"<script>var t = %%V%%;</script>"_s << u"alert(1)"_s << u"<script>var t = 'alert(1)';</script>"_s;
        QTest::newRow("script string beyond ASCII") << u"<script>t('%%V%%')</script>"_s << u"Łódź ☃"_s
                                                    << u"<script>t('\\u0141\\u00F3d\\u017A \\u2603')</script>"_s;
        // Writing nothing would give class= id="x", where the browser takes id="x" as the value of
        // class. An explicit pair of quotes keeps the two attributes apart.
        QTest::newRow("empty unquoted attribute")
            << u"<td class=%%V%% id=\"x\">"_s << QString() << u"<td class=\"\" id=\"x\">"_s;
        QTest::newRow("script code keeps a number")
            << u"<script>var n = %%V%%;</script>"_s << u"85.5"_s << u"<script>var n = 85.5;</script>"_s;
        // The apostrophe in "it's" opens no string, since it stands inside double quotes. Taking
        // it for an opening quote would treat the later placeholder as quoted and leave out the
        // quotes it needs.
        QTest::newRow("after a string with a quote in it")
            << u"<script>var a = \"it's\"; var t = %%V%%;</script>"_s << u"x"_s
            << u"<script>var a = \"it's\"; var t = 'x';</script>"_s;
        // A real line break would end the comment and turn the rest of the value into code, so it
        // is written as a backslash and an "n".
        QTest::newRow("script line comment") << u"<script>// %%V%%\nvar a;</script>"_s << u"x\nalert(1)"_s
                                             << u"<script>// x\\nalert(1)\nvar a;</script>"_s;
        // The <p> inside the script string is no tag. Only the closing script tag ends the block,
        // after which formatting and quotes are kept as in any text.
        QTest::newRow("after the script, text again")
            << u"<script>var a = '<p>';</script><p>%%V%%</p>"_s << u"<i>x</i>\""_s
            << u"<script>var a = '<p>';</script><p><i>x</i>\"</p>"_s;
        // Two layers apply: the value is escaped for the script string first and for the attribute
        // second. The browser undoes them in the opposite order.
        QTest::newRow("event handler string") << u"<a onclick=\"ver('%%V%%')\">"_s << u"');alert(1);('"_s
                                              << u"<a onclick=\"ver('\\');alert(1);(\\'')\">"_s;
        // The browser decodes references in an attribute before the script runs, so "&#39;" would
        // arrive as a quote and end the string. Writing its "&" as "&amp;" keeps it five plain
        // characters.
        QTest::newRow("event handler entity") << u"<a onclick=\"ver('%%V%%')\">"_s << u"&#39;);alert(1);//"_s
                                              << u"<a onclick=\"ver('&amp;#39;);alert(1);//')\">"_s;
        // Browsers skip leading blanks and tabs within a scheme and ignore its letter case, so the
        // check must do so too. A refused address is replaced as a whole by "#".
        QTest::newRow("link address") << u"<a href=\"%%V%%\">"_s << u" JaVa\tScript:alert(1)"_s << u"<a href=\"#\">"_s;
        QTest::newRow("data address") << u"<iframe src=\"%%V%%\">"_s << u"data:text/html,<script>"_s
                                      << u"<iframe src=\"#\">"_s;
        QTest::newRow("web address kept") << u"<a href=\"%%V%%\">"_s << u"https://x.es/?a=1&b=\"2\""_s
                                          << u"<a href=\"https://x.es/?a=1&amp;b=&quot;2&quot;\">"_s;
        // The template has already fixed the scheme, so the value is only escaped for the
        // attribute.
        QTest::newRow("address after a prefix") << u"<a href=\"mailto:%%V%%\">"_s << u"a@b.es?subject=x&body=y"_s
                                                << u"<a href=\"mailto:a@b.es?subject=x&amp;body=y\">"_s;
        // Between attributes no quoting is possible, so characters that could form an attribute
        // are dropped: "=", "(" and ")" vanish and the letters and the digit remain.
        QTest::newRow("inside a tag") << u"<div %%V%%>"_s << u"onmouseover=alert(1)"_s << u"<div onmouseoveralert1>"_s;
        // The first place is an attribute inside a comment, the second is text after it. Writing
        // ">" as a reference keeps the value from ending the comment early; the double quote is
        // changed only in the attribute.
        QTest::newRow("hidden block, attribute")
            << u"<!--CIF <span title=\"%%V%%\">CIF--> %%V%%"_s << u"--><script>\""_s
            << u"<!--CIF <span title=\"--&gt;&lt;script&gt;&quot;\">CIF--> --&gt;&lt;script&gt;\""_s;
        // Quotes mean nothing inside a comment. Tracking them would carry the scan past "-->" and
        // misjudge the place that follows.
        QTest::newRow("comment with a quote ends")
            << u"<!-- it's \"x -->%%V%%"_s << u"<u>y</u>"_s << u"<!-- it's \"x --><u>y</u>"_s;
        // Style escapes are a backslash, the hexadecimal code and one blank, as in \27 for the
        // apostrophe. The blank belongs to the escape and keeps a following digit or letter from
        // being read as part of the code.
        QTest::newRow("style") << u"<style>.a { content: '%%V%%'; }</style>"_s << u"'}</style><script>"_s
                               << u"<style>.a { content: '\\27 \\7d \\3c \\2f style\\3e \\3c script\\3e '; }</style>"_s;
        // The value is first reduced to allowed formatting, which keeps <b> and turns the image
        // into text, and is then escaped as a script string, which turns "</b>" into "<\/b>".
        QTest::newRow("docwrite writes text")
            << u"<script>%%V%%.DOCWRITE</script>"_s << u"<b>a</b><img src=x>"_s
            << u"<script>document.writeln('<b>a<\\/b>&lt;img src=x&gt;');\r\n</script>"_s;
        QTest::newRow("control characters dropped")
            << u"<p title=\"%%V%%\">"_s << u"a\u0001b\u0007c"_s << u"<p title=\"abc\">"_s;
        QTest::newRow("every occurrence in its own place")
            << u"<img alt=\"%%V%%\"><h3>%%V%%</h3><script>q('%%V%%')</script>"_s << u"a\"<b>'"_s
            << u"<img alt=\"a&quot;&lt;b&gt;'\"><h3>a\"<b>'</b></h3><script>q('a\\u0022\\u003Cb\\u003E\\'')</script>"_s;
    }
    void replaceCatalogPlaceholder()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The restoring step runs last, as on a finished page. No value in these rows holds a
        // percent sign, so it must leave the text as it is.
        QCOMPARE(RestoreCatalogPercents(ReplaceCatalogPlaceholder(text, u"%%V%%"_s, value)), expected);
    }

    // A "%" of a catalog value forms no placeholder for the replacements after it, and shows as "%" in the end.
    void catalogPercentFormsNoPlaceholder()
    {
        // The page has its own %%NAME%% and %LID% beside the ones the value brings along. Only the
        // page's own become "Sol" and "ES". Restoring before those two replacements would let them
        // fill the value's copies too, so it has to come after the last one.
        QString page = u"<p title=\"%%V%%\">%%V%% %%NAME%% %LID%</p><script>t='%%V%%'</script>"_s;
        page = ReplaceCatalogPlaceholder(page, u"%%V%%"_s, u"100% %%NAME%% %LID%"_s);
        page = ReplacePlaceholder(page, u"%%NAME%%"_s, u"Sol"_s);
        page = ReplacePlaceholder(page, u"%LID%"_s, u"ES"_s);
        QCOMPARE(
            RestoreCatalogPercents(page),
            u"<p title=\"100% %%NAME%% %LID%\">100% %%NAME%% %LID% Sol ES</p><script>t='100% %%NAME%% %LID%'</script>"_s);
    }

    void safeFormattedText_data()
    {
        addTextColumns();
        // A lone ">" becomes a reference, while "&" stays, so references already in catalog text
        // keep working.
        QTest::newRow("plain") << u"Piso & ático > 90 m²"_s << u"Piso & ático &gt; 90 m²"_s;
        // A new <li> ends the one before it without a closing tag being written. The closing </ul>
        // first closes the item that is still open.
        QTest::newRow("list kept") << u"<ul><li>uno<li>dos</ul>"_s << u"<ul><li>uno<li>dos</li></ul>"_s;
        QTest::newRow("tag case kept") << u"<B>Sol</B><BR/>"_s << u"<B>Sol</B><BR/>"_s;
        QTest::newRow("unclosed closed at the end") << u"<p><strong>Sol"_s << u"<p><strong>Sol</strong></p>"_s;
        // Closing <b> closes the inner <i> first. The later "</i>" then has nothing left to close
        // and is shown as text.
        QTest::newRow("misnested") << u"<b><i>x</b>y</i>"_s << u"<b><i>x</i></b>y&lt;/i&gt;"_s;
        QTest::newRow("paragraphs in a row") << u"<p>uno<p>dos"_s << u"<p>uno<p>dos</p>"_s;
        // Left as markup, these closing tags would close elements of the page around the value.
        QTest::newRow("closing of nothing is text") << u"uno</p></div>dos"_s << u"uno&lt;/p&gt;&lt;/div&gt;dos"_s;
        // Any attribute on a formatting tag turns the tag into text. Its closing tag follows,
        // because no opening tag was recorded for it.
        QTest::newRow("attribute on a kept tag")
            << u"<b onclick=\"x()\">a</b>"_s << u"&lt;b onclick=\"x()\"&gt;a&lt;/b&gt;"_s;
        QTest::newRow("anchor with another attribute") << u"<a href=\"http://x.es\" onclick=\"y\">a</a>"_s
                                                       << u"&lt;a href=\"http://x.es\" onclick=\"y\"&gt;a&lt;/a&gt;"_s;
        QTest::newRow("script anchor") << u"<a href=\" javascript:alert(1)\">a</a>"_s
                                       << u"&lt;a href=\" javascript:alert(1)\"&gt;a&lt;/a&gt;"_s;
        // The address is decoded before its scheme is checked, "&#58;" being a colon. The text
        // shown still has the reference as it was written.
        QTest::newRow("entity-hidden script anchor") << u"<a href=\"javascript&#58;alert(1)\">a</a>"_s
                                                     << u"&lt;a href=\"javascript&#58;alert(1)\"&gt;a&lt;/a&gt;"_s;
        // An accepted anchor is written anew with lower-case names and double quotes, while the
        // closing tag keeps its letter case. Because the quotes change, a double quote in the
        // address has to become "&quot;", as the next row shows.
        QTest::newRow("mail anchor") << u"<A HREF='mailto:a@b.es'>a</A>"_s << u"<a href=\"mailto:a@b.es\">a</A>"_s;
        QTest::newRow("anchor address with a quote")
            << u"<a href='http://x.es/\"'>a</a>"_s << u"<a href=\"http://x.es/&quot;\">a</a>"_s;
        QTest::newRow("other tags") << u"<div><img src=x onerror=alert(1)><svg/onload=alert(1)>"_s
                                    << u"&lt;div&gt;&lt;img src=x onerror=alert(1)&gt;&lt;svg/onload=alert(1)&gt;"_s;
        QTest::newRow("comment") << u"<!-- x -->"_s << u"&lt;!-- x --&gt;"_s;
        // With no ">" to end it, the "<" cannot be a tag and is written as a reference. Otherwise
        // the page text after the value would become part of the tag.
        QTest::newRow("unfinished tag") << u"a <b"_s << u"a &lt;b"_s;
        QTest::newRow("less than") << u"a < b"_s << u"a &lt; b"_s;
    }
    void safeFormattedText() { compareRow(SafeFormattedText); }

    void placeInPage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("attribute");
        QTest::addColumn<int>("script");

        // Marks a cell the test does not compare. The enum values are stored as int so that -1 can
        // stand beside them.
        const int none = -1;
        QTest::newRow("text") << u"<p>@"_s << int(PagePlaceKind::Text) << none << none;
        QTest::newRow("after a closed tag") << u"<a href=\"x\">y</a>@"_s << int(PagePlaceKind::Text) << none << none;
        QTest::newRow("plain attribute") << u"<img src=\"x\" alt=\"@"_s << int(PagePlaceKind::Attribute)
                                         << int(AttributeKind::Plain) << none;
        QTest::newRow("upper-case address")
            << u"<A HREF='@"_s << int(PagePlaceKind::Attribute) << int(AttributeKind::Url) << none;
        // A handler is both an attribute and a script, so this row expects values in all three
        // columns.
        QTest::newRow("handler string") << u"<a onclick=\"f('@"_s << int(PagePlaceKind::Attribute)
                                        << int(AttributeKind::Script) << int(ScriptState::SingleQuoted);
        // The value of srcdoc is a page of its own, hence a kind apart from plain attributes and
        // addresses.
        QTest::newRow("srcdoc") << u"<iframe srcdoc=\"@"_s << int(PagePlaceKind::Attribute)
                                << int(AttributeKind::Markup) << none;
        QTest::newRow("tag") << u"<div @"_s << int(PagePlaceKind::Tag) << none << none;
        QTest::newRow("script code") << u"<script type=\"text/javascript\">var a = @"_s << int(PagePlaceKind::Script)
                                     << none << int(ScriptState::Code);
        // The backslash keeps the quote in "it\'s" from ending the string, so the place is still
        // inside it. The upper-case tag name must open a script as well.
        QTest::newRow("script string after escaped quote")
            << u"<SCRIPT>var a = 'it\\'s @"_s << int(PagePlaceKind::Script) << none << int(ScriptState::SingleQuoted);
        QTest::newRow("script block comment")
            << u"<script>/* it's @"_s << int(PagePlaceKind::Script) << none << int(ScriptState::Comment);
        // "</p>" does not end a script, but its closing tag does, in any letter case and with a
        // blank before the ">".
        QTest::newRow("after script") << u"<script>var a = '</p>';</SCRIPT >@"_s << int(PagePlaceKind::Text) << none
                                      << none;
        QTest::newRow("title") << u"<title>a <b>@"_s << int(PagePlaceKind::EscapedText) << none << none;
        QTest::newRow("style") << u"<style>a { }@"_s << int(PagePlaceKind::Style) << none << none;
        QTest::newRow("doctype") << u"<!DOCTYPE html><html lang=\"es\">@"_s << int(PagePlaceKind::Text) << none << none;
        // A "<" followed by a blank opens no tag, so the place stays text.
        QTest::newRow("lone less-than") << u"a < b @"_s << int(PagePlaceKind::Text) << none << none;
    }
    void placeInPage()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, attribute);
        QFETCH(int, script);
        // The first "@" marks the place asked about: for "<p>@" the position is 3. A row must
        // therefore have no other "@" before it. The tail gives the function text beyond the
        // place, as on a real page.
        const PagePlace place = PlaceInPage(text + u" tail"_s, text.indexOf(u'@'));
        QCOMPARE(int(place.kind), kind);
        if (attribute >= 0)
            QCOMPARE(int(place.attribute), attribute);
        if (script >= 0)
            QCOMPARE(int(place.script), script);
    }

    void docWriteLines_data()
    {
        addTextColumns();

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one line") << u"Centro"_s << u"document.writeln('Centro');\r\n"_s;
        QTest::newRow("quote") << u"l'Eixample"_s << u"document.writeln('l\\'Eixample');\r\n"_s;
        // Each CR LF separates two lines, so one break gives two calls, the second with an empty
        // string.
        QTest::newRow("trailing line break gives an empty line")
            << u"a\r\n"_s << u"document.writeln('a');\r\ndocument.writeln('');\r\n"_s;
        QTest::newRow("empty line between") << u"a\r\n\r\nb"_s
                                            << u"document.writeln('a');\r\ndocument.writeln('');\r\n"
                                               u"document.writeln('b');\r\n"_s;
        // What the script literal cannot hold as it is.
        QTest::newRow("lone LF and CR") << u"a\nb\rc"_s << u"document.writeln('a\\nb\\rc');\r\n"_s;
        QTest::newRow("backslash") << u"C:\\tmp"_s << u"document.writeln('C:\\\\tmp');\r\n"_s;
        // Only "</" is changed, so <b> stays as it is. A script reads "\/" as "/", so the written
        // text is the same while the browser finds no closing tag in the source.
        QTest::newRow("end of script") << u"x</script><b>"_s << u"document.writeln('x<\\/script><b>');\r\n"_s;
    }
    void docWriteLines() { compareRow(DocWriteLines); }

    void escapeQuotes_data()
    {
        addTextColumns();
        QTest::newRow("one") << u"l'Eixample"_s << u"l\\'Eixample"_s;
        QTest::newRow("several") << u"'a''b'"_s << u"\\'a\\'\\'b\\'"_s;
        // Only the apostrophe is escaped here; double quotes pass unchanged, unlike in
        // EscapeScriptString.
        QTest::newRow("none") << u"Centro \"Sur\""_s << u"Centro \"Sur\""_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void escapeQuotes() { compareRow(EscapeQuotes); }

    void escapeScriptString_data()
    {
        addTextColumns();
        QTest::newRow("plain text unchanged") << u"Piso en Málaga, 3º <b>"_s << u"Piso en Málaga, 3º <b>"_s;
        QTest::newRow("quotes") << u"O'Neil \"Sur\""_s << u"O\\'Neil \\\"Sur\\\""_s;
        // The value is a backslash and an apostrophe, and each gets its own backslash, four
        // characters in all. Escaping the quote first and backslashes second would double the
        // added one and free the quote again.
        QTest::newRow("backslash first") << u"\\'"_s << u"\\\\\\'"_s;
        QTest::newRow("line breaks") << u"a\r\nb\nc"_s << u"a\\r\\nb\\nc"_s;
        // Older script engines take U+2028 and U+2029 as line ends, which would break the string
        // literal.
        QTest::newRow("line separators") << u"a\u2028b\u2029"_s << u"a\\u2028b\\u2029"_s;
        QTest::newRow("closing tag, any case") << u"</SCRIPT></b>"_s << u"<\\/SCRIPT><\\/b>"_s;
        // Inside a script block "<!--" changes how the browser looks for the closing tag, so its
        // "<" is written as \x3C. A "<" followed by anything other than "/" or "!--" can stay, as
        // the next row shows.
        QTest::newRow("comment opener") << u"<!-- x"_s << u"\\x3C!-- x"_s;
        QTest::newRow("lone angle") << u"a < b <"_s << u"a < b <"_s;
        // The page cannot hold them: "?" would reach the browser.
        QTest::newRow("beyond the code page") << u"Łódź 中 🏠"_s << u"\\u0141ód\\u017A \\u4E2D \\uD83C\\uDFE0"_s;
    }
    void escapeScriptString() { compareRow(EscapeScriptString); }

    void makeSlug_data()
    {
        addTextColumns();
        QTest::newRow("example") << u"Piso en Málaga"_s << u"piso-en-malaga-"_s;
        // A run of other characters becomes one dash, and a run at the start is dropped. The comma
        // and blank give the dash before 3, and "º" with the blanks after it gives the closing
        // dash.
        QTest::newRow("blanks, comma, ordinal") << u"  Ático, 3º  "_s << u"atico-3-"_s;
        QTest::newRow("only dashes") << u"---"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u"   "_s << QString();
        // "Ç" is outside the folded letters and counts as a separator. Standing first it
        // disappears, which leaves "aldes-".
        QTest::newRow("cedilla is not folded") << u"Çaldes"_s << u"aldes-"_s;
        QTest::newRow("every folded vowel")
            << u"áàâãäå èéêë ìíîï òóôõö ùúûü ñ"_s << u"aaaaaa-eeee-iiii-ooooo-uuuu-n-"_s;
        QTest::newRow("upper-case accents") << u"ÁVILA ÑANDÚ"_s << u"avila-nandu-"_s;
        QTest::newRow("letters not folded")
            << u"Sant Adrià de Besòs, Lleida · Ýpsilon"_s << u"sant-adria-de-besos-lleida-psilon-"_s;
        QTest::newRow("runs of odd characters") << u"Casa__grande // 2 (Sur)!"_s << u"casa-grande-2-sur-"_s;
        QTest::newRow("already a slug") << u"abc-"_s << u"abc-"_s;
        QTest::newRow("leading dash dropped") << u"-abc"_s << u"abc-"_s;
        QTest::newRow("digits") << u"120"_s << u"120-"_s;
        QTest::newRow("tabs and line breaks") << u"\tPiso\r\nSur\t"_s << u"piso-sur-"_s;
        QTest::newRow("outside the alphabet") << u"日本"_s << QString();
        QTest::newRow("outside the BMP") << u"Casa 🏠 Sur"_s << u"casa-sur-"_s;
    }
    void characterReferences_data()
    {
        addTextColumns();
        QTest::newRow("code page text unchanged") << u"Ático «Sol» 3º € – ñ"_s << u"Ático «Sol» 3º € – ñ"_s;
        QTest::newRow("Polish and Turkish") << u"Łódź Şile"_s << u"&#321;ód&#378; &#350;ile"_s;
        QTest::newRow("Chinese") << u"北京"_s << u"&#21271;&#20140;"_s;
        // The two UTF-16 units D83C and DFE0 are one character, U+1F3E0, which is 127968 in
        // decimal. A reference for each unit would name no valid character.
        QTest::newRow("outside the BMP, one reference") << u"a🏠b"_s << u"a&#127968;b"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void characterReferences() { compareRow(WithCharacterReferences); }

    void telephoneAddress_data()
    {
        addTextColumns();
        // A number without a country code is taken as Spanish and gets +34. A leading "+" is kept,
        // and a leading "00" is replaced by "+", as the rows below show.
        QTest::newRow("Spanish number with blanks") << u"96 579 12 34"_s << u"+34965791234"_s;
        QTest::newRow("dots and dashes") << u"965.79-12-34"_s << u"+34965791234"_s;
        QTest::newRow("with country code") << u"+34 600 11 22 33"_s << u"+34600112233"_s;
        QTest::newRow("00 prefix") << u"0044 20 7946 0000"_s << u"+442079460000"_s;
        // Without digits the result is empty rather than a bare "+34".
        QTest::newRow("no digits") << u"-"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void telephoneAddress() { compareRow(TelephoneAddress); }

    // Page names the sent-file control keeps whole: cut at a word, never ending in an empty part.
    void pageNames_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << u"piso-en-malaga-"_s << 15 << u"piso-en-malaga-"_s;
        // The slug has 15 characters, one more than the room. The cut goes back to the last dash
        // that fits, which leaves the 8 characters of "piso-en-".
        QTest::newRow("cut at a word") << u"piso-en-malaga-"_s << 14 << u"piso-en-"_s;
        QTest::newRow("the dash inside the room") << u"piso-en-malaga-"_s << 8 << u"piso-en-"_s;
        // With no dash inside the room the word itself is cut: 9 letters plus the closing dash
        // fill the 10 places.
        QTest::newRow("one long word") << u"supercalifragilistico-"_s << 10 << u"supercali-"_s;
        // One place would hold only the dash, so nothing is returned.
        QTest::newRow("no room") << u"piso-"_s << 1 << QString();
    }
    void pageNames()
    {
        QFETCH(QString, slug);
        QFETCH(int, room);
        QFETCH(QString, expected);
        QCOMPARE(CutSlug(slug, room), expected);
    }

    void zonePageNames()
    {
        // Each slug brings its own closing dash, so the parts join without separators. An empty
        // part adds nothing, which is why the next case has no leading dash.
        QCOMPARE(ZonePageName(u"Casas"_s, u"Xàbia"_s, u"ES"_s), u"casas-xabia-es.html"_s);
        QCOMPARE(ZonePageName(QString(), u"Centro"_s, u"EN"_s), u"centro-en.html"_s);
        const QString longName =
            ZonePageName(u"Apartamentos y estudios de lujo"_s, u"Urbanización Montemar de la Sierra Alta"_s, u"ES"_s);
        // The length is checked first and prints the name on failure. The expected name has 52
        // characters; only words of the slug are cut, and the language and ".html" stay whole.
        QVERIFY2(longName.size() <= kMaxPageNameLength, qPrintable(longName));
        QCOMPARE(longName, u"apartamentos-y-estudios-de-lujo-urbanizacion-es.html"_s);
    }

    void makeSlug()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString slug = MakeSlug(text);
        QCOMPARE(slug, expected);
        // These rules hold for every row, whatever its expected text: no leading dash, no double
        // dash, and a closing dash unless the slug is empty. Making a slug of a slug must change
        // nothing.
        QVERIFY(!slug.startsWith(u'-'));
        QVERIFY(!slug.contains(u"--"_s));
        QVERIFY(slug.isEmpty() || slug.endsWith(u'-'));
        QCOMPARE(MakeSlug(slug), slug);
    }

    void lineBreaksToBr_data()
    {
        addTextColumns();
        QTest::newRow("two lines") << u"Calle Mayor 3\r\n28001 Madrid"_s << u"Calle Mayor 3<br>28001 Madrid"_s;
        QTest::newRow("lone LF") << u"a\nb"_s << u"a\nb"_s;
        QTest::newRow("lone CR") << u"a\rb"_s << u"a\rb"_s;
        QTest::newRow("LF CR is no pair") << u"a\n\rb"_s << u"a\n\rb"_s;
        // Only an exact CR LF pair counts. In "a\r\r\nb" the first CR stays and the second forms
        // the pair with the LF.
        QTest::newRow("CR before a pair") << u"a\r\r\nb\r\n"_s << u"a\r<br>b<br>"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void lineBreaksToBr() { compareRow(LineBreaksToBr); }

    void textToAnsiBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << u"Hola"_s << QByteArray("Hola");
        // A hexadecimal escape in C++ takes in all hex digits that follow. "\xE1laga" works
        // because "l" is not one; before a letter from a to f the literal would have to be split.
        QTest::newRow("code page letters") << u"Málaga 3º €‰"_s << QByteArray("M\xE1laga 3\xBA \x80\x89");
        // The length is kept, but everything from the zero on is zero, so the "b" is lost. The
        // explicit length 3 is needed, since reading would otherwise stop at the zero.
        QTest::newRow("zero ends the text") << QString::fromUtf16(u"a\0b", 3) << QByteArray("a\0\0", 3);
        QTest::newRow("zero first") << QString::fromUtf16(u"\0x", 2) << QByteArray(2, '\0');
        QTest::newRow("not in the code page") << u"a日b"_s << QByteArray("a?b");
        // The house takes two UTF-16 units but gives a single "?", so the bytes can be fewer than
        // the size of the QString.
        QTest::newRow("outside the BMP is one character") << u"a🏠"_s << QByteArray("a?");
    }
    void textToAnsiBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(TextToAnsiBytes(text), expected);
    }

    void ansiBytesToText()
    {
        QCOMPARE(AnsiBytesToText(QByteArray("M\xE1laga \x80")), u"Málaga €"_s);
        // Reading keeps a zero byte and what follows it, unlike writing, which stops there.
        const QString withZero = AnsiBytesToText(QByteArray("a\0b", 3));
        QCOMPARE(withZero.size(), 3);
        QCOMPARE(withZero.at(1), QChar(u'\0'));
        QCOMPARE(AnsiBytesToText(QByteArray()), QString());

        // Every byte value must read as exactly one character and come back as the same byte,
        // including those to which the code page assigns no printable character.
        QByteArray every(256, '\0');
        for (int i = 0; i < 256; ++i)
            every[i] = char(i);
        const QString text = AnsiBytesToText(every);
        QCOMPARE(text.size(), 256);
        QCOMPARE(TextToAnsiBytes(text.mid(1)), every.mid(1)); // byte 0 would end the text
    }

    void safeText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid") << QVariant() << QString();
        QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QString();
        // A null QVariant of type int would convert to "0", so null has to be tested before the
        // conversion.
        QTest::newRow("null number") << QVariant(QMetaType::fromType<int>()) << QString();
        QTest::newRow("text") << QVariant(u" Piso "_s) << u" Piso "_s;
        QTest::newRow("number") << QVariant(12) << u"12"_s;
        QTest::newRow("no text form") << QVariant(QVariantMap{{u"a"_s, 1}}) << QString();
    }
    void safeText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(SafeText(value), expected);
    }

    void asDateOrEmpty_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime moment(QDate(2024, 3, 5), QTime(10, 20, 30));
        const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
        QTest::newRow("date and time") << QVariant(moment) << moment;
        QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << midnight;
        QTest::newRow("catalog text") << QVariant(u"2024-03-05T10:20:30"_s) << moment;
        QTest::newRow("ISO with blank") << QVariant(u"2024-03-05 10:20:30"_s) << moment;
        QTest::newRow("ISO date") << QVariant(u"2024-03-05"_s) << midnight;
        // The day comes first: 5/3/2024 is 5 March. The two-digit form with a time in the next row
        // is read the same way.
        QTest::newRow("day/month/year") << QVariant(u"5/3/2024"_s) << midnight;
        QTest::newRow("day/month/year with time") << QVariant(u"05/03/2024 10:20:30"_s) << moment;
        QTest::newRow("empty") << QVariant(QString()) << QDateTime();
        QTest::newRow("null") << QVariant() << QDateTime();
        QTest::newRow("not a date") << QVariant(u"mañana"_s) << QDateTime();
        // A day that does not exist gives an empty date instead of rolling over into March.
        QTest::newRow("impossible day") << QVariant(u"2024-02-30"_s) << QDateTime();
        QTest::newRow("number") << QVariant(20240305) << QDateTime();
    }
    void asDateOrEmpty()
    {
        QFETCH(QVariant, value);
        QFETCH(QDateTime, expected);
        const QDateTime read = AsDateOrEmpty(value);
        // Validity is compared for every row; the moment itself is compared only where a valid one
        // is expected.
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(read, expected);
    }

    void nthItem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("second") << u"120X90"_s << u"X"_s << 2 << u"90"_s;
        QTest::newRow("first") << u"120X90"_s << u"X"_s << 1 << u"120"_s;
        QTest::newRow("beyond") << u"120X90"_s << u"X"_s << 3 << QString();
        QTest::newRow("letter case matters") << u"120x90"_s << u"X"_s << 2 << QString();
        // Items are counted from 1 and empty ones count too: "a,,b" holds "a", an empty item and
        // "b", so the third is "b".
        QTest::newRow("consecutive separators") << u"a,,b"_s << u","_s << 2 << QString();
        QTest::newRow("after an empty item") << u"a,,b"_s << u","_s << 3 << u"b"_s;
        QTest::newRow("longer separator") << u"a::b::c"_s << u"::"_s << 3 << u"c"_s;
        QTest::newRow("no separator in text") << u"abc"_s << u","_s << 1 << u"abc"_s;
        QTest::newRow("zero") << u"a,b"_s << u","_s << 0 << QString();
        QTest::newRow("empty text") << QString() << u","_s << 1 << QString();
        // With nothing to split at, the whole text is the first item.
        QTest::newRow("empty separator") << u"a,b"_s << QString() << 1 << u"a,b"_s;
    }
    void nthItem()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(NthItem(text, separator, n), expected);
    }

    void indexOfText()
    {
        const QStringList list{u"ES"_s, u"EN"_s, u"es"_s, u"EN"_s};
        // "EN" stands at 1 and 3, and the first position is returned. The comparison is exact, so
        // "es" is found at 2 and not at 0.
        QCOMPARE(IndexOfText(list, u"EN"_s), 1);
        QCOMPARE(IndexOfText(list, u"es"_s), 2);
        QCOMPARE(IndexOfText(list, u"FR"_s), -1);
        QCOMPARE(IndexOfText(list, u"en"_s), -1);
        QCOMPARE(IndexOfText({}, u"ES"_s), -1);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
// Without it the class has no meta-object code, through which Qt Test finds the slots.
QV_TEST_GUILESS_MAIN(PageTextTest)
#include "tst_pagetext.moc"
