/*
 * Turns a folder of Markdown chapters into a PDF manual with numbered headings, a contents table,
 * footers and bookmarks, and opens a finished manual for the reader. BuildManualPdf drives the
 * work: load parses the chapters into one QTextDocument and inserts the contents with placeholder
 * pages, layOut measures that document for the PDF device and fills in the real pages, and
 * paintPage then draws it page by page. Headings and contents rows are tied by an index stored on
 * the heading's block, so m_contents must keep its order after load.
 */
#include "program/HelpManual.h"

#include "core/PathText.h"
#include "program/PdfOutline.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Block property holding the index of a heading's line in the contents.
constexpr int ContentsEntryProperty = QTextFormat::UserProperty + 1;
// Block property marking the blocks of the cover.
constexpr int CoverProperty = QTextFormat::UserProperty + 2;

const QColor HeadingColour(0x1f, 0x4e, 0x79);
const QColor FooterColour(0x59, 0x59, 0x59);
const QString BodyFontFamily = u"DejaVu Sans"_s;
constexpr qreal BodyPointSize = 9.5;

QFont bodyFont()
{
    QFont font(BodyFontFamily);
    font.setPointSizeF(BodyPointSize);
    return font;
}

// Point sizes and spacing (in 96 dpi pixels, the layout scales them) per heading level.
struct HeadingStyle
{
    qreal pointSize;
    qreal topMargin;
    qreal bottomMargin;
};

HeadingStyle headingStyle(int level)
{
    switch (level) {
    case 1:
        return {19, 26, 14};
    case 2:
        return {13, 14, 5};
    case 3:
        return {11, 10, 4};
    // Levels 4 and deeper keep the body size and stand out by weight and colour alone.
    default:
        return {BodyPointSize, 8, 2};
    }
}

void styleHeading(QTextBlock block, int level, qreal pointSize, bool pageBreakBefore)
{
    QTextCursor cursor(block);
    const HeadingStyle style = headingStyle(level);
    // Starting from the block's present format keeps its heading level and properties such as
    // ContentsEntryProperty, which setBlockFormat would otherwise wipe out.
    QTextBlockFormat blockFormat = block.blockFormat();
    blockFormat.setTopMargin(style.topMargin);
    blockFormat.setBottomMargin(style.bottomMargin);
    if (pageBreakBefore)
        blockFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(blockFormat);

    QTextCharFormat charFormat;
    QFont font = bodyFont();
    font.setPointSizeF(pointSize);
    font.setBold(true);
    charFormat.setFont(font);
    charFormat.setForeground(HeadingColour);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // This replaces the character format instead of merging it, so emphasis inside a heading gives
    // way to the heading's look.
    cursor.setCharFormat(charFormat);
    cursor.setBlockCharFormat(charFormat);
}

ManualBuildResult failure(const QString &message)
{
    ManualBuildResult result;
    result.message = message;
    return result;
}

// The cover: centred, larger and lighter than the text.
void styleCoverBlock(QTextBlock block, int level)
{
    if (level > 0)
        styleHeading(block, level, level == 1 ? 30 : 17, false);
    // Read again after styleHeading, so its top margin stays while the cover's own bottom margin
    // replaces the one it set.
    QTextBlockFormat format = block.blockFormat();
    format.setAlignment(Qt::AlignHCenter);
    format.setProperty(CoverProperty, true);
    format.setBottomMargin(level == 1 ? 20 : level > 0 ? 48 : 10);
    QTextCursor cursor(block);
    cursor.setBlockFormat(format);
    if (level == 0) {
        QTextCharFormat text;
        text.setFontPointSize(11.5);
        text.setForeground(FooterColour);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Merging keeps bold or italic words in the cover's ordinary text.
        cursor.mergeCharFormat(text);
    }
}

// The line where the table of contents goes, or an invalid block.
QTextBlock findContentsMarker(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The marker must be the whole text of its block; the same words inside a sentence do not
        // count. The first match wins.
        if (block.text().trimmed() == ManualDocument::ContentsMarker)
            return block;
    }
    return {};
}

