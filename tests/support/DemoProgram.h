#pragma once

#include "support/CliRun.h"
#include "support/TestPaths.h"

#include "editor/MainWindow.h"
#include "editor/ProgramUi.h"
#include "platform/IniSettingsStore.h"
#include "program/Application.h"

#include <QTest>

#include <memory>

namespace TestSupport {

// The program as the user starts it, on a demo data folder made in folder: its
// main window is shown once start() returned true. For the window tests (a
// header, as they alone link the windows).
struct DemoProgram
{
    std::unique_ptr<Application> application;
    std::unique_ptr<ProgramStartup> startup;
    QString error; // why start() failed

    bool start(const QString &folder)
    {
        const CliRun demo = RunCli({QStringLiteral("demo"), folder});
        if (!demo.ok()) {
            error = demo.err;
            return false;
        }
        IniSettingsStore store = IniSettingsStore::forApplication(QStringLiteral("Quorvia Doredididoziv"));
        store.write(QStringLiteral("Params"), QStringLiteral("DBpath"), folder + u'/');
        if (!store.sync()) {
            error = QStringLiteral("the settings file cannot be written");
            return false;
        }
        application = std::make_unique<Application>(ProgramDir() + u'/');
        startup = std::make_unique<ProgramStartup>(*application);
        if (!startup->start()) {
            error = QStringLiteral("the program did not start");
            return false;
        }
        // The splash shows the window after its timer.
        if (!QTest::qWaitFor([this] { return startup->mainWindow()->isVisible(); }, 60000)) {
            error = QStringLiteral("the main window was never shown");
            return false;
        }
        return true;
    }

    void stop()
    {
        startup.reset();
        application.reset();
    }

    MainWindow &mainWindow() const { return *startup->mainWindow(); }
};

} // namespace TestSupport
