/*
 * Drives the picture album window over an SQLite test catalog and compares what the window shows
 * with what the album, the catalog and the data folder hold. For a window test, AlbumView first
 * stores generated photos with withPictures(), then opens the window with open(), and the test
 * acts through clicks, toolbar actions and synthetic drags. Decoding goes on after an action
 * returns, so settled() is called wherever a result depends on it. Dialogs::ScriptedAnswers
 * answers message boxes and file choosers in the user's place and records what was asked. Two
 * tests call the size and decoding functions with no window, and the last one starts the whole
 * program on a demo catalog.
 */
#include "support/CliRun.h"
#include "support/ModalWindows.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "catalog/CatalogQueries.h"
#include "catalog/PictureAlbum.h"
#include "catalog/TextRecords.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "editor/DetailFormWidget.h"
#include "editor/MainWindow.h"
#include "editor/PictureAlbumWindow.h"
#include "editor/PictureThumbnails.h"
#include "editor/ProgramUi.h"
#include "platform/DialogsUi.h"
#include "platform/IniSettingsStore.h"
#include "program/Application.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;
using SlotState = PictureAlbumWindow::SlotState;

namespace {

constexpr qint64 kProduct = 10001;
// Fixed here so that the grouping of digits does not depend on the machine that runs the tests.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);
const QString kDamagedTip = u"Fotografía dañada o inaccesible"_s;

// A small photo of one colour, so that a slot shows which picture it holds.
QByteArray photoBytes(int index, QSize size = {320, 240})
{
    // The hue moves 40 degrees per index and wraps at 360, so indexes 0 to 8 give nine different
    // colours and index 9 is the hue of index 0 again. The black corner, a quarter of each side,
    // makes the picture asymmetric.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 40) % 360, 200, 220));
    // The painter is a temporary: it ends with this statement, so nothing is still painting on the
    // image when it is saved below.
    QPainter(&image).fillRect(0, 0, size.width() / 4, size.height() / 4, Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// The album window of product 10001 over a test catalog, opened non-modally so the
// test drives it; deleted items and product stamps are collected.
class AlbumView
{
public:
    // The clock is a fixed moment. The read-only callback reads the member each time it is called,
    // and the stamp callback appends to a list; both capture this, so an AlbumView has to stay
    // where it was built.
    explicit AlbumView(TestCatalog &fixture)
        : m_fixture(fixture), album(
                                  fixture.catalog(), vocabulary.messages(), fixture.folder(),
                                  [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); }, u"ES"_s,
                                  [this] { return readOnly; }, [this](const QString &stamp) { stamps << stamp; }),
          languages({{u"ES"_s, u"Español"_s, 0}, {u"EN"_s, u"English"_s, 1}})
    {
    }

    // Writes a file into the temporary source folder and returns its full path, or an empty string
    // if it could not be written whole. The name may include a subfolder, but that folder must
    // exist already, as opening a file does not create it.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Call it before open(). The product must be in the catalog before its pictures are loaded and
    // added. The adding album gets an empty stamp callback, so stamps holds nothing from this
    // preparation.
    bool withPictures(int count)
    {
        // Added by an album of its own, so the window's starts without a remembered folder.
        PictureAlbum before(
            m_fixture.catalog(), vocabulary.messages(), m_fixture.folder(), [] { return QDateTime::currentDateTime(); },
            u"ES"_s, [] { return false; }, {});
        if (!m_fixture.addProduct(kProduct, u"R1"_s) || !before.LoadProductPictures(kProduct).ok)
            return false;
        for (int i = 0; i < count; ++i) {
            if (!before.AddPicture(source(u"foto%1.jpg"_s.arg(i), photoBytes(i))).done())
                return false;
        }
        // Kept as the reference order: later checks compare the album's ids with it after moves,
        // deletions and refused changes.
        for (const PictureRow &row : before.pictures())
            initialOrder << row.PictureId;
        return true;
    }

    // True once the window is on screen and has stopped decoding. Whatever the test wants to
    // differ at opening, such as readOnly or a picture file removed from the folder, has to be
    // arranged before this call.
    bool open()
    {
        PictureAlbumSetup setup;
        setup.productId = kProduct;
        setup.shortDescription = u"Piso con vistas"_s;
        // Copied at this point, unlike the album's own callback, which sees later changes of the
        // member.
        setup.readOnly = readOnly;
        setup.dataFolder = m_fixture.folder();
        setup.defaultPictureFolder = sources.path() + u'/';
        setup.userLangs = u"ES|EN"_s;
        setup.applicationName = u"Quorvia Doredididoziv"_s;
        setup.languages = &languages;
        // Each deletion is kept as kind and id in one string: kind "I" and id 12 give "I12".
        // Returning true reports the item as recorded.
        setup.recordDeletedItem = [this](const QString &kind, const QString &id) {
            deleted << kind + id;
            return true;
        };
        // The window formats with the same locale that the expected texts are written for.
        setup.locale = Spanish;
        window = std::make_unique<PictureAlbumWindow>(album, m_fixture.catalog(), vocabulary, setup);
        window->show();
        return QTest::qWaitForWindowExposed(window.get()) && settled();
    }

    // Every decode back and every message told.
    bool settled()
    {
        // Runs the event loop while it polls, which lets queued results arrive; false if the
        // window is still busy after 60 seconds.
        return QTest::qWaitFor([this] { return !window->busy(); }, 60000);
    }

    // Read from the album and not from the window, so a test can compare the two: the slots are
    // checked separately through slotTag().
    QList<qint64> ids() const
    {
        QList<qint64> list;
        for (const PictureRow &row : album.pictures())
            list << row.PictureId;
        return list;
    }
    template <typename T = QWidget> T *find(const QString &name) const { return window->findChild<T *>(name); }
    QAction *action(const QString &key) const { return find<QAction>(u"tlbPicture_"_s + key); }
    QFrame *slotFrame(int slot) const { return find<QFrame>(u"fraPicPreview_%1"_s.arg(slot)); }
    QString sizeText() const { return find<QLineEdit>(u"txtPicFileSize"_s)->text(); }

    // A drag from the desktop's file manager over the large picture: whether it is
    // offered the drop, and the drop itself when it is.
    bool dragFiles(const QStringList &paths, bool drop)
    {
        // The events keep only a pointer to the mime data, so it is declared first and outlives
        // both of them.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QWidget *zone = find(u"shpPicture"_s);
        const QPoint centre = zone->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the widget, with no real drag of the window system. As in a real one,
        // the drop is sent only if the enter was accepted.
        QApplication::sendEvent(zone, &enter);
        // The result depends on the request. With drop false it says whether the files would be
        // taken, and the album is left without a drop; with drop true a refused enter gives false
        // and an accepted one goes on to the drop.
        if (!enter.isAccepted() || !drop)
            return enter.isAccepted();
        QDropEvent dropped(centre, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropped);
        return dropped.isAccepted() && settled();
    }

    // A thumbnail dragged onto another slot.
    bool dragThumbnail(int from, int to)
    {
        // The payload is the number of the source slot written as decimal text, counted from 0,
        // and not the picture's id. The drag offers only a move, whereas the one with files offers
        // a copy as well.
        QMimeData mime;
        mime.setData(u"application/x-quorvia-album-slot"_s, QByteArray::number(from));
        QWidget *target = slotFrame(to);
        const QPoint centre = target->rect().center();
        QDragEnterEvent enter(centre, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(centre, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted() && settled();
    }

    void click(int slot) { QTest::mouseClick(slotFrame(slot), Qt::LeftButton); }

    QTemporaryDir sources;
    Vocabulary vocabulary;
    // Set it before open() to get a read-only window.
    bool readOnly = false;
    QStringList deleted;
    QStringList stamps;
    QList<qint64> initialOrder;

private:
    // Members are initialised in the order declared, whatever the constructor's list says. The
    // album is built from the vocabulary, so it must stay below it.
    TestCatalog &m_fixture;

public:
    PictureAlbum album;
    LanguageTable languages;
    // Declared last so that it is destroyed first: the window was given the album, the vocabulary
    // and a pointer to the language table, and these must outlive it.
    std::unique_ptr<PictureAlbumWindow> window;
};

// A macro because QCOMPARE and QVERIFY leave the function they stand in: a failed preparation then
// ends the test itself, which a helper function could not do. It also declares the fixture and the
// view in the test's own scope, the fixture first so that it outlives the view. The caller writes
// the last semicolon.
#define QV_ALBUM(view, fixture, pictures)                                                                              \
    TestCatalog fixture;                                                                                               \
    QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);                                        \
    AlbumView view(fixture);                                                                                           \
    QVERIFY(view.withPictures(pictures));                                                                              \
    QVERIFY(view.open())

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows. The window tests each create their own catalog, so none depends on pictures
// left by another.
class PictureAlbumTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sizes are told in units of 1024 bytes, rounded up: 1 byte gives 1, 1024 still gives 1 and
    // 1025 gives 2. For 50,000,000 bytes the quotient is 48,828.125, so the text is 48829 with the
    // Spanish point as group separator. Only an empty file gives 0.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << u"0"_s;
        QTest::newRow("one byte") << qint64(1) << u"1"_s;
        QTest::newRow("1024") << qint64(1024) << u"1"_s;
        QTest::newRow("1025") << qint64(1025) << u"2"_s;
        QTest::newRow("grouped") << qint64(50'000'000) << u"48.829"_s;
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(PictureFileSizeText(bytes, Spanish), text);
        // Upper and lower case count the same, and the ending must be a real extension: the bare
        // name "jpg" has no dot and is refused.
        QVERIFY(IsPictureFileName(u"/a/b.JPeG"_s));
        QVERIFY(IsPictureFileName(u"x.gif"_s));
        QVERIFY(!IsPictureFileName(u"notas.txt"_s));
        QVERIFY(!IsPictureFileName(u"jpg"_s));
    }

    // Decoded at the size shown, turned upright as the site's photos are.
    void decodesAtDisplaySize()
    {
        const QString photos = TestSupport::SourceDir() + u"/tests/fixtures/photos/"_s;
        QFile rotated(photos + u"rotated6.jpg"_s);
        QVERIFY(rotated.open(QIODevice::ReadOnly));
        const QByteArray bytes = rotated.readAll();
        // Read without applying the orientation mark, so its size is the one stored in the file
        // and serves as the reference for the turned picture.
        const QImage stored = QImage::fromData(bytes);
        QVERIFY(!stored.isNull());
        const DisplayPicture shown = DecodeForDisplay(bytes, {112, 84}, 0, u"rotated6.jpg"_s);
        QVERIFY2(shown.ok, qPrintable(shown.message));
        // Orientation 6 turns the stored picture a quarter: the upright one is tall.
        QCOMPARE(shown.sourceSize, stored.size().transposed());
        // The box is fitted to the turned size. Fitting the stored size and turning the result
        // afterwards would give other dimensions.
        QCOMPARE(shown.image.size(), FitPictureInBox(stored.size().transposed(), {112, 84}, 0).size());
        for (const QString &name : {u"oddwidth.bmp"_s, u"oddwidth.gif"_s, u"progressive444.jpg"_s}) {
            const DisplayPicture other = DecodeFileForDisplay(photos + name, {112, 84}, 0);
            QVERIFY2(other.ok, qPrintable(name + u": "_s + other.message));
            // The proportions are kept, so one side reaches the box and the other may fall short;
            // which one depends on the picture.
            QVERIFY(other.image.width() == 112 || other.image.height() == 84);
        }
        // A failure comes back in the result with a message that names the file, so the caller can
        // tell the user which picture it was.
        const DisplayPicture missing = DecodeFileForDisplay(photos + u"nada.jpg"_s, {112, 84}, 0);
        QVERIFY(!missing.ok);
        QVERIFY(missing.message.contains(u"nada.jpg"_s));
        // The name ends in .jpg but the bytes are plain text: the content decides whether decoding
        // succeeds.
        const DisplayPicture text = DecodeForDisplay("no es una foto", {112, 84}, 0, u"notas.jpg"_s);
        QVERIFY(!text.ok);
    }

    void opensWithEveryThumbnail()
    {
        QV_ALBUM(view, fixture, 5);
        Dialogs::ScriptedAnswers script;
        QCOMPARE(view.window->windowTitle(), u"Fotografías - Piso con vistas"_s);
        // Slots count from 0 and their labels from 1. With five pictures, slots 0 to 4 are shown
        // and the remaining ones stay empty, yet keep their number.
        for (int slot = 0; slot < PictureAlbumWindow::kSlotCount; ++slot) {
            QCOMPARE(view.window->slotState(slot), slot < 5 ? SlotState::Shown : SlotState::Empty);
            QCOMPARE(view.find<QLabel>(u"lblPictureNum_%1"_s.arg(slot))->text(), QString::number(slot + 1));
        }
        // A slot's tag is the name of its picture's file in the data folder, which lets the tests
        // go from a slot to the file or to the picture's id.
        QCOMPARE(view.window->slotTag(0), PictureAlbum::PictureFileName(view.initialOrder.first()));
        QVERIFY(view.window->largeShowsPicture());
        QCOMPARE(view.album.currentIndex(), 0);
        QVERIFY(!view.action(u"MoveUp"_s)->isEnabled());
        QVERIFY(view.action(u"MoveDn"_s)->isEnabled());
        QVERIFY(view.action(u"Add"_s)->isEnabled());
        // A click on the last picture: "Bajar" goes off, "Subir" on.
        view.click(4);
        QVERIFY(view.settled());
        QCOMPARE(view.album.currentIndex(), 4);
        QVERIFY(view.action(u"MoveUp"_s)->isEnabled());
        QVERIFY(!view.action(u"MoveDn"_s)->isEnabled());
        // An empty slot does nothing.
        view.click(6);
        QCOMPARE(view.album.currentIndex(), 4);
        QVERIFY(script.messages().isEmpty());
    }

    void fullAlbumRefusesMore()
    {
        QV_ALBUM(view, fixture, 8);
        Dialogs::ScriptedAnswers script;
        QVERIFY(!view.action(u"Add"_s)->isEnabled());
        QStringList more;
        for (int i = 0; i < 3; ++i)
            more << view.source(u"mas%1.jpg"_s.arg(i), photoBytes(10 + i));
        // The full album still accepts the drag and the drop; the refusal is told afterwards by a
        // message, unlike a read-only album, which does not take the drag at all.
        QVERIFY(view.dragFiles(more, true));
        // One message for the whole drop, not one for each of the three files.
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().title, u"Añadir Fotografía"_s);
        QCOMPARE(script.messages().first().text, u"No se pueden incluir más de 8 fotografías por Inmueble"_s);
        QCOMPARE(script.messages().first().icon, QMessageBox::Warning);
        QCOMPARE(view.ids(), view.initialOrder);
    }

