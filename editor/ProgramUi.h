#pragma once

#include <QIcon>
#include <QObject>

#include <memory>

class Application;
class CatalogEditor;
class MainWindow;
class ProgramUpdateUi;
class SingleInstance;

// The program's start-up and shut-down around one Application: vocabulary,
// icon, interface texts, single running copy, screen check, settings, password,
// the catalog-open loop behind a splash window, and the main window, which
// appears only once the catalog is open.
class ProgramStartup : public QObject
{
    Q_OBJECT
public:
    explicit ProgramStartup(Application &application, QObject *parent = nullptr);
    ~ProgramStartup() override;

    // False when the program must end now (another copy runs, the screen is too
    // narrow, no password, or the user gave up opening the catalog).
    bool start();

    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    CatalogEditor *catalogEditor() const { return m_catalogEditor.get(); }

    // Loads "quorvia.ico" from the program folder, or the built-in icon.
    static QIcon ProgramIcon(const QString &programFolder);

private:
    bool askForPassword();
    bool openCatalogLoop();
    void showSplash();
    // The once-per-run check for a newer program, six seconds after the main window appears.
    ProgramUpdateUi *startProgramUpdate();
    bool shutdown();

    Application &m_application;
    QIcon m_icon;
    std::unique_ptr<MainWindow> m_mainWindow;
    // After the main window, so that it goes first: its form lives in the window.
    std::unique_ptr<CatalogEditor> m_catalogEditor;
    std::unique_ptr<SingleInstance> m_singleInstance;
    ProgramUpdateUi *m_programUpdate = nullptr; // owned by the main window
};
