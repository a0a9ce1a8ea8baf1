/*
 * Turns toolbar commands, clicks and drops into operations on a PictureAlbum, after which
 * afterChange() redraws the window from what the album then holds. A key per slot describes the
 * file as it was last seen, and refreshSlots() compares keys to decide which thumbnails to keep,
 * carry over or decode again. Decodes are requested by ticket, and decoded() matches each answer
 * to the large view or to the slots still waiting for it, dropping the rest. Damage messages and
 * accepted drops are queued to the event loop, so their dialogs open outside the refresh or drag
 * that caused them. Typed text goes straight into the album's current picture, and done() asks the
 * album to save it.
 */
#include "editor/PictureAlbumWindow.h"

#include "catalog/CatalogQueries.h"
#include "catalog/PictureAlbum.h"
#include "catalog/TextRecords.h"
#include "core/InterfaceTextsUi.h"
#include "core/Vocabulary.h"
#include "editor/LanguageSelectorWidget.h"
#include "editor/PictureChooserUi.h"
#include "editor/PictureThumbnails.h"
#include "editor/TranslationAssist.h"
#include "platform/DialogsUi.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Marks a drag that began on one of the thumbnails; its data is the slot's index in decimal
// digits. The thumbnails refuse drags without this format, so files can be dropped only on the
// large picture.
const QString kSlotMime = u"application/x-quorvia-album-slot"_s;
const QString kDamagedTip = u"Fotografía dañada o inaccesible"_s;

// One toolbar entry. The key does double duty: it ends the action's object name and it is the
// command passed to runCommand().
struct ToolButton
{
    const char16_t *caption;
    const char16_t *key;
    const char16_t *tooltip;
};

// The order here is the order on the toolbar. The keys are repeated in runCommand() and
// RefreshAlbumButtons(), so a key changed here alone gives a button that does nothing and is not
// switched on or off.
constexpr ToolButton kToolButtons[] = {
    {u"Añadir", u"Add", u"Añadir una Fotografía al catálogo"},
    {u"Quitar", u"Del", u"Quita la Fotografía del catálogo"},
    {u"Cambiar", u"Change", u"Permite cambiar la Fotografía"},
    {u"Subir", u"MoveUp", u"Desplaza una posición más arriba la Foto actual"},
    {u"Bajar", u"MoveDn", u"Desplaza una posición más abajo la Foto actual"},
};

// Both the creation of the actions and the findChild() look-up in RefreshAlbumButtons() go through
// this name, so the two must keep using it.
QString actionName(const QString &key)
{
    return u"tlbPicture_"_s + key;
}

// imgEmpty: a pale plate with a camera's outline.
QPixmap EmptyPicture(QSize size)
{
    // All measures derive from the size. For 160x120, side is 60, so the camera's body is 90x60
    // with its corner at (35, 30), the lens radius is 20 and the pen is 3 wide.
    QPixmap picture(size);
    picture.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xC4, 0xC4, 0xC4), std::max(1, size.height() / 40)));
    const int side = std::min(size.width(), size.height()) / 2;
    const QRect body(size.width() / 2 - side * 3 / 4, size.height() / 2 - side / 2, side * 3 / 2, side);
    painter.drawRoundedRect(body, side / 8.0, side / 8.0);
    painter.drawEllipse(body.center(), side / 3, side / 3);
    return picture;
}

// imgError: the plate crossed out in red.
QPixmap DamagedPicture(QSize size)
{
    // Draws over the empty plate, so both share one background. For 160x120, side is 40 and the
    // strokes run corner to corner of the square from (40, 20) to (120, 100), with a pen 6 wide.
    QPixmap picture = EmptyPicture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xC0, 0x20, 0x20), std::max(2, size.height() / 20)));
    const int side = std::min(size.width(), size.height()) / 3;
    const QPoint centre(size.width() / 2, size.height() / 2);
    painter.drawLine(centre + QPoint(-side, -side), centre + QPoint(side, side));
    painter.drawLine(centre + QPoint(-side, side), centre + QPoint(side, -side));
    return picture;
}

QString DamagedMessage(const QString &path)
{
    return u"No se puede abrir el fichero "_s + path + u"."_s + u'\n' +
           u"Compruebe que el fichero existe, que tiene permisos de acceso a él, y que no está dañado."_s + u'\n' +
           u"Utilice el botón Cambiar de la barra de herramientas para seleccionar un fichero válido."_s;
}

// Keeps the order of the drag and leaves out addresses that are not local files. Missing data or
// data without URLs gives an empty list, which the callers treat as nothing to drop.
QStringList LocalFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

// A drag over a drop zone: offered the drop or not. The event is handled either way.
bool Offer(QDropEvent *drag, bool offered)
{
    // The returned true goes back through eventFilter(), which stops the event there, so the
    // frame's own handling cannot change the answer given here.
    if (offered)
        drag->acceptProposedAction();
    else
        drag->ignore();
    return true;
}