    void dropsAddPicturesOnly()
    {
        QV_ALBUM(view, fixture, 3);
        Dialogs::ScriptedAnswers script;
        const QString text = view.source(u"notas.txt"_s, "texto");
        QFile bmp(TestSupport::SourceDir() + u"/tests/fixtures/photos/oddwidth.bmp"_s);
        QVERIFY(bmp.open(QIODevice::ReadOnly));
        // The capital extension checks that the file is recognised as a picture all the same; its
        // content is a real BMP.
        const QString picture = view.source(u"plano.BMP"_s, bmp.readAll());
        const QString photo = view.source(u"salon.jpg"_s, photoBytes(20));
        // A text file alone is not offered the drop.
        QVERIFY(!view.dragFiles({text}, false));
        // Offered but not dropped, so the album still holds three pictures when the mixed drop
        // below adds two.
        QVERIFY(view.dragFiles({photo}, false));
        // Among pictures it is skipped.
        QVERIFY(view.dragFiles({picture, text, photo}, true));
        QCOMPARE(view.album.count(), 5);
        QVERIFY(script.messages().isEmpty());
        QTRY_COMPARE(view.window->slotState(3), SlotState::Shown);
        QCOMPARE(view.window->slotState(4), SlotState::Shown);
        QCOMPARE(view.window->slotState(5), SlotState::Empty);
        QCOMPARE(view.album.currentIndex(), 4); // the last one added is shown
        // Files are added in the order dropped, so slot 3 holds the BMP. Its stored file has the
        // size of the source, which a conversion to another format would be likely to change.
        QCOMPARE(QFile(fixture.folder() + view.window->slotTag(3)).size(), bmp.size());
    }

