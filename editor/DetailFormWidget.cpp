/*
 * Shows the product held by the store in a form and carries the user's changes back into it.
 * showProduct fills the widgets from the store's edited copy, and collectEdits copies the whole
 * form back on text changes and before a save. Filling a widget fires the same signals as typing,
 * so m_filling blocks the way back into the product and m_suppressChange blocks the echo to the
 * product list. Both save methods share one routine that validates, collects, saves and asks the
 * user while the store reports conflicts. eventFilter catches Enter and loss of focus, moves along
 * the fields and checks reference, price and status as they are left.
 */
#include "editor/DetailFormWidget.h"

#include "catalog/Catalog.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/PictureAlbum.h"
#include "catalog/PictureFileStore.h"
#include "catalog/ProductRef.h"
#include "core/DataFolderPath.h"
#include "core/InterfaceTextsUi.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"
#include "editor/FeaturedLimit.h"
#include "editor/PictureThumbnails.h"
#include "editor/ZoneEntryWidget.h"
#include "platform/DialogsUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Sets a flag for as long as the program itself writes into the fields.
class FlagGuard
{
public:
    // The former value is kept and put back, not simply false, so guards can nest: an inner guard
    // on a flag that is already true leaves it true, and the outermost one lowers it.
    explicit FlagGuard(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = m_was; }
    // A copy would put the flag back a second time, possibly while the first guard is still meant
    // to hold it.
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
    bool m_was;
};

// True for the press of Return or of the keypad's Enter. The release is left out, otherwise one
// keystroke would move the focus twice. The cast to QKeyEvent is valid only after the type check.
bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The parent owns the label. The caption may hold marks such as %PRODSING%; the constructor runs
// ApplyInterfaceTexts over the whole form once all widgets exist.
QLabel *namedLabel(const QString &name, const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *namedLine(const QString &name, const QString &toolTip, QWidget *parent)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(name);
    line->setToolTip(toolTip);
    return line;
}

// The grey of the currency box, for slots without a field.
const QColor UnusedGrey(0xE0, 0xE0, 0xE0);

// The value of a slot: the product's row of that field (a product may lack some).
const EditedText *fieldSlotValue(const LoadedProduct &product, int slot)
{
    // Searched by field id and not by position: with rows for fields 0 and 3 only, slot 3 is the
    // second entry. The pointer leads into the product's own list, so it must not outlive a change
    // of that list.
    for (const EditedText &value : product.fieldValues)
        if (value.fieldDefId == slot)
            return &value;
    // The caller shows an empty field for this.
    return nullptr;
}

} // namespace

// Keeps references to the catalog, store, vocabulary and settings, so these must outlive the form.
// The order in the body matters: the controls must exist before their texts are applied and before
// ClearProductDetail empties them. That last call also unloads whatever product the store held.
DetailFormWidget::DetailFormWidget(Catalog &catalog, const FieldDefinitions &fields, ProductStore &store,
                                   const Vocabulary &vocabulary, Settings &settings, const QLocale &locale,
                                   QWidget *parent)
    : QWidget(parent), m_catalog(catalog), m_fields(fields), m_store(store), m_vocabulary(vocabulary),
      m_settings(settings), m_queries(catalog), m_price(locale), m_slots(fields)
{
    buildControls();
    ApplyInterfaceTexts(this, m_vocabulary.words());
    ClearProductDetail();
}

DetailFormWidget::~DetailFormWidget() = default;

