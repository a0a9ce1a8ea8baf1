/*
 * Puts the maintenance tools behind buttons: collects the user's choices, runs the chosen tool on
 * a worker thread and shows its result in a message box. Each tool run from a button goes through
 * runTool, which calls the host's beforeTool, waits in RunToolWithProgress and then calls
 * afterTool, so the catalog is released and reopened around the work. Settings are read on the
 * window's thread and handed to the worker as copies. The move is the one tool that changes them,
 * and it hops back to the window's thread to do so while the worker waits.
 */
#include "config/MaintenanceToolsUi.h"

#include "catalog/CatalogLocation.h"
#include "config/CompactCatalog.h"
#include "config/DataBackup.h"
#include "config/NormalisePictures.h"
#include "core/FolderChooserUi.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "platform/DialogsUi.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

using namespace Qt::StringLiterals;

ToolResult RunToolWithProgress(QWidget *parent, const QString &label,
                               const std::function<ToolResult(const ToolMonitor &)> &tool)
{
    QProgressDialog progress(label, u"Cancelar"_s, 0, 0, parent);
    progress.setObjectName(u"prbTools"_s);
    progress.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    // Modal for the whole program: no other window takes input while a tool runs, and
    // the progress window's own "Cancelar" stays usable (a disabled parent would disable it).
    progress.setWindowModality(Qt::ApplicationModal);
    // Shown at once, and kept open at 100 %, because a tool may still have work to do after its
    // last progress report; the dialog goes away when this function returns.
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Shared by both threads: the button sets it here, the tool polls it through the monitor. It
    // is only a request, and the tool decides when to stop.
    std::atomic_bool cancel = false;
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&cancel, &progress] {
        cancel = true;
        progress.setLabelText(u"Cancelando…"_s);
    });

    ToolMonitor monitor;
    monitor.cancel = &cancel;
    // A queued update can outlive the tool's last call, so the dialog is checked for again when
    // the update runs.
    QPointer<QProgressDialog> shown(&progress);
    // Called on the worker thread. The multiplication is done in qint64 before narrowing: 3 GB of
    // 4 GB gives 750. An unknown total of 0 gives 0.
    monitor.onProgress = [shown](qint64 done, qint64 total) {
        // Thousandths, so that gigabytes fit an int.
        const int value = total > 0 ? int(done * 1000 / total) : 0;
        QMetaObject::invokeMethod(
            shown.data(),
            [shown, value, total] {
                if (!shown)
                    return;
                // A maximum of 0 turns the bar into a busy indicator until a total is known.
                shown->setMaximum(total > 0 ? 1000 : 0);
                shown->setValue(value);
            },
            Qt::QueuedConnection);
    };
    ToolResult result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = tool(monitor); }));
    QEventLoop loop;
    // The loop object belongs to this thread, so quit arrives as a queued event; a tool that ends
    // before exec() is reached still ends the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    progress.show();
    loop.exec();
    // finished is emitted shortly before the thread has really ended. Waiting makes it right to
    // destroy the QThread and to read result.
    worker->wait();
    return result;
}

MaintenanceToolsUi::MaintenanceToolsUi(QWidget *window, Settings &settings)
    : QObject(window), m_window(window), m_settings(settings)
{
}

void MaintenanceToolsUi::attach(QPushButton *button, int index)
{
    // Index 4 goes to restore, which needs the button in order to open its menu just below it; the
    // other indexes need no position.
    connect(button, &QPushButton::clicked, this, [this, button, index] {
        if (index == 4)
            restore(button);
        else
            run(index);
    });
}

