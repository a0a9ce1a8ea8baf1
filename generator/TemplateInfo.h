#pragma once

#include "generator/DesignTemplate.h"

#include <QImage>
#include <QSize>
#include <QString>

// What the update tab and the configuration window show of a template.
struct TemplateInfo
{
    bool ok = false;
    TemplateFailure failure = TemplateFailure::None;
    QString message;          // Spanish, for the window to show; empty on success and for MissingFile
    QString name;             // header name, trimmed
    int featuredCapacity = 0; // featuredA + featuredB
    QString templateLangs;    // the LanguageTexts entry's name trimmed (codes joined by "|"), "" without one
    QImage preview;           // fitted inside the box (an empty box keeps its size); null without a PreviewImage entry
};

// Opens the template on its own (the generator's template is not touched) and
// decodes the preview from memory. A missing file gives MissingFile and no
// message, so the window changes nothing; any other failure carries the message.
TemplateInfo ReadTemplateInfo(const QString &path, QSize previewBox);

// The same from a template already loaded.
TemplateInfo DescribeLoadedTemplate(const DesignTemplate &design, QSize previewBox);