QLabel *NamedLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// The album, catalog and vocabulary are kept by reference and must outlive the window.
// buildControls() has to come before the setSlot() loop, which writes to the labels it creates.
// The pictures are not loaded here but at the first showing.
PictureAlbumWindow::PictureAlbumWindow(PictureAlbum &album, const Catalog &catalog, const Vocabulary &vocabulary,
                                       PictureAlbumSetup setup, QWidget *parent)
    : QDialog(parent), m_album(album), m_catalog(catalog), m_vocabulary(vocabulary), m_setup(std::move(setup))
{
    setObjectName(u"frmPictures"_s);
    setWindowTitle(u"Fotografías - "_s + m_setup.shortDescription);
    m_loader = new PictureLoader(0, this);
    connect(m_loader, &PictureLoader::decoded, this, &PictureAlbumWindow::decoded);
    buildControls();
    ApplyInterfaceTexts(this, m_vocabulary.words());
    // Opening: every slot empty, the toolbar off while another program holds the product.
    for (int slot = 0; slot < kSlotCount; ++slot)
        setSlot(slot, SlotState::Empty);
    m_readOnlyBanner->setVisible(readOnly());
    // Switches off the toolbar as a whole. RefreshAlbumButtons() only sets the single actions, so
    // its later calls cannot bring a read-only toolbar back to life.
    m_toolbar->setEnabled(!readOnly());
    RefreshAlbumButtons();
}

PictureAlbumWindow::~PictureAlbumWindow() = default;