// Lays out the form from top to bottom; row moves on with the last widget of each line. The form's
// own signals are connected at the end, when every widget that collectEdits reads has been made.
void DetailFormWidget::buildControls()
{
    auto *layout = new QGridLayout(this);
    int row = 0;

    m_title = namedLabel(u"lblTitle_1"_s, u"Detalles %PRODSING%"_s, this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title, row++, 0, 1, 4);

    // Hidden, but in use: it keeps the id of the product shown as text, from which showSaveFailure
    // learns which product was deleted.
    m_productId = namedLine(u"txtProductId"_s, {}, this);
    m_productId->hide();

    m_refLabel = namedLabel(u"lblProductRef"_s, u"Referencia:"_s, this);
    m_ref = namedLine(u"txtProductRef"_s, u"Referencia de %PRODSING% que le identifica de manera única"_s, this);
    layout->addWidget(m_refLabel, row, 0);
    layout->addWidget(m_ref, row, 1);

    layout->addWidget(namedLabel(u"lblIsNew"_s, u"Estado:"_s, this), row, 2);
    m_status = new QComboBox(this);
    m_status->setObjectName(u"cboIsNew"_s);
    // The order is part of the data: collectEdits casts the index straight to ProductStatus and
    // conflictQuestion uses a stored status as the index. Index 0 is Publicado, 1 En Portada, 2
    // Archivado.
    m_status->addItems({u"Publicado"_s, u"En Portada"_s, u"Archivado"_s});
    m_status->setToolTip(u"Determina si %PDETSING% %PRODSING% está Publicado normalmente, publicado como "
                         u"destacado (En Portada), o está Archivado para uso interno"_s);
    layout->addWidget(m_status, row++, 3);

    layout->addWidget(namedLabel(u"lblShortDesc"_s, u"Descrip. breve:"_s, this), row, 0);
    m_shortDesc = namedLine(u"txtMLFields_0"_s, u"Título descriptivo de %PPROSING% %PRODSING%"_s, this);
    layout->addWidget(m_shortDesc, row++, 1, 1, 3);

    layout->addWidget(buildSlots(), row++, 0, 1, 4);

    layout->addWidget(namedLabel(u"lblZone"_s, u"Categoría:"_s, this), row, 0);
    m_zone = new ZoneEntryWidget(m_queries, this);
    layout->addWidget(m_zone, row++, 1, 1, 3);

    layout->addWidget(namedLabel(u"lblLargeDesc"_s, u"Observaciones:"_s, this), row, 0, Qt::AlignTop);
    m_longDesc = new QPlainTextEdit(this);
    m_longDesc->setObjectName(u"txtMLFields_1"_s);
    m_longDesc->setToolTip(u"Incluya aquí una descripción más detallada de %PPROSING% %PRODSING%, así como "
                           u"aspectos no reflejados en los demás campos de texto"_s);
    m_longDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field here instead of being typed into the text.
    m_longDesc->setTabChangesFocus(true);
    layout->addWidget(m_longDesc, row++, 1, 1, 3);
    // row has already moved on, so row - 1 is the line of the long description, which takes the
    // spare height of the form.
    layout->setRowStretch(row - 1, 1);

    m_priceLabel = namedLabel(u"lblPriceAmount"_s, u"Precio:"_s, this);
    layout->addWidget(m_priceLabel, row, 0);
    auto *priceRow = new QHBoxLayout;
    m_priceAmount = namedLine(u"txtPriceAmount"_s, {}, this);
    m_priceAmount->setAlignment(Qt::AlignRight);
    // Shown for information: collectEdits does not read the currency back.
    m_priceCurrency = namedLine(u"txtPriceCurrency"_s, {}, this);
    m_priceCurrency->setReadOnly(true);
    m_priceCurrency->setFocusPolicy(Qt::NoFocus);
    m_priceCurrency->setMaximumWidth(m_priceCurrency->fontMetrics().horizontalAdvance(u"EURWW"_s) + 8);
    m_pesetas =
        namedLine(u"txtPrizeAmountPTA"_s, u"Precio expresado en Pesetas (cambio aplicado: 1 € = 166,386 PTA)"_s, this);
    m_pesetas->setReadOnly(true);
    m_pesetas->setFocusPolicy(Qt::NoFocus);
    priceRow->addWidget(m_priceAmount, 2);
    priceRow->addWidget(m_priceCurrency);
    priceRow->addWidget(m_pesetas, 2);
    layout->addLayout(priceRow, row++, 1, 1, 3);

    layout->addWidget(namedLabel(u"lblPicture"_s, u"Fotografías:"_s, this), row, 0);
    m_picture = namedLine(u"txtPicture"_s, {}, this);
    m_picture->setReadOnly(true);
    m_picture->setFocusPolicy(Qt::NoFocus);
    m_pictures = new QPushButton(u"Cambiar"_s, this);
    m_pictures->setObjectName(u"cmdPictures"_s);
    m_pictures->setToolTip(u"Permite ver, añadir y quitar fotografías del álbum"_s);
    // The first photo beside the count; a click opens the album like "Cambiar".
    m_firstPicture = new QLabel(this);
    m_firstPicture->setObjectName(u"imgFirstPicture"_s);
    m_firstPicture->setFixedSize(kFirstPictureBox);
    m_firstPicture->setAlignment(Qt::AlignCenter);
    m_firstPicture->setFrameShape(QFrame::Box);
    m_firstPicture->setCursor(Qt::PointingHandCursor);
    m_firstPicture->setToolTip(u"Pulse aquí para ver las fotografías"_s);
    m_firstPicture->installEventFilter(this);
    m_pictureLoader = new PictureLoader(1, this);
    // Pictures arrive some time after they were asked for, perhaps when another product is already
    // shown. An answer whose ticket is not the one last noted belongs to an earlier request and is
    // dropped, so a late photo can't replace the current one.
    connect(m_pictureLoader, &PictureLoader::decoded, this, [this](quint64 ticket, const DisplayPicture &picture) {
        if (ticket != m_firstPictureTicket)
            return;
        m_firstPictureTicket = 0;
        QPixmap pixmap;
        if (picture.ok) {
            pixmap = QPixmap::fromImage(picture.image);
            // The picture was requested in device pixels. On a screen with ratio 2 the image has
            // twice the box's width in pixels, and this makes it draw at the size of the box.
            pixmap.setDevicePixelRatio(devicePixelRatioF());
        }
        m_firstPicture->setPixmap(pixmap);
        m_firstPicture->setToolTip(picture.ok ? u"Pulse aquí para ver las fotografías"_s
                                              : u"Fotografía dañada o inaccesible"_s);
    });
    auto *pictureRow = new QHBoxLayout;
    pictureRow->addWidget(m_firstPicture);
    pictureRow->addWidget(m_picture, 1);
    pictureRow->addWidget(m_pictures);
    layout->addLayout(pictureRow, row++, 1, 1, 3);

    layout->addWidget(namedLabel(u"lblLastUpdate"_s, u"Últ. actualización:"_s, this), row, 0);
    m_lastUpdate = namedLine(u"txtLastUpdate"_s,
                             u"Indica cuando se modificó por última vez algún dato de %PPROSING% %PRODSING%"_s, this);
    m_lastUpdate->setReadOnly(true);
    m_lastUpdate->setFocusPolicy(Qt::NoFocus);
    auto *lastUpdateRow = new QHBoxLayout;
    lastUpdateRow->addWidget(m_lastUpdate, 1);
    m_internalData = new QPushButton(u"Información Interna"_s, this);
    m_internalData->setObjectName(u"cmdInternalData"_s);
    m_internalData->setToolTip(u"Permite ver y editar información de uso interno"_s);
    m_internalData->setVisible(m_slots.offersInternalData());
    lastUpdateRow->addWidget(m_internalData);
    layout->addLayout(lastUpdateRow, row++, 1, 1, 3);

    m_readOnly = new QFrame(this);
    m_readOnly->setObjectName(u"fraReadOnly"_s);
    m_readOnly->setFrameShape(QFrame::StyledPanel);
    // A plain frame doesn't paint its Window colour by itself; without this the banner's yellow
    // would not show.
    m_readOnly->setAutoFillBackground(true);
    QPalette banner = m_readOnly->palette();
    banner.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC0));
    m_readOnly->setPalette(banner);
    auto *bannerLayout = new QHBoxLayout(m_readOnly);
    auto *readOnlyText =
        namedLabel(u"lblReadOnly"_s,
                   u"Otro usuario tiene %PPROSING% %PRODSING% abierto. Accediendo sólo de lectura..."_s, m_readOnly);
    readOnlyText->setWordWrap(true);
    bannerLayout->addWidget(readOnlyText);
    m_readOnly->hide();
    layout->addWidget(m_readOnly, row++, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);

    // The status box is missing from these connections: a new status is applied when the focus
    // leaves the box (see eventFilter), because it may need a question to the user.
    connect(m_ref, &QLineEdit::textChanged, this, &DetailFormWidget::referenceEdited);
    connect(m_shortDesc, &QLineEdit::textChanged, this, &DetailFormWidget::shortDescriptionEdited);
    connect(m_longDesc, &QPlainTextEdit::textChanged, this, &DetailFormWidget::collectEdits);
    connect(m_zone->field(), &QLineEdit::textChanged, this, &DetailFormWidget::collectEdits);
    connect(m_priceAmount, &QLineEdit::textChanged, this, &DetailFormWidget::priceEdited);
    connect(m_zone, &ZoneEntryWidget::longDescriptionRequested, this,
            [this] { m_longDesc->setFocus(Qt::OtherFocusReason); });
    connect(m_pictures, &QPushButton::clicked, this, &DetailFormWidget::picturesRequested);
    connect(m_internalData, &QPushButton::clicked, this, &DetailFormWidget::internalDataRequested);
    // These four need their key and focus events watched. The slot inputs get the same filter in
    // buildSlots.
    for (QObject *watched : std::initializer_list<QObject *>{m_ref, m_status, m_shortDesc, m_priceAmount})
        watched->installEventFilter(this);
}

