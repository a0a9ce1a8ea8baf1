/*
 * Clicks the maintenance buttons of ConfigWindow as a user would and checks the messages shown,
 * the settings and the files left on disk. Before each case init() builds a new data folder with a
 * catalog, one photo and a template, and points m_settings at it. Dialogs are answered by a
 * script, and the callbacks from host() log themselves in m_calls so that their order can be
 * compared. The last case does without the window and cancels a tool started through
 * RunToolWithProgress.
 */
#include "catalog/StarterCatalog.h"
#include "config/ConfigWindow.h"
#include "config/SafeFiles.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "demo/DemoPhotos.h"
#include "platform/DialogsUi.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

// The tool buttons of the "Avanzadas" tab, driven as the user drives them.
class MaintenanceToolsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Settings m_settings;
    QStringList m_calls; // the host's steps, in order
    // m_dir lives as long as the test object, so every case takes the next number, data1/, data2/
    // and so on, and never meets files left by an earlier one.
    int m_case = 0;

    // The save step returns true, so a tool that depends on it sees the settings as stored. The
    // callbacks capture this and write to m_calls, which init() empties.
    MaintenanceHost host()
    {
        return {[this] { m_calls << u"before"_s; }, [this] { m_calls << u"after"_s; },
                [this] {
                    m_calls << u"save"_s;
                    return true;
                }};
    }

    // QVERIFY and QCOMPARE leave the function with a plain return, so a helper that uses them has
    // to return void.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private Q_SLOTS:
    // QTest calls this before each test function and before each data row, so both rows of the
    // move test start from an untouched folder.
    void init()
    {
        m_calls.clear();
        const QString data = m_dir.filePath(u"data%1/"_s.arg(++m_case));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(CreateStarterCatalog(CatalogLocation::sqliteFile(data + u"Quorvia.qdb"_s)).ok);
        writeFile(data + u"Pic1000101.dat"_s, demo::MakePhoto({demo::PhotoScene::Garden, {2048, 1536}}));
        writeFile(data + u"Default.qvt"_s, "template");
        m_settings = Settings{};
        // DBpath ends in a slash here; the tests append file names to it directly.
        m_settings.DBpath = data;
        m_settings.DBname = u"Quorvia.qdb"_s;
        m_settings.TemplPath = data + u"Default.qvt"_s;
    }

    void compactRunsBetweenTheHostSteps()
    {
        ConfigWindow window(m_settings, SectorVocabulary{}, true, ConfigWindow::AdvancedTab);
        window.setMaintenanceHost(host());
        window.show();
        // The script must exist before the click, because mouseClick runs the tool and its message
        // box before it returns.
        Dialogs::ScriptedAnswers script;
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdTools_1"_s), Qt::LeftButton);
        QCOMPARE(m_calls, (QStringList{u"before"_s, u"after"_s}));
        QCOMPARE(Dialogs::lastMessages().size(), 1);
        QVERIFY2(Dialogs::lastMessages().first().icon == QMessageBox::Information,
                 qPrintable(Dialogs::lastMessages().first().text));
        QVERIFY(Dialogs::lastMessages().first().text.startsWith(
            u"El Compactado/Reparado de la Base de Datos finalizado con éxito"_s));
        QVERIFY(QFileInfo::exists(m_settings.DBpath + u"Quorvia.qdb.bak"_s));
        QVERIFY(window.isEnabled());
    }

    // The folder holds a single photo, hence the 1 in the message. The bytes saved are not
    // compared, only the text before them, and the untouched picture must be found under
    // OriginalPics.
    void photosAreNormalised()
    {
        ConfigWindow window(m_settings, SectorVocabulary{}, true, ConfigWindow::AdvancedTab);
        window.show();
        Dialogs::ScriptedAnswers script;
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdTools_3"_s), Qt::LeftButton);
        QCOMPARE(Dialogs::lastMessages().size(), 1);
        QVERIFY2(Dialogs::lastMessages().first().text.startsWith(u"Normalizadas 1 fotografías. Ahorro de "_s),
                 qPrintable(Dialogs::lastMessages().first().text));
        QVERIFY(QFileInfo::exists(m_settings.DBpath + u"OriginalPics/Pic1000101.dat"_s));
    }

    void moveCancelledOrToTheSameFolder_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("chooser cancelled") << true << u"Se ha cancelado la operación de mover la Base de Datos"_s;
        QTest::newRow("the same folder") << false
                                         << u"No se ha movido la Base de Datos, dado que esta ya se encuentra en el "
                                            u"Directorio \n"_s;
    }

    // Neither way out may reach the host: no callback is logged, the path stays the same and the
    // Cancel button remains usable.
    void moveCancelledOrToTheSameFolder()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        const Settings before = m_settings;
        ConfigWindow window(m_settings, SectorVocabulary{}, true, ConfigWindow::AdvancedTab);
        window.setMaintenanceHost(host());
        window.show();
        Dialogs::ScriptedAnswers script;
        QString folder = m_settings.DBpath;
        // The chosen folder arrives without the final slash, so ".../data4/" is offered as
        // ".../data4" and still has to be recognised as the current one.
        folder.chop(1);
        script.setNextAnswers({cancel ? Dialogs::Answer(Dialogs::Reply::Cancel) : Dialogs::Answer(folder)});
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdTools_0"_s), Qt::LeftButton);
        QCOMPARE(script.fileDialogs().first().title, u"Por favor, indique donde quiere mover la Base de Datos"_s);
        QCOMPARE(Dialogs::lastMessages().size(), 1);
        QVERIFY2(Dialogs::lastMessages().first().text.startsWith(message),
                 qPrintable(Dialogs::lastMessages().first().text));
        QVERIFY(m_calls.isEmpty());
        QCOMPARE(m_settings.DBpath, before.DBpath);
        QVERIFY(window.findChild<QPushButton *>(u"cmdCancel"_s)->isEnabled());
    }

    // The target folder does not exist beforehand, so the move has to create it. The template lies
    // inside the data folder and its path must therefore change along with DBpath.
    void moveSwitchesTheSettingsAndTheWindow()
    {
        const QString old = m_settings.DBpath;
        const QByteArray photo = FileMd5(old + u"Pic1000101.dat"_s);
        const QString target = m_dir.filePath(u"movida"_s);
        ConfigWindow window(m_settings, SectorVocabulary{}, true, ConfigWindow::AdvancedTab);
        window.setMaintenanceHost(host());
        window.show();
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({target});
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdTools_0"_s), Qt::LeftButton);
        QCOMPARE(Dialogs::lastMessages().size(), 1);
        QCOMPARE(Dialogs::lastMessages().first().text, u"Los archivos de la Base de Datos se han movido con éxito"_s);
        // Saving comes between the other two steps: the host is told to carry on only after the
        // new path has been stored.
        QCOMPARE(m_calls, (QStringList{u"before"_s, u"save"_s, u"after"_s}));
        QCOMPARE(m_settings.DBpath, target + u'/');
        QCOMPARE(m_settings.TemplPath, target + u"/Default.qvt"_s);
        QCOMPARE(window.findChild<QLineEdit *>(u"txtDBdir"_s)->text(), target + u'/');
        // Once the files have moved, Cancel is no longer on offer, unlike after a move that did
        // not happen.
        QVERIFY(!window.findChild<QPushButton *>(u"cmdCancel"_s)->isEnabled());
        QCOMPARE(FileMd5(target + u"/Pic1000101.dat"_s), photo);
        QVERIFY(!QFileInfo::exists(old));

        // "Aceptar" keeps the moved folder.
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        QCOMPARE(m_settings.DBpath, target + u'/');
        QCOMPARE(m_settings.TemplPath, target + u"/Default.qvt"_s);
    }
    // The zero timer fires only when events are handled, which happens inside RunToolWithProgress.
    // The click therefore lands while the tool below is still looping.
    void cancelReachesTheRunningTool()
    {
        QDialog owner;
        owner.show();
        // Once the progress window is up, press its "Cancelar" as the user would.
        QTimer::singleShot(0, &owner, [&owner] {
            auto *progress = owner.findChild<QProgressDialog *>(u"prbTools"_s);
            QVERIFY(progress && progress->isVisible());
            QVERIFY(progress->isEnabled());
            const auto buttons = progress->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), u"Cancelar"_s);
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        });
        const ToolResult result = RunToolWithProgress(&owner, u"Trabajando…"_s, [](const ToolMonitor &monitor) {
            monitor.progress(1, 4);
            // If the click never arrives, the loop gives up after 60000 ms. The flag is then still
            // false and the check on result.cancelled fails instead of the test hanging.
            QDeadlineTimer deadline(60000);
            while (!monitor.cancelled() && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            return ToolResult{false, monitor.cancelled(), u"parado"_s};
        });
        QVERIFY(result.cancelled);
        QCOMPARE(result.message, u"parado"_s);
    }
};

QV_TEST_MAIN(MaintenanceToolsTest)
#include "tst_maintenancetools.moc"
