/*
 * Runs the program's startup up to the main window and checks what it leaves in windows, settings
 * and catalog. Most cases build Application and ProgramStartup inside the test process; the last
 * one launches the real executable twice. A case prepares stored settings, scripted answers and
 * modal handlers first, because start() needs them before it returns. The main window appears only
 * later, once the event loop has run inside a QTRY macro. The cases share the settings file kept
 * under kName, so it is removed after each one.
 */
#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "config/ConfigWindow.h"
#include "core/LoginDialog.h"
#include "core/SecretVault.h"
#include "editor/CatalogEditorUi.h"
#include "editor/LanguageSelectorWidget.h"
#include "editor/MainWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProgramUi.h"
#include "platform/DialogsUi.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"
#include "program/Application.h"
#include "support/CliRun.h"
#include "support/ModalWindows.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Settings file, window title, keyring vault and data folder are all looked up under this name, so
// it has to equal the one the program uses for itself.
const QString kName = u"Quorvia Doredididoziv"_s;

QString programFolder()
{
    // Folders are passed around with their trailing slash, as file names are appended to them
    // without a separator.
    return TestSupport::ProgramDir() + u'/';
}

// Has to run before the case starts the program, so that startup finds the value on disk.
void writeStoredSetting(const QString &section, const QString &key, const QString &value)
{
    IniSettingsStore store = IniSettingsStore::forApplication(kName);
    store.write(section, key, value);
    // A failure here returns from this helper only: the case is marked as failed, yet its
    // remaining lines still run.
    QVERIFY(store.sync());
}