// Creates the widgets once, top to bottom: toolbar and languages, read-only banner, then
// thumbnails beside the large picture and its fields. They are children of the window, which
// deletes them.
void PictureAlbumWindow::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetFixedSize); // a fixed border

    auto *top = new QHBoxLayout;
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(u"tlbPicture"_s);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButton &button : kToolButtons) {
        const QString key = QString::fromUtf16(button.key);
        QAction *action = m_toolbar->addAction(QString::fromUtf16(button.caption));
        action->setObjectName(actionName(key));
        action->setToolTip(QString::fromUtf16(button.tooltip));
        // The key is captured by value because the loop's variable is gone by the time the button
        // is pressed.
        connect(action, &QAction::triggered, this, [this, key] { runCommand(key); });
    }
    top->addWidget(m_toolbar, 1);
    m_languagesWidget = new LanguageSelectorWidget(this);
    // The language table is optional in the setup; without it the selector is left without this
    // set-up.
    if (m_setup.languages)
        m_languagesWidget->SetupLanguageButtons(m_setup.userLangs, m_album.editingLanguage(), *m_setup.languages);
    connect(m_languagesWidget, &LanguageSelectorWidget::languageChosen, this, &PictureAlbumWindow::languageChosen);
    top->addWidget(m_languagesWidget);
    outer->addLayout(top);

    m_readOnlyBanner = new QFrame(this);
    m_readOnlyBanner->setObjectName(u"fraReadOnly"_s);
    m_readOnlyBanner->setFrameShape(QFrame::StyledPanel);
    m_readOnlyBanner->setAutoFillBackground(true);
    QPalette banner = m_readOnlyBanner->palette();
    banner.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC0));
    m_readOnlyBanner->setPalette(banner);
    auto *bannerLayout = new QHBoxLayout(m_readOnlyBanner);
    bannerLayout->addWidget(NamedLabel(
        u"lblReadOnly"_s, u"Otro usuario tiene %PPROSING% %PRODSING% abierto. Accediendo sólo de lectura..."_s,
        m_readOnlyBanner));
    outer->addWidget(m_readOnlyBanner);

    auto *body = new QHBoxLayout;
    body->addWidget(buildSlots());

    auto *right = new QWidget(this);
    right->setObjectName(u"fraPicture"_s);
    auto *rightLayout = new QGridLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_largeFrame = new QFrame(right);
    m_largeFrame->setObjectName(u"shpPicture"_s);
    m_largeFrame->setFrameShape(QFrame::Box);
    m_largeFrame->setFixedSize(kLargeBox);
    m_largeFrame->setAcceptDrops(true);
    m_largeFrame->installEventFilter(this);
    m_large = new QLabel(m_largeFrame);
    m_large->setObjectName(u"imgPicture"_s);
    m_large->setAlignment(Qt::AlignCenter);
    m_large->setGeometry(0, 0, kLargeBox.width(), kLargeBox.height());
    // The label covers the whole frame, so mouse events must pass through it to the frame, which
    // is the widget the event filter watches.
    m_large->setAttribute(Qt::WA_TransparentForMouseEvents);
    rightLayout->addWidget(m_largeFrame, 0, 0, 1, 4);

    // The row++ sits on the last widget of each line: title on row 1, comments on row 2, file size
    // and last update together on row 3.
    int row = 1;
    rightLayout->addWidget(NamedLabel(u"lblTitle"_s, u"Título:"_s, right), row, 0);
    m_title = new QLineEdit(right);
    m_title->setObjectName(u"txtMLFields_0"_s);
    m_title->setToolTip(u"Escriba una descripción breve de la Fotografía"_s);
    rightLayout->addWidget(m_title, row++, 1, 1, 3);
    rightLayout->addWidget(NamedLabel(u"lblComments"_s, u"Comentarios:"_s, right), row, 0, Qt::AlignTop);
    m_comment = new QPlainTextEdit(right);
    m_comment->setObjectName(u"txtMLFields_1"_s);
    m_comment->setToolTip(u"Describa aquí lo que muestra la Fotografía, así como lo que quiera destacar de ésta"_s);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_comment->setFixedHeight(84);
    rightLayout->addWidget(m_comment, row++, 1, 1, 3);

    rightLayout->addWidget(NamedLabel(u"lblPicFileSize"_s, u"Tamaño del Fichero:"_s, right), row, 0);
    auto *sizeRow = new QHBoxLayout;
    m_size = new QLineEdit(right);
    m_size->setObjectName(u"txtPicFileSize"_s);
    m_size->setReadOnly(true);
    m_size->setFocusPolicy(Qt::NoFocus);
    m_size->setAlignment(Qt::AlignRight);
    m_size->setFixedWidth(90);
    m_size->setToolTip(u"Indica cuanto espacio en disco ocupa el fichero de la Fotografía"_s);
    sizeRow->addWidget(m_size);
    sizeRow->addWidget(NamedLabel(u"lblKB"_s, u"KB"_s, right));
    sizeRow->addStretch();
    rightLayout->addLayout(sizeRow, row, 1);
    rightLayout->addWidget(NamedLabel(u"lblLastUpdate"_s, u"Última actualización:"_s, right), row, 2);
    m_lastUpdate = new QLineEdit(right);
    m_lastUpdate->setObjectName(u"txtLastUpdate"_s);
    m_lastUpdate->setReadOnly(true);
    m_lastUpdate->setFocusPolicy(Qt::NoFocus);
    m_lastUpdate->setToolTip(u"Indica cuando se actualizó por última vez algún dato de la Fotografía"_s);
    rightLayout->addWidget(m_lastUpdate, row++, 3);
    body->addWidget(right, 1);
    outer->addLayout(body);

    // 0 is the title and 1 the comments. The same numbers index the picture's text entries in
    // showTexts() and are given to the assist panel below, so all three places must agree.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) { textEdited(0, text); });
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this] { textEdited(1, m_comment->toPlainText()); });

    m_assist = new TranslationAssistPanel(right);
    // Called with the text of a watched field. No offer is made without a current picture or in
    // read-only mode, where the text could not be changed anyway. The editing language is read at
    // each call, so a change of language needs no new set-up.
    m_assist->setOfferSource([this](int fieldIndex, const QString &text) -> std::optional<TextInOtherLanguage> {
        const ShownPicture *shown = m_album.current();
        if (!shown || readOnly())
            return std::nullopt;
        const CatalogQueries queries(m_catalog);
        const TranslationAssist assist(queries);
        const auto offer = assist.offerFor(kPictureTexts.toString(), QString::number(shown->fields.PictureId),
                                           fieldIndex, m_album.editingLanguage(), text);
        return offer ? *offer : std::nullopt; // a failed look-up just offers nothing
    });
    m_assist->watch(m_title, 0);
    m_assist->watch(m_comment, 1);
}

// Lays the slots out in two columns, filling each row from left to right: slot 5 lands on row 2,
// column 1, and carries the number 6, since the labels count from 1.
QWidget *PictureAlbumWindow::buildSlots()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(u"fraPicPreviews"_s);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Slot &item = m_slots.at(std::size_t(slot));
        item.frame = new QFrame(panel);
        item.frame->setObjectName(u"fraPicPreview_%1"_s.arg(slot));
        // The 6 extra pixels leave 3 on each side of the image, which is placed at (3, 3). That is
        // just enough for the 3-pixel border RefreshAlbumButtons() draws around the current slot.
        item.frame->setFixedSize(kThumbnailBox + QSize(6, 6));
        item.frame->setAcceptDrops(true);
        item.frame->setCursor(Qt::PointingHandCursor);
        // Clicks, drags and drops are handled in eventFilter(), which tells the slot by comparing
        // this frame's pointer. The labels on top therefore let the mouse through.
        item.frame->installEventFilter(this);
        item.image = new QLabel(item.frame);
        item.image->setObjectName(u"imgPicPreview_%1"_s.arg(slot));
        item.image->setAlignment(Qt::AlignCenter);
        item.image->setGeometry(3, 3, kThumbnailBox.width(), kThumbnailBox.height());
        item.image->setAttribute(Qt::WA_TransparentForMouseEvents);
        item.number = NamedLabel(u"lblPictureNum_%1"_s.arg(slot), QString::number(slot + 1), item.frame);
        item.number->setStyleSheet(u"color: #c00000; font-weight: bold;"_s);
        item.number->setToolTip(u"Haga clic aquí para ver ampliada la Fotografía"_s);
        item.number->move(6, 4);
        item.number->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid->addWidget(item.frame, slot / 2, slot % 2);
    }
    // The first row below the thumbnails is empty and takes the spare height, so the thumbnails
    // stay together at the top.
    grid->setRowStretch(kSlotCount / 2, 1);
    return panel;
}

