// Builds the program's windows on a data folder the way the program does and
// saves a PNG of each. Run by scripts/screenshots.sh under Xvfb.
//
//   quorvia-screenshots DATA_FOLDER OUTPUT_FOLDER
//
// Exit code 0 when every picture was saved, 1 when one was not, 3 when the code
// shown opened a modal window of its own (a warning, a question): nobody would
// ever answer it, so the tool saves it as "unexpected-dialog.png", prints its
// text and ends at once instead of waiting on it.

#include "catalog/CatalogQueries.h"
#include "catalog/ProductStore.h"
#include "config/ConfigWindow.h"
#include "core/ArtworkUi.h"
#include "core/InterfaceTextsUi.h"
#include "core/LoginDialog.h"
#include "core/PathText.h"
#include "core/SplashWindow.h"
#include "core/Startup.h"
#include "editor/AboutDialog.h"
#include "editor/CatalogEditorUi.h"
#include "editor/ImportAssistantDialog.h"
#include "editor/InternalInfoDialog.h"
#include "editor/LoanCalculatorDialog.h"
#include "editor/MainWindow.h"
#include "editor/ProgramUi.h"
#include "editor/SearchWindow.h"
#include "program/Application.h"
#include "publish/UpdateTab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Keeps secrets in memory: the screenshots must not touch the user's keyring.
class MemorySecretStore : public SecretStore
{
public:
    SecretResult lookup(const QString &application, const QString &key) override
    {
        const auto found = m_values.constFind(application + u'/' + key);
        return found == m_values.cend() ? SecretResult::done() : SecretResult::foundValue(*found);
    }
    SecretResult store(const QString &application, const QString &key, const QString &value) override
    {
        m_values.insert(application + u'/' + key, value);
        return SecretResult::done();
    }
    SecretResult remove(const QString &application, const QString &key) override
    {
        m_values.remove(application + u'/' + key);
        return SecretResult::done();
    }

private:
    QMap<QString, QString> m_values;
};

// Lets the window manager map the window and the layouts settle.
void settle(int milliseconds = 400)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

QString DialogText(QWidget &dialog)
{
    QStringList lines;
    if (const auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        lines << box->text() << box->informativeText();
    } else {
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            lines << label->text();
    }
    lines.removeAll(QString());
    return lines.join(u' ');
}

class Photographer
{
public:
    explicit Photographer(QString folder) : m_folder(std::move(folder))
    {
        // The check runs inside the nested event loop of whatever modal window is up.
        QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { stopOnUnexpectedDialog(); });
        m_watch.start(100);
    }

    void shoot(QWidget &window, const QString &name)
    {
        m_own << &window;
        window.show();
        window.raise();
        window.activateWindow();
        settle();
        const QString path = m_folder + u'/' + name + u".png"_s;
        const bool saved = window.grab().save(path);
        QTextStream(stdout) << (saved ? u"saved "_s : u"FAILED "_s) << path << u'\n';
        if (!saved)
            ++m_failures;
    }

    // Hidden, not closed: closing some windows asks a question first.
    void shootAndHide(QWidget &window, const QString &name)
    {
        shoot(window, name);
        window.hide();
        settle(100);
    }

    // A picture that could not be taken counts as a failure: the run must give every one.
    void miss(const QString &name, const QString &why)
    {
        QTextStream(stdout) << u"FAILED "_s << m_folder << u'/' << name << u".png: "_s << why << u'\n';
        ++m_failures;
    }

    int failures() const { return m_failures; }

