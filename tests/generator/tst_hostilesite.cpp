// Hostile catalog texts (quotes, tags, scripts, handlers, script addresses,
// placeholders) in every catalog field, generated with a probe template that
// places every placeholder kind in every kind of spot on every page kind, and
// with the shipped design; every page opened in headless Chromium. No script of
// the corpus may run, every probe keeps the attributes and children the
// template gave it, and every value reads back, wherever it stands, as typed.

#include "core/Cp1252.h"
#include "generator/OutputFileList.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/HeadlessChromium.h"
#include "support/SiteRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Single lines without "|" and "#" (they separate translations), shorter than the
// .SHORT cut, in characters that the pages' code page holds.
const QStringList &corpus()
{
    // Built once on first use, so the returned reference stays valid for the whole run. Each qvHit
    // call has its own id, which makes a reported hit lead back to the text that ran. The list may
    // grow or shrink freely, because the rotations take their number from its size.
    static const QStringList texts{
        u"Piso \"Sol\" de l'Eixample, 100% & más"_s,
        u"\"><script>qvHit('s1')</script>"_s,
        u"'><img src=x onerror=qvHit('i1')>"_s,
        u"<svg/onload=qvHit('v1')>"_s,
        u"</title></textarea><script>qvHit('t1')</script>"_s,
        u"--><script>qvHit('c1')</script><!--"_s,
        u"';qvHit('j1');//"_s,
        u"\";qvHit('j2');//"_s,
        u"`;qvHit('j3');${qvHit('j4')}`"_s,
        u"\\';qvHit('j5');//\\"_s,
        u"</script><script>qvHit('x1')</script>"_s,
        u"javascript:qvHit('u1')"_s,
        u" JaVa\tScRiPt:qvHit('u2')"_s,
        u"data:text/html,<script>qvHit('d1')</script>"_s,
        u"%%CORPINFO.NAME%% %LID% %%TXTHOME%% %%SHORTDESC%% %SI% %%0%%"_s,
        u"<a href=\"javascript:qvHit('a1')\">enlace</a>"_s,
        u"<b onmouseover=\"qvHit('b1')\" style=\"color:red\">negrita</b>"_s,
        u"<iframe srcdoc=\"<script>parent.qvHit('f1')</script>\"></iframe>"_s,
        u"<style>@import 'x.css';</style><!-- x -->"_s,
        u"onmouseover=qvHit('o1') x="_s,
        u"Ático «Sol» ½ — 3º, ñ"_s,
    };
    return texts;
}

// Field k of rotation r: over every rotation each field gets every text.
QString pick(int rotation, int k)
{
    // With 21 texts, field 22 in rotation 20 gets (20 + 22) % 21 = 0, the first text. Field
    // numbers that are 21 apart share a text within a rotation, but each still meets the whole
    // list over all rotations.
    return corpus().at((rotation + k) % corpus().size());
}