// m_loaded is set by LoadAlbum() itself, so hiding and showing the window again keeps the album as
// it stands.
void PictureAlbumWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_loaded)
        LoadAlbum();
}

void PictureAlbumWindow::LoadAlbum()
{
    // Set before loading, so a show event that arrives while the warning below is open does not
    // start a second load.
    m_loaded = true;
    // Emptying the slots clears their keys, so refreshSlots() finds no match and decodes every
    // thumbnail anew instead of reusing old pixmaps.
    for (int slot = 0; slot < kSlotCount; ++slot)
        setSlot(slot, SlotState::Empty);
    // A failed load is told but does not stop the method: the window still has to be drawn from
    // whatever the album holds.
    if (const CatalogStatus loaded = m_album.LoadProductPictures(m_setup.productId); !loaded.ok)
        Dialogs::Warning(this, m_setup.applicationName, loaded.error.message);
    afterChange();
    m_languagesWidget->showEditingLanguage(m_album.editingLanguage());
}

// The one place that changes a slot's state, pixmap and image together. For states other than
// Empty the caller sets tag and key itself; Empty clears both, so a late decode no longer finds
// the slot.
void PictureAlbumWindow::setSlot(int slot, SlotState state, const QPixmap &pixmap)
{
    Slot &item = m_slots.at(std::size_t(slot));
    item.state = state;
    item.pixmap = pixmap;
    if (state == SlotState::Empty) {
        item.tag.clear();
        item.key.clear();
    }
    switch (state) {
    case SlotState::Empty:
    case SlotState::Loading:
        item.image->setPixmap(EmptyPicture(kThumbnailBox));
        break;
    case SlotState::Damaged:
        item.image->setPixmap(DamagedPicture(kThumbnailBox));
        break;
    case SlotState::Shown:
        item.image->setPixmap(pixmap);
        break;
    }
    item.image->setToolTip(state == SlotState::Damaged ? kDamagedTip : QString());
}

// Identifies a file's content without reading it. A file of 20480 bytes gives "path|full
// path|20480|time in milliseconds". The separators keep the key from being empty, which decoded()
// relies on to recognise an unknown ticket.
QString PictureAlbumWindow::fileKey(const QString &picturePath, const QString &filePath) const
{
    // "Cambiar" keeps the file's name: its size and time tell a new picture.
    const QFileInfo file(filePath);
    return picturePath + u'|' + filePath + u'|' + QString::number(file.size()) + u'|' +
           QString::number(file.lastModified().toMSecsSinceEpoch());
}

// Brings the slots in line with the album, touching only those whose key changed. It may run after
// any change, since unchanged slots cost no decode and repeat no warning.
void PictureAlbumWindow::refreshSlots()
{
    // A copy, because the loop overwrites slots it still has to search. When pictures A and B
    // change places, slot 0 already holds B by the time slot 1 looks for A; only the copy still
    // has it.
    const std::array<Slot, kSlotCount> before = m_slots;
    const QList<PictureRow> &pictures = m_album.pictures();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Slot &item = m_slots.at(std::size_t(slot));
        // A row without a picture path counts as an empty slot, just like a position past the end
        // of the album.
        if (slot >= pictures.size() || pictures.at(slot).PicturePath.isEmpty()) {
            if (item.state != SlotState::Empty)
                setSlot(slot, SlotState::Empty);
            continue;
        }
        const PictureRow &row = pictures.at(slot);
        const QString filePath = m_album.pictureFilePath(row);
        const QString key = fileKey(row.PicturePath, filePath);
        // Covers slots still loading too, so a refresh during a decode does not ask for the same
        // picture twice.
        if (item.key == key)
            continue;
        // A picture that moved to another slot keeps what was decoded for it.
        const auto moved =
            std::find_if(before.begin(), before.end(), [&](const Slot &other) { return other.key == key; });
        // Set before setSlot(), which leaves both alone for the states used below. warnDamaged()
        // and decoded() depend on them.
        item.tag = row.PicturePath;
        item.key = key;
        // A picture moved while still Loading needs no new request: its ticket leads to a key, not
        // to a slot, so the answer finds it in its new place.
        if (moved != before.end()) {
            setSlot(slot, moved->state, moved->pixmap);
        } else if (filePath.isEmpty()) {
            // The album found no file for this row, so there is nothing to decode; the slot is
            // marked and the message names the place under the data folder.
            setSlot(slot, SlotState::Damaged);
            warnDamaged(m_setup.dataFolder + row.PicturePath);
        } else {
            setSlot(slot, SlotState::Loading);
            // Decoding is asked in device pixels. With a ratio of 2, a box 100 wide is decoded at
            // 200, and decoded() then sets the same ratio on the pixmap so that it shows at 100.
            const qreal ratio = devicePixelRatioF();
            // The ticket is stored after the request returns, so the answer must come later:
            // decoded() ignores a ticket it cannot find.
            m_thumbnailTickets.insert(m_loader->request(filePath, kThumbnailBox * ratio, 0), key);
        }
    }
}

