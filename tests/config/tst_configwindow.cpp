/*
 * Drives the configuration dialog through its controls and checks what ends up in the Settings
 * object it was given. The first two tests work on AdvancedOptions without a window; the others
 * look controls up by object name, click or fill them, and read the state back. Tests that need
 * design files on disk build a DesignFolder, whose make() has to succeed before its settings are
 * used. File choosers and message boxes are answered and recorded by a ScriptedAnswers object,
 * which must exist before the click that raises them. Accepting writes to Settings, while a
 * refusal or a cancel must leave them as they were.
 */
#include "config/AdvancedOptions.h"
#include "config/ConfigWindow.h"
#include "config/SiteOptions.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "platform/DialogsUi.h"
#include "support/FixtureDesign.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A data folder with three of the four built-in designs (no Classic.qvt).
struct DesignFolder
{
    // Owns the folder on disk and deletes it on destruction, so the DesignFolder has to outlive
    // the window that works on its files.
    QTemporaryDir dir;
    QString data;
    Settings settings;

    // Kept apart from construction so that a test can wrap it in QVERIFY. On false the settings
    // are still unfilled, because the files are written first.
    bool make()
    {
        // The final slash matters: the file names below are appended to this text directly.
        data = dir.path() + u'/';
        // The two numbers of each design add up to the featured count the tests expect: 4 + 2 = 6
        // here, 3 + 2 = 5 for Modern and 1 + 0 = 1 for Corp01.
        if (!WriteFixtureDesign(data, u"Default.qvt"_s, u"Estándar de prueba"_s, 4, 2, u"ES|EN"_s) ||
            !WriteFixtureDesign(data, u"Modern.qvt"_s, u"Moderno de prueba"_s, 3, 2, u"ES|EN|FR|DE|IT"_s) ||
            !WriteFixtureDesign(data, u"Corp01.qvt"_s, u"Corporativo de prueba"_s, 1, 0, u"ES"_s))
            return false;
        settings.DBpath = data;
        // Number, path and featured count must describe the same design, here Modern.qvt, whose
        // radio button is optTemplate_1. A test that accepts without changes compares the whole
        // Settings object and would notice a mismatch.
        settings.TemplateNum = 1;
        settings.TemplPath = data + u"Modern.qvt"_s;
        settings.TemplMaxEmph = 5;
        // Four of the five languages of the template, so the window opens exactly at its upper
        // limit.
        settings.UserLangs = u"ES|EN|FR|DE"_s;
        settings.DefaultLang = u"ES"_s;
        settings.UICurrentLang = u"ES"_s;
        settings.TemplateLangs = u"ES|EN|FR|DE|IT"_s;
        // Method 1 is the one that uses the FTP fields; the hosting test starts from it and finds
        // the folder field disabled.
        settings.StorageMethod = 1;
        settings.StoragePath = u"/"_s;
        settings.FTPServer = u"ftp.agencia.example"_s;
        settings.FTPPath = u"/"_s;
        settings.FTPSecurity = 1;
        settings.FTPConnections = 2;
        settings.PZname = u"Portanza"_s;
        settings.PZurl = u"www.portanza.es"_s;
        // Not empty on purpose: the tests tell a cleared stamp from one that was left alone.
        settings.LastWebUpdate = u"2026-12-01T10:00:00"_s;
        return true;
    }
};

// Warns with the missing name and then returns null. Callers use the result without checking it,
// so after a renamed control the warning is the last hint before the crash.
template <typename T = QWidget> T *Child(const QWidget &window, const QString &name)
{
    T *child = window.findChild<T *>(name);
    if (!child)
        qWarning("no control %s", qPrintable(name));
    return child;
}

// A plain mouseClick hits the centre of the widget. Check boxes and radio buttons react only over
// their indicator and label, so in a wide layout the centre may miss; 6 pixels from the left edge
// lands on the indicator. A button 20 pixels high is clicked at (6, 10).
void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

// Each test builds its own Settings and window, so the slots share no state and can run alone or
// in another order.
class ConfigWindowTest : public QObject
{
    Q_OBJECT

