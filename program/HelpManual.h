#pragma once

#include <QHash>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class QDir;
class QPainter;
class QPaintDevice;
class QTextDocument;

// The user manual ships as a PDF in the program folder, named after the
// application, and is built from Markdown chapters (docs/manual) by the build.

// "Manual " + applicationName + ".pdf"
QString HelpManualFileName(const QString &applicationName);
// appPath + the file name; a "/" is put between them when appPath lacks it.
QString HelpManualPath(const QString &appPath, const QString &applicationName);
// Opens the manual with the desktop's default program. False, and nothing
// opened, when the file does not exist or the desktop refused it; the caller
// reports nothing.
bool OpenHelpManual(const QString &appPath, const QString &applicationName);

// One line of the table of contents: a chapter (level 1) or a section (level 2).
struct ManualContentsEntry
{
    int level = 1;
    QString title;           // numbered, as printed: "2. El catálogo", "2.3 El precio"
    int page = 0;            // 1-based
    double pagePosition = 0; // where the heading starts on its page: 0 at the top, 1 at the foot

    friend bool operator==(const ManualContentsEntry &, const ManualContentsEntry &) = default;
};

struct ManualBuildResult
{
    bool ok = false;
    QString message; // Spanish, why it failed; empty on success
    int pageCount = 0;
    QList<ManualContentsEntry> contents;
};

// The manual as one paginated document. The chapters are the "*.md" files of
// the source folder in file-name order. No heading is left alone at the foot
// of a page; the first chapter, and any chapter that would start low on a
// page, starts a new one.
// Everything before a line "%%CONTENIDO%%" is the cover: its headings are
// neither numbered nor listed, and the table of contents takes the marker's
// place (without the marker it opens the manual).
class ManualDocument
{
public:
    static inline const QString ContentsMarker = QStringLiteral("%%CONTENIDO%%");

    ManualDocument();
    ~ManualDocument();
    ManualDocument(const ManualDocument &) = delete;
    ManualDocument &operator=(const ManualDocument &) = delete;

    // Reads and formats the chapters; ok false with the reason when the folder
    // is missing, holds no chapter or a chapter cannot be read.
    ManualBuildResult load(const QString &sourceDir);

    // Lays the manual out for device on pages of pageSize device pixels (the
    // footer included) and fills in the page numbers of the contents.
    void layOut(QPaintDevice *device, QSizeF pageSize);
    int pageCount() const;
    // The height of a page's text, the footer left out, in the device's pixels.
    double bodyHeight() const { return m_bodyHeight; }
    QList<ManualContentsEntry> contents() const;
    // The cover's first heading (or the first chapter's), printed in every footer.
    const QString &title() const { return m_title; }
    // Paints page pageIndex (0-based) with its footer, the painter's origin at
    // the page's top left.
    void paintPage(QPainter &painter, int pageIndex) const;

private:
    QString loadImages(const QDir &dir);
    void sizeImages(const QPaintDevice *device, qreal pageWidth);
    void formatBlocks();
    void insertContents();
    void keepHeadingsWithText(qreal lineHeight);
    QList<ManualContentsEntry> measureContents() const;
    void writePageNumbers(const QList<ManualContentsEntry> &entries);

    std::unique_ptr<QTextDocument> m_document;
    QList<ManualContentsEntry> m_contents;
    QHash<QString, QSize> m_imageSizes;
    QString m_title;
    QSizeF m_pageSize;
    double m_bodyHeight = 0;
    double m_footerHeight = 0;
};

// Builds the PDF outputPdf (A4) from the chapters of sourceDir, with a bookmark
// for every chapter and section. The file is written whole or not at all; its
// folder is created when missing.
ManualBuildResult BuildManualPdf(const QString &sourceDir, const QString &outputPdf);
