/*
 * Reads what the windows show of a template: its name, languages, featured capacity and preview
 * picture. ReadTemplateInfo checks the path, opens the file in a DesignTemplate of its own and
 * hands it to DescribeLoadedTemplate, which also serves callers that already hold a loaded
 * template. A failure returns early, so ok turns true only after the last field is set.
 */
#include "generator/TemplateInfo.h"

#include <QFileInfo>

TemplateInfo ReadTemplateInfo(const QString &path, QSize previewBox)
{
    TemplateInfo info;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        info.failure = TemplateFailure::MissingFile;
        return info;
    }
    DesignTemplate design;
    const TemplateOpenResult opened = design.OpenTemplate(path);
    if (!opened.ok) {
        info.failure = opened.failure;
        info.message = opened.message;
        return info;
    }
    return DescribeLoadedTemplate(design, previewBox);
}

TemplateInfo DescribeLoadedTemplate(const DesignTemplate &design, QSize previewBox)
{
    TemplateInfo info;
    const int previewEntry = design.FindEntryByKind(EntryKind::PreviewImage);
    // Having no preview entry is fine and leaves the image null, but a preview whose bytes do not
    // decode fails the whole description.
    if (previewEntry >= 0) {
        const QImage picture = QImage::fromData(design.EntryBlock(previewEntry));
        if (picture.isNull()) {
            info.failure = TemplateFailure::Damaged;
            info.message = TemplateDamagedMessage();
            return info;
        }
        // The whole picture inside the box, touching its width or its height.
        info.preview =
            previewBox.isEmpty() ? picture : picture.scaled(previewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    const int languages = design.FindEntryByKind(EntryKind::LanguageTexts);
    info.templateLangs = languages >= 0 ? design.entries()[languages].name.trimmed() : QString();
    info.name = design.header().name.trimmed();
    info.featuredCapacity = design.header().featuredA + design.header().featuredB;
    info.ok = true;
    return info;
}