void MaintenanceToolsUi::runTool(const QString &label, const std::function<ToolResult(const ToolMonitor &)> &tool)
{
    // Must come before the worker starts, since the tools copy, replace or remove the catalog's
    // files.
    if (m_host.beforeTool)
        m_host.beforeTool();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const ToolResult result = RunToolWithProgress(m_window, label, tool);
    QApplication::restoreOverrideCursor();
    // Runs after success, failure and cancellation alike, and before the message box, so the
    // window has its catalog back while the user reads.
    if (m_host.afterTool)
        m_host.afterTool();
    const QString title = m_window->windowTitle();
    // A cancellation has ok false but was the user's wish, so it is shown as information and not
    // as a warning.
    if (result.ok || result.cancelled)
        Dialogs::Information(m_window, title, result.message);
    else
        Dialogs::Warning(m_window, title, result.message);
}

void MaintenanceToolsUi::run(int index)
{
    const CatalogLocation location = CatalogLocation::fromSettings(m_settings.DBpath, m_settings.DBname);
    const QString password = m_settings.DBpass;
    const QString dataFolder = m_settings.DBpath;
    switch (index) {
    case 0:
        move();
        break;
    case 1:
        runTool(u"Compactando y comprobando la Base de Datos…"_s, [location, password](const ToolMonitor &monitor) {
            return CompactCatalog(location, password, monitor);
        });
        break;
    case 2:
        backUp();
        break;
    case 3:
        runTool(u"Normalizando las fotografías…"_s, [dataFolder](const ToolMonitor &monitor) {
            // The summary is cut down to the three fields that runTool understands.
            const NormaliseSummary summary = NormalisePictures(dataFolder, monitor);
            return ToolResult{summary.ok, summary.cancelled, summary.message};
        });
        break;
    default:
        break;
    }
}

void MaintenanceToolsUi::move()
{
    const QString title = m_window->windowTitle();
    const QString chosen = ChooseFolder(m_window, u"Por favor, indique donde quiere mover la Base de Datos"_s);
    if (chosen.isEmpty()) {
        Dialogs::Information(m_window, title, u"Se ha cancelado la operación de mover la Base de Datos"_s);
        return;
    }
    const QString target = WithTrailingSlash(chosen);
    // Checked before runTool so that choosing the current folder doesn't close the catalog for
    // nothing. cleanPath makes "/datos/" and "/datos" equal; MoveDataFolder compares again with
    // links resolved.
    if (QDir::cleanPath(target) == QDir::cleanPath(m_settings.DBpath)) {
        Dialogs::Information(m_window, title,
                             u"No se ha movido la Base de Datos, dado que esta ya se encuentra en el Directorio \n"_s +
                                 QDir::toNativeSeparators(m_settings.DBpath));
        return;
    }
    const CatalogLocation location = CatalogLocation::fromSettings(m_settings.DBpath, m_settings.DBname);
    const DataFolderMove plan{m_settings.DBpath, target, location.engine == CatalogEngine::Postgres,
                              m_settings.TemplPath};
    // The settings belong to the window's thread: the switch runs there, while the
    // worker waits for it.
    auto switchSettings = [this](const MovedSettings &moved, QString *error) {
        bool saved = false;
        // Blocks the worker until the window's thread has run the call, which works because
        // RunToolWithProgress keeps an event loop going there. Calling this from the window's own
        // thread would deadlock. The wait also keeps the captured references valid.
        QMetaObject::invokeMethod(
            this,
            [&] {
                const QString oldFolder = m_settings.DBpath;
                const QString oldTemplate = m_settings.TemplPath;
                m_settings.DBpath = moved.dataFolder;
                m_settings.TemplPath = moved.templatePath;
                // The new paths are set before saving so that the save sees them, and put back if
                // it fails. With no saveSettings the change counts as saved.
                saved = !m_host.saveSettings || m_host.saveSettings();
                if (!saved) {
                    m_settings.DBpath = oldFolder;
                    m_settings.TemplPath = oldTemplate;
                    *error = u"No se ha podido guardar la configuración con la nueva carpeta."_s;
                } else {
                    // Emitted while the worker still waits, so directly connected slots finish
                    // before the old files start to be removed.
                    Q_EMIT dataFolderMoved(moved);
                }
            },
            Qt::BlockingQueuedConnection);
        // False makes MoveDataFolder delete its copies and leave the old folder in use.
        return saved;
    };
    runTool(u"Moviendo los archivos de la Base de Datos…"_s, [plan, switchSettings](const ToolMonitor &monitor) {
        return MoveDataFolder(plan, switchSettings, monitor);
    });
}

