/*
 * Tests the window for the agency's corporate data on a newly made catalog in a temporary folder.
 * Agency builds that world and opens windows on it; the helpers click buttons and type into fields
 * by object name. What the window stored is mostly read back through a second CorporateInfoStore
 * or straight from the catalog, so that a value held in memory cannot pass for a saved one. Dialog
 * answers are scripted before the click that needs them, and pages meant for the desktop are
 * caught by a recorder. Some tests go on to generate a page or publish the site and look at the
 * files.
 */
#include "support/ModalWindows.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "catalog/CatalogQueries.h"
#include "catalog/StarterCatalog.h"
#include "catalog/TextRecords.h"
#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "core/Settings.h"
#include "editor/CatalogEditorUi.h"
#include "editor/MainWindow.h"
#include "editor/corpinfo/CorpInfoWindow.h"
#include "generator/TemplateSource.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"
#include "publish/UpdateTab.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Records what the program hands to the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of the requests, so a test can check both how many there were and which address
    // came first.
    QList<QUrl> opened;
public Q_SLOTS:
    // Qt calls this slot by the name given to setUrlHandler(). A rename here would still compile,
    // but the strings passed there have to change with it.
    void open(const QUrl &url) { opened << url; }
};

// Writes a sector vocabulary of nine lines whose last one is the caption under test. The text is
// encoded to bytes first because the scrambling works on bytes. False if opening, writing or
// committing fails.
bool writeSector(const QString &folder, const QString &apiLogoCaption)
{
    const QString lines = QStringList{u"QV"_s, u"INMO"_s, u"Quorvia Corporativa"_s, u"Inmueble"_s, u"Inmuebles"_s,
                                      u"M"_s,  u"Zona"_s, u"Zona del inmueble"_s,   apiLogoCaption}
                              .join(u"\r\n"_s);
    QSaveFile file(QDir(folder).filePath(u"sector.dat"_s));
    return file.open(QIODevice::WriteOnly) && file.write(ScrambleBlock(EncodeCp1252(lines))) >= 0 && file.commit();
}

bool writeImage(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // The format is named outright, so the file is a JPEG whatever its name ends in; otherwise
    // QImage would go by the suffix. JPEG is lossy, which is why the tests check colours against a
    // threshold and not for equality.
    return image.save(path, "JPEG", 95);
}

// A starter catalog in a data folder of its own, the fixture template, and the
// program's objects on it; the site goes into a local folder.
struct Agency
{
    // Declared first and so destroyed last: the application is gone before its data folder is
    // deleted.
    QTemporaryDir dir;
    QString data;
    QString web;
    QString pictures;
    // Can be replaced before start(), which hands it to the application; the sector test does so
    // to supply its own vocabulary.
    QString programFolder = TestSupport::ProgramDir();
    std::unique_ptr<Application> application;
    // Says which step of start() failed, for the message of the check that called it.
    QString problem;