// What the checker runs in every page: it records what the corpus runs, script
// errors, and whatever is wrong with the probes, and hands it to the harness.
QByteArray checkerScript()
{
    // The script is read in the pages' code page: ASCII only.
    QByteArray known;
    for (const QChar c :
         QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(corpus())).toJson(QJsonDocument::Compact)))
        known += c.unicode() < 0x80 ? QByteArray(1, char(c.unicode()))
                                    : "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    // Defines the functions the probes call, then checks after the load event and posts one JSON
    // report to the parent frame. Values count as known if they are corpus texts, the few fixed
    // words added here or hexadecimal digits. Failed loads of pictures and the like also reach the
    // error listener, but have an element as target and are left out, so just script errors are
    // reported. The page name is the last two parts of its address, such as probe0/index.html, the
    // same form that m_pages uses.
    return "(function () {\n"
           "  var known = " +
           known +
           ".concat(['-', 'Inicio', 'S\\u00ed', 'No']);\n"
           "  var report = { page: decodeURIComponent(location.pathname.split('/').slice(-2).join('/')), hits: [], "
           "errors: [], problems: [] };\n"
           "  window.qvHit = function (id) { report.hits.push(String(id)); };\n"
           "  window.alert = function (m) { report.hits.push('alert ' + m); };\n"
           "  window.qvScript = function (script, values) { script.parentNode.qvValues = values; };\n"
           "  window.qvClick = function (button, value) { button.parentNode.qvClicked = value; };\n"
           "  window.qvList = function (lists) { window.qvLists = lists; };\n"
           "  window.addEventListener('error', function (event) {\n"
           "    if (!event.target || event.target === window || event.target.nodeType !== 1)\n"
           "      report.errors.push(event.message + ' at ' + event.filename + ':' + event.lineno);\n"
           "  }, true);\n"
           "  function isKnown(v) { return known.indexOf(v) >= 0 || /^[0-9A-F]+$/.test(v); }\n"
           "  function squeeze(v) { return v.replace(/\\s+/g, ' ').trim(); }\n"
           "  function show(v) { return JSON.stringify(v); }\n"
           "  function checkProbe(probe, n) {\n"
           "    var fail = function (what) { report.problems.push(report.page + ' probe ' + n + ' (' + "
           "probe.getAttribute('data-probe') + '): ' + what); };\n"
           "    var names = Array.prototype.map.call(probe.attributes, function (a) { return a.name; "
           "}).sort().join(',');\n"
           "    if (names !== 'class,data-probe,data-sq,data-uq,title') fail('attributes ' + names);\n"
           "    var v = probe.getAttribute('title');\n"
           "    if (v === null || !isKnown(v)) { fail('value ' + show(v)); return; }\n"
           "    if (probe.getAttribute('data-sq') !== v) fail('single-quoted ' + "
           "show(probe.getAttribute('data-sq')));\n"
           "    if (probe.getAttribute('data-uq') !== v) fail('unquoted ' + show(probe.getAttribute('data-uq')));\n"
           "    var tags = Array.prototype.map.call(probe.children, function (c) { return c.tagName; }).join(',');\n"
           "    if (tags !== 'SPAN,BUTTON,A,SCRIPT,I') { fail('children ' + tags); return; }\n"
           "    var span = probe.children[0];\n"
           "    if (span.children.length || span.textContent !== v) fail('text ' + show(span.innerHTML));\n"
           "    var button = probe.children[1];\n"
           "    if (button.attributes.length !== 2) fail('button attributes ' + button.attributes.length);\n"
           "    button.click();\n"
           "    if (probe.qvClicked !== v) fail('handler ' + show(probe.qvClicked));\n"
           "    var link = probe.children[2];\n"
           "    var href = link.getAttribute('href');\n"
           "    var utf8 = v.replace(/[^\\x00-\\x7f]+/g, function (s) { return encodeURIComponent(s); });\n"
           "    if (link.attributes.length !== 1 || (href !== v && href !== utf8 && href !== '#')) fail('address ' + "
           "show(href));\n"
           "    var values = probe.qvValues;\n"
           "    if (!values || values.length !== 4 || values.some(function (x) { return String(x) !== v; })) "
           "fail('script ' + show(values));\n"
           "    var written = '', extra = [];\n"
           "    Array.prototype.forEach.call(probe.children[4].childNodes, function (node) {\n"
           "      if (node.nodeType === 3) written += node.textContent; else if (node.tagName !== 'SCRIPT') "
           "extra.push(node.tagName);\n"
           "    });\n"
           "    if (extra.length || squeeze(written) !== squeeze(v)) fail('written ' + show(written) + ' ' + "
           "extra.join(','));\n"
           "  }\n"
           "  function check() {\n"
           "    var probes = document.querySelectorAll('[data-probe]');\n"
           "    Array.prototype.forEach.call(probes, checkProbe);\n"
           "    report.probes = probes.length;\n"
           "    if (probes.length && !isKnown(document.title) && !known.some(function (k) { return squeeze(k) === "
           "document.title; }))\n"
           "      report.problems.push(report.page + ' title ' + show(document.title));\n"
           "    if (window.qvLists) {\n"
           "      Object.keys(window.qvLists).forEach(function (name) {\n"
           "        window.qvLists[name].forEach(function (item) {\n"
           "          if (!isKnown(String(item).replace(/&#39/g, \"'\"))) report.problems.push(report.page + ' list ' "
           "+ name + ' ' + show(item));\n"
           "        });\n"
           "      });\n"
           "    }\n"
           "  }\n"
           "  window.addEventListener('load', function () {\n"
           "    setTimeout(function () {\n"
           "      try { check(); } catch (e) { report.problems.push(report.page + ' checker: ' + e); }\n"
           "      parent.postMessage(JSON.stringify(report), '*');\n"
           "    }, 0);\n"
           "  });\n"
           "})();\n";
}

// One placeholder in every kind of spot: quoted, single-quoted and unquoted
// attributes, text, an event handler, the start of an address, the strings and
// code of a script, and script that writes it.
QString probe(const QString &placeholder)
{
    // The checker finds the children by position (span, button, link, script, i) and compares the
    // exact set of attribute names, so a change here needs the same change there. The first script
    // hands over four values, one for each way of writing the text, and attaches them to its
    // parent div through document.currentScript.
    QString html = u"<div class=\"qv-probe\" data-probe=\"@\" data-sq='@' data-uq=@ title=\"@\"><span>@</span>"
                   "<button type=\"button\" onclick=\"qvClick(this, '@')\">b</button><a href=\"@\">a</a>"
                   "<script>qvScript(document.currentScript, ['@', \"@\", @, `@`]);</script>"
                   "<i><script>@.DOCWRITE</script></i></div>\n"_s;
    // data-probe names the placeholder without forming it.
    html.replace(u"data-probe=\"@\""_s, u"data-probe=\""_s + QString(placeholder).remove(u'%') + u'"');
    // Runs after the name has been put into data-probe. In the other order that attribute would be
    // filled with catalog text as well; as it is, %%0%% leaves just 0 there as a label for
    // messages.
    return html.replace(u'@', placeholder);
}

// Puts one probe per placeholder side by side, in the order of the list.
QString probes(const QStringList &placeholders)
{
    QString html;
    for (const QString &placeholder : placeholders)
        html += probe(placeholder);
    return html;
}

QString page(const QString &title, const QString &body)
{
    // The checker comes before the title, the first place with catalog text. Its functions and
    // error listener therefore exist before any such text is parsed. The script is named by a
    // relative address, so a copy must lie in the same folder as the page.
    return u"<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><script src=\"qv-check.js\"></script>"
           "<title>"_s +
           title + u"</title></head>\n<body>\n"_s + body + u"</body></html>\n"_s;
}

// Joins the three sections of a block with the markers between them. The callers here open a div
// in the start, place the probes in the middle and close the div in the end, so the page stays
// balanced however often the middle is repeated.
QString block(const QString &start, const QString &middle, const QString &end)
{
    return start + QString::fromLatin1(MiddleMarker) + middle + QString::fromLatin1(EndMarker) + end;
}

