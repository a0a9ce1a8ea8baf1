// Builds the program's windows on a data folder the way the program does and
// saves a PNG of each. Run by scripts/screenshots.sh under Xvfb.
//
//   quorvia-screenshots DATA_FOLDER OUTPUT_FOLDER
//
// Exit code 0 when every picture was saved, 1 when one was not (or showed an empty
// tab), 3 when the code shown opened a dialog of its own (a warning, a question):
// nobody would ever answer it, so the tool saves it as "unexpected-dialog.png",
// names it and ends at once instead of waiting on it; 4 when the window thread
// stopped answering altogether.
//
// The dialogs are a table (kDialogShots below): a new window gets one line there.

#include "catalog/CatalogQueries.h"
#include "catalog/CsvImport.h"
#include "catalog/EditLock.h"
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
#include "editor/PictureAlbumWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProductSheet.h"
#include "editor/ProgramUi.h"
#include "editor/SearchWindow.h"
#include "editor/corpinfo/CorpInfoWindow.h"
#include "program/Application.h"
#include "publish/UpdateTab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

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

// Lets events run until done() holds (pictures decoded off the window's thread), a minute at most.
template <typename Done> void settleUntil(Done done)
{
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        settle(50);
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

// How a window is named in a message: its title, else its class and object name.
QString DialogName(const QWidget &window)
{
    QString name = window.windowTitle();
    if (name.isEmpty())
        name = QString::fromLatin1(window.metaObject()->className());
    if (!window.objectName().isEmpty())
        name += u" ("_s + window.objectName() + u')';
    return name;
}

// A page that holds nothing a user could read or use shows as a grey rectangle.
bool PageIsEmpty(const QWidget &page)
{
    for (const QWidget *widget : page.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&page))
            continue;
        if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget) ||
            qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
            qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget) ||
            qobject_cast<const QAbstractItemView *>(widget))
            return false;
        if (const auto *label = qobject_cast<const QLabel *>(widget);
            label && (!label->text().trimmed().isEmpty() || !label->pixmap().isNull()))
            return false;
    }
    return true;
}

// An empty tab fails the run.
constexpr bool kEmptyTabFails = true;

class Photographer
{
public:
    // The window thread must answer within this time, or the tool ends (a wait that
    // never returns, with no dialog to blame).
    static constexpr int kHangSeconds = 180;

    explicit Photographer(QString folder) : m_folder(std::move(folder))
    {
        // The check runs inside the nested event loop of whatever modal window is up.
        QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] {
            m_lastTick.store(std::chrono::steady_clock::now().time_since_epoch().count());
            stopOnUnexpectedDialog();
        });
        m_watch.start(100);
        m_lastTick.store(std::chrono::steady_clock::now().time_since_epoch().count());
        m_hangWatch = std::thread([this] { watchForHang(); });
    }

    ~Photographer()
    {
        m_stopping.store(true);
        m_hangWatch.join();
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
        m_current = name;
        for (const QTabWidget *tabs : window.findChildren<QTabWidget *>()) {
            const QWidget *page = tabs->currentWidget();
            if (tabs->isVisibleTo(&window) && page && PageIsEmpty(*page)) {
                const QString why = u"la pestaña «"_s + tabs->tabText(tabs->currentIndex()) + u"» está vacía"_s;
                if (kEmptyTabFails)
                    miss(name, why);
                else
                    QTextStream(stdout) << u"AVISO "_s << name << u": "_s << why << u'\n';
            }
        }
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
    bool isOwn(const QWidget *window) const
    {
        for (const QPointer<QWidget> &own : m_own)
            if (own == window)
                return true;
        return false;
    }

    // A modal window of whatever kind, or any dialog up on the screen, that the tool
    // did not open itself: a box shown with show() hangs nothing but hides the shot.
    QWidget *unexpectedDialog() const
    {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !isOwn(modal))
            return modal;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<QDialog *>(window) && !isOwn(window))
                return window;
        }
        return nullptr;
    }

    void stopOnUnexpectedDialog()
    {
        QWidget *dialog = unexpectedDialog();
        if (!dialog)
            return;
        // Whoever opened it waits in exec() for an answer that never comes; nothing
        // after it could be trusted to return, so the tool ends here.
        const QString path = m_folder + u"/unexpected-dialog.png"_s;
        const bool saved = dialog->grab().save(path);
        QTextStream err(stderr);
        err << u"Ventana inesperada «"_s << DialogName(*dialog) << u"» después de «"_s << m_current << u"»: "_s
            << DialogText(*dialog) << u'\n' << (saved ? u"guardada en "_s : u"no se ha podido guardar en "_s) << path
            << u'\n';
        err.flush();
        std::fflush(nullptr);
        std::_Exit(3);
    }

    void watchForHang()
    {
        using namespace std::chrono;
        while (!m_stopping.load()) {
            std::this_thread::sleep_for(milliseconds(200));
            const auto last = steady_clock::time_point(steady_clock::duration(m_lastTick.load()));
            if (steady_clock::now() - last > seconds(kHangSeconds)) {
                std::fprintf(stderr, "La herramienta no responde desde hace %d s (después de «%s»).\n", kHangSeconds,
                             m_current.toUtf8().constData());
                std::fflush(nullptr);
                std::_Exit(4);
            }
        }
    }

    QString m_folder;
    QString m_current = u"el inicio"_s; // the last picture taken
    int m_failures = 0;
    QList<QPointer<QWidget>> m_own;
    QTimer m_watch;
    std::atomic<std::chrono::steady_clock::rep> m_lastTick{0};
    std::atomic_bool m_stopping{false};
    std::thread m_hangWatch;
};