    // Builds everything in order of need: folders, catalog file, packed template, application,
    // settings, open catalog, corporate record. It stops at the first failure and leaves the
    // reason in `problem`.
    bool start(const QString &userLangs = u"ES|EN"_s)
    {
        // The final separators matter: file names are appended to these paths by plain
        // concatenation, here and in the tests.
        data = dir.filePath(u"datos/"_s);
        web = dir.filePath(u"web/"_s);
        pictures = dir.filePath(u"fotos/"_s);
        QDir().mkpath(data);
        QDir().mkpath(pictures);
        // The catalog file has to exist, under the same folder and name as set below, before
        // OpenCatalog() is called.
        const StarterCatalogResult created =
            CreateStarterCatalog(CatalogLocation::fromSettings(data, u"Quorvia.qdb"_s));
        const TemplatePackResult packed =
            PackTemplateSource(TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s);
        QSaveFile file(data + u"Completa.qvt"_s);
        // A short write counts as a failure too, so a truncated template does not get into a test.
        if (!created.ok || !packed.ok || !file.open(QIODevice::WriteOnly) ||
            file.write(packed.bytes) != packed.bytes.size() || !file.commit()) {
            problem = u"no catalog or template"_s;
            return false;
        }
        application = std::make_unique<Application>(programFolder);
        application->LoadSectorVocabulary();
        // Loaded before the assignments below, so that those replace whatever was loaded. They in
        // turn precede OpenCatalog(), which has to find this catalog and no other.
        application->LoadSettings();
        Settings &settings = application->settings();
        settings.DBpath = data;
        settings.DBname = u"Quorvia.qdb"_s;
        settings.TemplPath = data + u"Completa.qvt"_s;
        settings.StorageMethod = 0;
        settings.StoragePath = web;
        settings.UserLangs = userLangs;
        settings.DefaultLang = u"ES"_s;
        settings.UICurrentLang = u"ES"_s;
        settings.UIDefPictPath = pictures;
        // A date that is not empty, so that a test can tell "cleared by accepting" from "left
        // alone by cancelling".
        settings.LastWebUpdate = u"2026-01-02T03:04:05"_s;
        const CatalogOpenResult opened = application->OpenCatalog();
        if (!opened.ok) {
            problem = opened.message;
            return false;
        }
        // Needs the open catalog. From here on the application holds the record that the tests
        // read and change.
        const CatalogStatus loaded = application->LoadCorpInfo();
        if (!loaded.ok) {
            problem = loaded.error.message;
            return false;
        }
        return true;
    }

    // Shows the window without a modal loop, so the test carries on and can work the controls
    // itself. The caller owns the window, which refers to the application and so must not outlive
    // the agency.
    std::unique_ptr<CorpInfoWindow> open(int tab = CorpInfoWindow::GeneralTab)
    {
        auto window = std::make_unique<CorpInfoWindow>(*application, tab);
        window->show();
        return window;
    }

    QString storedText(const QString &lang, int fieldDefId) const
    {
        const auto texts = LoadCorpInfoTexts(application->catalog(), lang);
        return texts && fieldDefId < texts->entries.size() ? texts->entries.at(fieldDefId).value : u"<none>"_s;
    }
};

// A macro, because QVERIFY2 returns from the function it stands in: a failed start has to end the
// test itself. It also declares the agency in the test's scope. Without further arguments, start()
// uses its default languages.
#define QV_START_AGENCY(agency, ...)                                                                                   \
    Agency agency;                                                                                                     \
    QVERIFY2(agency.start(__VA_ARGS__), qPrintable(agency.problem))

// Searches the whole tree under the window, hidden pages included, so a control is found on
// whichever tab it sits. If it is missing, the warning gives its name.
template <typename T = QWidget> T *child(QWidget *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qWarning("no %s", qPrintable(name));
    return found;
}

void click(QWidget *window, const QString &name)
{
    auto *button = child<QAbstractButton>(window, name);
    QVERIFY(button);
    // A mouse click on a disabled button has no effect. Checking first puts the failure here
    // instead of at some later comparison.
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the content of a one-line or a multi-line field. A control of another kind is found but
// left as it is.
void type(QWidget *window, const QString &name, const QString &text)
{
    QWidget *field = child(window, name);
    QVERIFY(field);
    // As typed, accented letters included (which QTest's key clicks cannot send).
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->clear();
        line->insert(text);
    } else if (auto *box = qobject_cast<QPlainTextEdit *>(field)) {
        box->clear();
        box->insertPlainText(text);
    }
}

QSize imageSize(const QString &path)
{
    // Gets the dimensions without loading the pixels. The reader can recognise the format by the
    // content, which the stored pictures need because their names end in ".dat". An unreadable
    // file gives an invalid size.
    QImageReader reader(path);
    return reader.size();
}

} // namespace