    // Añadir and Cambiar through the file chooser: its title, filter and folder.
    void chooserStartsInTheRememberedFolder()
    {
        QV_ALBUM(view, fixture, 1);
        Dialogs::ScriptedAnswers script;
        // The subfolder has to exist before source() writes into it.
        QDir(view.sources.path()).mkdir(u"otra"_s);
        const QString first = view.source(u"otra/uno.jpg"_s, photoBytes(30));
        const QString second = view.source(u"dos.jpg"_s, photoBytes(31, {200, 300}));
        // Queued for the two choosers in the order they open: "Add" takes the first path and
        // "Change" the second.
        script.setNextAnswers({first, second});
        view.action(u"Add"_s)->trigger();
        QVERIFY(view.settled());
        QCOMPARE(view.album.count(), 2);
        view.action(u"Change"_s)->trigger();
        QVERIFY(view.settled());
        QCOMPARE(script.fileDialogs().size(), 2);
        const Dialogs::ShownFileDialog &dialog = script.fileDialogs().first();
        QCOMPARE(dialog.title, u"Seleccione la Fotografía"_s);
        // Nothing has been chosen yet, so the first chooser starts in the default folder given at
        // opening. The second one, checked below, starts where the first file was picked.
        QCOMPARE(dialog.folder, view.sources.path() + u'/');
        QVERIFY(dialog.filter.startsWith(u"Todas las Imágenes (*.gif *.jpg *.jpeg *.bmp);;"_s));
        QVERIFY(dialog.filter.endsWith(u"Todos los Ficheros (*)"_s));
        // Compared as QDir, so a slash at the end of either path makes no difference.
        QCOMPARE(QDir(script.fileDialogs().at(1).folder), QDir(view.sources.filePath(u"otra"_s)));
        // "Cambiar" kept the picture and its file name; the slot shows the new content.
        QCOMPARE(view.album.count(), 2);
        QCOMPARE(view.album.currentIndex(), 1);
        QCOMPARE(QFile(fixture.folder() + view.window->slotTag(1)).size(), QFile(second).size());
        QCOMPARE(view.window->slotState(1), SlotState::Shown);
        // The new photo is 200 by 300. Fitted to a height of 84 the scale is 0.28, so its width
        // becomes 56; the first photo's 4 to 3 shape would have given another size.
        QCOMPARE(view.find<QLabel>(u"imgPicPreview_1"_s)->pixmap().size(), QSize(56, 84));
    }