// Receives both large pictures and thumbnails. An answer to a large request since replaced or
// cancelled matches neither kind of ticket and is dropped.
void PictureAlbumWindow::decoded(quint64 ticket, const DisplayPicture &picture)
{
    const qreal ratio = devicePixelRatioF();
    // 0 stands for no request under way, so this relies on the loader not handing out 0 as a
    // ticket.
    if (ticket == m_largeTicket) {
        m_largeTicket = 0;
        if (picture.ok) {
            QPixmap pixmap = QPixmap::fromImage(picture.image);
            pixmap.setDevicePixelRatio(ratio);
            m_large->setPixmap(pixmap);
            m_largeState = SlotState::Shown;
        } else {
            m_large->setPixmap(DamagedPicture(kLargeBox - QSize(kLargeMargin, kLargeMargin)));
            m_large->setToolTip(kDamagedTip);
            m_size->setText(u"?"_s);
            m_largeState = SlotState::Damaged;
        }
        return;
    }
    // take() also removes the ticket, so each one is answered once; an unknown ticket gives an
    // empty key.
    const QString key = m_thumbnailTickets.take(ticket);
    if (key.isEmpty())
        return;
    QPixmap pixmap;
    if (picture.ok) {
        pixmap = QPixmap::fromImage(picture.image);
        pixmap.setDevicePixelRatio(ratio);
    }
    bool damaged = false;
    QString damagedPath;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        Slot &item = m_slots.at(std::size_t(slot));
        // The slot must still wait for this very file. If the picture was removed or replaced
        // meanwhile, its key differs and the result is discarded.
        if (item.key != key || item.state != SlotState::Loading)
            continue;
        setSlot(slot, picture.ok ? SlotState::Shown : SlotState::Damaged, pixmap);
        if (!picture.ok) {
            damaged = true;
            damagedPath = m_setup.dataFolder + item.tag;
        }
        // If the thumbnail failed, this turns the large view to the damaged plate as well and
        // cancels its request. If it succeeded and the large picture was already asked for,
        // showLarge() stops at its key check.
        if (slot == m_album.currentIndex())
            showLarge();
    }
    // One message, even if several slots were waiting for the same file.
    if (damaged)
        warnDamaged(damagedPath);
}

void PictureAlbumWindow::clearLarge(const QString &sizeText)
{
    m_large->setPixmap(QPixmap());
    m_large->setToolTip({});
    m_size->setText(sizeText);
    // Clearing the key makes the next showLarge() decode again, and a ticket of 0 makes decoded()
    // drop a large picture still on its way.
    m_largeKey.clear();
    m_largeTicket = 0;
    m_largeState = SlotState::Empty;
}

