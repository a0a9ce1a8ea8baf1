#pragma once

#include "demo/DemoCatalog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// One demo data folder for the whole test program (its products last changed two
// days ago), made on first use; empty when it could not be made. Header only: it
// needs the demo library, which the support library does not link.
inline QString DemoMaster()
{
    static QTemporaryDir master;
    static QString made;
    if (made.isEmpty()) {
        DemoFolderOptions options;
        options.now = QDateTime::currentDateTime().addDays(-2);
        const QString folder = master.filePath(QStringLiteral("datos/"));
        if (CreateDemoDataFolder(folder, options).ok)
            made = folder;
    }
    return made;
}

// A copy of the demo folder's files in target (ending with "/").
inline bool CopyDemoMaster(const QString &target)
{
    const QString master = DemoMaster();
    if (master.isEmpty() || !QDir().mkpath(target))
        return false;
    for (const QString &name : QDir(master).entryList(QDir::Files))
        if (!QFile::copy(master + name, target + name))
            return false;
    return true;
}