// The tests share no state through an agency: each one builds its own, with its own folder and
// catalog, so they can run alone or in any order.
class TestCorpInfoWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row for each of the four tabs. The number serves as the suffix of the menu entry's name
    // and as the tab expected.
    void menuOpensTheWindowOnItsTab_data()
    {
        QTest::addColumn<int>("tab");
        for (int tab = 0; tab < 4; ++tab)
            QTest::addRow("mnuCorpInfo_%d", tab) << tab;
    }
    void menuOpensTheWindowOnItsTab()
    {
        QFETCH(int, tab);
        QV_START_AGENCY(agency);
        MainWindow window;
        CatalogEditor editor(*agency.application, window);
        // Started before the menu entry is looked up, which is then expected to be enabled.
        editor.start();
        window.show();
        auto *entry = window.findChild<QAction *>(u"mnuCorpInfo_%1"_s.arg(tab));
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        // Not a valid tab, so the comparison at the end also fails when no window appears.
        int shownTab = -1;
        // Set up before the trigger, because `shownTab` is compared right after trigger() returns.
        // Rejecting the window ends its modal run.
        WhenModalAppears<CorpInfoWindow>([&shownTab](CorpInfoWindow *corporate) {
            shownTab = corporate->currentTab();
            corporate->reject();
        });
        entry->trigger();
        QCOMPARE(shownTab, tab);
    }

    // Follows the edited values from the fields to the catalog. The accented name and town also
    // show that such letters survive being stored and read back.
    void acceptSavesAndClearsLastWebUpdate()
    {
        QV_START_AGENCY(agency);
        auto window = agency.open();
        type(window.get(), u"txtName"_s, u"Inmobiliaria Peña"_s);
        type(window.get(), u"txtZone"_s, u"Ávila"_s);
        child<QCheckBox>(window.get(), u"chkShowAPIlogo"_s)->setChecked(true);
        // The town field's help is the agency's, not the sector's zone help.
        QCOMPARE(child(window.get(), u"txtZone"_s)->toolTip(), u"Población en la que se encuentran sus Oficinas"_s);
        click(window.get(), u"cmdOK"_s);
        QCOMPARE(window->result(), int(QDialog::Accepted));

        // Start-up had put a date here; accepting new corporate data empties it.
        QCOMPARE(agency.application->settings().LastWebUpdate, QString());
        // A second store on the same catalog loads the record anew, so these comparisons do not
        // rest on the copy the application keeps.
        CorporateInfoStore again(agency.application->catalog(), agency.application->settingsService());
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().Name, u"Inmobiliaria Peña"_s);
        QCOMPARE(again.record().Zone, u"Ávila"_s);
        QVERIFY(again.record().showApiLogo);
        QVERIFY(!again.record().LastUpdate.isEmpty());
    }

    // The counterpart of the test before: after "Cancelar" both the stored name and the date of
    // the last update must be as they were.
    void cancelKeepsWhatWasStored()
    {
        QV_START_AGENCY(agency);
        const QString before = agency.application->corporateInfo().record().Name;
        auto window = agency.open();
        type(window.get(), u"txtName"_s, u"Otro nombre"_s);
        click(window.get(), u"cmdCancel"_s);
        QCOMPARE(window->result(), int(QDialog::Rejected));
        CorporateInfoStore again(agency.application->catalog(), agency.application->settingsService());
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().Name, before);
        // Still the date set by start(): cancelling does not mark the site as out of date.
        QCOMPARE(agency.application->settings().LastWebUpdate, u"2026-01-02T03:04:05"_s);
    }

    // Chooses two logos in turn and then deletes the last. Both are stored under one file name, so
    // a picture kept from the first choice would show up here as the wrong shape and colour.
    void newLogoReloadsUnderTheSameName()
    {
        QV_START_AGENCY(agency);
        const QString wide = agency.pictures + u"ancho.jpg"_s;
        const QString tall = agency.pictures + u"alto.jpg"_s;
        // Opposite shapes, 4:1 and 1:4, so that the width limits the first picture and the height
        // the second. The colours tell them apart.
        QVERIFY(writeImage(wide, {400, 100}, Qt::red));
        QVERIFY(writeImage(tall, {100, 400}, Qt::blue));
        auto window = agency.open();
        auto *path = child<QLineEdit>(window.get(), u"txtPicturePath_0"_s);
        auto *image = child<QLabel>(window.get(), u"imgPicture_0"_s);
        const QSize frame = child(window.get(), u"shpPicture_0"_s)->size();

        Dialogs::ScriptedAnswers script;
        // The answer is queued before the click, since the file dialog asks for it while the click
        // is being handled.
        script.setNextAnswers({wide});
        click(window.get(), u"cmdBrowse_0"_s);
        QCOMPARE(script.fileDialogs().size(), 1);
        QCOMPARE(script.fileDialogs().at(0).title, u"Seleccione la imagen de Logotipo"_s);
        QCOMPARE(script.fileDialogs().at(0).folder, agency.pictures);
        // The field shows the name of the stored copy, not the path that was chosen.
        QCOMPARE(path->text(), u"CorpLogo.dat"_s);
        // The choice has already been saved, so there is nothing left that cancelling could take
        // back.
        QVERIFY(!child<QPushButton>(window.get(), u"cmdCancel"_s)->isEnabled());
        // Fitted into the frame less its margin, and centred.
        QCOMPARE(image->width(), frame.width() - 6);
        // The 4:1 shape is kept: in a frame 126 wide the picture would be 120 wide and 30 high.
        QCOMPARE(image->height(), qRound((frame.width() - 6) / 4.0));
        // Compares twice the picture's centre with the frame's height, which avoids halves. One
        // pixel of difference is allowed: in a frame 101 high, a picture 30 high at y = 35 gives
        // 100 against 101.
        QVERIFY(qAbs(image->y() * 2 + image->height() - frame.height()) <= 1);
        QVERIFY(image->pixmap().toImage().pixelColor(image->width() / 2, image->height() / 2).red() > 200);

        // The same stored name, the new picture shown.
        script.setNextAnswers({tall});
        click(window.get(), u"cmdBrowse_0"_s);
        QCOMPARE(path->text(), u"CorpLogo.dat"_s);
        QCOMPARE(image->height(), frame.height() - 6);
        QCOMPARE(image->width(), qRound((frame.height() - 6) / 4.0));
        QVERIFY(image->pixmap().toImage().pixelColor(image->width() / 2, image->height() / 2).blue() > 200);
        // Scaling is for display alone: the stored file keeps the dimensions of the picture
        // chosen.
        QCOMPARE(imageSize(agency.data + u"CorpLogo.dat"_s), QSize(100, 400));
        // Saved at once: the catalog names the picture before "Aceptar".
        CorporateInfoStore again(agency.application->catalog(), agency.application->settingsService());
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().picture(CorporatePicture::Logo), u"CorpLogo.dat"_s);

        // Cancelled: nothing changes.
        script.setNextAnswers({Dialogs::Reply::Cancel});
        // The cancelled dialog must leave the second logo in place, which the field's text
        // confirms.
        click(window.get(), u"cmdBrowse_0"_s);
        QCOMPARE(path->text(), u"CorpLogo.dat"_s);
        QCOMPARE(script.unexpectedDialogs(), 0);

        // Deleting clears three places at once: the field and its picture, the file in the data
        // folder, and the name in the catalog, all before "Aceptar".
        click(window.get(), u"cmdDelete_0"_s);
        QCOMPARE(path->text(), QString());
        QVERIFY(image->isHidden());
        QVERIFY(!QFile::exists(agency.data + u"CorpLogo.dat"_s));
        // The same store loads again, because its record still holds the name read before the
        // deletion.
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().picture(CorporatePicture::Logo), QString());
    }

    // The numbers are the values of CorporatePicture and also the suffixes of the delete buttons.
    void deleteWithoutPictureTouchesNoFile_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("logo") << 0;
        QTest::newRow("office") << 1;
        QTest::newRow("map") << 2;
    }
    // Deleting has to go by what the record names, not by what lies in the folder: a file that
    // merely has the picture's usual name must survive.
    void deleteWithoutPictureTouchesNoFile()
    {
        QFETCH(int, index);
        QV_START_AGENCY(agency);
        // A file under the picture's own name that the record does not name.
        const QString name = CorporatePictureFileName(CorporatePicture(index));
        QVERIFY(writeImage(agency.data + name, {10, 10}, Qt::green));
        // Taken after the extra file is written and before the window opens, so any file added or
        // removed from then on shows as a difference.
        const QStringList before = QDir(agency.data).entryList(QDir::Files);
        auto window =
            agency.open(index == 2 ? CorpInfoWindow::FindUsTab
                                   : (index == 1 ? CorpInfoWindow::WebOptionsTab : CorpInfoWindow::GeneralTab));
        // The window was opened on the tab that goes with this picture, so its button can be
        // clicked.
        click(window.get(), u"cmdDelete_%1"_s.arg(index));
        QCOMPARE(QDir(agency.data).entryList(QDir::Files), before);
    }

    // A picture that cannot be decoded is reported, but its name stays in the record and the
    // window does not count it as a change.
    void unreadablePictureWarnsAndKeepsItsName()
    {
        QV_START_AGENCY(agency);
        QFile broken(agency.data + u"FindUsMap.dat"_s);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        // A copy is changed and then saved through the application's own store, so the window
        // opened afterwards finds the name there.
        CorporateInfo record = agency.application->corporateInfo().record();
        record.picture(CorporatePicture::Map) = u"FindUsMap.dat"_s;
        QVERIFY(agency.application->corporateInfo().SaveCorpInfo(record).ok);

        // In place before the window opens, because the warning is shown during opening and not on
        // a click.
        Dialogs::ScriptedAnswers script;
        auto window = agency.open(CorpInfoWindow::FindUsTab);
        QCOMPARE(script.messages().size(), 1);
        QVERIFY(script.messages().at(0).text.startsWith(u"No se puede abrir la imagen.\n"_s));
        QCOMPARE(child<QLineEdit>(window.get(), u"txtPicturePath_2"_s)->text(), u"FindUsMap.dat"_s);
        // Still enabled: a failed display has saved nothing, unlike choosing or deleting a
        // picture.
        QVERIFY(child<QPushButton>(window.get(), u"cmdCancel"_s)->isEnabled());
    }

    // The colour chooser fills the field; "Aceptar" stores the colour for the next site.
    void brandColorIsChosenAndSaved()
    {
        QV_START_AGENCY(agency);
        auto window = agency.open(CorpInfoWindow::WebOptionsTab);
        auto *field = child<QLineEdit>(window.get(), u"txtBrandColor"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), QString());
        // With the field empty the sample shows the default colour, and its tooltip gives the
        // value.
        QCOMPARE(child<QLabel>(window.get(), u"lblBrandColorSample"_s)->toolTip(), u"#1f4e79"_s);
        click(window.get(), u"cmdBrandColor"_s);
        // The click has returned with the chooser still open, so it can be found as a child of the
        // window and worked like any other control.
        auto *chooser = window->findChild<QColorDialog *>(u"dlgBrandColor"_s);
        QVERIFY(chooser);
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        // The chooser starts from the colour of the sample, #1f4e79, even though the field is
        // empty.
        QCOMPARE(chooser->currentColor(), QColor(0x1f, 0x4e, 0x79));
        // The three components 8b, 1e and 3f come back in the field as "#8b1e3f".
        chooser->setCurrentColor(QColor(0x8b, 0x1e, 0x3f));
        chooser->accept();
        QCOMPARE(field->text(), u"#8b1e3f"_s);
        QCOMPARE(child<QLabel>(window.get(), u"lblBrandColorSample"_s)->toolTip(), u"#8b1e3f"_s);
        click(window.get(), u"cmdOK"_s);
        QCOMPARE(window->result(), int(QDialog::Accepted));

        CorporateInfoStore again(agency.application->catalog(), agency.application->settingsService());
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().BrandColor, u"#8b1e3f"_s);
        // A new window on the same application must show the saved colour, which checks the way
        // back from record to field.
        auto reopened = agency.open(CorpInfoWindow::WebOptionsTab);
        QCOMPARE(child<QLineEdit>(reopened.get(), u"txtBrandColor"_s)->text(), u"#8b1e3f"_s);
    }

    // A colour typed half way is not saved as none: the window says how to write it and stays.
    void unfinishedBrandColorIsRefused()
    {
        QV_START_AGENCY(agency);
        CorporateInfo record = agency.application->corporateInfo().record();
        // A valid colour is stored first, so that the end of the test can tell "refused" from
        // "saved as empty".
        record.BrandColor = u"#204060"_s;
        QVERIFY(agency.application->corporateInfo().SaveCorpInfo(record).ok);
        // Opened on another tab than the colour's on purpose: the refusal has to bring the
        // colour's tab to the front, which could not be seen if it were there already.
        auto window = agency.open(CorpInfoWindow::GeneralTab);
        auto *field = child<QLineEdit>(window.get(), u"txtBrandColor"_s);
        field->clear();
        QTest::keyClicks(field, u"#2x0g4"_s); // the letters that are not hexadecimal are refused as typed
        // From "#2x0g4" the x and the g are dropped, which leaves "#204": three digits where six
        // are needed.
        QCOMPARE(field->text(), u"#204"_s);
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({Dialogs::Reply::Ok});
        click(window.get(), u"cmdOK"_s);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).text,
                 u"El color corporativo se escribe con # y seis cifras hexadecimales, por ejemplo #1f4e79."_s);
        // The window has to stay open so that the entry can be corrected; the catalog keeps the
        // earlier colour.
        QVERIFY(window->isVisible());
        QCOMPARE(window->currentTab(), int(CorpInfoWindow::WebOptionsTab));
        CorporateInfoStore again(agency.application->catalog(), agency.application->settingsService());
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().BrandColor, u"#204060"_s);
    }

    // The preview sentence is rebuilt as the fields change, without saving. Its fixed words remain
    // when a field is empty.
    void registrySentenceFollowsTyping()
    {
        QV_START_AGENCY(agency);
        auto window = agency.open(CorpInfoWindow::RegistryTab);
        auto *preview = child<QLabel>(window.get(), u"lblMRPreview"_s);
        type(window.get(), u"txtMRInfo_0"_s, u"Madrid"_s);
        QTest::keyClicks(child(window.get(), u"txtMRInfo_1"_s), u"12"_s);
        QVERIFY2(preview->text().contains(u"Registro Mercantil de Madrid, Tomo 12, Libro "_s),
                 qPrintable(preview->text()));
        child<QLineEdit>(window.get(), u"txtMRInfo_1"_s)->clear();
        // With the volume cleared, "Tomo 12, Libro" becomes "Tomo , Libro": the gap stays and the
        // words around it do not move.
        QVERIFY2(preview->text().contains(u"Madrid, Tomo , Libro "_s), qPrintable(preview->text()));
        QVERIFY(preview->text().endsWith(u"Inscripción ª"_s));
    }

    // "[N/A]" as the caption stands for a sector without this logo; other text becomes the label
    // of the check box.
    void apiLogoCheckBoxFollowsTheSector_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::newRow("hidden") << u"[N/A]"_s;
        QTest::newRow("named") << u"Mostrar logo COAPI"_s;
    }
    void apiLogoCheckBoxFollowsTheSector()
    {
        QFETCH(QString, caption);
        QTemporaryDir program;
        QVERIFY(writeSector(program.path(), caption));
        // Written out instead of using the macro, since the program folder has to be set between
        // creating the agency and starting it.
        Agency agency;
        agency.programFolder = program.path();
        QVERIFY2(agency.start(), qPrintable(agency.problem));
        // The setting is changed after start() had loaded the record, so the record is loaded
        // again to take it up before the window opens.
        agency.application->settingsService().setShowAPIlogo(u"1"_s);
        QVERIFY(agency.application->LoadCorpInfo().ok);

        auto window = agency.open();
        auto *box = child<QCheckBox>(window.get(), u"chkShowAPIlogo"_s);
        QCOMPARE(box->isVisible(), caption != u"[N/A]"_s);
        if (box->isVisible())
            QCOMPARE(box->text(), caption);
        // Checked in both rows: the hidden box carries the stored value too, which is how
        // accepting the window can write it back unchanged.
        QVERIFY(box->isChecked());
        click(window.get(), u"cmdOK"_s);
        // Hidden, the setting keeps its last value.
        QCOMPARE(agency.application->settingsService().ShowAPIlogo(), u"1"_s);
    }

    // Moves from Spanish to English and back. Leaving a language saves its texts, and arriving
    // loads those of the new one, so both must be found in the catalog without "Aceptar".
    void flagButtonsSwitchTheTexts()
    {
        QV_START_AGENCY(agency);
        auto window = agency.open(CorpInfoWindow::WebOptionsTab);
        QVERIFY(child(window.get(), u"optLang_1"_s)->isVisible());
        type(window.get(), u"txtMLFields_4"_s, u"Bienvenidos"_s);
        click(window.get(), u"optLang_1"_s);
        QCOMPARE(window->editingLanguage(), u"EN"_s);
        // The switch has stored the Spanish text already, so the window can no longer be
        // cancelled.
        QVERIFY(!child<QPushButton>(window.get(), u"cmdCancel"_s)->isEnabled());
        // The 4 of the field's name is also the number under which its text is stored.
        QCOMPARE(agency.storedText(u"ES"_s, 4), u"Bienvenidos"_s);
        // English has no text yet, and the Spanish one must not be left standing in the field.
        QCOMPARE(child<QLineEdit>(window.get(), u"txtMLFields_4"_s)->text(), QString());
        type(window.get(), u"txtMLFields_4"_s, u"Welcome"_s);
        click(window.get(), u"optLang_0"_s);
        QCOMPARE(child<QLineEdit>(window.get(), u"txtMLFields_4"_s)->text(), u"Bienvenidos"_s);
        QCOMPARE(agency.storedText(u"EN"_s, 4), u"Welcome"_s);
        // The main window's editing language is not the window's.
        QCOMPARE(agency.application->settings().UICurrentLang, u"ES"_s);
    }

    // The expected page name joins the section and the language: section 1 in English gives
    // "dondeEN.html".
    void previewOpensThePageWithTheDesktop_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("page");
        QTest::newRow("about us") << 0 << u"ES"_s << u"quienesES.html"_s;
        QTest::newRow("find us, English") << 1 << u"EN"_s << u"dondeEN.html"_s;
    }
    void previewOpensThePageWithTheDesktop()
    {
        QFETCH(int, section);
        QFETCH(QString, lang);
        QFETCH(QString, page);
        QV_START_AGENCY(agency);
        UrlRecorder recorder;
        // Takes over "file" addresses, so the page lands in the recorder and no browser is
        // started.
        QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
        auto window = agency.open(CorpInfoWindow::WebOptionsTab);
        // The language is switched before typing, so the opening hours are stored, and expected on
        // the page, in the language being previewed.
        if (lang == u"EN"_s)
            click(window.get(), u"optLang_1"_s);
        type(window.get(), u"txtAddress"_s, u"Calle Nueva, 7"_s);
        type(window.get(), u"txtMLFields_1"_s, u"De lunes a viernes"_s);
        Dialogs::ScriptedAnswers script;
        click(window.get(), u"cmdPreview_%1"_s.arg(section));
        // Removed before the checks that may end the test early; the handler must not stay
        // registered once the recorder is destroyed.
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(script.messages().size(), 0);
        QCOMPARE(recorder.opened.size(), 1);
        const QString opened = recorder.opened.at(0).toLocalFile();
        QCOMPARE(QFileInfo(opened).fileName(), page);
        // The preview is generated in a folder of its own below the data folder, away from the
        // published site.
        QVERIFY(opened.startsWith(agency.data + u"temp/"_s));
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        // What was typed is in the page: the preview saved it first.
        if (section == 1) {
            QVERIFY2(html.contains("Calle Nueva, 7"), html.constData());
            QVERIFY2(html.contains("De lunes a viernes"), html.constData());
        }
        QVERIFY(!child<QPushButton>(window.get(), u"cmdCancel"_s)->isEnabled());
        // The application's own record has the new address, which shows that the preview saved the
        // data and did not just draw it.
        QCOMPARE(agency.application->corporateInfo().record().Address, u"Calle Nueva, 7"_s);
    }

    void previewWithoutTemplateSaysSo()
    {
        QV_START_AGENCY(agency);
        // Changed after the start and before the window opens, so the preview meets a template
        // path that leads to no file.
        agency.application->settings().TemplPath = agency.data + u"NoExiste.qvt"_s;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");
        auto window = agency.open(CorpInfoWindow::WebOptionsTab);
        Dialogs::ScriptedAnswers script;
        click(window.get(), u"cmdPreview_0"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
        // Without a page nothing may be handed to the desktop; one message explains why.
        QVERIFY(recorder.opened.isEmpty());
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).title, u"Vista Previa de la sección Sección 'Quienes somos'"_s);
        QVERIFY(script.messages().at(0).text.startsWith(u"No es posible mostrar la Vista Previa."_s));
    }

    // The agency's name and logo edited in the window reach the next site,
    // even though the stored logo keeps its name.
    void editedNameAndLogoReachTheNextSite()
    {
        // One language is enough here, since the checks concern the name and logo of a single
        // start page.
        QV_START_AGENCY(agency, u"ES"_s);
        const QString first = agency.pictures + u"logo.jpg"_s;
        const QString second = agency.pictures + u"logo-nuevo.jpg"_s;
        QVERIFY(writeImage(first, {200, 100}, Qt::red));
        QVERIFY(writeImage(second, {100, 200}, Qt::blue));
        // Publishes with a new update tab at each call, so no state of a tab carries over from the
        // first site to the second. The result is the signal's first argument, or false if none
        // came within a minute.
        auto update = [&agency] {
            UpdateTab tab(agency.application->settingsService(), agency.application->catalog(),
                          agency.application->vocabulary().words());
            QSignalSpy finished(&tab, &UpdateTab::updateFinished);
            Dialogs::ScriptedAnswers script;
            tab.RefreshUpdateTab(true);
            tab.RunWebUpdate();
            // The signal may already have come during RunWebUpdate(). Waiting would then run out,
            // because wait() looks for a further signal, so the recorded ones are checked first.
            const bool ok = (!finished.isEmpty() || finished.wait(60000)) && finished.at(0).at(0).toBool();
            // Passes the program's messages to the test log, where they explain an update that
            // failed.
            for (const Dialogs::ShownMessage &message : script.messages())
                qWarning("%s", qPrintable(message.text));
            return ok;
        };
        // One complete visit to the window: a new name, a new logo, and "Aceptar". The answer for
        // the file dialog is queued before the browse button is clicked.
        auto edit = [&agency](const QString &name, const QString &logo) {
            auto window = agency.open();
            type(window.get(), u"txtName"_s, name);
            Dialogs::ScriptedAnswers script;
            script.setNextAnswers({logo});
            click(window.get(), u"cmdBrowse_0"_s);
            click(window.get(), u"cmdOK"_s);
            return window->result() == QDialog::Accepted;
        };

        QVERIFY(edit(u"Primera Agencia"_s, first));
        QVERIFY(update());
        // The site's copy is scaled down in proportion: 200 by 100 becomes 48 by 24, a factor of
        // 0.24 on both sides.
        QCOMPARE(imageSize(agency.web + u"logo.jpg"_s), QSize(48, 24));
        // Publishing has set a date again, so finding it empty after the second edit shows that
        // this edit cleared it.
        QVERIFY(!agency.application->settings().LastWebUpdate.isEmpty());

        QVERIFY(edit(u"Agencia Renovada"_s, second));
        QCOMPARE(agency.application->settings().LastWebUpdate, QString());
        QVERIFY(update());
        QFile index(agency.web + u"index.html"_s);
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QByteArray html = index.readAll();
        QVERIFY2(html.contains("Agencia Renovada"), html.constData());
        // The old name must be gone, not merely joined by the new one.
        QVERIFY(!html.contains("Primera Agencia"));
        // The second logo is upright, 100 by 200, so the first copy left on the site would be seen
        // by its size alone.
        QCOMPARE(imageSize(agency.web + u"logo.jpg"_s), QSize(24, 48));
        const QImage logo(agency.web + u"logo.jpg"_s);
        // The middle of the 24 by 48 picture, away from the edges, must be blue like the second
        // logo.
        QVERIFY(logo.pixelColor(12, 24).blue() > 200);
    }
};

QV_TEST_MAIN(TestCorpInfoWindow)
#include "tst_corpinfowindow.moc"