// Follows the state of the current slot, so refreshSlots() must have run after any change to the
// album. Repeated calls for the same file are cheap, because m_largeKey stops a second request.
void PictureAlbumWindow::showLarge()
{
    const int current = m_album.currentIndex();
    // No current picture, or a position beyond the slots: the large view goes blank and the size
    // reads 0.
    if (current < 0 || current >= kSlotCount) {
        clearLarge(u"0"_s);
        return;
    }
    const Slot &item = m_slots.at(std::size_t(current));
    if (item.state == SlotState::Empty) {
        clearLarge(u"0"_s);
        return;
    }
    if (item.state == SlotState::Damaged) {
        m_largeKey = item.key;
        // Drops a large decode still under way, which could otherwise replace the damaged plate.
        m_largeTicket = 0;
        m_largeState = SlotState::Damaged;
        m_large->setPixmap(DamagedPicture(kLargeBox - QSize(kLargeMargin, kLargeMargin)));
        m_large->setToolTip(kDamagedTip);
        m_size->setText(u"?"_s);
        return;
    }
    // A slot that is not empty has a row in the album as long as refreshSlots() came first; at()
    // depends on that.
    const QString filePath = m_album.pictureFilePath(m_album.pictures().at(current));
    m_size->setText(PictureFileSizeText(QFileInfo(filePath).size(), m_setup.locale));
    if (m_largeKey == item.key)
        return;
    m_largeKey = item.key;
    m_largeState = SlotState::Loading;
    m_large->setToolTip({});
    // The thumbnail stands in until the large picture is decoded.
    if (item.state == SlotState::Shown) {
        // The fit is worked out in logical pixels and scaled() takes device pixels, hence the
        // division and the later multiplication. With a ratio of 2, a 200x150 thumbnail is fitted
        // as 100x75, and the result is doubled again.
        const QSize fitted =
            FitPictureInBox(item.pixmap.size() / item.pixmap.devicePixelRatio(), kLargeBox, kLargeMargin).size();
        m_large->setPixmap(
            item.pixmap.scaled(fitted * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        m_large->setPixmap(QPixmap());
    }
    const qreal ratio = devicePixelRatioF();
    // Replaces the ticket of any earlier large request, whose answer is then ignored. When the
    // user clicks quickly through the slots, only the last one chosen is shown.
    m_largeTicket = m_loader->request(filePath, kLargeBox * ratio, int(kLargeMargin * ratio));
}

void PictureAlbumWindow::showTexts()
{
    const ShownPicture *shown = m_album.current();
    {
        // Filling the fields emits textChanged, and without this flag textEdited() would write the
        // text back to the album while it is being shown. The old value is restored rather than
        // false, so a nested call does not lift the guard early.
        const bool wasFilling = std::exchange(m_filling, true);
        // No current picture, or fewer entries than fields, gives an empty text instead of reading
        // past the list.
        const auto text = [shown](int index) {
            return shown && index < shown->texts.entries.size() ? shown->texts.entries.at(index).value : QString();
        };
        m_title->setText(text(0));
        m_comment->setPlainText(text(1));
        m_filling = wasFilling;
    }
    QString stamp;
    // A missing date leaves the field blank; one that cannot be read as ISO is shown as stored, so
    // nothing the record holds is hidden.
    if (shown && !shown->fields.lastUpdateNull && !shown->fields.LastUpdate.isEmpty()) {
        const QDateTime when = QDateTime::fromString(shown->fields.LastUpdate, Qt::ISODate);
        stamp = when.isValid() ? m_setup.locale.toString(when, QLocale::ShortFormat) : shown->fields.LastUpdate;
    }
    m_lastUpdate->setText(stamp);
    m_title->setReadOnly(readOnly());
    m_comment->setReadOnly(readOnly());
}

// Changes only the album's copy in memory; nothing is written to the catalog here. Text set by the
// program itself is left out through m_filling.
void PictureAlbumWindow::textEdited(int fieldIndex, const QString &text)
{
    if (m_filling)
        return;
    ShownPicture *shown = m_album.current();
    if (shown && fieldIndex < shown->texts.entries.size())
        shown->texts.entries[fieldIndex].value = text;
}

// Sets buttons, fields and borders from the album's count and position. With 3 pictures and the
// last one current (index 2), MoveUp is on and MoveDn is off, because 2 < 3 - 1 fails.
void PictureAlbumWindow::RefreshAlbumButtons()
{
    const int count = m_album.count();
    const int current = m_album.currentIndex();
    const bool shown = current >= 0 && count > 0;
    const auto enable = [this](const QString &key, bool enabled) {
        if (QAction *action = findChild<QAction *>(actionName(key)))
            action->setEnabled(enabled);
    };
    enable(u"Add"_s, count < PictureAlbum::kPictureLimit);
    enable(u"Del"_s, shown);
    enable(u"Change"_s, shown);
    enable(u"MoveUp"_s, current > 0 && count > 0);
    enable(u"MoveDn"_s, shown && current < count - 1);
    m_title->setEnabled(shown);
    m_comment->setEnabled(shown);
    m_languagesWidget->setEnabled(shown);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        QFrame *frame = m_slots.at(std::size_t(slot)).frame;
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Plain);
        frame->setLineWidth(slot == current ? 3 : 1);
        QPalette palette = frame->palette();
        // A plain box frame draws its line in the WindowText colour, so the palette marks the
        // current slot together with the wider border.
        palette.setColor(QPalette::WindowText, slot == current ? QColor(0x1C, 0x5F, 0xB0) : QColor(0xA0, 0xA0, 0xA0));
        frame->setPalette(palette);
    }
}

// To be called after each operation on the album, even a failed one. refreshSlots() comes first
// because showLarge() reads the current slot's state and key.
void PictureAlbumWindow::afterChange()
{
    refreshSlots();
    showTexts();
    showLarge();
    RefreshAlbumButtons();
}

// A message can come with any outcome, and false means Failed alone. A caller that needs the work
// really done must also compare the outcome with Done, as dropThumbnail() does.
bool PictureAlbumWindow::report(const AlbumResult &result)
{
    if (!result.message.isEmpty())
        Dialogs::Warning(this, result.title.isEmpty() ? m_setup.applicationName : result.title, result.message);
    return result.outcome != AlbumOutcome::Failed;
}