QString readChapter(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"No se ha podido leer el capítulo del manual "_s + QDir::toNativeSeparators(path) + u'.';
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString HelpManualFileName(const QString &applicationName)
{
    return u"Manual "_s + applicationName + u".pdf"_s;
}

QString HelpManualPath(const QString &appPath, const QString &applicationName)
{
    return FolderWithSlash(appPath) + HelpManualFileName(applicationName);
}

// False means either that there is no such file or that the desktop could not open it; the two
// cases are not told apart.
bool OpenHelpManual(const QString &appPath, const QString &applicationName)
{
    const QString path = HelpManualPath(appPath, applicationName);
    if (!QFileInfo(path).isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

ManualDocument::ManualDocument() = default;
ManualDocument::~ManualDocument() = default;

// Drops the former document, contents and title before any check, so a failed load does not leave
// an older manual to be printed.
ManualBuildResult ManualDocument::load(const QString &sourceDir)
{
    m_document.reset();
    m_contents.clear();
    m_title.clear();
    m_pageSize = {};

    const QFileInfo folder(sourceDir);
    if (sourceDir.isEmpty() || !folder.isDir())
        return failure(u"No se encuentra la carpeta del manual "_s + QDir::toNativeSeparators(sourceDir) + u'.');
    const QDir dir(folder.absoluteFilePath());
    // The order of the names is the order of the chapters, so numbers in them need leading zeros:
    // "10.md" sorts before "2.md".
    const QStringList chapterFiles = dir.entryList({u"*.md"_s}, QDir::Files | QDir::Readable, QDir::Name);
    if (chapterFiles.isEmpty())
        return failure(u"La carpeta "_s + QDir::toNativeSeparators(dir.path()) +
                       u" no contiene ningún capítulo del manual (ficheros .md)."_s);

    QStringList chapters;
    for (const QString &name : chapterFiles) {
        QString error;
        const QString text = readChapter(dir.filePath(name), &error);
        // A chapter file may be empty, so the error text and not the returned text tells whether
        // reading failed.
        if (!error.isEmpty())
            return failure(error);
        chapters << text;
    }

    m_document = std::make_unique<QTextDocument>();
    m_document->setDefaultFont(bodyFont());
    // The margins come from the page layout of the PDF, so the document adds none.
    m_document->setDocumentMargin(0);
    // Blank lines between files keep a chapter's first heading from joining the last paragraph.
    m_document->setMarkdown(chapters.join(u"\n\n"_s), QTextDocument::MarkdownDialectGitHub);
    if (const QString missing = loadImages(dir); !missing.isEmpty())
        return failure(missing);
    // Headings are numbered and collected before the contents go in. The title "Contenido" thus
    // gets no number and no row, and the table can be made with its final number of rows.
    formatBlocks();
    insertContents();

    ManualBuildResult result;
    result.ok = true;
    result.contents = m_contents;
    return result;
}

// The pictures of the chapters ("![texto](images/ventana.png)"), named relative to the
// chapters' folder, go into the document; each stands centred in a paragraph of its own.
QString ManualDocument::loadImages(const QDir &dir)
{
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        bool hasImage = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            // The name as written in the chapter is the key for both the document's resource and
            // m_imageSizes, where sizeImages looks it up again.
            const QString name = fragment.charFormat().toImageFormat().name();
            const QImage image(dir.filePath(name));
            if (image.isNull())
                return u"No se puede leer la imagen "_s + QDir::toNativeSeparators(dir.filePath(name)) +
                       u" del manual."_s;
            m_document->addResource(QTextDocument::ImageResource, QUrl(name), image);
            m_imageSizes.insert(name, image.size());
            hasImage = true;
        }
        // One picture is enough to centre its whole paragraph, including text that shares it.
        if (hasImage) {
            QTextBlockFormat centred = block.blockFormat();
            centred.setAlignment(Qt::AlignHCenter);
            centred.setTopMargin(6);
            centred.setBottomMargin(10);
            QTextCursor(block).setBlockFormat(centred);
        }
    }
    return {};
}

// Pictures print at 150 pixels an inch, so a window looks as large as on a screen,
// and never wider than the page. Qt sizes an image in units of 1/96 inch on any device.
void ManualDocument::sizeImages(const QPaintDevice *device, qreal pageWidth)
{
    // Converts device pixels to units of 1/96 inch: 2100 pixels at 300 dpi give 672.
    const qreal maximum = pageWidth * 96.0 / device->logicalDpiX();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            // The natural size is the starting point, not the width already in the format, so
            // laying out again does not shrink a picture step by step.
            const QSize natural = m_imageSizes.value(format.name());
            if (natural.isEmpty())
                continue;
            // With a maximum of 672, a picture of 1200 by 600 pixels would be 768 wide and is cut
            // to 672; its height follows in proportion and becomes 336.
            const qreal width = std::min(maximum, natural.width() * 96.0 / 150.0);
            format.setWidth(width);
            format.setHeight(width * natural.height() / natural.width());
            QTextCursor cursor(m_document.get());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

// Numbers and styles the headings, collects the contents and styles the tables.
void ManualDocument::formatBlocks()
{
    const QTextBlock marker = findContentsMarker(*m_document);
    // What stands before the marker is the cover. Without a marker there is no cover, and
    // numbering starts from the first block.
    bool inCover = marker.isValid();
    int chapter = 0;
    int section = 0;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block == marker) {
            inCover = false;
            continue;
        }
        const int level = block.blockFormat().headingLevel();
        if (inCover) {
            styleCoverBlock(block, level);
            if (level > 0 && m_title.isEmpty())
                m_title = block.text().trimmed();
            continue;
        }
        if (level == 0)
            continue;

        // The third section of the second chapter gets "2.3 " and the chapter itself "2. ". Level
        // 2 headings before the first chapter, and deeper levels, get no number and so no row in
        // the contents.
        QString number;
        if (level == 1) {
            ++chapter;
            section = 0;
            number = QString::number(chapter) + u". "_s;
        } else if (level == 2 && chapter > 0) {
            ++section;
            number = QString::number(chapter) + u'.' + QString::number(section) + u' ';
        }
        // Read before the number is inserted, so the title has no "1. " in front when it comes
        // from a chapter.
        if (m_title.isEmpty() && level == 1)
            m_title = block.text().trimmed();
        if (!number.isEmpty()) {
            QTextCursor(block).insertText(number);
            QTextBlockFormat entryFormat = block.blockFormat();
            // The size before the append is the index this entry is about to get: 0 for the first
            // heading. measureContents uses it to find the entry that belongs to the block.
            entryFormat.setProperty(ContentsEntryProperty, int(m_contents.size()));
            QTextCursor(block).setBlockFormat(entryFormat);
            // The block's text now includes the number, so the contents and the bookmarks show it
            // too. The page stays 0 until layOut.
            m_contents.append({level, block.text().trimmed(), 0});
        }
        // The contents page stands alone: the first chapter opens the next page.
        styleHeading(block, level, headingStyle(level).pointSize, level == 1 && chapter == 1);
    }

    if (marker.isValid()) {
        // The title a third down the cover; the layout drops the top margin of
        // a document's first block, so an empty block before it holds the space.
        QTextCursor cursor(m_document.get());
        cursor.insertBlock();
        QTextBlockFormat spacer;
        spacer.setProperty(CoverProperty, true);
        spacer.setBottomMargin(260);
        // A block inserted at position 0 pushes the cover's text into the second block, so the
        // empty one to be styled is the first.
        QTextCursor(m_document->begin()).setBlockFormat(spacer);
    }

    // The contents table does not exist yet at this point, so these borders and shaded first rows
    // go only to tables from the chapters.
    const QList<QTextFrame *> frames = m_document->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            QTextTableFormat format = table->format();
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorder(0.5);
            format.setBorderBrush(QColor(0xa6, 0xa6, 0xa6));
            format.setCellSpacing(0);
            format.setCellPadding(3);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setTopMargin(4);
            format.setBottomMargin(8);
            table->setFormat(format);
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell header = table->cellAt(0, column);
                QTextCharFormat shaded = header.format();
                shaded.setBackground(QColor(0xe8, 0xee, 0xf4));
                header.setFormat(shaded);
            }
        }
    }
}