// The first two, name and phone, are also taken by themselves through mid(0, 2) for the contact
// and mortgage pages, so their place in the list matters.
const QStringList corporate{u"%%CORPINFO.NAME%%"_s,     u"%%CORPINFO.PHONE%%"_s,        u"%%CORPINFO.FAX%%"_s,
                            u"%%CORPINFO.CELLULAR%%"_s, u"%%CORPINFO.ADDRESS%%"_s,      u"%%CORPINFO.POSTALCODE%%"_s,
                            u"%%CORPINFO.ZONE%%"_s,     u"%%CORPINFO.CONTACTEMAIL%%"_s, u"%%CORPPRESENT%%"_s,
                            u"%%CORPPRESENT%%.SHORT"_s};

QString corporateBody()
{
    // The underscore is needed because register is a reserved word in C++. The numbers 0 to 6
    // match the fields MRinfo0 to MRinfo6 that hostileRows fills.
    QString register_;
    for (int i = 0; i <= 6; ++i)
        register_ += probe(u"%%CORPINFO.MRINFO."_s + QString::number(i) + u"%%"_s);
    // The tax id and register blocks stand hidden in comments until the final pass uncovers them.
    return probes(corporate) + u"<!--CIF "_s + probe(u"%%CORPINFO.CIF%%"_s) + u" CIF-->\n<!--MRINFO "_s + register_ +
           u" MRINFO-->\n"_s;
}

// One file of the template source folder: its name within that folder and its text, which
// initTestCase writes as UTF-8.
struct SourceFile
{
    QString name;
    QString text;
};

// The probe template's source: every entry kind that places catalog text.
QList<SourceFile> probeTemplate()
{
    // The numbered placeholders 0 and 1 refer to the field definitions with those ids in
    // hostileRows, where 1 is the field with choices.
    const QStringList product{u"%%PRODUCTREF%%"_s, u"%%SALEZONE%%"_s,  u"%%PRICECURRENCY%%"_s,
                              u"%%SHORTDESC%%"_s,  u"%%LONGDESC%%"_s,  u"%%0%%"_s,
                              u"%%1%%"_s,          u"%%FIELDDEF0%%"_s, u"%%FIELDDEF1%%"_s};
    // The featured blocks take a smaller set than the product pages.
    const QStringList item{u"%%SALEZONE%%"_s, u"%%PRICECURRENCY%%"_s, u"%%SHORTDESC%%"_s, u"%%0%%"_s, u"%%1%%"_s};
    const QStringList picture{u"%%PICTITLE%%"_s, u"%%PICCOMMENT%%"_s};
    // The list placeholders stand bare within brackets, so each must expand to complete array
    // elements, quotes included. The page has no probes; the checker looks at the arrays passed to
    // qvList instead, which is why everyPageReported does not ask the list pages for a probe
    // count.
    const QString list = u"<script>qvList({refs: [%%LISTPRODUCTREF%%], zones: [%%LISTSALEZONE%%], "
                         "titles: [%%LISTSHORTDESC%%], texts: [%%LISTLONGDESC%%], free: [%%LIST0%%], "
                         "types: [%%LIST1%%], typeIds: [%%LIST1%%.ID]});</script>\n"_s;
    // Each file value must name one of the sources returned below. The names in double percent
    // signs are the placeholders by which pages pull in a block, and FIELDDEFID=1 ties the choice
    // list to the field with choices. ES is the one language with texts, so the probe sites are
    // generated in that language alone.
    const QString ini = uR"(name = Sondas
output = Sondas
scrambled = no
featuredA = 1
featuredB = 1

[entry]
kind = IndexPage
name = index.html
file = index.html

[entry]
kind = StaticFile
name = aviso.html
file = aviso.html

[entry]
kind = AboutUsPage
name = quienes%LID%.html
file = quienes.html

[entry]
kind = FindUsPage
name = donde%LID%.html
file = donde.html

[entry]
kind = GeneralPage
name = contacto%LID%.html
file = contacto.html

[entry]
kind = AuxiliaryPage
name = hipoteca%LID%.html
file = hipoteca.html

[entry]
kind = ProductPage
name = %FK%%%PRID%%_%LID%.html
file = producto.html

[entry]
kind = ProductSheet
name = ficha%%PRID%%_%LID%.html
file = ficha.html

[entry]
kind = GalleryBlock
name = %%GALERIA%%
file = galeria.html

[entry]
kind = PicturePage
name = f%%PICTUREID%%_%LID%.html
file = foto.html

[entry]
kind = FeaturedBlockA
name = %%DESTACADOSA%%
file = destacadosa.html

[entry]
kind = FeaturedBlockB
name = %%DESTACADOSB%%
file = destacadosb.html

[entry]
kind = ZoneChoiceBlock
name = %%ZONAS%%
file = zonas.html

[entry]
kind = ChoiceListBlock
name = %%TIPOS%%
params = FIELDDEFID=1
file = tipos.html

[entry]
kind = ListPage
name = lista%LID%.html
file = lista.html

[entry]
kind = ZoneListBlock
name = %%LISTAZONA%%
file = listazona.html

[entry]
kind = ZonePage
name = zona
file = zona.html

[entry]
kind = ZoneMenuBlock
name = %%MENUZONAS%%
file = menuzonas.html

[entry]
kind = LanguageTexts
name = ES
file = textos.txt
)"_s;
    // These are the block names given in the entries above, and naming them here is what places
    // the blocks on a page. The gallery and the second featured block go on the product page
    // instead.
    const QString blocks = u"%%DESTACADOSA%%%%ZONAS%%%%TIPOS%%%%MENUZONAS%%"_s;
    // Most pages also take their title from a catalog text, which the checker compares with
    // document.title. Titles differ from page to page so that several fields are tried in that
    // spot.
    return {
        {u"template.ini"_s, ini},
        {u"index.html"_s, page(u"%%CORPINFO.NAME%%"_s, corporateBody() + blocks)},
        {u"aviso.html"_s, page(u"%%CORPINFO.NAME%%"_s, corporateBody())},
        {u"quienes.html"_s, page(u"%%CORPPRESENT%%"_s, corporateBody() + blocks)},
        {u"donde.html"_s, page(u"%%CORPINFO.ADDRESS%%"_s, corporateBody())},
        {u"contacto.html"_s, page(u"%%CORPINFO.CONTACTEMAIL%%"_s, probes(corporate.mid(0, 2)) + blocks)},
        {u"hipoteca.html"_s, page(u"%%CORPINFO.NAME%%"_s, probes(corporate.mid(0, 2)))},
        {u"producto.html"_s,
         page(u"%%SHORTDESC%%"_s, probes(product) + u"%%GALERIA%%%%DESTACADOSB%%"_s + probe(u"%%CORPINFO.NAME%%"_s))},
        {u"ficha.html"_s, page(u"%%PRODUCTREF%%"_s, probes(product))},
        {u"galeria.html"_s, block(u"<div>"_s, probes(picture), u"</div>"_s)},
        {u"foto.html"_s, page(u"%%PICTITLE%%"_s, probes(picture))},
        {u"destacadosa.html"_s, block(u"<div>"_s, probes(item), u"</div>"_s)},
        {u"destacadosb.html"_s, block(u"<div>"_s, probes(item), u"</div>"_s)},
        {u"zonas.html"_s, block(u"<div>"_s, probe(u"%%SALEZONE%%"_s), u"</div>"_s)},
        {u"tipos.html"_s, block(u"<div>"_s, probes({u"%%CHOICE%%"_s, u"%%CHOICEVALUE%%"_s}), u"</div>"_s)},
        {u"lista.html"_s, page(u"%%CORPINFO.NAME%%"_s, list)},
        {u"listazona.html"_s,
         block(u"<div>"_s, probes({u"%%SHORTDESC%%"_s, u"%%0%%"_s, u"%%SALEZONE%%"_s}), u"</div>"_s)},
        {u"zona.html"_s, page(u"%%SALEZONE%%"_s, probes({u"%%SALEZONE%%"_s, u"%%TIPVIV%%"_s}) + u"%%LISTAZONA%%"_s)},
        {u"menuzonas.html"_s, block(u"<div>"_s, probes({u"%%TIPVIV%%"_s, u"%%SALEZONE%%"_s}), u"</div>"_s)},
        {u"textos.txt"_s, u"%%TXTHOME%%#%SI%#%NO%|Inicio#Sí#No"_s},
    };
}