// Has the command line tool create a catalog in the folder. A failure is only logged and the path
// is returned all the same, so the caller checks that the catalog file exists.
QString makeCatalogFolder(const QTemporaryDir &dir)
{
    const TestSupport::CliRun init = TestSupport::RunCli({u"init"_s, dir.path()});
    if (!init.ok())
        qWarning() << init.err;
    return dir.path() + u'/';
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, failed ones included. Only
    // the settings file goes; the keyring is left as it is, so passwordWindow takes its password
    // back itself.
    void cleanup()
    {
        // Each case starts as a fresh user account.
        QFile::remove(IniSettingsStore::filePathFor(kName));
    }

    void firstStartCreatesTheDataFolderAndShowsTheMainWindowAfterTheSplash()
    {
        // In place before startup begins, so that messages shown on the way are recorded; an empty
        // list at the end means the user was told nothing.
        Dialogs::ScriptedAnswers script;
        Application application(programFolder());
        ProgramStartup startup(application);
        QVERIFY(startup.start());
        QVERIFY(application.catalog().CatalogOpen());
        QVERIFY(QFileInfo::exists(application.defaultDataFolder() + u"Quorvia.qdb"_s));
        // What the editor needs for the run is read with the catalog.
        QCOMPARE(application.fieldDefinitions().PublicFieldCount(), 8);
        QVERIFY(application.fieldDefinitions().hasInternalFields());
        QCOMPARE(application.languages().languages().first().LangCode, u"ES"_s);
        QCOMPARE(startup.mainWindow()->windowTitle(), kName);
        QVERIFY(!startup.mainWindow()->isVisible()); // only the splash so far
        // QTRY keeps the event loop turning, which lets the splash give way to the window. The 60
        // seconds are a limit, not a wait: it goes on as soon as the window is visible.
        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow()->isVisible(), 60000);
        QVERIFY(script.messages().isEmpty());

        // Closing the main window saves the settings.
        QVERIFY(!QFileInfo::exists(IniSettingsStore::filePathFor(kName)));
        QVERIFY(startup.mainWindow()->close());
        IniSettingsStore saved = IniSettingsStore::forApplication(kName);
        // A key that was not saved becomes an empty string here and fails as a plain mismatch.
        QCOMPARE(saved.read(u"Params"_s, u"DBpath"_s).value_or(QString()), application.defaultDataFolder());
    }

    // No save is requested in this case: closing the window has to store the pending product,
    // which is then read back from the catalog rather than from the form.
    void newProductFromTheToolbarIsSavedAtShutdown()
    {
        Dialogs::ScriptedAnswers script;
        Application application(programFolder());
        ProgramStartup startup(application);
        QVERIFY(startup.start());
        MainWindow *window = startup.mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 60000);
        // The catalog opened here must hold no products, or both the row count and the id 10001
        // below would come out different.
        QCOMPARE(window->productList()->rowCount(), 0);

        window->runToolbarCommand(u"Add"_s);
        QCOMPARE(window->productList()->rowCount(), 1);
        DetailFormWidget &form = startup.catalogEditor()->detailForm();
        QCOMPARE(form.productId(), qint64(10001));
        auto *price = form.findChild<QLineEdit *>(u"txtPriceAmount"_s);
        // setText sends textChanged but not textEdited, so a form that listened only to the latter
        // would miss this price.
        price->setText(u"125000"_s);

        QVERIFY(window->close());
        // value(0) gives a default message when the list is empty, where first() would assert.
        QVERIFY2(script.messages().isEmpty(), qPrintable(script.messages().value(0).text));
        const auto stored = CatalogQueries(application.catalog()).product(10001);
        // Two layers are checked before the double dereference below: the query succeeded, and it
        // found a row for the id.
        QVERIFY(stored.ok() && stored->has_value());
        QCOMPARE((*stored)->value(u"PriceAmount"_s).toDouble(), 125000.0);
        // No reference was typed, so the stored one is the product id as text.
        QCOMPARE((*stored)->value(u"ProductRef"_s).toString(), u"10001"_s);
        QVERIFY(!(*stored)->value(u"LastUpdate"_s).toString().isEmpty());
    }

    void languageButtonsSwitchTheEditingLanguage()
    {
        // The position in this list numbers the buttons: ES becomes optLang_0 and EN optLang_1.
        writeStoredSetting(u"Params"_s, u"UserLangs"_s, u"ES|EN"_s);
        writeStoredSetting(u"Params"_s, u"MakerWebAddress"_s, u"https://agencia.example/"_s);
        Dialogs::ScriptedAnswers script;
        Application application(programFolder());
        ProgramStartup startup(application);
        QVERIFY(startup.start());
        QCOMPARE(startup.mainWindow()->makerAddress(), u"https://agencia.example/"_s);
        // A product must be open before the switch, since its texts are what changes language and
        // store.product() is dereferenced below.
        startup.mainWindow()->runToolbarCommand(u"Add"_s);
        ProductStore &store = startup.catalogEditor()->productStore();
        QCOMPARE(store.editingLanguage(), u"ES"_s);

        auto *english = startup.mainWindow()->findChild<QAbstractButton *>(u"optLang_1"_s);
        QVERIFY(english);
        // click() needs an enabled button but not a visible one, so this works while the main
        // window is still hidden.
        english->click();
        QCOMPARE(application.settings().UICurrentLang, u"EN"_s);
        QCOMPARE(store.editingLanguage(), u"EN"_s);
        QCOMPARE(store.product()->texts.langCode, u"EN"_s);
        QVERIFY(script.messages().isEmpty());

        // Back in Spanish with a short description typed, the empty English one offers it.
        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow()->isVisible(), 60000);
        startup.mainWindow()->findChild<QAbstractButton *>(u"optLang_0"_s)->click();
        // Index 0 is the short description, both in this object name and in
        // ShowTranslationAssist(0) below.
        auto *shortDesc = startup.catalogEditor()->detailForm().findChild<QLineEdit *>(u"txtMLFields_0"_s);
        shortDesc->setText(u"Piso luminoso"_s);
        english->click(); // saves the Spanish texts first
        // The same box now shows the English text, and none has been entered.
        QVERIFY(shortDesc->text().isEmpty());
        auto *assist = startup.mainWindow()->findChild<TranslationAssistPanel *>();
        QVERIFY(assist);
        QVERIFY(assist->ShowTranslationAssist(0));
        QCOMPARE(assist->offeredText(), u"Piso luminoso"_s);
    }

    void wrongDataFolderAsksAndYesLetsTheUserFixIt()
    {
        // Declared before the application and so destroyed after it: the folder is deleted only
        // when the catalog inside it is no longer in use.
        QTemporaryDir goodFolder;
        const QString good = makeCatalogFolder(goodFolder);
        QVERIFY(QFileInfo::exists(good + u"Quorvia.qdb"_s));
        writeStoredSetting(u"Params"_s, u"DBpath"_s, u"/no/existe/datos/"_s);

        Dialogs::ScriptedAnswers script;
        // Queued ahead of start(), which asks its question and goes on with the reply before it
        // returns.
        script.setNextAnswers({Dialogs::Reply::Yes});
        bool configShown = false;
        // Runs inside start(), while the configuration window is modal. The flag proves that the
        // window came up, since a handler that never ran would fail nothing by itself.
        WhenModalAppears<ConfigWindow>([&](ConfigWindow *config) {
            configShown = true;
            auto *folder = config->findChild<QLineEdit *>(u"txtDBdir"_s);
            QCOMPARE(folder->text(), u"/no/existe/datos/"_s);
            folder->setText(good);
            QTest::mouseClick(config->findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        });

        Application application(programFolder());
        ProgramStartup startup(application);
        QVERIFY(startup.start());
        QVERIFY(configShown);
        QCOMPARE(script.messages().size(), 1);
        const Dialogs::ShownMessage question = script.messages().first();
        QCOMPARE(question.icon, QMessageBox::Critical);
        QCOMPARE(question.title, kName);
        // Only the beginning is compared, so the message may go on after the question.
        QVERIFY2(question.text.startsWith(CatalogOpenFailureQuestion(u"/no/existe/datos/Quorvia.qdb"_s)),
                 qPrintable(question.text));
        QVERIFY(!QFileInfo::exists(u"/no/existe/datos"_s)); // nothing created behind the user's back
        QVERIFY(application.catalog().CatalogOpen());
        QCOMPARE(application.settings().DBpath, good);
        // "Aceptar" in the configuration saved the new folder.
        IniSettingsStore saved = IniSettingsStore::forApplication(kName);
        QCOMPARE(saved.read(u"Params"_s, u"DBpath"_s).value_or(QString()), good);
        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow()->isVisible(), 60000);
    }

    void wrongDataFolderAndNoEndsTheProgram()
    {
        writeStoredSetting(u"Params"_s, u"DBpath"_s, u"/no/existe/datos/"_s);
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({Dialogs::Reply::No});
        Application application(programFolder());
        ProgramStartup startup(application);
        QVERIFY(!startup.start());
        QCOMPARE(script.messages().size(), 1);
        QVERIFY(!application.catalog().CatalogOpen());
        // Waiting turns the event loop, so a splash timer still pending after the refusal would
        // get its chance to show the window.
        QTest::qWait(1700); // past the splash timer
        QVERIFY(!startup.mainWindow()->isVisible());
    }

    void passwordWindow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("starts");
        QTest::newRow("right password") << u"clave de la agencia"_s << true;
        // The empty text is a signal to the handler to press Cancel, not an empty password to
        // type.
        QTest::newRow("cancelled") << QString() << false;
    }

    void passwordWindow()
    {
        QFETCH(QString, typed);
        QFETCH(bool, starts);
        LibsecretStore keyring;
        SecretVault vault(keyring, kName);
        // Stored before startup under the vault name the program reads; this is what makes the
        // login window appear.
        QVERIFY(vault.store(u"UIPassword"_s, u"clave de la agencia"_s));

        Dialogs::ScriptedAnswers script;
        bool loginShown = false;
        WhenModalAppears<LoginDialog>([&](LoginDialog *login) {
            loginShown = true;
            if (typed.isEmpty()) {
                QTest::mouseClick(login->findChild<QPushButton *>(u"cmCancel"_s), Qt::LeftButton);
                return;
            }
            QTest::keyClicks(login->findChild<QLineEdit *>(u"txtPassword"_s), typed);
            QTest::mouseClick(login->findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        });
        Application application(programFolder());
        ProgramStartup startup(application);
        QCOMPARE(startup.start(), starts);
        // Without this check the row with the right password would also pass if startup never
        // asked for one.
        QVERIFY(loginShown);
        QCOMPARE(application.catalog().CatalogOpen(), starts);
        // Takes the password back, because the next case starts the program with nobody to answer
        // a login window.
        QVERIFY(vault.store(u"UIPassword"_s, QString()));
    }

    void secondStartRaisesTheFirstAndTouchesNothing()
    {
        const QString app = TestSupport::AppPath();
        QProcess first;
        // The child's output goes straight to the test's own, where a startup failure can be read.
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(app);
        QVERIFY(first.waitForStarted());
        // The first copy is up once it listens on its socket.
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        // QDir::System is the filter that lists sockets; the plain file filter leaves them out.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.entryList({u"quorvia-*.sock"_s}, QDir::System).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(kName + u"/Data/Quorvia.qdb"_s)),
            20000);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(app);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        // Neither copy has written settings yet: the first saves at shutdown, the second never.
        QVERIFY(!QFileInfo::exists(IniSettingsStore::filePathFor(kName)));

        // Killed rather than closed. Waiting afterwards lets QProcess see the end before it is
        // destroyed.
        first.kill();
        first.waitForFinished();
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in this source file
// and not in a header.
QV_TEST_MAIN(ProgramTest)
#include "tst_program.moc"