// Puts the table of contents in the marker's place (or first), page numbers still 0.
void ManualDocument::insertContents()
{
    const QTextBlock marker = findContentsMarker(*m_document);
    QTextCursor cursor(m_document.get());
    if (marker.isValid()) {
        cursor = QTextCursor(marker);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        // Without a marker an empty block is made at the very start, and the cursor goes back into
        // it.
        cursor.movePosition(QTextCursor::Start);
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::Start);
    }
    QTextBlockFormat plain;
    // Clears the format left by the marker, or taken over from the first heading. With a heading
    // level or a ContentsEntryProperty here, later steps would treat the contents title as a
    // chapter's heading.
    cursor.setBlockFormat(plain);
    cursor.insertText(u"Contenido"_s);
    // After a cover the contents begin a new page; without one they already open the document.
    styleHeading(cursor.block(), 1, headingStyle(1).pointSize, marker.isValid());
    if (m_contents.isEmpty())
        return;

    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(1);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints(
        {QTextLength(QTextLength::PercentageLength, 90), QTextLength(QTextLength::PercentageLength, 10)});
    cursor.movePosition(QTextCursor::EndOfBlock);
    // Row and entry share the same index. writePageNumbers finds this table again by its two
    // columns and its number of rows, so a change of shape here needs the same change there.
    QTextTable *table = cursor.insertTable(int(m_contents.size()), 2, tableFormat);
    for (int row = 0; row < m_contents.size(); ++row) {
        const ManualContentsEntry &entry = m_contents.at(row);
        QTextCharFormat text;
        text.setFont(bodyFont());
        if (entry.level == 1) {
            text.setFontWeight(QFont::Bold);
            text.setForeground(HeadingColour);
        } else {
            // Sections a little smaller, so that the contents of the whole manual keep to one page.
            text.setFontPointSize(BodyPointSize * 0.85);
        }
        QTextCursor titleCell = table->cellAt(row, 0).firstCursorPosition();
        QTextBlockFormat titleFormat;
        titleFormat.setLeftMargin(entry.level == 1 ? 0 : 22);
        titleFormat.setTopMargin(entry.level == 1 && row > 0 ? 6 : 0);
        titleCell.setBlockFormat(titleFormat);
        titleCell.insertText(entry.title, text);

        QTextCursor pageCell = table->cellAt(row, 1).firstCursorPosition();
        QTextBlockFormat pageFormat;
        pageFormat.setAlignment(Qt::AlignRight);
        pageFormat.setTopMargin(titleFormat.topMargin());
        pageCell.setBlockFormat(pageFormat);
        // The placeholder also holds the row's character format, which writePageNumbers reads back
        // for the real number.
        pageCell.insertText(u"0"_s, text);
    }
}