void MaintenanceToolsUi::backUp()
{
    const QString chosen =
        ChooseFolder(m_window, u"Por favor, indique la carpeta en la que quiere guardar la copia de seguridad"_s);
    if (chosen.isEmpty())
        return;
    const CatalogLocation location = CatalogLocation::fromSettings(m_settings.DBpath, m_settings.DBname);
    const QString password = m_settings.DBpass;
    const QString dataFolder = m_settings.DBpath;
    runTool(u"Haciendo la copia de seguridad…"_s, [=](const ToolMonitor &monitor) {
        const BackupResult backup =
            CreateBackup(location, password, dataFolder, chosen, QDateTime::currentDateTime(), monitor);
        // A cancel pressed too late, when the archive is already complete, is reported as success:
        // ok true gives cancelled false.
        return ToolResult{backup.ok, monitor.cancelled() && !backup.ok, backup.message};
    });
}

void MaintenanceToolsUi::restore(QPushButton *button)
{
    const CatalogLocation location = CatalogLocation::fromSettings(m_settings.DBpath, m_settings.DBname);
    QMenu menu(m_window);
    menu.setObjectName(u"mnuRestore"_s);
    QAction *fromArchive = menu.addAction(u"Desde una copia de seguridad (.tar.zst)…"_s);
    // Automatic copies are files beside an SQLite catalog; with a server catalog the menu offers
    // only the archive.
    if (location.engine == CatalogEngine::Sqlite) {
        const QList<CatalogBackupFile> backups = ListCatalogBackups(location.filePath);
        if (!backups.isEmpty())
            menu.addSection(u"Copias automáticas del catálogo"_s);
        for (const CatalogBackupFile &backup : backups) {
            QAction *action = menu.addAction(
                u"%1 (%2 KB)"_s.arg(QLocale().toString(backup.modified, QLocale::ShortFormat)).arg(backup.size / 1024));
            // The path travels with the action, while its text, date and size, is reused in the
            // question below. Sizes are whole KB, so 2560 bytes shows as 2.
            action->setData(backup.path);
        }
    }
    // Null when the menu is dismissed. The actions belong to the menu, which lives until this
    // method returns, so chosen stays valid below.
    QAction *chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    if (!chosen)
        return;
    const QString title = m_window->windowTitle();
    const QString password = m_settings.DBpass;
    const QString dataFolder = m_settings.DBpath;
    if (chosen == fromArchive) {
        const QString archive =
            Dialogs::OpenFileName(m_window, u"Seleccione la copia de seguridad"_s, {},
                                  u"Copias de seguridad (*.tar.zst *.zip);;Todos los archivos (*)"_s);
        if (archive.isEmpty())
            return;
        if (!Dialogs::Question(m_window, title,
                               u"Se sustituirá todo el contenido de la carpeta de datos por el de la copia. Lo que "
                               u"contiene ahora se guardará junto a ella. ¿Desea continuar?"_s))
            return;
        runTool(u"Restaurando la copia de seguridad…"_s, [=](const ToolMonitor &monitor) {
            return RestoreBackup(archive, dataFolder, location, password, monitor);
        });
        return;
    }
    const QString backup = chosen->data().toString();
    if (!Dialogs::Question(m_window, title,
                           u"Se sustituirá el catálogo por la copia del %1. El catálogo actual se guardará como otra "
                           u"copia. ¿Desea continuar?"_s.arg(chosen->text())))
        return;
    runTool(u"Restaurando la copia del catálogo…"_s, [=](const ToolMonitor &) {
        return RestoreCatalogBackup(backup, location.filePath, QDateTime::currentDateTime());
    });
}
