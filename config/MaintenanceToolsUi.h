#pragma once

#include "config/MaintenanceTool.h"
#include "config/MoveDataFolder.h"

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;
struct Settings;

// What the tools need of the window that holds the catalog: the steps around a
// tool run. Empty members do nothing (saveSettings then keeps the settings in
// memory only).
struct MaintenanceHost
{
    std::function<void()> beforeTool; // save the product shown, back up the catalog, close it
    std::function<void()> afterTool;  // open the catalog from DBpath, reload the list
    std::function<bool()> saveSettings;
};

// Runs tool on a worker thread behind a progress window, modal for the whole program,
// with a "Cancelar" button; the windows keep drawing. Returns when the tool has ended.
ToolResult RunToolWithProgress(QWidget *parent, const QString &label,
                               const std::function<ToolResult(const ToolMonitor &)> &tool);

// The tool buttons of the configuration window's "Avanzadas" tab: 0 "Mover",
// 1 "Compactar", 2 "Hacer Backup", 3 "Compacta foto.", 4 "Restaurar".
class MaintenanceToolsUi : public QObject
{
    Q_OBJECT
public:
    MaintenanceToolsUi(QWidget *window, Settings &settings);

    void setHost(MaintenanceHost host) { m_host = std::move(host); }
    void attach(QPushButton *button, int index);
    void run(int index);

Q_SIGNALS:
    // The data folder moved: DBpath and TemplPath already hold the new values.
    void dataFolderMoved(const MovedSettings &moved);

private:
    void runTool(const QString &label, const std::function<ToolResult(const ToolMonitor &)> &tool);
    void move();
    void backUp();
    void restore(QPushButton *button);

    QWidget *m_window;
    Settings &m_settings;
    MaintenanceHost m_host;
};
