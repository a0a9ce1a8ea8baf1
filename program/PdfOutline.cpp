/*
 * Adds bookmarks to a finished PDF held in memory without rewriting a byte of it. The code reads
 * the file from its end: startxref and trailer lead to the cross-reference table, the table to the
 * catalog, and the catalog to the page list. The entries, a flat list with levels, are then linked
 * into a two-level tree, and new objects, a new table and a new trailer are collected in a
 * separate buffer. The buffer joins the PDF in the last step, so any refusal before that leaves
 * the input untouched.
 */
#include "program/PdfOutline.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The generation is fixed at 0, which is also the only one the patterns and objectBody accept.
QByteArray ref(int object)
{
    return QByteArray::number(object) + " 0 R";
}

// A text string of any script: UTF-16BE with its byte order mark, in hexadecimal.
QByteArray textString(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    // Goes by UTF-16 code units, so a character outside the basic plane comes out as its surrogate
    // pair, as UTF-16BE wants. "é" gives <FEFF00E9>.
    for (const QChar unit : text) {
        bytes.append(char(unit.unicode() >> 8));
        bytes.append(char(unit.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// Where each object starts, from the cross-reference table at `at`.
QHash<int, qsizetype> objectOffsets(const QByteArray &pdf, qsizetype at)
{
    QHash<int, qsizetype> offsets;
    // An empty result is the failure signal: objectBody then finds nothing and the caller refuses
    // the PDF.
    if (!pdf.mid(at, 4).startsWith("xref"))
        return offsets;
    // Without a line break indexOf gives -1, so line becomes 0 and the loop does not start.
    qsizetype line = pdf.indexOf('\n', at) + 1;
    while (line > 0 && line < pdf.size() && !pdf.mid(line, 7).startsWith("trailer")) {
        const qsizetype end = pdf.indexOf('\n', line);
        const QList<QByteArray> header = pdf.mid(line, end - line).trimmed().split(' ');
        if (end < 0 || header.size() != 2)
            return {};
        const int first = header.at(0).toInt();
        const int count = header.at(1).toInt();
        line = end + 1;
        // Entries have a fixed 20 bytes: ten digits of offset, a space, five of generation, a
        // space, the type at index 17 and a two-byte line end. Free entries are skipped but still
        // use up a number.
        for (int index = 0; index < count; ++index, line += 20) {
            const QByteArray entry = pdf.mid(line, 20);
            if (entry.size() < 18)
                return {};
            if (entry.at(17) == 'n')
                offsets.insert(first + index, entry.left(10).toLongLong());
        }
    }
    return offsets;
}

// The text between "N 0 obj" and its "endobj".
QByteArray objectBody(const QByteArray &pdf, const QHash<int, qsizetype> &offsets, int object)
{
    const qsizetype at = offsets.value(object, -1);
    const QByteArray opening = QByteArray::number(object) + " 0 obj";
    // The offset must lead to the very object asked for; a table that does not match the file
    // yields an empty body instead of foreign text.
    if (at < 0 || !pdf.mid(at, opening.size()).startsWith(opening))
        return {};
    const qsizetype end = pdf.indexOf("endobj", at);
    return end < 0 ? QByteArray() : pdf.mid(at + opening.size(), end - at - opening.size());
}

// The pattern's first group as a number, or -1 without a match. Latin-1 turns each byte into one
// character, so binary content cannot upset the search.
int number(const QByteArray &text, const char *pattern)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool AppendPdfOutline(QByteArray &pdf, const QList<PdfOutlineEntry> &entries, QString *error)
{
    // Searched from the end because, after earlier incremental updates, the last trailer is the
    // one in force.
    const qsizetype startXrefAt = pdf.lastIndexOf("startxref");
    const qsizetype trailerAt = pdf.lastIndexOf("trailer");
    if (startXrefAt < 0 || trailerAt < 0 || trailerAt > startXrefAt)
        return fail(error, u"el PDF no tiene la tabla de referencias final"_s);
    const QByteArray trailer = pdf.mid(trailerAt, startXrefAt - trailerAt);
    const int size = number(trailer, "/Size\\s+(\\d+)");
    const int root = number(trailer, "/Root\\s+(\\d+)\\s+0\\s+R");
    const int info = number(trailer, "/Info\\s+(\\d+)\\s+0\\s+R");
    const int previous = number(pdf.mid(startXrefAt), "startxref\\s+(\\d+)");
    if (size <= 0 || root <= 0 || previous < 0)
        return fail(error, u"el PDF no nombra su catálogo"_s);
    // Just the table named by startxref is read, without following its /Prev, so the catalog and
    // the page tree must both be listed there.
    const QHash<int, qsizetype> offsets = objectOffsets(pdf, previous);

    const QByteArray catalog = objectBody(pdf, offsets, root);
    const int pagesObject = number(catalog, "/Pages\\s+(\\d+)\\s+0\\s+R");
    const qsizetype catalogEnd = catalog.lastIndexOf(">>");
    // A catalog that already has an outline is refused, so a second call on the same PDF fails
    // here.
    if (pagesObject <= 0 || catalogEnd < 0 || catalog.contains("/Outlines"))
        return fail(error, u"el catálogo del PDF no es el esperado"_s);
    const QByteArray pageTree = objectBody(pdf, offsets, pagesObject);
    const qsizetype kidsAt = pageTree.indexOf("/Kids");
    const qsizetype kidsEnd = pageTree.indexOf(']', kidsAt);
    if (kidsAt < 0 || kidsEnd < 0)
        return fail(error, u"el PDF no tiene la lista de páginas"_s);
    // Each reference in /Kids counts as one page, in reading order, so the page tree must be flat
    // for page numbers to fit.
    QList<int> pages;
    const QRegularExpression kid(u"(\\d+)\\s+0\\s+R"_s);
    for (QRegularExpressionMatchIterator it =
             kid.globalMatch(QString::fromLatin1(pageTree.mid(kidsAt, kidsEnd - kidsAt)));
         it.hasNext();)
        pages << it.next().captured(1).toInt();
    for (const PdfOutlineEntry &entry : entries) {
        if (entry.page < 1 || entry.page > pages.size())
            return fail(error, u"el marcador «%1» apunta a una página que no existe"_s.arg(entry.title));
    }

    // Objects: the outline root, then one per entry, numbered from the old size on.
    const int outlineRoot = size;
    // With an old size of 50 the outline root is object 50, entry 0 is 51 and entry 3 is 54.
    auto objectOf = [size](qsizetype index) { return size + 1 + int(index); };
    QList<qsizetype> parent(entries.size(), -1);
    QList<QList<qsizetype>> children(entries.size() + 1); // the last list: the root's
    qsizetype chapter = -1;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Levels 1, 2, 2, 1 give the root children 0 and 3, and entry 0 children 1 and 2. A
        // section before any chapter is treated as a chapter, and levels deeper than 2 hang from
        // the chapter too.
        if (entries.at(index).level <= 1 || chapter < 0) {
            chapter = index;
            children.last() << index;
        } else {
            parent[index] = chapter;
            children[chapter] << index;
        }
    }
    auto siblingsOf = [&](qsizetype index) -> const QList<qsizetype> & {
        return parent.at(index) < 0 ? children.last() : children.at(parent.at(index));
    };

    QByteArray update;
    if (!pdf.endsWith('\n'))
        update += '\n';
    QList<std::pair<int, qsizetype>> written;
    auto addObject = [&](int object, const QByteArray &body) {
        // The offset is noted before the object's text is added, counting both the old file and
        // the update so far.
        written.append({object, pdf.size() + update.size()});
        update += QByteArray::number(object) + " 0 obj\n" + body + "\nendobj\n";
    };

    // The catalog keeps its number, so this later definition replaces the old one. Its text is cut
    // before the closing ">>" to put the new keys inside the dictionary.
    addObject(root,
              catalog.left(catalogEnd).trimmed() + "\n/Outlines " + ref(outlineRoot) + "\n/PageMode /UseOutlines\n>>");
    QByteArray rootBody = "<<\n/Type /Outlines\n";
    if (!children.last().isEmpty()) {
        rootBody += "/First " + ref(objectOf(children.last().first())) + "\n/Last " +
                    ref(objectOf(children.last().last())) + "\n";
    }
    // Counts sections as well as chapters, because all of them are visible when the panel opens.
    rootBody += "/Count " + QByteArray::number(entries.size()) + "\n>>";
    addObject(outlineRoot, rootBody);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const PdfOutlineEntry &entry = entries.at(index);
        const QList<qsizetype> &siblings = siblingsOf(index);
        const qsizetype position = siblings.indexOf(index);
        QByteArray body = "<<\n/Title " + textString(entry.title) + "\n/Parent " +
                          ref(parent.at(index) < 0 ? outlineRoot : objectOf(parent.at(index))) + "\n";
        if (position > 0)
            body += "/Prev " + ref(objectOf(siblings.at(position - 1))) + "\n";
        if (position + 1 < siblings.size())
            body += "/Next " + ref(objectOf(siblings.at(position + 1))) + "\n";
        if (!children.at(index).isEmpty()) {
            // Chapters open: their sections show at once.
            body += "/First " + ref(objectOf(children.at(index).first())) + "\n/Last " +
                    ref(objectOf(children.at(index).last())) + "\n/Count " +
                    QByteArray::number(children.at(index).size()) + "\n";
        }
        body += "/Dest [" + ref(pages.at(entry.page - 1)) + " /XYZ 0 " + QByteArray::number(entry.top, 'f', 2) +
                " null]\n>>";
        addObject(objectOf(index), body);
    }

    // One subsection per run of consecutive numbers: the catalog, then the new objects.
    const qsizetype xrefAt = pdf.size() + update.size();
    update += "xref\n";
    // Catalog 1 and new objects 50 to 53 give the subsections "1 1" and "50 4"; a catalog numbered
    // 49 would join the others in one.
    for (qsizetype first = 0; first < written.size();) {
        qsizetype last = first;
        while (last + 1 < written.size() && written.at(last + 1).first == written.at(last).first + 1)
            ++last;
        update += QByteArray::number(written.at(first).first) + ' ' + QByteArray::number(last - first + 1) + '\n';
        for (qsizetype index = first; index <= last; ++index)
            update += QByteArray::number(written.at(index).second).rightJustified(10, '0') + " 00000 n\r\n";
        first = last + 1;
    }
    // /Size is one above the highest number: old size 50 with three entries uses 50 to 53 and
    // gives 54.
    update +=
        "trailer\n<<\n/Size " + QByteArray::number(size + 1 + int(entries.size())) + "\n/Root " + ref(root) + "\n";
    if (info > 0)
        update += "/Info " + ref(info) + "\n";
    // /Prev chains to the former table, through which readers still find the objects that this
    // update does not list.
    update += "/Prev " + QByteArray::number(previous) + "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    pdf += update;
    return true;
}