// Collects messages and queues a single call for them: three damaged pictures found in one refresh
// give one showWarnings() and three dialogs in a row.
void PictureAlbumWindow::warnDamaged(const QString &path)
{
    m_warnings << DamagedMessage(QDir::toNativeSeparators(path));
    if (m_warningsQueued)
        return;
    // Told once the window is back in its event loop, never inside the change that found it.
    m_warningsQueued = true;
    QMetaObject::invokeMethod(this, &PictureAlbumWindow::showWarnings, Qt::QueuedConnection);
}

void PictureAlbumWindow::showWarnings()
{
    // Lowered first, so a picture found damaged while a dialog is open can queue another call.
    // That call sees m_warning and returns, and the loop already running picks up the new message.
    m_warningsQueued = false;
    if (m_warning)
        return;
    m_warning = true;
    while (!m_warnings.isEmpty())
        Dialogs::Warning(this, m_setup.applicationName, m_warnings.takeFirst());
    m_warning = false;
}

bool PictureAlbumWindow::busy() const
{
    // m_warning covers the time a message is on screen, when it has already left the list;
    // m_queuedDrops covers drops accepted but not yet carried out.
    return m_loader->pending() > 0 || !m_warnings.isEmpty() || m_warning || m_queuedDrops > 0;
}

// If the album refuses the change, the selector is put back to the language still in use.
// Otherwise only the texts are redrawn, as the pictures do not depend on the language.
void PictureAlbumWindow::languageChosen(const QString &langCode)
{
    m_assist->hideAssist();
    if (!report(m_album.setEditingLanguage(langCode))) {
        m_languagesWidget->showEditingLanguage(m_album.editingLanguage());
        return;
    }
    showTexts();
}

// Starts in the album's last picture folder, or in the default one when there is none.
// runCommand() takes an empty result as nothing chosen.
QString PictureAlbumWindow::choosePicture()
{
    const QString folder =
        m_album.lastPictureFolder().isEmpty() ? m_setup.defaultPictureFolder : m_album.lastPictureFolder();
    return ChoosePictureFile(this, u"Seleccione la Fotografía"_s, folder);
}

// Each branch either returns with nothing changed or falls through to afterChange(). An unknown
// key does nothing.
void PictureAlbumWindow::runCommand(const QString &key)
{
    // Checked here too, since the method is public and can be called without the toolbar.
    if (readOnly())
        return;
    m_assist->hideAssist();
    const int current = m_album.currentIndex();
    const int count = m_album.count();
    if (key == u"Add"_s || key == u"Change"_s) {
        const bool adding = key == u"Add"_s;
        // The limit is checked before the file chooser opens, so the user is not made to pick a
        // file that could not be added.
        if (adding && count >= PictureAlbum::kPictureLimit) {
            Dialogs::Warning(this, u"Añadir Fotografía"_s, PictureLimitText(m_vocabulary.messages()));
            return;
        }
        if (!adding && !m_album.current())
            return;
        const QString path = choosePicture();
        if (path.isEmpty())
            return;
        report(adding ? m_album.AddPicture(path) : m_album.StorePictureFile(path));
    } else if (key == u"Del"_s) {
        const ShownPicture *shown = m_album.current();
        if (!shown)
            return;
        if (!Dialogs::Question(this, u"Confirmación de Borrar Fotografía"_s,
                               u"¿Confirma que desea eliminar la fotografía?"_s))
            return;
        // Recorded first: the portal must hear of it even when the program stops halfway.
        if (m_setup.recordDeletedItem)
            m_setup.recordDeletedItem(u"I"_s, QString::number(shown->stored.PictureId));
        report(m_album.DeletePicture());
    } else if (key == u"MoveUp"_s) {
        if (current <= 0)
            return;
        report(m_album.MovePicture(current, current - 1));
    } else if (key == u"MoveDn"_s) {
        if (current < 0 || current >= count - 1)
            return;
        report(m_album.MovePicture(current, current + 1));
    } else {
        return;
    }
    afterChange();
}

// afterChange() runs even if the selection failed, so the highlighted border follows the picture
// the album really has as current.
void PictureAlbumWindow::clickThumbnail(int slot)
{
    if (slot < 0 || slot >= m_album.count())
        return;
    m_assist->hideAssist();
    report(m_album.select(slot));
    afterChange();
}

void PictureAlbumWindow::dropThumbnail(int from, int to)
{
    const int count = m_album.count();
    if (readOnly() || count < 2 || from < 0 || to < 0)
        return;
    // Selects the dragged picture first. A drop on its own slot thus ends up as a plain click.
    clickThumbnail(from);
    if (to == from || from >= count)
        return;
    // A drop on an empty slot means the end of the album. With 4 pictures, dragging slot 1 onto
    // slot 7 gives a target of 3, reached by the moves 1 to 2 and 2 to 3.
    to = std::min(to, count - 1);
    // One place at a time, so the pictures between move up or down by one.
    for (int at = from; at != to;) {
        const int next = to > at ? at + 1 : at - 1;
        const AlbumResult moved = m_album.MovePicture(at, next);
        // Stops at the first step that was not carried out, since "at" would no longer be the
        // picture's place. The steps already made remain.
        if (!report(moved) || moved.outcome != AlbumOutcome::Done)
            break;
        at = next;
    }
    afterChange();
}