    static Settings sampleSettings()
    {
        // Enough for tests that need no design files. The paths are just text here: comparisons
        // are made on the strings, not on what the disk holds.
        Settings settings;
        settings.DBpath = u"/srv/agencia/Data/"_s;
        settings.TemplPath = u"/srv/agencia/Data/Modern.qvt"_s;
        // Starts empty so that a cancelled picture chooser can be seen to leave it empty.
        settings.UIDefPictPath = u""_s;
        settings.UIPassword = u""_s;
        settings.LastWebUpdate = u"2026-12-01T10:00:00"_s;
        return settings;
    }

private Q_SLOTS:
    void choosingDataFolderMovesTheTemplate()
    {
        // The options are a working copy: changes made to them reach the settings when ApplyTo is
        // called.
        AdvancedOptions options = AdvancedOptions::FromSettings(sampleSettings());
        options.ChooseDataFolder(u"/home/ana/Datos"_s);
        QCOMPARE(options.dataFolder, u"/home/ana/Datos/"_s);
        // The file name is kept and its folder replaced: Modern.qvt from /srv/agencia/Data/ is
        // joined to the new folder, with the separator the chooser result lacked.
        QCOMPARE(options.templatePath, u"/home/ana/Datos/Modern.qvt"_s);
        options.ChooseDataFolder(QString()); // chooser cancelled
        QCOMPARE(options.dataFolder, u"/home/ana/Datos/"_s);
    }

    void applyAddsSeparatorsAndReportsAFolderChange()
    {
        Settings settings = sampleSettings();
        AdvancedOptions options = AdvancedOptions::FromSettings(settings);
        // The result tells whether the data folder changed; here nothing did, so it is false and
        // the update stamp must survive.
        QVERIFY(!options.ApplyTo(settings)); // nothing changed
        QCOMPARE(settings.LastWebUpdate, u"2026-12-01T10:00:00"_s);

        // Written to the field directly, as typing would do, and without a final slash. ApplyTo
        // has to add it.
        options.dataFolder = u"/media/datos"_s;
        options.pictureFolder = u"/home/ana/Fotos"_s;
        options.password = u"secreta"_s;
        QVERIFY(options.ApplyTo(settings));
        QCOMPARE(settings.DBpath, u"/media/datos/"_s);
        QCOMPARE(settings.UIDefPictPath, u"/home/ana/Fotos/"_s);
        QCOMPARE(settings.UIPassword, u"secreta"_s);
        // A typed folder does not move the template; only the chooser does.
        QCOMPARE(settings.TemplPath, u"/srv/agencia/Data/Modern.qvt"_s);
        // The template path is still the same, so moving the data folder alone does not invalidate
        // the published pages.
        QCOMPARE(settings.LastWebUpdate, u"2026-12-01T10:00:00"_s);

        // From /media/datos to /media/otros through the chooser, which takes the template along.
        // That changes TemplPath, and the changed path is what clears the stamp.
        options.ChooseDataFolder(u"/media/otros"_s);
        options.ApplyTo(settings);
        QCOMPARE(settings.TemplPath, u"/media/otros/Modern.qvt"_s);
        QVERIFY(settings.LastWebUpdate.isEmpty()); // another template: rebuild every page
    }

    void withoutCatalogOnlyTheAdvancedTabIsUsable()
    {
        Settings settings = sampleSettings();
        SectorVocabulary words;
        // The false says that no catalog is open. The design tab is asked for, yet the window has
        // to fall back to the advanced one.
        ConfigWindow window(settings, words, false, ConfigWindow::DesignTab);
        auto *tabs = window.findChild<QTabWidget *>(u"tabConfig"_s);
        QCOMPARE(tabs->currentIndex(), int(ConfigWindow::AdvancedTab));
        QVERIFY(!tabs->isTabEnabled(ConfigWindow::DesignTab));
        QVERIFY(!tabs->isTabEnabled(ConfigWindow::HostingTab));
        // These tool buttons depend on the open catalog as well, even though the tab is usable.
        QVERIFY(!window.findChild<QPushButton *>(u"cmdTools_0"_s)->isEnabled());
        QVERIFY(!window.findChild<QPushButton *>(u"cmdTools_1"_s)->isEnabled());
        // The stored folder is still shown, so it can be corrected when the catalog could not be
        // opened from it.
        QCOMPARE(window.findChild<QLineEdit *>(u"txtDBdir"_s)->text(), u"/srv/agencia/Data/"_s);
    }