private:
    void stopOnUnexpectedDialog()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_own.contains(modal))
            return;
        // Whoever opened it waits in exec() for an answer that never comes; nothing
        // after it could be trusted to return, so the tool ends here.
        const QString path = m_folder + u"/unexpected-dialog.png"_s;
        const bool saved = modal->grab().save(path);
        QTextStream err(stderr);
        err << u"Ventana inesperada «"_s << modal->windowTitle() << u"»: "_s << DialogText(*modal) << u'\n'
            << (saved ? u"guardada en "_s : u"no se ha podido guardar en "_s) << path << u'\n';
        err.flush();
        std::fflush(nullptr);
        std::_Exit(3);
    }

    QString m_folder;
    int m_failures = 0;
    QList<QPointer<QWidget>> m_own;
    QTimer m_watch;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    QTextStream err(stderr);
    if (argc != 3) {
        err << u"Uso: quorvia-screenshots CARPETA_DATOS CARPETA_SALIDA\n"_s;
        return 2;
    }
    const QString dataFolder = WithTrailingSlash(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    const QString outputFolder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(outputFolder);
    Photographer camera(outputFolder);

    Application application(Application::ExecutableFolder(), std::make_unique<MemorySecretStore>());
    application.LoadSectorVocabulary();
    const QString &name = application.applicationName();
    const SectorVocabulary &words = application.vocabulary().words();
    const QIcon icon = ProgramStartup::ProgramIcon(application.programFolder());

    {
        // The splash deletes itself when it closes, as in the program.
        auto *splash = new SplashWindow(startup::ProgramVersionText());
        camera.shoot(*splash, u"splash"_s);
        splash->close();
    }

    application.LoadSettings();
    application.settings().DBpath = dataFolder;

    {
        LoginDialog login(name, u"demo"_s, icon);
        camera.shootAndHide(login, u"password"_s);
    }

    const CatalogOpenResult opened = application.OpenCatalog();
    if (!opened.ok) {
        err << u"No se pudo abrir el catálogo de "_s << dataFolder << u": "_s << opened.message << u'\n';
        return 1;
    }

    MainWindow mainWindow;
    mainWindow.setWindowIcon(icon);
    ApplyInterfaceTexts(&mainWindow, words);
    mainWindow.setWindowTitle(name);
    mainWindow.resize(1024, 768);
    CatalogEditor editor(application, mainWindow);
    editor.start();

    mainWindow.SelectTab(MainWindow::CatalogTabIndex);
    camera.shoot(mainWindow, u"main-catalog"_s);
    auto *updateTab = new UpdateTab(application.settingsService(), application.catalog(), words);
    mainWindow.setUpdateTab(updateTab);
    mainWindow.SelectTab(MainWindow::UpdateTabIndex);
    camera.shoot(mainWindow, u"main-update"_s);
    {
        // A whole update into a folder of the demo, and the tab when it is done.
        Settings &settings = application.settings();
        settings.StorageMethod = 0;
        settings.StoragePath = WithTrailingSlash(QDir(dataFolder).filePath(u"sitio"_s));
        settings.TemplPath = QDir(dataFolder).filePath(u"Default.qvt"_s);
        updateTab->RefreshUpdateTab(true);
        QEventLoop done;
        QObject::connect(updateTab, &UpdateTab::updateFinished, &done, &QEventLoop::quit);
        updateTab->RunWebUpdate();
        settle(300);
        camera.shoot(mainWindow, u"main-update-running"_s);
        if (updateTab->isRunning())
            done.exec();
        settle(100);
        camera.shoot(mainWindow, u"main-update-done"_s);
    }
    mainWindow.SelectTab(MainWindow::CatalogTabIndex);
    settle(100);

    {
        const CatalogQueries queries(application.catalog());
        SearchWindow search(queries, words, QLocale(), &mainWindow);
        camera.shootAndHide(search, u"search"_s);
    }
    if (LoadedProduct *product = editor.productStore().product()) {
        InternalInfoDialog internal(*product, application.fieldDefinitions(), artwork::ProgramIcon(), &mainWindow);
        camera.shootAndHide(internal, u"internal-info"_s);
    } else {
        camera.miss(u"internal-info"_s, u"ningún producto mostrado"_s);
    }
    {
        const auto *price = editor.detailForm().findChild<QLineEdit *>(u"txtPriceAmount"_s);
        LoanCalculatorDialog calculator(price ? price->text() : QString(), application.settings(), QLocale(),
                                        &mainWindow);
        camera.shootAndHide(calculator, u"loan-calculator"_s);
    }
    {
        ConfigWindow config(application.settings(), words, true, ConfigWindow::AdvancedTab, &mainWindow);
        config.setWindowIcon(icon);
        camera.shootAndHide(config, u"configuration-advanced"_s);
    }
    {
        AboutDialog about(name, {}, &mainWindow);
        camera.shootAndHide(about, u"about"_s);
    }
    {
        ImportAssistantDialog assistant(&mainWindow);
        ApplyInterfaceTexts(&assistant, words);
        camera.shootAndHide(assistant, u"import-assistant"_s);
    }

    // Leave the catalog as found: nothing shown was edited, so nothing is saved.
    mainWindow.hide();
    return camera.failures() == 0 ? 0 : 1;
}
