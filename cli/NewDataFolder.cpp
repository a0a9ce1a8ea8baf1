/*
 * Prepares a data folder in steps that can be taken back: begin() makes the folder and installs
 * the templates, and keeps in the members what undo() needs later.
 */
#include "cli/NewDataFolder.h"

#include "program/Application.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

bool NewDataFolder::begin(const QString &folder, Streams io)
{
    if (folder.trimmed().isEmpty()) {
        io.err << u"Indique la carpeta de datos que crear.\n"_s;
        return false;
    }
    m_folder = QFileInfo(folder).absoluteFilePath();
    // Has to be asked before mkpath(), since afterwards the folder exists either way and undo()
    // could not tell a new one from the user's own.
    m_existed = QFileInfo(m_folder).isDir();
    if (!QDir().mkpath(m_folder)) {
        io.err << u"No se ha podido crear la carpeta "_s << m_folder << u'\n';
        return false;
    }
    m_design = InstallShippedTemplates(Application::ProgramFolder(), m_folder);
    if (!m_design.ok) {
        io.err << m_design.message << u'\n';
        undo();
        return false;
    }
    return true;
}

void NewDataFolder::reportInstalled(Streams io) const
{
    QStringList names;
    for (const QString &path : m_design.copiedPaths)
        names << QFileInfo(path).fileName();
    if (!names.isEmpty())
        io.out << u"Plantillas de Diseño instaladas: "_s << names.join(u", "_s) << u'\n';
}

void NewDataFolder::undo()
{
    RemoveInstalledTemplates(m_design);
    // With the list emptied, reportInstalled() has no removed template to name.
    m_design.copiedPaths.clear();
    if (!m_existed)
        QDir().rmdir(m_folder); // only when empty
}

} // namespace cli