// Order matters here: the device is set before anything is measured, pictures get their size
// before headings are moved, and headings are moved before their pages are read. Sizes are in the
// device's pixels. A page 3000 high with a footer font 40 high leaves 120 for the footer and 2880
// for the body.
void ManualDocument::layOut(QPaintDevice *device, QSizeF pageSize)
{
    if (!m_document)
        return;
    m_pageSize = pageSize;
    QFont footerFont = bodyFont();
    footerFont.setPointSizeF(8);
    m_footerHeight = QFontMetricsF(footerFont, device).height() * 3;
    m_bodyHeight = pageSize.height() - m_footerHeight;
    m_document->documentLayout()->setPaintDevice(device);
    sizeImages(device, pageSize.width());
    m_document->setPageSize(QSizeF(pageSize.width(), m_bodyHeight));
    keepHeadingsWithText(QFontMetricsF(bodyFont(), device).lineSpacing());

    // Numbers of the contents are one line each; a second pass only confirms them.
    for (int pass = 0; pass < 4; ++pass) {
        const QList<ManualContentsEntry> measured = measureContents();
        // Equal lists mean the printed numbers already match the layout. After load the pages are
        // all 0 and measured ones start at 1, so the first pass writes them unless there are no
        // entries.
        if (measured == m_contents)
            break;
        writePageNumbers(measured);
        m_contents = measured;
    }
}

