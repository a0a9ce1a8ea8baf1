#pragma once

#include "config/MaintenanceTool.h"

#include <QString>
#include <QStringList>

#include <functional>

struct DataFolderMove
{
    QString from; // the data folder now, ending with "/"
    QString to;   // the folder chosen
    // true: the catalog is a PostgreSQL database, and only the picture files and
    // the template live in the data folder; false: everything in it moves.
    bool catalogOnServer = false;
    QString templatePath; // TemplPath: moves with the folder when it lies inside it
};

// What the settings become after a move: DBpath, and TemplPath when the template
// lay inside the old folder (a template elsewhere keeps its path).
struct MovedSettings
{
    QString dataFolder;
    QString templatePath;
};

// The files the move takes, relative to the data folder, in a stable order.
QStringList DataFolderMoveFiles(const DataFolderMove &move);

// "Mover". Copies every file to the new folder, reads each copy back and compares
// its size and MD5 digest, then calls switchSettings, which must store the new
// DBpath and TemplPath durably; only after it returned true are the old files
// removed. A failure or a cancel before the switch removes what was copied and
// leaves the old folder and the settings as they were. A file of the same name
// already in the new folder is never replaced: the move is refused before any copy.
// Steps reported: "copying" (after the first file), "copied", "switched",
// "removing" (after the first old file is gone), "removed".
ToolResult MoveDataFolder(const DataFolderMove &move,
                          const std::function<bool(const MovedSettings &, QString *error)> &switchSettings,
                          const ToolMonitor &monitor = {});