// Keeps the calls below short. The id tells apart several texts of the same item, and textNames
// gives each id its placeholder name.
TextRow text(const QString &table, const QString &item, const QString &lang, int id, const QString &value)
{
    return {table, item, lang, id, value};
}

// Two products, their pictures, fields, zones and the corporate record, every
// text of them taken from the corpus by the rotation.
SnapshotRows hostileRows(int r, const QStringList &langs)
{
    // The second argument of pick numbers the field: the products use 0 to 9 and 11 to 20, the
    // field definitions 20 to 23, the corporate record 24 to 39 and its texts 40 to 44. All
    // languages of a field get the same text, so the checker needs no knowledge of languages.
    SnapshotRows rows;
    FieldDefinition free;
    free.FieldDefId = 0;
    FieldDefinition type;
    type.FieldDefId = 1;
    type.Type = u"O"_s;
    FieldDefinition garage;
    garage.FieldDefId = 2;
    garage.Type = u"B"_s;
    for (const QString &lang : langs) {
        // Taken from the first caption before anything is appended, so it is empty for the first
        // language of all three. With ES and EN a caption reads ES, text, #, EN, text.
        const QString separator = free.Caption.isEmpty() ? QString() : u"#"_s;
        free.Caption += separator + lang + pick(r, 22);
        type.Caption += separator + lang + pick(r, 23);
        garage.Caption += separator + lang + u"Garaje"_s;
    }
    // Two choices, each built like a caption with # between its languages, and then joined with |.
    // A corpus text containing either sign would break this apart, which is why the corpus leaves
    // them out.
    QStringList choices{QString(), QString()};
    for (int c = 0; c < 2; ++c)
        for (const QString &lang : langs)
            choices[c] += (choices[c].isEmpty() ? QString() : u"#"_s) + lang + pick(r, 20 + c);
    type.Choices = choices.join(u'|');
    rows.fieldDefinitions = {free, type, garage};

    for (int p = 0; p < 2; ++p) {
        // Moves the second product 11 texts further on, so within one rotation its reference, zone
        // and descriptions differ from those of the first.
        const int base = 11 * p;
        ProductRow product;
        // The ids are 12 and 13. The sheet preview LAYOUT|12 and the page pattern ficha12 rely on
        // the first of them.
        product.ProductId = 12 + p;
        product.ProductRef = pick(r, base);
        product.SaleZone = pick(r, base + 1);
        product.PriceCurrency = pick(r, base + 2);
        // One product has a price and the other has zero, and their status differs too, so both
        // variants are generated.
        product.PriceAmount = p == 0 ? 125000 : 0;
        product.IsNew = p == 0 ? ProductStatus::Featured : ProductStatus::Published;
        product.LastUpdate = u"2026-12-20T10:00:00"_s;
        rows.products << product;
        const QString id = QString::number(product.ProductId);
        // Three values per product, one for each field definition. Field 1 holds 0 for the first
        // product and 1 for the second, so that the two do not share a choice.
        rows.fieldValues << FieldValueRow{product.ProductId, 0, pick(r, base + 5)}
                         << FieldValueRow{product.ProductId, 1, QString::number(p)}
                         << FieldValueRow{product.ProductId, 2, p == 0 ? u"1"_s : u"0"_s};
        for (int order = 0; order < 2; ++order) {
            PictureRow picture;
            // Gives ids 100 and 101 to the first product and 102 and 103 to the second, for
            // instance 100 + 2 * 1 + 1 = 103. The texts below refer to the picture by this id.
            picture.PictureId = 100 + 2 * p + order;
            picture.ProdPictureId = order + 1;
            picture.ProductId = product.ProductId;
            picture.OrderInForm = order;
            picture.PicturePath = u"Pic"_s + QString::number(picture.PictureId) + u".dat"_s;
            rows.pictures << picture;
            for (const QString &lang : langs)
                rows.texts << text(u"Pictures"_s, QString::number(picture.PictureId), lang, 0,
                                   pick(r, base + 6 + order))
                           << text(u"Pictures"_s, QString::number(picture.PictureId), lang, 1,
                                   pick(r, base + 8 + order));
        }
        for (const QString &lang : langs)
            rows.texts << text(u"Products"_s, id, lang, 0, pick(r, base + 3))
                       << text(u"Products"_s, id, lang, 1, pick(r, base + 4));
    }
    // The zone texts are 11 places apart in a list of 21, so the two always differ and each zone
    // counts exactly one product. The counts have to agree with the products above if the zones
    // change.
    QStringList zones{rows.products.at(0).SaleZone, rows.products.at(1).SaleZone};
    zones.sort();
    zones.removeDuplicates();
    for (const QString &zone : zones)
        rows.zones << ZoneCount{zone, 1};

    CorpInfoRow corp;
    corp.Name = pick(r, 24);
    corp.CIF = pick(r, 25);
    corp.Phone = pick(r, 26);
    corp.Fax = pick(r, 27);
    corp.Cellular = pick(r, 28);
    corp.Address = pick(r, 29);
    corp.PostalCode = pick(r, 30);
    corp.Zone = pick(r, 31);
    corp.ContactEmail = pick(r, 32);
    // The seven register fields take numbers 33 to 39, so neighbouring fields get neighbouring
    // texts.
    corp.MRinfo0 = pick(r, 33);
    corp.MRinfo1 = pick(r, 34);
    corp.MRinfo2 = pick(r, 35);
    corp.MRinfo3 = pick(r, 36);
    corp.MRinfo4 = pick(r, 37);
    corp.MRinfo5 = pick(r, 38);
    corp.MRinfo6 = pick(r, 39);
    rows.corpInfo = {corp};
    // Five texts per language belong to the single corporate record, under item 0. The ids 0 to 4
    // are the ones named for CorpInfo below.
    for (const QString &lang : langs)
        for (int k = 0; k < 5; ++k)
            rows.texts << text(u"CorpInfo"_s, u"0"_s, lang, k, pick(r, 40 + k));
    // Connects a table and text id with the name used in placeholders: id 0 of Pictures appears as
    // PICTITLE. A text row without a matching line here would have no name to be placed by.
    rows.textNames = {
        {u"Products"_s, 0, u"ShortDesc"_s},    {u"Products"_s, 1, u"LONGDESC"_s},
        {u"Pictures"_s, 0, u"PICTITLE"_s},     {u"Pictures"_s, 1, u"PICCOMMENT"_s},
        {u"CorpInfo"_s, 0, u"CORPPRESENT"_s},  {u"CorpInfo"_s, 1, u"HOMETITLE"_s},
        {u"CorpInfo"_s, 2, u"CORPTITLE"_s},    {u"CorpInfo"_s, 3, u"FINDUSTITLE"_s},
        {u"CorpInfo"_s, 4, u"CORPLOCATION"_s},
    };
    return rows;
}

