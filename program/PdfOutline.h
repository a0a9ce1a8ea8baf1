#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One bookmark of a PDF's outline (the reader's side panel).
struct PdfOutlineEntry
{
    int level = 1;  // 1: a chapter; 2: a section, under the chapter before it
    QString title;  // as shown in the panel
    int page = 1;   // 1-based
    double top = 0; // where the view opens: points from the page's foot, as PDF counts
};

// Adds the outline to a finished PDF as an incremental update: the file as it was,
// then a new catalog that names the outline and opens the panel, the outline's
// objects and their cross-reference section. Readers that know nothing of outlines
// still read the pages as before. Qt's PDF writer offers no outline of its own.
// False, with the PDF unchanged and the reason in *error, when its structure is not
// the plain one a PDF writer gives (no trailer, no catalog, no page list).
bool AppendPdfOutline(QByteArray &pdf, const QList<PdfOutlineEntry> &entries, QString *error = nullptr);