// A single file is judged by its name. Several are offered without a look at their names, because
// dropFiles() skips those that are not pictures.
bool PictureAlbumWindow::offersFileDrop(const QStringList &paths) const
{
    if (readOnly() || paths.isEmpty())
        return false;
    return paths.size() > 1 || IsPictureFileName(QFileInfo(paths.first()).fileName());
}

void PictureAlbumWindow::dropFiles(const QStringList &paths)
{
    if (readOnly())
        return;
    for (const QString &path : paths) {
        if (!IsPictureFileName(QFileInfo(path).fileName()))
            continue;
        m_assist->hideAssist();
        const AlbumResult added = m_album.AddPicture(path);
        // A full album or a failure ends the loop, so its message appears once and not for each
        // remaining file. Other outcomes are reported and the next file is tried.
        if (added.outcome == AlbumOutcome::LimitReached || added.outcome == AlbumOutcome::Failed) {
            report(added);
            break;
        }
        report(added);
    }
    afterChange();
}

void PictureAlbumWindow::afterDrag(std::function<void()> drop)
{
    // Run once the drag is over: what it does may ask or tell something.
    ++m_queuedDrops;
    // The window is the call's context, so a drop still queued when the window is destroyed is not
    // run.
    QMetaObject::invokeMethod(
        this,
        [this, drop = std::move(drop)] {
            --m_queuedDrops;
            drop();
        },
        Qt::QueuedConnection);
}

int PictureAlbumWindow::slotOf(const QObject *watched) const
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (m_slots.at(std::size_t(slot)).frame == watched)
            return slot;
    }
    return -1;
}

// Serves two kinds of frame: the large one takes files, the thumbnails take clicks and drags of
// other thumbnails. True means the event ends here; the rest goes on to QDialog.
bool PictureAlbumWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_largeFrame) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves the
            // two cases.
            auto *drag = static_cast<QDropEvent *>(event);
            return Offer(drag, offersFileDrop(LocalFiles(drag->mimeData())));
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The paths are copied out now, because the drag's data cannot be counted on once this
            // event is over and dropFiles() runs later.
            const QStringList paths = LocalFiles(drop->mimeData());
            if (readOnly() || paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            afterDrag([this, paths] { dropFiles(paths); });
            return true;
        }
        default:
            return QDialog::eventFilter(watched, event);
        }
    }
    const int slot = slotOf(watched);
    if (slot < 0)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressedSlot = slot;
            m_pressPos = mouse->position().toPoint();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A drag needs the left button held since a press on this same slot, and enough distance.
        // With Qt's usual 10 pixels, a move of 6 across and 5 down counts as 11 and starts one.
        if (m_pressedSlot != slot || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return true;
        // Forgotten before the drag starts, so neither further moves begin a second drag nor the
        // release counts as a click.
        m_pressedSlot = -1;
        if (readOnly() || m_album.count() < 2 || slot >= m_album.count())
            return true;
        auto *drag = new QDrag(m_slots.at(std::size_t(slot)).frame);
        auto *mime = new QMimeData;
        // The drag takes ownership of the data set on it. Slot 3 travels as the text "3", which
        // the Drop case below turns back into a number.
        mime->setData(kSlotMime, QByteArray::number(slot));
        drag->setMimeData(mime);
        drag->setPixmap(m_slots.at(std::size_t(slot))
                            .image->pixmap()
                            .scaled(kThumbnailBox / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Blocks until the drag ends. The move itself is done by the slot that receives the drop,
        // so the result is not needed here.
        drag->exec(Qt::MoveAction);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The click counts on release, not on press, because a press may still turn into a drag.
        if (mouse->button() == Qt::LeftButton && m_pressedSlot == slot)
            clickThumbnail(slot);
        m_pressedSlot = -1;
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        return Offer(drag, !readOnly() && drag->mimeData() && drag->mimeData()->hasFormat(kSlotMime));
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (readOnly() || !drop->mimeData() || !drop->mimeData()->hasFormat(kSlotMime)) {
            drop->ignore();
            return true;
        }
        bool ok = false;
        const int from = drop->mimeData()->data(kSlotMime).toInt(&ok);
        drop->acceptProposedAction();
        // The target slot is captured along with the source, and the move waits until the drag is
        // over. Data that is not a number moves nothing.
        if (ok)
            afterDrag([this, from, slot] { dropThumbnail(from, slot); });
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// QDialog's accept, reject and close all come through here, so the pending texts are handed over
// for saving whichever way the window closes. Any message is shown before the window goes.
void PictureAlbumWindow::done(int result)
{
    m_assist->hideAssist();
    report(m_album.SavePictureIfChanged());
    QDialog::done(result);
}