QString htmlUnescaped(QString text)
{
    // The ampersand has to come last. A text that was typed as &lt; is escaped to &amp;lt; and
    // must return to &lt;; replacing &amp; first would turn it into a bare < sign.
    return text.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&nbsp;"_s, u"\u00a0"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

// What one page sent back. Hits are corpus scripts that ran, errors are script errors of the page,
// and problems are differences found in probes, titles and lists.
struct PageReport
{
    QStringList hits;
    QStringList errors;
    QStringList problems;
    // Stays 0 for a page that sent no report, since looking it up with value() gives a default
    // object.
    int probes = 0;
};

} // namespace

// All the work happens once in initTestCase, which generates the sites, runs Chromium and fills
// m_reports. The test slots after it just read these results, so they can run in any order but
// depend on that step having finished.
class HostileSiteTest : public QObject
{
    Q_OBJECT

private:
    // Holds the sites, harness pages and browser profiles, and is deleted together with the test
    // object.
    QTemporaryDir m_work;
    QString m_chromium;
    QStringList m_pages;                  // relative to the work folder, every page to open
    QHash<QString, PageReport> m_reports; // by page
    // Gathered while the batches run and checked at the end, so one batch without a result does
    // not keep the others from being collected.
    QStringList m_runFailures;

    // Generates the site of rotation r with a template into folder; the pages join m_pages.
    bool generateSite(const QString &templatePath, const QString &folder, int r, const QStringList &langs,
                      bool withSheet, QString *why)
    {
        // Each site has a data folder of its own beside it, so the runs do not share files. It
        // ends in -data and thus does not match the prefix that pagesOf is given.
        const QString data = m_work.filePath(folder + u"-data/"_s);
        QDir().mkpath(data);
        SiteGenerator generator{GenerationSnapshot(hostileRows(r, langs)),
                                TestSupport::RunOptions(data, langs.join(u'|'))};
        // On failure the reason goes to why and the caller shows it; pages are added to m_pages
        // last, so a failed step before that adds none.
        const GenerationResult result = generator.GenerateSite(templatePath);
        if (!result.ok) {
            *why = result.message;
            return false;
        }
        const QString site = m_work.filePath(folder);
        const WriteOutputResult written = WriteOutputFiles(generator.output(), site);
        if (!written.ok) {
            *why = written.message;
            return false;
        }
        // Uses a second generator on the same rows, so the output already written is not touched.
        if (withSheet) {
            // The product sheet exists only as a preview.
            SiteGenerator sheet{GenerationSnapshot(hostileRows(r, langs)),
                                TestSupport::RunOptions(data, langs.join(u'|'))};
            // The number is the id of the first product. The result is the path of a file, empty
            // if no preview was made, and that file is copied in among the pages to be opened with
            // them.
            const QString preview = sheet.GeneratePreview(u"LAYOUT|12"_s, templatePath);
            if (preview.isEmpty() || !QFile::copy(preview, site + u'/' + QFileInfo(preview).fileName())) {
                *why = u"no product sheet: "_s + sheet.result().message;
                return false;
            }
        }
        // Lies next to the pages because they load it by its bare name. It is written for each
        // site anew.
        if (!TestSupport::WriteFile(site + u"/qv-check.js"_s, checkerScript())) {
            *why = u"cannot write the checker"_s;
            return false;
        }
        for (const QString &name : QDir(site).entryList({u"*.html"_s}, QDir::Files, QDir::Name)) {
            // The shipped pages get the checker in front of their own scripts.
            QByteArray html = TestSupport::ReadFile(site + u'/' + name);
            // Pages of the probe template already load the checker, so inserting it again would
            // send two reports.
            if (!html.contains("qv-check.js")) {
                // Looks for the plain tag without attributes. A page without it fails the run
                // here, since an unchecked page would otherwise look as if nothing had happened on
                // it.
                const qsizetype head = html.indexOf("<head>");
                if (head < 0) {
                    *why = name + u" has no <head>"_s;
                    return false;
                }
                // The tag is 6 characters long, so the script goes directly behind it and before
                // whatever else the head loads.
                html.insert(head + 6, "<script src=\"qv-check.js\"></script>");
                TestSupport::WriteFile(site + u'/' + name, html);
            }
            // Folder and file name joined by a slash are also what the checker sends as the page
            // name, so this string is the key into m_reports.
            m_pages << folder + u'/' + name;
        }
        return true;
    }