    // The picture after the deleted one becomes current, or the one before it when the last is
    // deleted. Deleting index 2 of five selects former index 3, and so does deleting index 4; with
    // a single picture nothing is left to select.
    void deleteSelectsTheNext_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("selected"); // former index of the picture selected after; -1 none
        QTest::newRow("third of five") << 5 << 2 << 3;
        QTest::newRow("last of five") << 5 << 4 << 3;
        QTest::newRow("the only one") << 1 << 0 << -1;
    }
    void deleteSelectsTheNext()
    {
        QFETCH(int, pictures);
        QFETCH(int, deleted);
        QFETCH(int, selected);
        QV_ALBUM(view, fixture, pictures);
        Dialogs::ScriptedAnswers script;
        view.click(deleted);
        QVERIFY(view.settled());
        // Taken before the deletion, because afterwards the slot with this number belongs to
        // another picture or is empty.
        const qint64 id = view.initialOrder.at(deleted);
        const QString file = fixture.folder() + PictureAlbum::PictureFileName(id);
        QVERIFY(QFile::exists(file));
        // "No" keeps it.
        script.setNextAnswers({Dialogs::Reply::No});
        view.action(u"Del"_s)->trigger();
        QCOMPARE(view.album.count(), pictures);
        QVERIFY(view.deleted.isEmpty());

        script.setNextAnswers({Dialogs::Reply::Yes});
        view.action(u"Del"_s)->trigger();
        QVERIFY(view.settled());
        // Both attempts ask for confirmation, so the last message is the one answered with "Yes".
        QCOMPARE(script.messages().last().title, u"Confirmación de Borrar Fotografía"_s);
        QCOMPARE(script.messages().last().text, u"¿Confirma que desea eliminar la fotografía?"_s);
        QCOMPARE(view.deleted, QStringList{u"I"_s + QString::number(id)});
        QVERIFY(!QFile::exists(file));
        // The expected order is the initial one without the deleted entry: the others keep their
        // relative places.
        QList<qint64> remaining = view.initialOrder;
        remaining.removeAt(deleted);
        QCOMPARE(view.ids(), remaining);
        // The pictures after the deleted one move up a slot, so the slot that empties is the last
        // one in use: slot 4 of five, whichever picture was deleted.
        QCOMPARE(view.window->slotState(pictures - 1), SlotState::Empty);
        if (selected < 0) {
            QCOMPARE(view.album.currentIndex(), -1);
            QCOMPARE(view.sizeText(), u"0"_s);
            QVERIFY(view.action(u"Add"_s)->isEnabled());
            // With no current picture, the commands that work on one are off, and so is the title
            // field; adding is still possible.
            for (const QString &key : {u"Del"_s, u"Change"_s, u"MoveUp"_s, u"MoveDn"_s})
                QVERIFY2(!view.action(key)->isEnabled(), qPrintable(key));
            QVERIFY(!view.find(u"txtMLFields_0"_s)->isEnabled());
        } else {
            QCOMPARE(view.album.current()->stored.PictureId, view.initialOrder.at(selected));
            for (int slot = 0; slot < pictures - 1; ++slot)
                QCOMPARE(view.window->slotTag(slot), PictureAlbum::PictureFileName(remaining.at(slot)));
        }
    }

    void dragThumbnailOntoAnother()
    {
        QV_ALBUM(view, fixture, 5);
        Dialogs::ScriptedAnswers script;
        // Slot 7 is past the last picture: the dragged one goes to the end.
        QVERIFY(view.dragThumbnail(0, 6));
        // initialOrder is filled only while the catalog is prepared, so this reference keeps the
        // order from before the drags.
        const QList<qint64> &was = view.initialOrder;
        QCOMPARE(view.ids(), (QList<qint64>{was[1], was[2], was[3], was[4], was[0]}));
        // The selection follows the dragged picture: it was current at index 0 and is still
        // current at index 4.
        QCOMPARE(view.album.currentIndex(), 4);
        for (int slot = 0; slot < 5; ++slot) {
            QCOMPARE(view.window->slotTag(slot), PictureAlbum::PictureFileName(view.ids().at(slot)));
            QCOMPARE(view.window->slotState(slot), SlotState::Shown);
        }
        // And back to the front, from the last.
        QVERIFY(view.dragThumbnail(4, 0));
        QCOMPARE(view.ids(), was);
        // Changing the order counts as a change of the product, so the album has passed on a
        // stamp.
        QVERIFY(!view.stamps.isEmpty());
        QVERIFY(script.messages().isEmpty());
    }

    void sizeOfTheFileShown()
    {
        QV_ALBUM(view, fixture, 1);
        // A photo of 1025 bytes: the bytes after its end marker count too.
        QByteArray bytes = photoBytes(1, {16, 16});
        // Needed for the padding below, whose length is 1025 minus this size and must be positive.
        QVERIFY(bytes.size() < 1025);
        bytes.append(QByteArray(1025 - bytes.size(), '\0'));
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({view.source(u"pequena.jpg"_s, bytes)});
        view.action(u"Change"_s)->trigger();
        QVERIFY(view.settled());
        QCOMPARE(QFile(fixture.folder() + view.window->slotTag(0)).size(), 1025);
        // One byte over 1024 is rounded up to 2. Without the padding the small photo would show 1,
        // so the figure proves that the whole file is measured.
        QCOMPARE(view.sizeText(), u"2"_s);
        QVERIFY(script.messages().isEmpty());
    }

    // The two rows take a picture in the middle and the one in the last slot.
    void missingFileShowsTheDamagedImage_data()
    {
        QTest::addColumn<int>("missing");
        QTest::newRow("the third") << 2;
        QTest::newRow("the eighth") << 7;
    }
    void missingFileShowsTheDamagedImage()
    {
        QFETCH(int, missing);
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        AlbumView view(fixture);
        QVERIFY(view.withPictures(8));
        const QString file = fixture.folder() + PictureAlbum::PictureFileName(view.initialOrder.at(missing));
        // Removed after the pictures are stored and before the window opens: the catalog still
        // lists the picture, but its file is gone.
        QVERIFY(QFile::remove(file));
        // Created before open(), as it is the opening itself that tells of the missing file.
        Dialogs::ScriptedAnswers script;
        QVERIFY(view.open());
        for (int slot = 0; slot < 8; ++slot)
            QCOMPARE(view.window->slotState(slot), slot == missing ? SlotState::Damaged : SlotState::Shown);
        QCOMPARE(view.find<QLabel>(u"imgPicPreview_%1"_s.arg(missing))->toolTip(), kDamagedTip);
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().icon, QMessageBox::Warning);
        QCOMPARE(script.messages().first().text,
                 u"No se puede abrir el fichero "_s + QDir::toNativeSeparators(file) + u".\n"_s +
                     u"Compruebe que el fichero existe, que tiene permisos de acceso a él, y que no está dañado.\n"_s +
                     u"Utilice el botón Cambiar de la barra de herramientas para seleccionar un fichero válido."_s);
        view.click(missing);
        QVERIFY(view.settled());
        // A question mark stands for a size that cannot be read; "0" is kept for having no
        // picture.
        QCOMPARE(view.sizeText(), u"?"_s);
        QVERIFY(!view.window->largeShowsPicture());
        // Shown again, it is not told twice; "Cambiar" mends it.
        view.click(0);
        view.click(missing);
        QVERIFY(view.settled());
        QCOMPARE(script.messages().size(), 1);
        script.setNextAnswers({view.source(u"nueva.jpg"_s, photoBytes(40))});
        view.action(u"Change"_s)->trigger();
        QVERIFY(view.settled());
        QCOMPARE(view.window->slotState(missing), SlotState::Shown);
        QVERIFY(view.window->largeShowsPicture());
        // The count stays at one to the end: neither returning to the damaged picture nor
        // replacing it tells anything more.
        QCOMPARE(script.messages().size(), 1);
    }

    void readOnlyAlbum()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        AlbumView view(fixture);
        QVERIFY(view.withPictures(3));
        // Set between storing and opening: the preparation is over, and open() copies the flag
        // into the window's setup.
        view.readOnly = true;
        QVERIFY(view.open());
        Dialogs::ScriptedAnswers script;
        QVERIFY(view.find(u"fraReadOnly"_s)->isVisible());
        QVERIFY(!view.find(u"tlbPicture"_s)->isEnabled());
        QVERIFY(view.find<QLineEdit>(u"txtMLFields_0"_s)->isReadOnly());
        QVERIFY(!view.dragFiles({view.source(u"mas.jpg"_s, photoBytes(50))}, false));
        QVERIFY(!view.dragThumbnail(0, 2));
        // Runs the command directly, past the disabled toolbar, to check that the command itself
        // refuses too. The unchanged ids and the empty message list below show that it neither
        // deletes nor asks.
        view.window->runCommand(u"Del"_s);
        QCOMPARE(view.ids(), view.initialOrder);
        // Looking is allowed.
        view.click(2);
        QVERIFY(view.settled());
        QCOMPARE(view.album.currentIndex(), 2);
        QVERIFY(script.messages().isEmpty());
        QVERIFY(view.deleted.isEmpty());
    }

    // Titles per language with the flags; the yellow panel offers the other language's text.
    void textsPerLanguage()
    {
        QV_ALBUM(view, fixture, 2);
        Dialogs::ScriptedAnswers script;
        auto *title = view.find<QLineEdit>(u"txtMLFields_0"_s);
        auto *comment = view.find<QPlainTextEdit>(u"txtMLFields_1"_s);
        QTest::keyClicks(title, u"Salon"_s);
        comment->setPlainText(u"Con chimenea"_s);
        // The option's number is the position in the language table: 0 is Spanish, where editing
        // starts, and 1 is English.
        auto *english = view.find<QAbstractButton>(u"optLang_1"_s);
        QVERIFY(english && english->isVisible());
        QTest::mouseClick(english, Qt::LeftButton);
        QCOMPARE(view.album.editingLanguage(), u"EN"_s);
        // The picture has no English title yet, and the Spanish one is not carried over into the
        // field; it is only offered in the panel once the field has the focus.
        QVERIFY(title->text().isEmpty());
        title->setFocus();
        auto *assist = view.find(u"fraLangAssist"_s);
        QTRY_VERIFY(assist->isVisible());
        QCOMPARE(view.find<QLabel>(u"lblToTranslate"_s)->text(), u"Salon"_s);
        QTest::keyClicks(title, u"Living room"_s);
        // The other picture and back: each language kept its own.
        view.click(1);
        view.click(0);
        // Moving between pictures leaves English as the editing language, so the title that comes
        // back is the English one.
        QCOMPARE(title->text(), u"Living room"_s);
        QTest::mouseClick(view.find<QAbstractButton>(u"optLang_0"_s), Qt::LeftButton);
        QCOMPARE(title->text(), u"Salon"_s);
        QCOMPARE(comment->toPlainText(), u"Con chimenea"_s);
        QVERIFY(script.messages().isEmpty());
    }

    // Closing saves what was typed.
    void closingSaves()
    {
        QV_ALBUM(view, fixture, 1);
        QTest::keyClicks(view.find<QLineEdit>(u"txtMLFields_0"_s), u"Fachada"_s);
        view.window->close();
        // Queries the catalog and not the album, which would show the text even if it had never
        // been saved.
        const CatalogQueries queries(fixture.catalog());
        const auto rows =
            queries.itemTexts(kPictureTexts.toString(), QString::number(view.initialOrder.first()), u"ES"_s);
        QVERIFY(rows.ok());
        bool found = false;
        // The query returns the texts of the picture in one language, possibly several fields, so
        // the title is looked for among all the rows.
        for (const QSqlRecord &row : *rows)
            found = found || row.value(u"FieldValue"_s).toString() == u"Fachada"_s;
        QVERIFY(found);
    }

    // The program on the demo catalog: the first photo beside the count opens the album;
    // a photo deleted there is recorded for the portal and the form counts one less.
    void fromTheDetailForm()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, dir.path()});
        QVERIFY2(demo.ok(), qPrintable(demo.err));
        IniSettingsStore store = IniSettingsStore::forApplication(u"Quorvia Doredididoziv"_s);
        // Settings are written and flushed before the Application is built, so that it starts on
        // the demo catalog. The list of deleted items is emptied to keep entries of an earlier run
        // out of the check below.
        store.write(u"Params"_s, u"DBpath"_s, dir.path() + u'/');
        store.write(u"Params"_s, u"DeletedItems"_s, QString());
        QVERIFY(store.sync());
        Application application(TestSupport::ProgramDir() + u'/');
        ProgramStartup startup(application);
        QVERIFY(startup.start());
        QTRY_VERIFY_WITH_TIMEOUT(startup.mainWindow()->isVisible(), 60000);
        MainWindow &window = *startup.mainWindow();
        auto *form = window.findChild<DetailFormWidget *>();
        QVERIFY(form);
        const qint64 productId = form->productId();
        QVERIFY(productId != 0);
        // Counted in the database itself, so that the form's text is later compared with a figure
        // that does not come from the form.
        const auto count = CatalogQueries(application.catalog())
                               .scalar(uR"(SELECT count(*) FROM "Pictures" WHERE "ProductId" = ?)"_s, {productId}, {});
        QVERIFY(count.ok());
        const int pictures = count->toInt();
        // With at least two pictures, the form still has one to count after the deletion.
        QVERIFY(pictures > 1);
        auto *thumbnail = window.findChild<QLabel *>(u"imgFirstPicture"_s);
        QVERIFY(thumbnail);
        // The first photo is loaded in the background, so its pixmap is examined only once that
        // has ended.
        QTRY_VERIFY(!form->pictureLoading());
        QVERIFY(!thumbnail->pixmap().isNull());
        QVERIFY(thumbnail->pixmap().width() <= DetailFormWidget::kFirstPictureBox.width());

        Dialogs::ScriptedAnswers script;
        qint64 deleted = 0;
        bool opened = false;
        // Set up before the click, since the album opens modally here and the click may not return
        // until it is closed.
        WhenModalAppears<PictureAlbumWindow>([&](PictureAlbumWindow *album) {
            opened = true;
            if (QTest::qWaitFor([album] { return !album->busy(); }, 60000) && album->slotState(0) == SlotState::Shown) {
                // Picture 42 has the tag "Pic42.dat": dropping three characters in front and four
                // at the end leaves "42".
                deleted = album->slotTag(0).mid(3).chopped(4).toLongLong(); // "Pic" + id + ".dat"
                script.setNextAnswers({Dialogs::Reply::Yes});
                album->findChild<QAction *>(u"tlbPicture_Del"_s)->trigger();
            }
            // Reached even when the album never settles or the first slot is not shown, so the
            // modal window does not stay open. In that case deleted remains 0 and the check after
            // the click fails.
            album->accept();
        });
        QTest::mouseClick(thumbnail, Qt::LeftButton);
        QTRY_VERIFY(opened);
        QVERIFY(deleted != 0);
        // The setting is one string with its entries separated by bars; picture 42 appears in it
        // as "I42".
        QVERIFY(application.settings().DeletedItems.split(u'|').contains(u"I"_s + QString::number(deleted)));
        // Read through a new store, which shows that the list was written to the settings file and
        // not only changed in memory.
        QCOMPARE(IniSettingsStore::forApplication(u"Quorvia Doredididoziv"_s)
                     .read(u"Params"_s, u"DeletedItems"_s)
                     .value_or(QString()),
                 application.settings().DeletedItems);
        QCOMPARE(window.findChild<QLineEdit *>(u"txtPicture"_s)->text(),
                 PictureCountText(application.vocabulary().messages(), pictures - 1));
        // "Gestionar Fotografías" opens it as well.
        opened = false;
        // The flag is cleared first, or the earlier opening would satisfy the wait below. This
        // time the album is closed at once, as only its opening matters.
        WhenModalAppears<PictureAlbumWindow>([&](PictureAlbumWindow *album) {
            opened = true;
            album->reject();
        });
        window.findChild<QAction *>(u"mnuActionsC_9"_s)->trigger();
        QTRY_VERIFY(opened);
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its generated code in the same translation unit.
QV_TEST_MAIN(PictureAlbumTest)
#include "tst_picturealbum.moc"
