#include "editor/ProgramUi.h"
#include "program/Application.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// --help and --version are answered before any window system is needed, so they
// work on a console without a display too.
bool AnsweredOnTheConsole(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Uso: quorvia [--help] [--version]\n"
                       "Abre el catálogo de inmuebles de la carpeta de datos del usuario en la ventana "
                       "principal,\ndesde la que se edita y se publica el sitio web de la agencia.\n"
                       "La orden quorvia-cli hace lo mismo sin ventanas (quorvia-cli --help).\n",
                       stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quorvia " QV_VERSION_TEXT "\n", stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (AnsweredOnTheConsole(argc, argv))
        return 0;
    QApplication app(argc, argv);
    // Splash and start-up windows come and go before the main window appears;
    // the program ends when the main window closes, not when the last window does.
    app.setQuitOnLastWindowClosed(false);

    Application application(Application::ProgramFolder());
    ProgramStartup startup(application);
    if (!startup.start())
        return 0;
    return app.exec();
}