    // Starts Chromium on a harness page with the pages in its frames; the harness collects their reports.
    std::unique_ptr<QProcess> startChromium(const QStringList &pages, int batch)
    {
        // The listener is set up before the first frame appears, so no early report is lost. After
        // each message the whole list is written into the pre element again, which leaves the
        // reports received so far in the page at any moment. Every report is already JSON text, so
        // the list is an array of strings that hold JSON.
        QString html = u"<!DOCTYPE html><html><body><pre id=\"qv-reports\"></pre><script>\n"
                       "var reports = [];\n"
                       "window.addEventListener('message', function (event) {\n"
                       "  reports.push(event.data);\n"
                       "  document.getElementById('qv-reports').textContent = JSON.stringify(reports);\n"
                       "});\n</script>\n"_s;
        // Encodes each name for use in an address but keeps the slash, because the frame addresses
        // are relative to the harness page.
        for (const QString &page : pages)
            html += u"<iframe src=\""_s + QString::fromUtf8(QUrl::toPercentEncoding(page, "/")) + u"\"></iframe>\n"_s;
        html += u"</body></html>\n"_s;
        // Must lie in the work folder itself, next to the site folders, for those relative
        // addresses to work.
        const QString harness = m_work.filePath(u"harness-"_s + QString::number(batch) + u".html"_s);
        TestSupport::WriteFile(harness, html.toUtf8());

        auto chromium = std::make_unique<QProcess>();
        // Every batch gets its own profile folder, since several Chromium processes run at once
        // and one profile cannot be shared between them.
        chromium->start(m_chromium,
                        TestSupport::HeadlessChromiumArguments(m_work.filePath(u"profile-"_s + QString::number(batch)),
                                                               30000, QUrl::fromLocalFile(harness)));
        // Returns right after the start. The caller owns the process, keeps it alive and passes it
        // to collectReports, which waits for it.
        return chromium;
    }