// What every dialog shot stands on: the program as it runs on the demo catalog.
struct Scene
{
    Application &application;
    MainWindow &mainWindow;
    CatalogEditor &editor;
    const QIcon &icon;
    Photographer &camera;

    const SectorVocabulary &words() const { return application.vocabulary().words(); }
};

// One picture of a window: its file name, and how the window is made and shot.
struct DialogShot
{
    const char16_t *name;
    void (*take)(Scene &scene, const QString &name);
};

template <int Tab> void ConfigurationShot(Scene &scene, const QString &name)
{
    ConfigWindow config(scene.application.settings(), scene.words(), true, Tab, &scene.mainWindow);
    config.setWindowIcon(scene.icon);
    scene.camera.shootAndHide(config, name);
}

template <int Tab> void CorporateShot(Scene &scene, const QString &name)
{
    CorpInfoWindow corporate(scene.application, Tab, &scene.mainWindow);
    corporate.setWindowIcon(scene.icon);
    scene.camera.shootAndHide(corporate, name);
}

const DialogShot kDialogShots[] = {
    {u"search",
     [](Scene &scene, const QString &name) {
         const CatalogQueries queries(scene.application.catalog());
         SearchWindow search(queries, scene.words(), QLocale(), &scene.mainWindow);
         scene.camera.shootAndHide(search, name);
     }},
    {u"internal-info",
     [](Scene &scene, const QString &name) {
         LoadedProduct *product = scene.editor.productStore().product();
         if (!product) {
             scene.camera.miss(name, u"ningún producto mostrado"_s);
             return;
         }
         InternalInfoDialog internal(*product, scene.application.fieldDefinitions(), artwork::ProgramIcon(),
                                     &scene.mainWindow);
         scene.camera.shootAndHide(internal, name);
     }},
    {u"picture-album",
     [](Scene &scene, const QString &name) {
         bool shown = false;
         scene.editor.withPictureAlbum([&](PictureAlbumWindow &album) {
             album.LoadAlbum();
             settleUntil([&album] { return !album.busy(); });
             scene.camera.shootAndHide(album, name);
             shown = true;
         });
         if (!shown)
             scene.camera.miss(name, u"ningún producto mostrado"_s);
     }},
    {u"loan-calculator",
     [](Scene &scene, const QString &name) {
         const auto *price = scene.editor.detailForm().findChild<QLineEdit *>(u"txtPriceAmount"_s);
         LoanCalculatorDialog calculator(price ? price->text() : QString(), scene.application.settings(), QLocale(),
                                         &scene.mainWindow);
         scene.camera.shootAndHide(calculator, name);
     }},
    {u"configuration-design", ConfigurationShot<ConfigWindow::DesignTab>},
    {u"configuration-hosting", ConfigurationShot<ConfigWindow::HostingTab>},
    {u"configuration-advanced", ConfigurationShot<ConfigWindow::AdvancedTab>},
    {u"configuration-other-webs", ConfigurationShot<ConfigWindow::OtherWebsTab>},
    {u"corporate-general", CorporateShot<CorpInfoWindow::GeneralTab>},
    {u"corporate-findus", CorporateShot<CorpInfoWindow::FindUsTab>},
    {u"corporate-web-options", CorporateShot<CorpInfoWindow::WebOptionsTab>},
    {u"corporate-registry", CorporateShot<CorpInfoWindow::RegistryTab>},
    {u"about",
     [](Scene &scene, const QString &name) {
         AboutDialog about(scene.application.applicationName(), {}, &scene.mainWindow);
         scene.camera.shootAndHide(about, name);
     }},
    {u"import-assistant",
     [](Scene &scene, const QString &name) {
         ImportAssistantDialog assistant(&scene.mainWindow);
         ApplyInterfaceTexts(&assistant, scene.words());
         scene.camera.shootAndHide(assistant, name);
     }},
    {u"import-check",
     [](Scene &scene, const QString &name) {
         // A small file of an agency's spreadsheet, two of its rows wrong.
         QTemporaryDir folder;
         const QString csv = folder.filePath(u"inmuebles.csv"_s);
         QFile file(csv);
         if (file.open(QIODevice::WriteOnly))
             file.write(u"Referencia;Zona;Precio;Estado;Tipo;Título ES\n"
                        u"V-101;Centro;185.000;Publicado;Pisos;Piso reformado junto a la plaza\n"
                        u"V-102;Playa;320.000;En Portada;Casas;Casa con jardín a 100 m del mar\n"
                        u"V-103;Puerto;a consultar;Publicado;Pisos;Ático con terraza\n"
                        u"V-104;Centro;95.000;Publicado;Castillo;Estudio luminoso\n"
                        u"V-105;Afueras;240.000;Publicado;Terrenos;Parcela urbanizable\n"_s.toUtf8());
         file.close();
         const Settings &settings = scene.application.settings();
         EditLock lock(scene.application.catalog());
         CsvImport import(scene.application.catalog(), scene.application.fieldDefinitions(),
                          scene.application.languages(), scene.application.vocabulary().messages(), settings.DBpath,
                          SystemClock, lock);
         ImportAssistantDialog assistant(&import, settings.UICurrentLang, &scene.mainWindow);
         ApplyInterfaceTexts(&assistant, scene.words());
         auto *next = assistant.findChild<QAbstractButton *>(u"cmdNext"_s);
         next->click();
         assistant.findChild<QLineEdit *>(u"txtImportFile"_s)->setText(csv);
         for (int step = ImportAssistantDialog::FileStep; step < ImportAssistantDialog::CheckStep; ++step)
             next->click();
         scene.camera.shootAndHide(assistant, name);
     }},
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

    Application application(Application::ProgramFolder(), std::make_unique<MemorySecretStore>());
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
    application.settings().TemplPath = QDir(dataFolder).filePath(u"Default.qvt"_s);

    {
        LoginDialog login(name, u"demo"_s, icon);
        camera.shootAndHide(login, u"password"_s);
    }

    const CatalogOpenResult opened = application.OpenCatalog();
    if (!opened.ok) {
        err << u"No se pudo abrir el catálogo de "_s << dataFolder << u": "_s << opened.message << u'\n';
        return 1;
    }
    if (const CatalogStatus corporate = application.LoadCorpInfo(); !corporate.ok) {
        err << corporate.error.message << u'\n';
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
    // The detail form with the first photo beside the count.
    settleUntil([&editor] { return !editor.detailForm().pictureLoading(); });
    camera.shoot(mainWindow, u"main-catalog"_s);
    {
        // "Ficha" pressed on a published product (an archived one has none). The page
        // would go to the browser: its path is left for the script, which photographs it.
        ProductListWidget &list = *mainWindow.productList();
        int row = 0;
        while (row < list.rowCount() && list.model().statusAt(row) == ProductListModel::Archived)
            ++row;
        list.view()->setCurrentIndex(list.model().index(row, 0));
        QString sheetPage;
        DesktopHandlers recorder;
        recorder.openUrl = [&sheetPage](const QUrl &url) {
            sheetPage = url.toLocalFile();
            return true;
        };
        editor.productSheet().setDesktopHandlers(recorder);
        if (QAction *layout = mainWindow.findChild<QAction *>(u"tlbProducts_Layout"_s))
            layout->trigger();
        editor.productSheet().setDesktopHandlers(SystemDesktopHandlers());
        QFile pathFile(outputFolder + u"/sheet-preview.path"_s);
        if (sheetPage.isEmpty() || !pathFile.open(QIODevice::WriteOnly) || pathFile.write(sheetPage.toUtf8()) < 0)
            camera.miss(u"sheet-preview"_s, u"no se ha generado la ficha"_s);
    }
    auto *updateTab = new UpdateTab(application.settingsService(), application.catalog(), words);
    mainWindow.setUpdateTab(updateTab);
    mainWindow.SelectTab(MainWindow::UpdateTabIndex);
    camera.shoot(mainWindow, u"main-update"_s);
    {
        // A whole update into a folder of the demo, and the tab when it is done.
        Settings &settings = application.settings();
        settings.StorageMethod = 0;
        settings.StoragePath = WithTrailingSlash(QDir(dataFolder).filePath(u"sitio"_s));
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

    Scene scene{application, mainWindow, editor, icon, camera};
    for (const DialogShot &shot : kDialogShots)
        shot.take(scene, QString::fromUtf16(shot.name));

    // Leave the catalog as found: nothing shown was edited, so nothing is saved.
    mainWindow.hide();
    return camera.failures() == 0 ? 0 : 1;
}
