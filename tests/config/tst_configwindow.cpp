#include "config/AdvancedOptions.h"
#include "config/ConfigWindow.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "platform/DialogsUi.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class ConfigWindowTest : public QObject
{
    Q_OBJECT

    static Settings sampleSettings()
    {
        Settings settings;
        settings.DBpath = u"/srv/agencia/Data/"_s;
        settings.TemplPath = u"/srv/agencia/Data/Modern.qvt"_s;
        settings.UIDefPictPath = u""_s;
        settings.UIPassword = u""_s;
        settings.LastWebUpdate = u"2026-12-01T10:00:00"_s;
        return settings;
    }

private Q_SLOTS:
    void choosingDataFolderMovesTheTemplate()
    {
        AdvancedOptions options = AdvancedOptions::FromSettings(sampleSettings());
        options.ChooseDataFolder(u"/home/ana/Datos"_s);
        QCOMPARE(options.dataFolder, u"/home/ana/Datos/"_s);
        QCOMPARE(options.templatePath, u"/home/ana/Datos/Modern.qvt"_s);
        options.ChooseDataFolder(QString()); // chooser cancelled
        QCOMPARE(options.dataFolder, u"/home/ana/Datos/"_s);
    }

    void applyAddsSeparatorsAndReportsAFolderChange()
    {
        Settings settings = sampleSettings();
        AdvancedOptions options = AdvancedOptions::FromSettings(settings);
        QVERIFY(!options.ApplyTo(settings)); // nothing changed
        QCOMPARE(settings.LastWebUpdate, u"2026-12-01T10:00:00"_s);

        options.dataFolder = u"/media/datos"_s;
        options.pictureFolder = u"/home/ana/Fotos"_s;
        options.password = u"secreta"_s;
        QVERIFY(options.ApplyTo(settings));
        QCOMPARE(settings.DBpath, u"/media/datos/"_s);
        QCOMPARE(settings.UIDefPictPath, u"/home/ana/Fotos/"_s);
        QCOMPARE(settings.UIPassword, u"secreta"_s);
        // A typed folder does not move the template; only the chooser does.
        QCOMPARE(settings.TemplPath, u"/srv/agencia/Data/Modern.qvt"_s);
        QCOMPARE(settings.LastWebUpdate, u"2026-12-01T10:00:00"_s);

        options.ChooseDataFolder(u"/media/otros"_s);
        options.ApplyTo(settings);
        QCOMPARE(settings.TemplPath, u"/media/otros/Modern.qvt"_s);
        QVERIFY(settings.LastWebUpdate.isEmpty()); // another template: rebuild every page
    }

    void withoutCatalogOnlyTheAdvancedTabIsUsable()
    {
        Settings settings = sampleSettings();
        SectorVocabulary words;
        ConfigWindow window(settings, words, false, ConfigWindow::DesignTab);
        auto *tabs = window.findChild<QTabWidget *>(u"tabConfig"_s);
        QCOMPARE(tabs->currentIndex(), int(ConfigWindow::AdvancedTab));
        QVERIFY(!tabs->isTabEnabled(ConfigWindow::DesignTab));
        QVERIFY(!tabs->isTabEnabled(ConfigWindow::HostingTab));
        QVERIFY(!window.findChild<QPushButton *>(u"cmdTools_0"_s)->isEnabled());
        QVERIFY(!window.findChild<QPushButton *>(u"cmdTools_1"_s)->isEnabled());
        QCOMPARE(window.findChild<QLineEdit *>(u"txtDBdir"_s)->text(), u"/srv/agencia/Data/"_s);
    }

    void otherWebsTabFollowsTheSector()
    {
        Settings settings = sampleSettings();
        SectorVocabulary cars;
        cars.SectorCode = u"AUTO"_s;
        ConfigWindow window(settings, cars, true, ConfigWindow::DesignTab);
        QVERIFY(!window.findChild<QTabWidget *>(u"tabConfig"_s)->isTabVisible(ConfigWindow::OtherWebsTab));
        ConfigWindow estate(settings, SectorVocabulary{}, true, ConfigWindow::DesignTab);
        QVERIFY(estate.findChild<QTabWidget *>(u"tabConfig"_s)->isTabVisible(ConfigWindow::OtherWebsTab));
    }

    void browsingAndAcceptingChangesTheSettings()
    {
        QTemporaryDir newFolder;
        Settings settings = sampleSettings();
        ConfigWindow window(settings, SectorVocabulary{}, false, ConfigWindow::AdvancedTab);
        window.show();
        {
            Dialogs::ScriptedAnswers script;
            script.setNextAnswers({newFolder.path()});
            QTest::mouseClick(window.findChild<QPushButton *>(u"cmdBrowseDir_0"_s), Qt::LeftButton);
            QCOMPARE(script.fileDialogs().size(), 1);
            QCOMPARE(script.fileDialogs().first().title,
                     u"Seleccione la Carpeta en la que se almacena la Base de Datos:"_s);
        }
        QCOMPARE(window.findChild<QLineEdit *>(u"txtDBdir"_s)->text(), newFolder.path() + u'/');
        {
            Dialogs::ScriptedAnswers script;
            script.setNextAnswers({Dialogs::Reply::Cancel});
            QTest::mouseClick(window.findChild<QPushButton *>(u"cmdBrowseDir_1"_s), Qt::LeftButton);
            QCOMPARE(script.fileDialogs().first().title,
                     u"Seleccione la Carpeta en la que normalmente almacena las Fotografías de Inmuebles:"_s);
        }
        QVERIFY(window.findChild<QLineEdit *>(u"txtDefPictPath"_s)->text().isEmpty());

        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(window.dataFolderChanged());
        QCOMPARE(settings.DBpath, newFolder.path() + u'/');
        QCOMPARE(settings.TemplPath, newFolder.path() + u"/Modern.qvt"_s);
    }

    void cancelLeavesTheSettingsAlone()
    {
        Settings settings = sampleSettings();
        ConfigWindow window(settings, SectorVocabulary{}, false, ConfigWindow::AdvancedTab);
        window.show();
        QTest::keyClicks(window.findChild<QLineEdit *>(u"txtDBdir"_s), u"otra"_s);
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdCancel"_s), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QCOMPARE(settings.DBpath, u"/srv/agencia/Data/"_s);
    }
};

QV_TEST_MAIN(ConfigWindowTest)
#include "tst_configwindow.moc"