    void collectReports(QProcess &chromium, int batch)
    {
        // Waits up to four minutes. A process that takes longer is killed and waited for once
        // more, so that it has ended before its object is destroyed.
        if (!chromium.waitForFinished(240000)) {
            chromium.kill();
            chromium.waitForFinished();
            m_runFailures << u"Chromium did not finish batch "_s + QString::number(batch);
            return;
        }
        // The program prints the finished page to its standard output, and the reports are read
        // from there.
        const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
        // The shortest match is enough, because a < within the reports is written as an entity in
        // the printed page and cannot form a closing tag. The dot has to match line breaks too, in
        // case the text contains any.
        static const QRegularExpression element(u"<pre id=\"qv-reports\">(.*?)</pre>"_s,
                                                QRegularExpression::DotMatchesEverythingOption);
        // Undoes the steps in reverse order: first the HTML entities, then the outer array, and in
        // the loop the JSON text of each report.
        const QJsonDocument reports = QJsonDocument::fromJson(htmlUnescaped(element.match(dom).captured(1)).toUtf8());
        for (const QJsonValue &value : reports.array()) {
            const QJsonObject report = QJsonDocument::fromJson(value.toString().toUtf8()).object();
            // Creates the entry when a page reports for the first time. That an entry exists is
            // later the proof that the page was opened and its checker ran to the end.
            PageReport &page = m_reports[report.value(u"page"_s).toString()];
            for (const QJsonValue &hit : report.value(u"hits"_s).toArray())
                page.hits << hit.toString();
            for (const QJsonValue &error : report.value(u"errors"_s).toArray())
                page.errors << error.toString();
            for (const QJsonValue &problem : report.value(u"problems"_s).toArray())
                page.problems << problem.toString();
            page.probes = report.value(u"probes"_s).toInt();
        }
        // Covers a browser that ended without any report, for instance because it could not start.
        // The last 1500 characters of its error output are kept for the message.
        if (reports.array().isEmpty())
            m_runFailures << u"no reports from batch "_s + QString::number(batch) + u": "_s +
                                 QString::fromUtf8(chromium.readAllStandardError()).right(1500);
    }