int ManualDocument::pageCount() const
{
    return m_document && m_bodyHeight > 0 ? m_document->pageCount() : 0;
}

QList<ManualContentsEntry> ManualDocument::contents() const
{
    return m_contents;
}

// A heading left at the foot of a page moves to the next one: a section needs
// room for a few lines after its heading, a chapter for a good part of the page.
void ManualDocument::keepHeadingsWithText(qreal lineHeight)
{
    const QAbstractTextDocumentLayout *layout = m_document->documentLayout();
    bool moved = true;
    // Each pass moves at most one heading, and a moved heading is skipped from then on because of
    // its page break. The limit therefore allows up to 200 moves.
    for (int pass = 0; moved && pass < 200; ++pass) {
        moved = false;
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            const int level = format.headingLevel();
            if (level == 0 || format.hasProperty(CoverProperty) ||
                format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            const QRectF rect = layout->blockBoundingRect(block);
            // The document is one tall strip cut every m_bodyHeight. With a body of 2880, a
            // heading 60 high at 5600 lies 2720 down its page and has 100 left below it. At a line
            // height of 45 a section needs 180, so it moves; a chapter would need 1152.
            const qreal offset = std::fmod(rect.top(), m_bodyHeight);
            const qreal room = m_bodyHeight - offset - rect.height();
            const qreal needed = level == 1 ? m_bodyHeight * 0.4 : lineHeight * 4;
            // A heading within the first line of a page stays, since a new page would give it no
            // more room.
            if (offset > lineHeight && room < needed) {
                QTextBlockFormat breaking = format;
                breaking.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(block).setBlockFormat(breaking);
                // Qt's incremental layout leaves later blocks unplaced after a new page
                // break; lay the whole document out again.
                m_document->markContentsDirty(0, m_document->characterCount());
                moved = true;
                break; // everything after it moved: measure again from the start
            }
        }
    }
}

QList<ManualContentsEntry> ManualDocument::measureContents() const
{
    QList<ManualContentsEntry> measured = m_contents;
    const QAbstractTextDocumentLayout *layout = m_document->documentLayout();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        const QVariant entry = block.blockFormat().property(ContentsEntryProperty);
        if (!entry.isValid())
            continue;
        const qreal top = layout->blockBoundingRect(block).top();
        ManualContentsEntry &measuredEntry = measured[entry.toInt()];
        // The extra pixel absorbs rounding: with a body of 2880, a heading at 2879.6 counts as
        // page 2, not as the foot of page 1.
        measuredEntry.page = int(std::floor((top + 1) / m_bodyHeight)) + 1;
        // The position is a share of the body height, measured from the top of the page: 5600 is
        // page 2 at about 0.94. In the rounding case above the difference is slightly negative, so
        // it is raised to 0.
        measuredEntry.pagePosition = std::max(0.0, top - (measuredEntry.page - 1) * m_bodyHeight) / m_bodyHeight;
    }
    return measured;
}

void ManualDocument::writePageNumbers(const QList<ManualContentsEntry> &entries)
{
    const QList<QTextFrame *> frames = m_document->rootFrame()->childFrames();
    QTextTable *contentsTable = nullptr;
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame);
            table && table->columns() == 2 && table->rows() == entries.size()) {
            contentsTable = table;
            break;
        }
    }
    // Without a table of that shape, as when there are no entries, nothing is written.
    if (!contentsTable)
        return;
    for (int row = 0; row < entries.size(); ++row) {
        const QTextTableCell cell = contentsTable->cellAt(row, 1);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        // Taken from the old number before it is overwritten, so chapter rows stay bold and
        // coloured.
        const QTextCharFormat format = cursor.charFormat();
        cursor.insertText(QString::number(entries.at(row).page), format);
    }
    // The next pass in layOut reads positions from the layout again, so the whole document is
    // marked as changed.
    m_document->markContentsDirty(0, m_document->characterCount());
}