    void otherWebsTabFollowsTheSector()
    {
        Settings settings = sampleSettings();
        SectorVocabulary cars;
        // The other fields keep their defaults, so the sector code alone decides whether the tab
        // appears.
        cars.SectorCode = u"AUTO"_s;
        ConfigWindow window(settings, cars, true, ConfigWindow::DesignTab);
        // isTabVisible reads the flag of the tab itself and works although this window is never
        // shown; isVisible on the page would be false in both cases.
        QVERIFY(!window.findChild<QTabWidget *>(u"tabConfig"_s)->isTabVisible(ConfigWindow::OtherWebsTab));
        ConfigWindow estate(settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        QVERIFY(estate.findChild<QTabWidget *>(u"tabConfig"_s)->isTabVisible(ConfigWindow::OtherWebsTab));
    }

    void browsingAndAcceptingChangesTheSettings()
    {
        QTemporaryDir newFolder;
        Settings settings = sampleSettings();
        // The catalog is closed here too: choosing another folder and accepting must work in that
        // state.
        ConfigWindow window(settings, SectorVocabulary{}, false, ConfigWindow::AdvancedTab);
        window.show();
        {
            // The block limits the script to one dialog, so the next one starts with an empty
            // record and first() refers to its own chooser.
            Dialogs::ScriptedAnswers script;
            // Queued before the click, because mouseClick does not return until the chooser has
            // been answered.
            script.setNextAnswers({newFolder.path()});
            QTest::mouseClick(window.findChild<QPushButton *>(u"cmdBrowseDir_0"_s), Qt::LeftButton);
            QCOMPARE(script.fileDialogs().size(), 1);
            QCOMPARE(script.fileDialogs().first().title,
                     u"Seleccione la Carpeta en la que se almacena la Base de Datos:"_s);
        }
        // The separator is already in the field at this point, before anything is accepted.
        QCOMPARE(window.findChild<QLineEdit *>(u"txtDBdir"_s)->text(), newFolder.path() + u'/');
        {
            Dialogs::ScriptedAnswers script;
            // A cancelled chooser gives no folder, and the field must not be overwritten with a
            // bare separator.
            script.setNextAnswers({Dialogs::Reply::Cancel});
            QTest::mouseClick(window.findChild<QPushButton *>(u"cmdBrowseDir_1"_s), Qt::LeftButton);
            QCOMPARE(script.fileDialogs().first().title,
                     u"Seleccione la Carpeta en la que normalmente almacena las Fotografías de Inmuebles:"_s);
        }
        QVERIFY(window.findChild<QLineEdit *>(u"txtDefPictPath"_s)->text().isEmpty());

        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // The caller learns from this flag that the catalog now lies elsewhere; the settings by
        // then hold the new path.
        QVERIFY(window.dataFolderChanged());
        QCOMPARE(settings.DBpath, newFolder.path() + u'/');
        // The folder came from the chooser, so the template path follows it, unlike a folder typed
        // into the field.
        QCOMPARE(settings.TemplPath, newFolder.path() + u"/Modern.qvt"_s);
    }

    void designTabShowsTheTemplateAndItsLanguages()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        window.show();
        QVERIFY(Child<QRadioButton>(window, u"optTemplate_1"_s)->isChecked());
        // The name is read from the design file: the settings hold nothing but the path and the
        // number.
        QCOMPARE(Child<QLabel>(window, u"txtTemplName"_s)->text(), u"Moderno de prueba"_s);
        // Just the end is compared, since the label has wording before the number.
        QVERIFY(Child<QLabel>(window, u"txtTemplMaxEmph"_s)->text().endsWith(u"5"_s));
        QVERIFY(!Child<QLabel>(window, u"imgTemplPreview"_s)->pixmap().isNull());
        // A design whose file is missing cannot be chosen and says why.
        auto *classic = Child<QRadioButton>(window, u"optTemplate_2"_s);
        QVERIFY(!classic->isEnabled());
        QVERIFY(classic->toolTip().contains(u"Classic.qvt"_s));
        QVERIFY(Child<QRadioButton>(window, u"optTemplate_3"_s)->isEnabled());
        // The maker's page and e-mail are not configured: no buttons for them.
        QVERIFY(!Child<QPushButton>(window, u"cmdTemplates_0"_s)->isVisible());
        // isVisible is also false for children of a hidden window, so these two checks mean
        // something only because the window was shown above.
        QVERIFY(!Child<QPushButton>(window, u"cmdTemplates_1"_s)->isVisible());
    }