    // Compares the start of the name, so callers should include the slash: probe1 alone would also
    // match probe10/index.html.
    QStringList pagesOf(const QString &site) const
    {
        QStringList pages;
        for (const QString &page : m_pages)
            if (page.startsWith(site))
                pages << page;
        return pages;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the browser nothing can be checked. Qt Test then skips the other slots of the
        // class as well, instead of failing them.
        m_chromium = TestSupport::ChromiumProgram();
        if (m_chromium.isEmpty())
            QSKIP("Chromium is not installed");
        QVERIFY(m_work.isValid());

        const QString source = m_work.filePath(u"probe-template"_s);
        QVERIFY(QDir().mkpath(source));
        // Writes the probe template as a source folder and packs it, so the sites are generated
        // from a real template file just like the shipped one.
        for (const SourceFile &file : probeTemplate())
            QVERIFY(TestSupport::WriteFile(source + u'/' + file.name, file.text.toUtf8()));
        const TemplatePackResult packed = PackTemplateSource(source);
        QVERIFY2(packed.ok, qPrintable(packed.message));
        const QString probeTemplatePath = m_work.filePath(u"Sondas.qvt"_s);
        QVERIFY(TestSupport::WriteFile(probeTemplatePath, packed.bytes));
        // This template is not made here. If it is absent the test fails with a message, unlike a
        // missing browser, which leads to a skip.
        const QString shipped = TestSupport::ProgramDir() + u"/templates/Default.qvt"_s;
        QVERIFY2(QFileInfo(shipped).isFile(), qPrintable(shipped + u" has not been built"_s));

        // Every rotation: each field meets each text of the corpus.
        QString why;
        // With 21 texts this makes 21 probe sites, and 7 sites with the shipped design for the
        // rotations 0, 3, 6 and so on up to 18.
        for (int r = 0; r < corpus().size(); ++r) {
            const QString n = QString::number(r);
            QVERIFY2(generateSite(probeTemplatePath, u"probe"_s + n, r, {u"ES"_s}, true, &why), qPrintable(why));
            // The shipped design's places are the probe template's: a few rotations
            // of it, the second language once (it adds pages, not places).
            if (r % 3 != 0)
                continue;
            // The first rotation has both languages, so everyPageReported_data expects English
            // pages there and Spanish ones in the rest.
            const QStringList langs = r == 0 ? QStringList{u"ES"_s, u"EN"_s} : QStringList{u"ES"_s};
            QVERIFY2(generateSite(shipped, u"shipped"_s + n, r, langs, false, &why), qPrintable(why));
        }

        // A few Chromiums at once, each with its frames.
        constexpr int perBatch = 80;
        // Cuts the list of pages into groups, one harness page for each. For 200 pages the groups
        // have 80, 80 and 40, as mid() stops at the end of the list.
        QList<QStringList> batches;
        for (qsizetype i = 0; i < m_pages.size(); i += perBatch)
            batches << m_pages.mid(i, perBatch);
        constexpr int together = 4;
        // Works in rounds of up to four browsers and begins the next round when all of the current
        // one have been collected. Ten batches run as 0 to 3, 4 to 7 and 8 to 9.
        for (qsizetype first = 0; first < batches.size(); first += together) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (qsizetype b = first; b < std::min<qsizetype>(first + together, batches.size()); ++b)
                running.push_back(startChromium(batches.at(b), int(b)));
            // Started together but collected one by one in order of their number. The sum first +
            // k gives back the batch number, which the failure messages show.
            for (size_t k = 0; k < running.size(); ++k)
                collectReports(*running.at(k), int(first + qsizetype(k)));
        }
        QVERIFY2(m_runFailures.isEmpty(), qPrintable(m_runFailures.join(u'\n')));
    }

    // Every page kind of both templates is there and reported back.
    void everyPageReported_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("kinds"); // a page name pattern of each page kind
        // The patterns are matched against the file name without its folder. They follow the names
        // in the probe template with ES in place of the language, and ficha12 is the sheet of the
        // product with id 12.
        const QStringList probeKinds{u"^index\\.html$"_s,   u"^aviso\\.html$"_s,      u"^quienesES\\.html$"_s,
                                     u"^dondeES\\.html$"_s, u"^contactoES\\.html$"_s, u"^hipotecaES\\.html$"_s,
                                     u"_ES\\.html$"_s,      u"^ficha12_ES\\.html$"_s, u"^f\\d+_ES\\.html$"_s,
                                     u"^listaES\\.html$"_s, u"-es\\.html$"_s};
        // Written for the first rotation, which has two languages, so it asks for pages of both.
        const QStringList shippedKinds{u"^index\\.html$"_s,      u"^indexEN\\.html$"_s, u"^listaES\\.html$"_s,
                                       u"^quienesES\\.html$"_s,  u"^dondeEN\\.html$"_s, u"^contactoES\\.html$"_s,
                                       u"^hipotecaES\\.html$"_s, u"\\d+_EN\\.html$"_s,  u"-es\\.html$"_s};
        QStringList spanishKinds = shippedKinds;
        // The other rotations have Spanish alone. The replacement works on the text of the
        // patterns: the one for indexEN becomes the one for indexES, and those that already say ES
        // stay as they are.
        spanishKinds.replaceInStrings(u"EN\\."_s, u"ES\\."_s);
        for (int r = 0; r < corpus().size(); ++r) {
            QTest::addRow("probe template, rotation %d", r) << u"probe"_s + QString::number(r) << probeKinds;
            // Must be the same condition as in initTestCase; a row for a site that was not
            // generated would find no pages.
            if (r % 3 == 0)
                QTest::addRow("shipped design, rotation %d", r)
                    << u"shipped"_s + QString::number(r) << (r == 0 ? shippedKinds : spanishKinds);
        }
    }
    void everyPageReported()
    {
        QFETCH(QString, site);
        QFETCH(QStringList, kinds);
        // The slash keeps probe1 from also collecting the pages of probe10 to probe19.
        const QStringList pages = pagesOf(site + u'/');
        for (const QString &kind : kinds) {
            const QRegularExpression pattern(kind);
            const bool present = std::any_of(pages.cbegin(), pages.cend(), [&](const QString &page) {
                // Takes the part after the first slash, so probe0/index.html is tested as
                // index.html and patterns can be anchored at the start.
                return pattern.match(page.section(u'/', 1)).hasMatch();
            });
            QVERIFY2(present, qPrintable(site + u" has no page " + kind + u": "_s + pages.join(u", "_s)));
        }
        // Names all the pages without a report in one message. This check gives the two tests
        // below their weight, as a page that never reported shows no hits and no problems either.
        QStringList silent;
        for (const QString &page : pages)
            if (!m_reports.contains(page))
                silent << page;
        QVERIFY2(silent.isEmpty(), qPrintable(u"no report from "_s + silent.join(u", "_s)));
        if (site.startsWith(u"probe"_s)) {
            // Each probe page holds probes, and they were all looked at.
            for (const QString &page : pages)
                if (!page.contains(u"lista"_s))
                    QVERIFY2(m_reports.value(page).probes > 0, qPrintable(page + u" has no probes"_s));
        }
    }

    // No text of the corpus ran, in any page, and no page's own script broke on one.
    void noScriptRuns()
    {
        // Collects hits and script errors together: a script error can mean that a text broke out
        // of its string even though it did not get as far as running.
        QStringList ran;
        for (auto it = m_reports.cbegin(); it != m_reports.cend(); ++it) {
            for (const QString &hit : it->hits)
                ran << it.key() + u": "_s + hit;
            for (const QString &error : it->errors)
                ran << it.key() + u": error "_s + error;
        }
        // The hash has no fixed order, so sorting keeps the message the same from run to run and
        // groups the lines by page. The first 30 lines are shown.
        ran.sort();
        QVERIFY2(ran.isEmpty(), qPrintable(ran.mid(0, 30).join(u'\n')));
    }

    // Every probe has the attributes and children the template gave it, and
    // shows its text in each spot as typed (an address that would run script as "#").
    void probesIntact()
    {
        // The lines already begin with the page name, put there by the checker, so they are joined
        // without adding the key.
        QStringList problems;
        for (auto it = m_reports.cbegin(); it != m_reports.cend(); ++it)
            problems += it->problems;
        problems.sort();
        // Gives the full number of problems but lists the first 40, since one wrong replacement
        // can repeat on many pages.
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QString::number(problems.size()) + u" problems:\n"_s + problems.mid(0, 40).join(u'\n')));
    }
};

QV_TEST_GUILESS_MAIN(HostileSiteTest)
#include "tst_hostilesite.moc"