// Builds a label and three inputs for each visible slot. The line edit holds the stored value
// whatever the kind of slot; check box and list only translate to and from it, so collectEdits has
// a single place to read. m_slotWidgets is later indexed by slot number, so visibleSlots must come
// in the order 0, 1, 2 and so on.
QWidget *DetailFormWidget::buildSlots()
{
    auto *frame = new QFrame(this);
    frame->setObjectName(u"fraProductInfo"_s);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(frame);
    for (const FieldSlot &slot : m_slots.visibleSlots()) {
        const int i = slot.index;
        const QString suffix = u'_' + QString::number(i);
        SlotWidgets widgets;
        widgets.label = namedLabel(u"lblFields"_s + suffix, slot.caption, frame);
        widgets.shape = new QFrame(frame);
        widgets.shape->setObjectName(u"shpFields"_s + suffix);
        widgets.shape->setFrameShape(QFrame::Box);
        widgets.text = namedLine(u"txtFields"_s + suffix, slot.toolTip, frame);
        widgets.text->setProperty("tag", slot.tag);
        widgets.list = new QComboBox(frame);
        widgets.list->setObjectName(u"cboFields"_s + suffix);
        widgets.list->addItems(slot.options);
        widgets.list->setToolTip(slot.toolTip);
        widgets.check = new QCheckBox(frame);
        widgets.check->setObjectName(u"chkFields"_s + suffix);
        widgets.check->setToolTip(slot.toolTip);
        widgets.label->setToolTip(slot.toolTip);

        // All inputs share the slot's place; at most one of them shows.
        auto *place = new QGridLayout;
        place->setContentsMargins(0, 0, 0, 0);
        place->addWidget(widgets.shape, 0, 0);
        place->addWidget(widgets.text, 0, 0);
        place->addWidget(widgets.list, 0, 0);
        place->addWidget(widgets.check, 0, 0);
        widgets.shape->setVisible(false);
        widgets.list->setVisible(slot.input == SlotInput::Option);
        widgets.check->setVisible(slot.input == SlotInput::YesNo);
        widgets.text->setVisible(slot.input == SlotInput::Text);
        // The line edit is hidden for such a slot; the grey frame stands in its place.
        if (slot.input == SlotInput::Unused) {
            widgets.text->setEnabled(false);
            widgets.label->setEnabled(false);
            widgets.shape->setVisible(true);
            widgets.shape->setAutoFillBackground(true);
            QPalette grey = widgets.shape->palette();
            grey.setColor(QPalette::Window, UnusedGrey);
            widgets.shape->setPalette(grey);
            // An empty frame has next to no height of its own; with that of a line edit the rows
            // stay even.
            widgets.shape->setMinimumHeight(widgets.text->sizeHint().height());
        }
        // Slots 0, 2, 4, 6 on the left, 1, 3, 5, 7 on the right.
        const int row = i / 2;
        // Slot 5 gives row 2 and column 2 for its label; its input goes to column 3.
        const int column = (i % 2) * 2;
        grid->addWidget(widgets.label, row, column);
        grid->addLayout(place, row, column + 1);

        connect(widgets.text, &QLineEdit::textChanged, this, &DetailFormWidget::collectEdits);
        // clicked comes from the user and not from setChecked, so filling the form doesn't write
        // back through here. The setText passes the value on by way of textChanged and
        // collectEdits. The widgets are looked up at the time of the click, since this slot joins
        // m_slotWidgets only at the end of the loop body.
        connect(widgets.check, &QCheckBox::clicked, this,
                [this, i](bool checked) { m_slotWidgets.at(i).text->setText(EncodeYesNo(checked)); });
        // activated, like clicked above, stays quiet when the program calls setCurrentIndex;
        // currentIndexChanged would not.
        connect(widgets.list, &QComboBox::activated, this,
                [this, i](int index) { m_slotWidgets.at(i).text->setText(EncodeOption(index)); });
        for (QObject *input : std::initializer_list<QObject *>{widgets.text, widgets.list, widgets.check})
            input->installEventFilter(this);
        m_slotWidgets << widgets;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return frame;
}

// The one input of the slot that the user sees, or null for an unused slot. NextField and
// eventFilter use the result without a check, so they pass only slot numbers obtained from m_slots
// as shown ones.
QWidget *DetailFormWidget::shownInput(int slot) const
{
    const SlotWidgets &widgets = m_slotWidgets.at(slot);
    switch (m_slots.at(slot).input) {
    case SlotInput::Text:
        return widgets.text;
    case SlotInput::Option:
        return widgets.list;
    case SlotInput::YesNo:
        return widgets.check;
    case SlotInput::Unused:
        break;
    }
    return nullptr;
}

// 0 stands for no product shown; the picture queries and the click on the photo rely on that.
qint64 DetailFormWidget::productId() const
{
    const LoadedProduct *shown = m_store.product();
    return shown ? shown->stored.ProductId : 0;
}

QString DetailFormWidget::title() const
{
    return m_vocabulary.words().ApplicationName;
}

// Asks the store for the product and brings the form in line with the outcome. A read-only product
// is shown like any other, with the banner. When the product is gone or can't be read, the form is
// emptied before the message opens, so it holds no product while the dialog waits.
ProductLoadOutcome DetailFormWidget::LoadProduct(qint64 productId)
{
    const ProductLoadResult result = m_store.LoadProduct(productId);
    switch (result.outcome) {
    case ProductLoadOutcome::Loaded:
    case ProductLoadOutcome::ReadOnly:
        m_newProductPending = false;
        showProduct();
        break;
    case ProductLoadOutcome::Deleted:
        ClearProductDetail();
        Dialogs::Information(this, m_vocabulary.message(Message::ProductGone),
                             m_vocabulary.message(Message::DeletedByOtherUser));
        // Sent after the message has been closed, with the id asked for, since the form no longer
        // has one.
        Q_EMIT productGone(productId);
        break;
    case ProductLoadOutcome::Failed:
        ClearProductDetail();
        Dialogs::Error(this, title(), result.error.message);
        break;
    }
    return result.outcome;
}

// Fills the form from the edited copy, so changes not yet saved remain visible. It is also the way
// to refresh after a merge, a settled conflict or the album. Without a product it leaves the form
// as it is.
void DetailFormWidget::showProduct()
{
    const LoadedProduct *shown = m_store.product();
    if (!shown)
        return;
    const LoadedProduct &product = *shown;
    {
        // Each setText below fires textChanged at once. Without this flag the first one would make
        // collectEdits read a half-filled form and write the former product's description and
        // price into the new product.
        FlagGuard filling(m_filling);
        FlagGuard suppress(m_suppressChange);
        m_productId->setText(QString::number(product.edited.ProductId));
        m_ref->setText(product.edited.ProductRef);
        // value() gives an empty entry when the product has no text at that position, where
        // indexing would fail. Entry 0 is the short description, entry 1 the long one.
        m_shortDesc->setText(product.texts.entries.value(0).value);
        const bool sameAsStored = product.edited.PriceAmount == product.stored.PriceAmount;
        m_priceAmount->setText(sameAsStored ? m_price.shownText(product.stored.PriceAmount)
                                            : m_price.shownText(product.edited.PriceAmount));
        m_priceCurrency->setText(product.edited.PriceCurrency);
        // A stored status outside the list is pulled to its nearest end, so the box has a
        // selection: 5 becomes 2, -1 becomes 0.
        m_status->setCurrentIndex(qBound(0, StoredValue(product.edited.IsNew), 2));
        m_previousStatus = StoredValue(product.loadedStatus);
        m_zone->setText(product.edited.SaleZone);
        m_longDesc->setPlainText(product.texts.entries.value(1).value);
        m_lastUpdate->setText(lastUpdateText(product.edited));
        for (int i = 0; i < m_slotWidgets.size(); ++i) {
            const SlotWidgets &widgets = m_slotWidgets.at(i);
            // A slot that is not shown is emptied, so nothing of the former product stays in its
            // hidden widgets.
            const EditedText *stored = m_slots.at(i).shown() ? fieldSlotValue(product, i) : nullptr;
            const QString value = stored ? stored->value : QString();
            widgets.text->setText(value);
            widgets.check->setChecked(DecodeYesNo(value));
            // A value beyond the options leaves the list without a selection: 4 in a list of three
            // entries gives -1. The line edit still holds the stored value, so it isn't lost.
            widgets.list->setCurrentIndex(DecodeOption(value) < widgets.list->count() ? DecodeOption(value) : -1);
        }
    }
    // echoRow sends this text and not the price field, so it has to belong to the new product
    // before the next echo.
    m_priceCell = m_price.listCellText(product.edited.PriceAmount);
    m_pesetas->setText(m_price.pesetaText(product.edited.PriceAmount));
    m_readOnly->setVisible(product.readOnly);
    refreshPictureCount();
}

// Typed text survives this, because each text change has already put it into the edited copy.
void DetailFormWidget::refreshFromStore()
{
    showProduct();
}

// Counts in the database instead of keeping a number, so photos added or removed in the album are
// seen. No product and a failed query both give 0.
void DetailFormWidget::refreshPictureCount()
{
    int count = 0;
    if (const qint64 id = productId()) {
        const auto pictures = m_queries.scalar(uR"(SELECT count(*) FROM "Pictures" WHERE "ProductId" = ?)"_s, {id},
                                               u"No se han podido contar las fotografías."_s);
        count = pictures ? pictures->toInt() : 0;
    }
    m_picture->setText(PictureCountText(m_vocabulary.messages(), count));
    refreshFirstPicture();
}

// Shows the photo with the lowest OrderInForm. It runs with each refill of the form, so the
// picture is requested again only if the file has changed; without product or path the box is
// emptied.
void DetailFormWidget::refreshFirstPicture()
{
    QString file;
    if (const qint64 id = productId()) {
        const auto path = m_queries.scalar(
            uR"(SELECT "PicturePath" FROM "Pictures" WHERE "ProductId" = ? ORDER BY "OrderInForm" LIMIT 1)"_s, {id},
            u"No se han podido leer las fotografías."_s);
        if (path && !path->toString().isEmpty()) {
            // A shared catalog's photo may have been added on another computer.
            PictureFileStore(m_catalog, m_settings.DBpath).Fetch({path->toString()});
            file = ResolveInsideFolder(m_settings.DBpath, path->toString()).path;
        }
    }
    const QFileInfo info(file);
    // Path, size and time of change together identify the picture. A file replaced under the same
    // name gets another key and is loaded again; an unchanged one ends the method here, without
    // flicker.
    const QString key = file.isEmpty() ? QString()
                                       : file + u'|' + QString::number(info.size()) + u'|' +
                                             QString::number(info.lastModified().toMSecsSinceEpoch());
    if (key == m_firstPictureKey)
        return;
    m_firstPictureKey = key;
    // Cleared before the request, so the former product's photo isn't seen beside the new data
    // while the new one is decoded.
    m_firstPicture->setPixmap(QPixmap());
    // Noting a new ticket, or 0 without a file, also makes the answer to an earlier request count
    // as outdated.
    m_firstPictureTicket =
        file.isEmpty() ? 0 : m_pictureLoader->request(file, kFirstPictureBox * devicePixelRatioF(), 2);
}

// Saves, lets the caller show the album, then puts things back. A refused or failed save, or a
// product deleted meanwhile, keeps the album closed; a read-only product may still have its photos
// looked at. showAlbum must not return before the album is done with, since the form is refilled
// right after it.
void DetailFormWidget::runWithPictureAlbum(const std::function<void()> &showAlbum)
{
    const QString language = m_store.editingLanguage();
    const ProductSaveOutcome saved = SaveProductIfChanged().outcome;
    if (saved != ProductSaveOutcome::Saved && saved != ProductSaveOutcome::Unchanged &&
        saved != ProductSaveOutcome::ReadOnly)
        return;
    showAlbum();
    // The album may have switched the store to another language; the form goes on in the one it
    // had before. The switch can itself report a failed save, so its result is shown too.
    if (m_store.editingLanguage() != language) {
        const ProductSaveResult switched = m_store.setEditingLanguage(language);
        showSaveFailure(switched);
    }
    showProduct(); // the picture count with it
}

// Empty without a date, the locale's short form for a valid ISO date, and otherwise the stored
// text as it is, so an unreadable date is still visible.
QString DetailFormWidget::lastUpdateText(const ProductRow &row) const
{
    if (row.lastUpdateNull || row.LastUpdate.isEmpty())
        return {};
    const QDateTime stamp = QDateTime::fromString(row.LastUpdate, Qt::ISODate);
    return stamp.isValid() ? m_price.numberFormat().locale().toString(stamp, QLocale::ShortFormat) : row.LastUpdate;
}

// Empties the form and lets go of the product. The store comes first: every clear() on a filled
// field fires collectEdits, which would write the empty texts into the edited copy if the store
// still had the product.
void DetailFormWidget::ClearProductDetail()
{
    // Nothing typed from now on belongs to the product shown before.
    m_store.UnloadProduct();
    m_productId->clear();
    {
        // m_filling isn't needed here, since collectEdits finds no product; this flag keeps the
        // fields from rewriting or echoing while they are emptied.
        FlagGuard suppress(m_suppressChange);
        m_ref->clear();
        m_shortDesc->clear();
        m_priceAmount->clear();
        m_zone->setText({});
        m_longDesc->clear();
        m_priceCurrency->clear();
        m_lastUpdate->clear();
        m_status->setCurrentIndex(0);
        m_previousStatus = 0;
        for (const SlotWidgets &widgets : std::as_const(m_slotWidgets)) {
            widgets.text->clear();
            widgets.check->setChecked(false);
            if (widgets.list->count() > 0)
                widgets.list->setCurrentIndex(0);
        }
    }
    m_pesetas->clear();
    m_priceCell.clear();
    // With no product loaded this shows a count of 0 and removes the photo.
    refreshPictureCount();
    m_newProductPending = false;
    m_readOnly->hide();
}

// The form is cleared first, so after a failure it is empty and doesn't go on showing the former
// product. m_newProductPending is set after that, because ClearProductDetail lowers it.
ProductLoadOutcome DetailFormWidget::CreateProduct()
{
    ClearProductDetail();
    const ProductLoadResult result = m_store.CreateProduct();
    if (!result.shown()) {
        Dialogs::Error(this, title(), result.error.message);
        return result.outcome;
    }
    showProduct();
    m_newProductPending = true;
    Q_EMIT productCreated(productId());
    m_shortDesc->setFocus(Qt::OtherFocusReason);
    return result.outcome;
}

// Copies the whole form into the edited copy, whichever field changed. Nothing is written to the
// database here. It does nothing without a product or while showProduct fills the fields.
void DetailFormWidget::collectEdits()
{
    LoadedProduct *shown = m_store.product();
    if (!shown || m_filling)
        return;
    ProductRow &edited = shown->edited;
    edited.ProductRef = m_ref->text().toUpper();
    // A price shown rounded stays the stored number until the user types another one.
    if (const auto price = m_price.read(m_priceAmount->text())) {
        // With 10.126 stored the field shows 10.13. Reading 10.13 back equals the rounded stored
        // price, so 10.126 is kept; typing 10.14 replaces it. If the text can't be read as a
        // price, the last one stays.
        const double stored = shown->stored.PriceAmount;
        edited.PriceAmount = *price == NumberFormat::rounded(stored, 2) ? stored : *price;
    }
    edited.IsNew = static_cast<ProductStatus>(m_status->currentIndex());
    edited.SaleZone = m_zone->text();
    if (shown->texts.entries.size() > 0)
        shown->texts.entries[0].value = m_shortDesc->text();
    if (shown->texts.entries.size() > 1)
        shown->texts.entries[1].value = m_longDesc->toPlainText();
    // Internal fields are edited in their own window, straight in the product.
    for (EditedText &value : shown->fieldValues)
        if (value.fieldDefId < m_slotWidgets.size() && m_slots.at(value.fieldDefId).shown())
            value.value = m_slotWidgets.at(value.fieldDefId).text->text();
}

// Sends the row as the form shows it to the list. It is silent while the list has no rows, while
// the program writes into the fields, and without a product. m_priceCell must be up to date before
// the call.
void DetailFormWidget::echoRow()
{
    if (!m_listHasRows || m_suppressChange || !m_store.product())
        return;
    Q_EMIT productRowChanged(productId(), m_ref->text(), m_shortDesc->text(), m_priceCell, m_status->currentIndex());
}

// Turns the reference into capitals while it is typed, then collects and echoes it.
void DetailFormWidget::referenceEdited()
{
    if (m_listHasRows && !m_suppressChange) {
        const QString upper = m_ref->text().toUpper();
        if (upper != m_ref->text()) {
            // setText puts the cursor at the end, so its place is kept and restored; otherwise
            // typing in the middle of a reference would jump. The setText enters this method
            // again, but with the flag raised it neither rewrites nor echoes, and the list gets
            // one update from the outer call.
            const int caret = m_ref->cursorPosition();
            FlagGuard suppress(m_suppressChange);
            m_ref->setText(upper);
            m_ref->setCursorPosition(caret);
        }
    }
    collectEdits();
    echoRow();
}

// The list is updated only while the default language is being edited, so a translation typed here
// doesn't replace the text in the row.
void DetailFormWidget::shortDescriptionEdited()
{
    collectEdits();
    if (m_store.editingLanguage() == m_settings.DefaultLang)
        echoRow();
}

// m_price decides what a change of the text means: the amount in pesetas, a corrected text, a new
// cell for the list. A corrected text is set at once and enters this method again, and that inner
// call collects and echoes.
void DetailFormWidget::priceEdited(const QString &text)
{
    const PriceTextChange change = m_price.textChanged(text, m_listHasRows, m_suppressChange);
    m_pesetas->setText(change.pesetas);
    if (change.replacementText) {
        m_priceAmount->setText(*change.replacementText);
        return; // the change of the replacement did the rest
    }
    collectEdits();
    if (change.listCell) {
        m_priceCell = *change.listCell;
        echoRow();
    }
}

// Changes the price from its display form to the form for typing. The flag keeps the list quiet;
// collectEdits still runs, and its comparison with the rounded price keeps the stored number.
void DetailFormWidget::priceFocused()
{
    FlagGuard suppress(m_suppressChange);
    m_priceAmount->setText(m_price.editingText(m_priceAmount->text()));
}

// Used when the focus leaves the price. An accepted text is put back in display form; a refused
// one stays as typed for the user to correct, and the caller returns the focus.
bool DetailFormWidget::ValidatePrice()
{
    const PriceLeave leave = m_price.leave(m_priceAmount->text(), m_priceLabel->text());
    if (leave.accepted) {
        FlagGuard suppress(m_suppressChange);
        m_priceAmount->setText(leave.text);
        return true;
    }
    Dialogs::Warning(this, title(), leave.message);
    return false;
}

// Mind the result: true means the reference is invalid and was refused. Without rows in the list
// nothing is checked and the result is false. silent leaves out the message only; the focus goes
// back to the field either way.
bool DetailFormWidget::ValidateProductRef(bool silent)
{
    if (!m_listHasRows)
        return false;
    const ProductRefCheck check = CheckProductRef(m_ref->text(), productId(), m_queries);
    // The capitals are written here as well, because the reference can be checked without having
    // passed through the rewriting in referenceEdited.
    if (!m_ref->text().isEmpty()) {
        FlagGuard suppress(m_suppressChange);
        const int caret = m_ref->cursorPosition();
        m_ref->setText(m_ref->text().toUpper());
        m_ref->setCursorPosition(caret);
    }
    if (check.valid())
        return false;
    if (!silent) {
        const QString fieldName = PriceRules::fieldName(m_refLabel->text());
        Dialogs::Warning(this, title(), ProductRefMessage(check, fieldName, m_vocabulary.messages()));
    }
    focusBackLater(m_ref);
    return true;
}

void DetailFormWidget::focusBackLater(QWidget *field)
{
    // Taking the focus back while it is still moving away would be undone by the move.
    QPointer<QWidget> target(field);
    // A delay of 0 runs this once the current event has been dealt with. The QPointer covers a
    // field destroyed in between, and the timer is dropped if the form itself goes.
    QTimer::singleShot(0, this, [target] {
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    });
}

// Sets the box and takes the status into the product. The explicit collectEdits is needed because
// a change of the box fires none.
void DetailFormWidget::restoreStatus(int status)
{
    FlagGuard suppress(m_suppressChange);
    m_status->setCurrentIndex(status);
    collectEdits();
}

// Carries out a change of status once the box is left. m_previousStatus is the last status
// applied; FeaturedLimit compares it with the new one, the number of featured products and the
// read-only state, and names the step to take.
void DetailFormWidget::ApplyProductStatus(int newStatus)
{
    const FeaturedLimit limit(m_settings.TemplMaxEmph);
    switch (limit.stepFor(m_previousStatus, newStatus, m_featuredCount, m_store.ProductReadOnly())) {
    case StatusChangeStep::None:
        break;
    case StatusChangeStep::Paint:
        // The count is moved along with the status, so the next change is judged by the new number
        // of featured products.
        m_featuredCount += FeaturedLimit::featuredCountChange(m_previousStatus, newStatus);
        echoRow();
        break;
    case StatusChangeStep::Restore:
        restoreStatus(m_previousStatus);
        break;
    case StatusChangeStep::AskReplacement: {
        const bool yes = Dialogs::Question(this, title(), limit.replacementQuestion(m_vocabulary.messages()),
                                           QMessageBox::Information);
        const ReplacementOutcome outcome =
            FeaturedLimit::outcomeOf(yes ? ReplacementAnswer::Yes : ReplacementAnswer::No, m_previousStatus, newStatus);
        if (outcome.saveProductShown) {
            // Saved before any other product is demoted: if this save is refused or fails, the one
            // now featured keeps its place. The save collects the form, so the newly chosen status
            // goes with it.
            const ProductSaveResult saved = SaveProduct();
            if (saved.outcome != ProductSaveOutcome::Saved) {
                // The product stays as stored; so does the front page.
                restoreStatus(m_previousStatus);
                break;
            }
        }
        if (outcome.demoteOldestFeatured) {
            const DemoteResult demoted = m_store.DemoteOldestFeatured();
            if (demoted.outcome == DemoteOutcome::Failed)
                Dialogs::Error(this, title(), demoted.error.message);
        }
        restoreStatus(outcome.status);
        if (outcome.reloadList)
            Q_EMIT reloadListRequested(productId());
        break;
    }
    }
    // Taken from the box and not from newStatus, since a step may have put another status there.
    // Leaving the box again without a change then finds both equal and does nothing.
    m_previousStatus = m_status->currentIndex();
}

// Empty means the save may go on. Otherwise the user has been told, the focus is on its way back
// to the field, and the result is the one for the caller to return.
std::optional<ProductSaveResult> DetailFormWidget::refuseInvalidFields()
{
    if (ValidateProductRef(false)) {
        ProductSaveResult refused;
        refused.outcome = ProductSaveOutcome::InvalidReference;
        return refused;
    }
    // A price that is no number would save the last number typed instead.
    const PriceLeave price = m_price.leave(m_priceAmount->text(), m_priceLabel->text());
    if (!price.accepted) {
        Dialogs::Warning(this, title(), price.message);
        focusBackLater(m_priceAmount);
        ProductSaveResult refused;
        refused.outcome = ProductSaveOutcome::Failed;
        refused.error.message = price.message;
        return refused;
    }
    return std::nullopt;
}

// This and SaveProduct differ only in the store's method they hand over; checks, conflict question
// and messages are the same.
ProductSaveResult DetailFormWidget::SaveProductIfChanged()
{
    return saveAskingOnConflict([this] { return m_store.SaveProductIfChanged(); });
}

ProductSaveResult DetailFormWidget::SaveProduct()
{
    return saveAskingOnConflict([this] { return m_store.SaveProduct(false); });
}

// The common path of a save. The order matters: the fields are checked first, then collected, so
// the store gets values that passed the checks. Without a product it returns an empty result.
ProductSaveResult DetailFormWidget::saveAskingOnConflict(const std::function<ProductSaveResult()> &save)
{
    if (!m_store.product())
        return {};
    // Returned without showSaveFailure, because refuseInvalidFields has already shown its message.
    if (const auto refused = refuseInvalidFields())
        return *refused;
    // Needed although text changes collect by themselves: the status box does not.
    collectEdits();
    ProductSaveResult result = save();
    // Another user changed a value this user changed too: the user decides which
    // stays, then the save runs again (and asks again if it changed once more).
    while (result.outcome == ProductSaveOutcome::Conflict) {
        showProduct();
        const bool keepMine = Dialogs::Question(this, title(), conflictQuestion(result.conflicts));
        m_store.ResolveConflicts(keepMine);
        // The form must show the values the user settled on before anything else is typed, because
        // the next text change copies the whole form into the product and would bring back the
        // others.
        showProduct();
        result = save();
    }
    // For a deleted product this empties the form and unloads the store, which is why the product
    // is asked for again below.
    showSaveFailure(result);
    if (m_store.product() && result.merged) {
        // The form shows what the other user saved meanwhile, so the next save point does not take it back.
        showProduct();
        echoRow();
    } else if (result.written()) {
        // After a plain save only the date differs from what is shown. Refilling the form would
        // also move the cursor out of the place where the user is typing.
        m_lastUpdate->setText(lastUpdateText(m_store.product()->edited));
    }
    return result;
}

// Builds one line for each conflict. If the user chose status 2 and the other user saved 0, it
// reads: - Estado: usted «Archivado», el otro usuario «Publicado».
QString DetailFormWidget::conflictQuestion(const QList<ProductConflict> &conflicts) const
{
    // Turns a raw value into what the user knows from the form: a price as in its field, a status
    // by its name in the box, and a visible word for an empty text.
    const auto shown = [this](const ProductConflict &conflict, const QVariant &value) -> QString {
        if (conflict.column == u"PriceAmount")
            return m_price.shownText(value.toDouble());
        if (conflict.column == u"IsNew")
            return m_status->itemText(value.toInt());
        const QString text = value.toString();
        return text.isEmpty() ? u"(vacío)"_s : text;
    };
    const auto name = [this](const ProductConflict &conflict) -> QString {
        switch (conflict.part) {
        case ProductPart::Row:
            if (conflict.column == u"ProductRef")
                return PriceRules::fieldName(m_refLabel->text());
            if (conflict.column == u"PriceAmount")
                return PriceRules::fieldName(m_priceLabel->text());
            if (conflict.column == u"IsNew")
                return u"Estado"_s;
            if (conflict.column == u"SaleZone")
                return m_vocabulary.words().ZoneLabel;
            // The other columns have been dealt with above; what is left is named as the currency.
            return u"Moneda"_s;
        case ProductPart::FieldValue:
            // The size is compared first, since at() needs a valid index. Fields past the visible
            // slots, and slots not shown, are named as internal information.
            if (conflict.fieldDefId < m_slots.visibleSlots().size() && m_slots.at(conflict.fieldDefId).shown())
                return PriceRules::fieldName(m_slots.at(conflict.fieldDefId).caption);
            return u"Información interna"_s;
        case ProductPart::Text:
            return conflict.fieldDefId == 0 ? u"Descrip. breve"_s : u"Observaciones"_s;
        }
        return {};
    };
    QStringList lines;
    for (const ProductConflict &conflict : conflicts)
        lines << u"- "_s + name(conflict) + u": usted «"_s + shown(conflict, conflict.mine) +
                     u"», el otro usuario «"_s + shown(conflict, conflict.theirs) + u"»"_s;
    // Only the fixed sentence passes through apply. The lines with the users' values are added
    // afterwards, so a text containing such a mark is quoted as typed.
    return m_vocabulary.apply(u"Otro usuario ha guardado %PDETSING% %PRODSING% mientras usted lo editaba, y ha "
                              u"cambiado también lo que usted ha cambiado:"_s) +
           u"\n\n"_s + lines.join(u'\n') + u"\n\n"_s +
           u"¿Desea guardar sus valores? Pulse Sí para guardar los suyos, o No para quedarse con los del otro usuario."_s;
}

// Tells the user about a save that didn't go through and does nothing for Saved and Unchanged.
// Read-only shows the banner instead of a dialog, so repeated save attempts don't interrupt.
void DetailFormWidget::showSaveFailure(const ProductSaveResult &result)
{
    switch (result.outcome) {
    case ProductSaveOutcome::Saved:
    case ProductSaveOutcome::Unchanged:
        break;
    case ProductSaveOutcome::ReadOnly:
        m_readOnly->show(); // nothing of a product held by another program is written
        break;
    case ProductSaveOutcome::InvalidReference:
        Dialogs::Warning(
            this, title(),
            ProductRefMessage(result.reference, PriceRules::fieldName(m_refLabel->text()), m_vocabulary.messages()));
        focusBackLater(m_ref);
        break;
    case ProductSaveOutcome::Deleted: {
        // Read before ClearProductDetail, which empties the hidden field.
        const qint64 gone = m_productId->text().toLongLong();
        ClearProductDetail();
        Dialogs::Information(this, m_vocabulary.message(Message::ProductGone),
                             m_vocabulary.message(Message::DeletedByOtherUser));
        Q_EMIT productGone(gone);
        break;
    }
    case ProductSaveOutcome::Failed:
        Dialogs::Error(this, title(), result.error.message);
        break;
    case ProductSaveOutcome::Conflict:
        break; // settled by the user before this is reached
    }
}

// Goes to the next slot that is shown, passing over the others; after the last one comes the
// category.
void DetailFormWidget::NextField(int slot)
{
    const int next = m_slots.nextShownSlot(slot);
    if (next < 0)
        m_zone->setFocus(Qt::OtherFocusReason);
    else
        shownInput(next)->setFocus(Qt::OtherFocusReason);
}

// Enter leads from reference or status to the short description, through the shown slots to the
// category, and from the price to the photo button. It returns true there, so the widget doesn't
// act on the key as well. Focus events are passed on after the checks, because the widgets need
// them for their own state.
bool DetailFormWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_firstPicture) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && productId() != 0) {
            Q_EMIT picturesRequested();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_ref) {
        if (isEnter(event)) {
            m_shortDesc->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Enter above only moves the focus; the check happens here, through the FocusOut that the
        // move causes. m_validating keeps a message box, which takes the focus itself, from
        // starting the same check again.
        if (event->type() == QEvent::FocusOut && !m_validating) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Switching to another window or opening a popup such as the context menu doesn't
            // count as leaving the field, since the user comes back to it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                FlagGuard validating(m_validating);
                ValidateProductRef(false);
            }
        }
    } else if (watched == m_status) {
        if (isEnter(event)) {
            m_shortDesc->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // Applied on leaving and not on each selection, so stepping through the list with the
        // arrow keys past En Portada doesn't bring up the question about featured products.
        if (event->type() == QEvent::FocusOut && m_status->currentIndex() != m_previousStatus && !m_validating) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                FlagGuard validating(m_validating);
                ApplyProductStatus(m_status->currentIndex());
            }
        }
    } else if (watched == m_shortDesc) {
        if (isEnter(event)) {
            const int first = m_slots.firstShownSlot();
            if (first < 0)
                m_zone->setFocus(Qt::OtherFocusReason);
            else
                shownInput(first)->setFocus(Qt::OtherFocusReason);
            return true;
        }
    } else if (watched == m_priceAmount) {
        if (isEnter(event)) {
            m_pictures->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (event->type() == QEvent::FocusIn)
            priceFocused();
        if (event->type() == QEvent::FocusOut && !m_validating) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                FlagGuard validating(m_validating);
                // The focus is still on its way to the next widget, so it is brought back later
                // and not from within this event.
                if (!ValidatePrice())
                    focusBackLater(m_priceAmount);
            }
        }
    } else if (isEnter(event)) {
        // What remains are the inputs of the slots. All three of a slot are compared, since the
        // kind of slot decides which one is visible.
        for (int i = 0; i < m_slotWidgets.size(); ++i) {
            const SlotWidgets &widgets = m_slotWidgets.at(i);
            if (watched == widgets.text || watched == widgets.list || watched == widgets.check) {
                NextField(i);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