    void fiveLanguagesAtMostFourAtLeastOne()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        window.show();
        // The clicks below are placed by widget geometry, so the layout has to be final before the
        // first of them.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<QCheckBox *> boxes;
        // The box index is the position in TemplateLangs: ES 0, EN 1, FR 2, DE 3, IT 4.
        for (int index = 0; index < 5; ++index) {
            boxes << Child<QCheckBox>(window, u"chkLang_%1"_s.arg(index));
            QVERIFY(boxes.last()->isVisible());
        }
        QCOMPARE(boxes.at(4)->text(), u"IT"_s);
        // Four ticked: the fifth cannot be ticked.
        for (int index = 0; index < 4; ++index)
            QVERIFY(boxes.at(index)->isChecked() && boxes.at(index)->isEnabled());
        QVERIFY(!boxes.at(4)->isChecked());
        QVERIFY(!boxes.at(4)->isEnabled());
        // The initial language can be picked among the ticked ones, so the radio button of an
        // unticked language is hidden.
        QVERIFY(!Child<QRadioButton>(window, u"optDefaultLang_4"_s)->isVisible());

        // German as the initial language, then unticked: the first ticked language takes over.
        Click(Child<QRadioButton>(window, u"optDefaultLang_3"_s));
        Click(boxes.at(3));
        QVERIFY(!boxes.at(3)->isChecked());
        // Three are ticked now, one below the limit, so the fifth box opens up again.
        QVERIFY(boxes.at(4)->isEnabled());
        QVERIFY(!Child<QRadioButton>(window, u"optDefaultLang_3"_s)->isVisible());
        // ES at index 0 is the first language still ticked and inherits the mark from German.
        QVERIFY(Child<QRadioButton>(window, u"optDefaultLang_0"_s)->isChecked());

