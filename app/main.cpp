#include "editor/ProgramUi.h"
#include "program/Application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Splash and start-up windows come and go before the main window appears;
    // the program ends when the main window closes, not when the last window does.
    app.setQuitOnLastWindowClosed(false);

    Application application(Application::ExecutableFolder());
    ProgramStartup startup(application);
    if (!startup.start())
        return 0;
    return app.exec();
}
