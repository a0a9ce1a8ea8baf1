/*
 * Copies the program's design templates into a data folder as an all-or-nothing step. It checks
 * that the default template can be had, copies each template file not yet present while noting its
 * path, then checks again. A failure on the way deletes the noted paths, and a caller can undo a
 * successful run the same way.
 */
#include "core/ShippedTemplates.h"

#include "core/FileServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString ShippedTemplatesFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(u"templates"_s);
}

TemplateInstallResult InstallShippedTemplates(const QString &programFolder, const QString &dataFolder)
{
    TemplateInstallResult result;
    // Each failing exit goes through here, so the result lists no copied files once they have been
    // deleted.
    const auto fail = [&result](const QString &message) {
        RemoveInstalledTemplates(result);
        result.copiedPaths.clear();
        result.message = message;
        return result;
    };
    const QDir shipped(ShippedTemplatesFolder(programFolder));
    const QDir data(dataFolder);
    const QString defaultName = DefaultTemplateFileName.toString();
    const auto hasDefault = [&] { return QFileInfo(data.filePath(defaultName)).isFile(); };
    if (!hasDefault() && !QFileInfo(shipped.filePath(defaultName)).isFile()) {
        return fail(u"No hay ninguna Plantilla de Diseño que instalar en la carpeta de datos «%1»: falta «%2». "
                    u"Sin ella no se puede publicar el sitio web; compile el programa completo, "
                    u"que empaqueta las plantillas."_s.arg(data.absolutePath(), shipped.filePath(defaultName)));
    }
    for (const QFileInfo &templateFile : shipped.entryInfoList({u"*.qvt"_s}, QDir::Files, QDir::Name)) {
        const QString target = data.filePath(templateFile.fileName());
        // exists is also true for a folder, so one named "Default.qvt" is skipped here and then
        // caught by the isFile check after the loop.
        if (QFileInfo::exists(target))
            continue;
        const ShellOperationResult copied =
            RunShellFileOperation(ShellOperation::Copy, QStringList{templateFile.filePath()}, target, false);
        if (!copied.ok()) {
            return fail(u"No se ha podido instalar la Plantilla de Diseño «%1» en la carpeta de datos: %2"_s.arg(
                templateFile.fileName(), copied.message()));
        }
        // Noted only after the copy succeeded, so an undo does not delete a file that was there
        // before.
        result.copiedPaths << target;
    }
    if (!hasDefault()) {
        return fail(u"No se puede instalar la Plantilla de Diseño: «%1» existe y no es un fichero."_s.arg(
            data.filePath(defaultName)));
    }
    result.ok = true;
    return result;
}

void RemoveInstalledTemplates(const TemplateInstallResult &installed)
{
    for (const QString &path : installed.copiedPaths)
        QFile::remove(path);
}