void ManualDocument::paintPage(QPainter &painter, int pageIndex) const
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return;
    painter.save();
    // Moves the strip up so that the wanted page starts at 0: with a body of 2880, page index 2
    // shows 5760 to 8640. The restore afterwards lets the footer use plain page coordinates.
    painter.translate(0, -pageIndex * m_bodyHeight);
    m_document->drawContents(&painter, QRectF(0, pageIndex * m_bodyHeight, m_pageSize.width(), m_bodyHeight));
    painter.restore();
    if (pageIndex == 0)
        return; // the cover has no footer

    painter.save();
    QFont footerFont = bodyFont();
    footerFont.setPointSizeF(8);
    painter.setFont(footerFont);
    QPen pen(FooterColour);
    pen.setWidthF(m_footerHeight / 40);
    painter.setPen(pen);
    const qreal lineY = m_bodyHeight + m_footerHeight * 0.35;
    painter.drawLine(QPointF(0, lineY), QPointF(m_pageSize.width(), lineY));
    const QRectF textRect(0, lineY, m_pageSize.width(), m_pageSize.height() - lineY);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter,
                     u"Página "_s + QString::number(pageIndex + 1) + u" de "_s + QString::number(pageCount()));
    painter.restore();
}

ManualBuildResult BuildManualPdf(const QString &sourceDir, const QString &outputPdf)
{
    ManualDocument manual;
    ManualBuildResult result = manual.load(sourceDir);
    if (!result.ok)
        return result;

    const QString target = QFileInfo(outputPdf).absoluteFilePath();
    const QString cannotWrite = u"No se ha podido escribir el manual "_s + QDir::toNativeSeparators(target) + u'.';
    if (outputPdf.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return failure(cannotWrite);
    // The PDF is built in memory because the bookmarks are appended to its finished bytes before
    // anything reaches the disk.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 16, 18, 12),
                                     QPageLayout::Millimeter));
    writer.setTitle(manual.title());
    writer.setCreator(u"quorvia-cli manual"_s);

    // Read after the resolution and margins are set, so the size is in 300 dpi pixels: the 174 mm
    // between the side margins are about 2055.
    const QRect body = writer.pageLayout().paintRectPixels(writer.resolution());
    manual.layOut(&writer, QSizeF(body.size()));
    QPainter painter;
    if (!painter.begin(&writer))
        return failure(cannotWrite);
    const int pages = manual.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The painter opens the first page itself; a call before it would leave a blank one in
        // front.
        if (page > 0)
            writer.newPage();
        manual.paintPage(painter, page);
    }
    // Ending the painter completes the PDF, so the buffer is read only after this.
    if (!painter.end())
        return failure(cannotWrite);

    // The bookmarks open each heading at its own height on its page.
    const QPageLayout layout = writer.pageLayout();
    const double pointsPerPixel = 72.0 / writer.resolution();
    // PDF heights count upwards from the foot of the page, in points. On A4 with a top margin of
    // 16 mm the body starts at about 797.
    const double pageTop = layout.fullRect(QPageLayout::Point).height() - layout.margins(QPageLayout::Point).top();
    QList<PdfOutlineEntry> bookmarks;
    for (const ManualContentsEntry &entry : manual.contents()) {
        // One pixel is 0.24 points at 300 dpi. Halfway down a body of 2880 pixels is 345.6 points
        // below 797; the 6 added leave a little space above the heading, which gives about 457.
        const double top = pageTop - entry.pagePosition * manual.bodyHeight() * pointsPerPixel + 6;
        bookmarks.append({entry.level, entry.title, entry.page, top});
    }
    QByteArray pdf = buffer.data();
    QString outlineError;
    if (!AppendPdfOutline(pdf, bookmarks, &outlineError))
        return failure(u"No se han podido añadir los marcadores al manual: "_s + outlineError + u'.');
    QSaveFile file(target);
    // A short write counts as a failure. QSaveFile replaces the target only on commit, so a manual
    // already there survives an error up to that point.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return failure(cannotWrite);

    result.pageCount = pages;
    // The list that load returned still had page 0 in its entries; this one has the measured
    // pages.
    result.contents = manual.contents();
    return result;
}