        // With German gone already, unticking EN and FR leaves ES alone.
        Click(boxes.at(1));
        Click(boxes.at(2));
        // Created before the click that raises the message; the box would otherwise wait for an
        // answer nobody gives.
        Dialogs::ScriptedAnswers script;
        Click(boxes.at(0)); // the last one
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().title, u"Idiomas de la web"_s);
        QCOMPARE(script.messages().first().text, u"Es necesario seleccionar al menos un idioma"_s);
        // The window ticks the box again by itself, so the selection is never empty when it is
        // accepted.
        QVERIFY(boxes.at(0)->isChecked());
        QVERIFY(Child<QRadioButton>(window, u"optDefaultLang_0"_s)->isEnabled());

        // Ticked are now ES and IT, and IT becomes the initial language.
        Click(boxes.at(4));
        Click(Child<QRadioButton>(window, u"optDefaultLang_4"_s));
        // Set after the window was built, so the value must be read from the settings on
        // accepting. DE is not in ES|IT and has to be replaced by the initial language.
        folder.settings.UICurrentLang = u"DE"_s;
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(folder.settings.UserLangs, u"ES|IT"_s);
        QCOMPARE(folder.settings.DefaultLang, u"IT"_s);
        // German is no longer published: its texts are not the ones edited any more.
        QCOMPARE(folder.settings.UICurrentLang, u"IT"_s);
    }

    void otherWithoutTemplateGoesBack()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        // A full copy: the comparison at the end covers the fields this test does not touch as
        // well.
        const Settings before = folder.settings;
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        window.show();
        {
            Dialogs::ScriptedAnswers script;
            script.setNextAnswers({Dialogs::Reply::Cancel});
            // With no custom template set, picking this option opens the chooser at once. On
            // cancel there is nothing to select, so the earlier button must be checked again.
            Click(Child<QRadioButton>(window, u"optTemplate_4"_s));
            QCOMPARE(script.fileDialogs().size(), 1);
            // The chooser starts in the data folder, where the designs are.
            QCOMPARE(script.fileDialogs().first().folder, folder.data);
        }
        QVERIFY(Child<QRadioButton>(window, u"optTemplate_1"_s)->isChecked());
        QVERIFY(!Child<QRadioButton>(window, u"optTemplate_4"_s)->isChecked());
        {
            // A file of another kind is refused.
            Dialogs::ScriptedAnswers script;
            // The file does not exist; its extension is enough to refuse it, and the message is
            // the one about extensions.
            script.setNextAnswers({QString(folder.data + u"notas.txt"_s)});
            Click(Child<QPushButton>(window, u"cmdBrowseTempl"_s));
            QCOMPARE(script.messages().size(), 1);
            QCOMPARE(script.messages().first().title, u"Cambiar Plantilla de Diseño"_s);
            QCOMPARE(script.messages().first().text, WrongTemplateExtensionMessage());
        }
        QVERIFY(Child<QRadioButton>(window, u"optTemplate_1"_s)->isChecked());
        // Nothing changed the design: the next update still sends only what changed.
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // LastWebUpdate is part of the comparison, so going back and forth between designs must
        // not clear it.
        QCOMPARE(folder.settings, before);
    }

    // The control is what gets clicked, and the other columns are the number, file name and
    // featured count expected in the settings after accepting.
    void changingTheDesignClearsTheLastUpdate_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("templateNum");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("featured");
        QTest::newRow("Estándar") << u"optTemplate_0"_s << 0 << u"Default.qvt"_s << 6;
        QTest::newRow("Corporativo") << u"optTemplate_3"_s << 3 << u"Corp01.qvt"_s << 1;
        // Browsing directly also selects the fifth option; 7 is the 5 + 2 written into Propio.qvt
        // by the test.
        QTest::newRow("Otro") << u"cmdBrowseTempl"_s << 4 << u"Propio.qvt"_s << 7;
    }
    void changingTheDesignClearsTheLastUpdate()
    {
        QFETCH(QString, control);
        QFETCH(int, templateNum);
        QFETCH(QString, file);
        QFETCH(int, featured);
        DesignFolder folder;
        QVERIFY(folder.make());
        // Written in each row so the folder is the same for all three; only the last row chooses
        // it.
        QVERIFY(WriteFixtureDesign(folder.data, u"Propio.qvt"_s, u"Mi diseño"_s, 5, 2, u"ES|EN"_s));
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        window.show();
        Dialogs::ScriptedAnswers script;
        // Rows that pick a built-in design open no chooser and leave this answer unused.
        script.setNextAnswers({QString(folder.data + u"Propio.qvt"_s)});
        // The control is a radio button in two rows and a push button in the third, hence the
        // common base class.
        Click(Child<QAbstractButton>(window, control));
        QVERIFY(Child<QRadioButton>(window, u"optTemplate_%1"_s.arg(templateNum))->isChecked());
        if (templateNum == 4)
            QCOMPARE(Child<QLabel>(window, u"lblTemplCustName"_s)->text(), u"Mi diseño"_s);
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(folder.settings.TemplPath, folder.data + file);
        QCOMPARE(int(folder.settings.TemplateNum), templateNum);
        QCOMPARE(int(folder.settings.TemplMaxEmph), featured);
        // DesignFolder sets a stamp, so an empty one proves that accepting cleared it. The next
        // update then sends the whole site.
        QVERIFY(folder.settings.LastWebUpdate.isEmpty());
    }

    void storageFolderIsStoredWithItsSeparator()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        // A real, writable folder is needed, since accepting refuses one that is missing or cannot
        // be written to.
        QTemporaryDir web;
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::HostingTab);
        window.show();
        QVERIFY(!Child<QLineEdit>(window, u"txtStoragePath"_s)->isEnabled());
        // Switching to method 0 swaps the two groups: the folder becomes editable and the server
        // fields and their check button are disabled.
        Click(Child<QRadioButton>(window, u"optStorageMethod_0"_s));
        QVERIFY(Child<QLineEdit>(window, u"txtStoragePath"_s)->isEnabled());
        QVERIFY(!Child<QLineEdit>(window, u"txtFTPServer"_s)->isEnabled());
        QVERIFY(!Child<QPushButton>(window, u"cmdCheckFTP"_s)->isEnabled());
        Child<QLineEdit>(window, u"txtStoragePath"_s)->setText(web.path());
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(int(folder.settings.StorageMethod), 0);
        QCOMPARE(folder.settings.StoragePath, web.path() + u'/');
    }

    void serverSettingsAreApplied()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::HostingTab);
        window.show();
        // The fixture starts with security 1, so the warning appears as a result of choosing index
        // 0 below.
        QVERIFY(!Child<QLabel>(window, u"lblPlainFtpWarning"_s)->isVisible());
        // The surrounding spaces must be trimmed, while the port stays part of the server text.
        Child<QLineEdit>(window, u"txtFTPServer"_s)->setText(u" ftp.otra.example:2121 "_s);
        Child<QLineEdit>(window, u"txtFTPPath"_s)->setText(u"/web"_s);
        Child<QLineEdit>(window, u"txtFTPUser"_s)->setText(u"ana"_s);
        Child<QLineEdit>(window, u"txtFTPPass"_s)->setText(u"clave secreta"_s);
        // The mask affects the display alone; text() still gives the real password, which is what
        // gets stored.
        QCOMPARE(Child<QLineEdit>(window, u"txtFTPPass"_s)->echoMode(), QLineEdit::Password);
        Child<QComboBox>(window, u"cboFTPSecurity"_s)->setCurrentIndex(0);
        // Plain FTP only with the warning beside it.
        QVERIFY(Child<QLabel>(window, u"lblPlainFtpWarning"_s)->isVisible());
        // Typed without a final slash, which is added when the settings are written.
        Child<QLineEdit>(window, u"txtSiteAddress"_s)->setText(u"https://www.otra.example"_s);
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(folder.settings.FTPServer, u"ftp.otra.example:2121"_s);
        QCOMPARE(folder.settings.FTPPath, u"/web"_s);
        QCOMPARE(folder.settings.FTPUser, u"ana"_s);
        QCOMPARE(folder.settings.FTPPass, u"clave secreta"_s);
        QCOMPARE(int(folder.settings.FTPSecurity), 0);
        QCOMPARE(folder.settings.SiteAddress, u"https://www.otra.example/"_s);
    }

    // The method picks the storage radio button, the control and value are the field to spoil, and
    // the reason is a fragment that must appear in the message.
    void badHostingInputIsRefused_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // On Linux /proc exists but takes no new files, even from root, so the row does not depend
        // on who runs the test.
        QTest::newRow("folder not writable") << 0 << u"txtStoragePath"_s << u"/proc"_s << u"escribir"_s;
        QTest::newRow("folder missing") << 0 << u"txtStoragePath"_s << u"/no/existe/web"_s << u"no existe"_s;
        QTest::newRow("relative folder") << 0 << u"txtStoragePath"_s << u"web"_s << u"ruta completa"_s;
        QTest::newRow("scheme") << 1 << u"txtFTPServer"_s << u"ftp://ftp.agencia.example"_s << u"ftp://"_s;
        QTest::newRow("spaces") << 1 << u"txtFTPServer"_s << u"ftp agencia.example"_s << u"espacios"_s;
        // Valid ports go from 1 to 65535. Zero, 65536 and text that is no number lead to the same
        // message, recognised by the upper bound.
        QTest::newRow("port 0") << 1 << u"txtFTPServer"_s << u"ftp.agencia.example:0"_s << u"65535"_s;
        QTest::newRow("port too high") << 1 << u"txtFTPServer"_s << u"ftp.agencia.example:65536"_s << u"65535"_s;
        QTest::newRow("port not a number") << 1 << u"txtFTPServer"_s << u"ftp.agencia.example:ftp"_s << u"65535"_s;
        QTest::newRow("no server") << 1 << u"txtFTPServer"_s << u""_s << u"servidor"_s;
        // The server fields of this row are valid, so the missing scheme in the site address is
        // the one thing to complain about.
        QTest::newRow("site address") << 1 << u"txtSiteAddress"_s << u"www.agencia.example"_s << u"https://"_s;
    }
    void badHostingInputIsRefused()
    {
        QFETCH(int, method);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        DesignFolder folder;
        QVERIFY(folder.make());
        const Settings before = folder.settings;
        // Opened on the design tab so that ending on the hosting tab can be put down to the
        // refusal.
        ConfigWindow window(folder.settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        window.show();
        // For method 1 the button is already checked and the click changes nothing.
        Click(Child<QRadioButton>(window, u"optStorageMethod_%1"_s.arg(method)));
        Child<QLineEdit>(window, control)->setText(value);
        // Another design too: nothing at all is applied.
        Click(Child<QRadioButton>(window, u"optTemplate_0"_s));
        Dialogs::ScriptedAnswers script;
        Click(Child<QPushButton>(window, u"cmdOK"_s));
        // Still visible means the dialog was not closed, so the user can correct the field.
        QVERIFY(window.isVisible());
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().icon, QMessageBox::Warning);
        QVERIFY2(script.messages().first().text.contains(reason), qPrintable(script.messages().first().text));
        // The window turns to the page with the wrong field, wherever the user was when accepting.
        QCOMPARE(Child<QTabWidget>(window, u"tabConfig"_s)->currentIndex(), int(ConfigWindow::HostingTab));
        QVERIFY(Child<QPushButton>(window, u"cmdCancel"_s)->isEnabled());
        // Checking comes before writing: the design picked above was valid, yet it is not stored
        // either.
        QCOMPARE(folder.settings, before);
    }

    void portalUserDefaultsToTheCorporateEmail()
    {
        DesignFolder folder;
        QVERIFY(folder.make());
        // The other tests pass a bool for the open catalog; this form of the argument carries the
        // agency's e-mail too.
        ConfigContext context;
        context.catalogOpen = true;
        context.corporateEmail = u"info@agencia.example"_s;
        {
            ConfigWindow window(folder.settings, SectorVocabulary{}, context, ConfigWindow::OtherWebsTab);
            // DesignFolder sets no portal user, so the corporate address is proposed in its place.
            QCOMPARE(Child<QLineEdit>(window, u"txtPzUser"_s)->text(), u"info@agencia.example"_s);
            QVERIFY(Child<QLabel>(window, u"lblHelp_0"_s)->text().contains(u"Portanza, el portal inmobiliario"_s));
            QVERIFY(Child<QLabel>(window, u"lblHelp_3"_s)->text().contains(u"www.portanza.es"_s));
            Child<QLineEdit>(window, u"txtPzPass"_s)->setText(u"pz-clave"_s);
            Click(Child<QPushButton>(window, u"cmdOK"_s));
        }
        // The proposal was never typed, but accepting stores it like any other text.
        QCOMPARE(folder.settings.PZuser, u"info@agencia.example"_s);
        QCOMPARE(folder.settings.PZpass, u"pz-clave"_s);
        // A user of its own wins over the agency's e-mail.
        folder.settings.PZuser = u"ventas@agencia.example"_s;
        ConfigWindow again(folder.settings, SectorVocabulary{}, context, ConfigWindow::OtherWebsTab);
        QCOMPARE(Child<QLineEdit>(again, u"txtPzUser"_s)->text(), u"ventas@agencia.example"_s);
    }

    void cancelLeavesTheSettingsAlone()
    {
        Settings settings = sampleSettings();
        ConfigWindow window(settings, SectorVocabulary{}, false, ConfigWindow::AdvancedTab);
        window.show();
        // The keys change the text of the field and nothing else: Settings are written on
        // accepting, so cancelling needs no undo.
        QTest::keyClicks(window.findChild<QLineEdit *>(u"txtDBdir"_s), u"otra"_s);
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdCancel"_s), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QCOMPARE(settings.DBpath, u"/srv/agencia/Data/"_s);
    }
};

// The class with Q_OBJECT lives in this source file, so its generated moc code has to be included
// at the end.
QV_TEST_MAIN(ConfigWindowTest)
#include "tst_configwindow.moc"
