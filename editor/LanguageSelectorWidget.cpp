/*
 * Paints small language flags, runs a row of language buttons, and shows a panel that offers a
 * text from another language next to the field being filled in. The row stays hidden until
 * SetupLanguageButtons gives its buttons their codes; after that, a click on a button other than
 * the pressed one emits languageChosen. The panel is driven by events: watch registers a field,
 * focus entering it while empty asks m_source for an offer, and losing focus hides the panel. A
 * double click on the offer copies it into the field and moves the focus on. m_fieldIndex links
 * the offer on show to its field, with -1 for none.
 */
#include "editor/LanguageSelectorWidget.h"

#include "catalog/TextRecords.h"
#include "editor/TranslationAssist.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The orientation is that of each band, not of the stacking: Qt::Horizontal lays full-width bands
// from top to bottom. Weights are relative shares, so {1, 2, 1} gives a quarter, a half and a
// quarter; without them the bands are equal. When given, there must be one for each colour.
void stripes(QPainter &painter, const QRectF &area, const QList<QColor> &colours, Qt::Orientation orientation,
             const QList<double> &weights = {})
{
    double total = 0;
    for (qsizetype i = 0; i < colours.size(); ++i)
        total += weights.isEmpty() ? 1 : weights.at(i);
    // Fraction of the area already covered, from 0 to 1.
    double at = 0;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        const double part = (weights.isEmpty() ? 1 : weights.at(i)) / total;
        const QRectF band =
            orientation == Qt::Horizontal
                ? QRectF(area.left(), area.top() + at * area.height(), area.width(), part * area.height())
                : QRectF(area.left() + at * area.width(), area.top(), part * area.width(), area.height());
        painter.fillRect(band, colours.at(i));
        at += part;
    }
}

// Corner-to-corner strokes, whose ends stick out past the area and rely on the caller's clip. The
// pen stays set on the painter afterwards.
void saltire(QPainter &painter, const QRectF &area, const QColor &colour, double width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(area.topLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topRight());
}

void cross(QPainter &painter, const QRectF &area, const QColor &colour, double width)
{
    const QPointF centre = area.center();
    painter.fillRect(QRectF(area.left(), centre.y() - width / 2, area.width(), width), colour);
    painter.fillRect(QRectF(centre.x() - width / 2, area.top(), width, area.height()), colour);
}

} // namespace

// The code is matched without regard to case. One with no drawing here gets a grey tile with its
// first two letters.
QPixmap LanguageFlag(const QString &langCode, QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline, drawn last, on whole pixels: a line centred
    // on 0.5 covers 0 to 1.
    const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    painter.setClipRect(area);
    const double h = area.height();
    const QString code = langCode.toUpper();

    if (code == u"ES") {
        stripes(painter, area, {QColor(0xAA, 0x15, 0x1B), QColor(0xF1, 0xBF, 0x00), QColor(0xAA, 0x15, 0x1B)},
                Qt::Horizontal, {1, 2, 1});
    } else if (code == u"FR") {
        stripes(painter, area, {QColor(0x00, 0x23, 0x95), Qt::white, QColor(0xED, 0x29, 0x39)}, Qt::Vertical);
    } else if (code == u"IT") {
        stripes(painter, area, {QColor(0x00, 0x92, 0x46), Qt::white, QColor(0xCE, 0x2B, 0x37)}, Qt::Vertical);
    } else if (code == u"DE") {
        stripes(painter, area, {Qt::black, QColor(0xDD, 0x00, 0x00), QColor(0xFF, 0xCE, 0x00)}, Qt::Horizontal);
    } else if (code == u"NL") {
        stripes(painter, area, {QColor(0xAE, 0x1C, 0x28), Qt::white, QColor(0x21, 0x46, 0x8B)}, Qt::Horizontal);
    } else if (code == u"CA") {
        // Four red bars on gold.
        const QColor gold(0xFC, 0xDD, 0x09);
        const QColor red(0xDA, 0x12, 0x1A);
        // Nine equal bands starting and ending in gold leave exactly four red ones.
        stripes(painter, area, {gold, red, gold, red, gold, red, gold, red, gold}, Qt::Horizontal);
    } else if (code == u"PT") {
        // Weights 2 and 3 put the colour boundary at 2/5 of the width, which is why the disc is
        // centred at 0.4.
        stripes(painter, area, {QColor(0x04, 0x6A, 0x38), QColor(0xDA, 0x29, 0x1C)}, Qt::Vertical, {2, 3});
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xE9, 0x00));
        painter.drawEllipse(QPointF(area.left() + area.width() * 0.4, area.center().y()), h * 0.25, h * 0.25);
    } else if (code == u"EN") {
        painter.fillRect(area, QColor(0x01, 0x21, 0x69));
        // Painting order matters: each narrower red stroke goes over a wider white one, leaving
        // white edges, and the upright cross then covers the diagonals. The cross keeps a white
        // edge of (1/3 - 1/5) / 2 = 1/15 of the height on either side.
        saltire(painter, area, Qt::white, h * 0.2);
        saltire(painter, area, QColor(0xC8, 0x10, 0x2E), h * 0.07);
        cross(painter, area, Qt::white, h / 3);
        cross(painter, area, QColor(0xC8, 0x10, 0x2E), h / 5);
    } else if (code == u"EU") {
        // Red field, green saltire, white cross.
        painter.fillRect(area, QColor(0xD5, 0x2B, 0x1E));
        saltire(painter, area, QColor(0x00, 0x9B, 0x48), h * 0.16);
        cross(painter, area, Qt::white, h * 0.14);
    } else if (code == u"BR") {
        painter.fillRect(area, QColor(0x00, 0x9C, 0x3B));
        QPainterPath rhombus;
        // Taken from the height for both axes, so the gap at all four tips is the same.
        const double inset = h * 0.12;
        rhombus.moveTo(area.center().x(), area.top() + inset);
        rhombus.lineTo(area.right() - inset, area.center().y());
        rhombus.lineTo(area.center().x(), area.bottom() - inset);
        rhombus.lineTo(area.left() + inset, area.center().y());
        rhombus.closeSubpath();
        painter.fillPath(rhombus, QColor(0xFF, 0xDF, 0x00));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x00, 0x27, 0x76));
        painter.drawEllipse(area.center(), h * 0.22, h * 0.22);
    } else {
        painter.fillRect(area, QColor(0xD0, 0xD0, 0xD0));
        QFont font = painter.font();
        // The lower bound keeps the letters' size positive on very small pixmaps.
        font.setPixelSize(qMax(6, int(h * 0.6)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(area, Qt::AlignCenter, code.left(2));
    }
    // The outline straddles the clip edge, so clipping would cut off its outer half. The brush
    // must be cleared as well: some branches leave a solid one, and drawRect would fill the whole
    // flag with it.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    return pixmap;
}

LanguageSelectorWidget::LanguageSelectorWidget(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"fraLang"_s);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kFrameMargin / 2, 0, kFrameMargin / 2, 0);
    layout->setSpacing(0);
    // The full set of buttons is made once, hidden; SetupLanguageButtons only relabels, shows and
    // hides them.
    for (int i = 0; i < kLanguageButtonCount; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(u"optLang_"_s + QString::number(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(kButtonWidth, kButtonWidth * 3 / 4);
        button->setIconSize(QSize(kButtonWidth - 8, (kButtonWidth - 8) * 2 / 3));
        // Reachable with Tab, but a mouse click does not take the focus away from the field being
        // edited.
        button->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(button, i);
        layout->addWidget(button);
        button->hide();
        m_buttons << button;
    }
    // This signal comes from clicks, not from setChecked, so pressing a button in code does not
    // announce a language.
    connect(m_group, &QButtonGroup::buttonClicked, this, &LanguageSelectorWidget::buttonClicked);
    hide();
}

// Can be called again when the languages change: buttons beyond the new codes lose their tag, icon
// and tooltip and are hidden.
void LanguageSelectorWidget::SetupLanguageButtons(const QString &userLangs, const QString &editingLang,
                                                  const LanguageTable &languages)
{
    m_ready = false;
    m_codes = LanguageButtonCodes(userLangs);
    for (int i = 0; i < kLanguageButtonCount; ++i) {
        QAbstractButton *button = m_buttons.at(i);
        if (i < m_codes.size()) {
            const QString &code = m_codes.at(i);
            button->setProperty("tag", code);
            button->setIcon(QIcon(LanguageFlag(code, button->iconSize())));
            const Language *language = languages.find(code);
            // A code missing from the table gets no tooltip, but assistive tools still get the
            // code itself as a name.
            button->setToolTip(language ? language->Caption : QString());
            button->setAccessibleName(language ? language->Caption : code);
            button->show();
        } else {
            button->setProperty("tag", QString());
            button->setIcon(QIcon());
            button->setToolTip(QString());
            button->hide();
        }
    }
    showEditingLanguage(editingLang);
    // Hidden buttons take no room in the layout, so the width counts only the codes in use.
    setFixedWidth(static_cast<int>(m_codes.size()) * kButtonWidth + kFrameMargin);
    setFixedHeight(kButtonWidth * 3 / 4);
    // With fewer than two languages there is nothing to choose.
    setVisible(m_codes.size() > 1);
    raise();
    m_ready = true;
}

// Moves the pressed state without emitting languageChosen. The previous m_ready is put back rather
// than set to true, so a call from within SetupLanguageButtons does not switch clicks on early.
void LanguageSelectorWidget::showEditingLanguage(const QString &langCode)
{
    const bool ready = m_ready;
    m_ready = false;
    const qsizetype index = m_codes.indexOf(langCode);
    if (index >= 0) {
        // The exclusive group releases the button pressed before.
        m_buttons.at(index)->setChecked(true);
        m_pressed = langCode;
    } else {
        // No button for it: none pressed.
        m_group->setExclusive(false);
        for (QAbstractButton *button : std::as_const(m_buttons))
            button->setChecked(false);
        m_group->setExclusive(true);
        m_pressed.clear();
    }
    m_ready = ready;
}

// An index out of range and a button without a language both give an empty string.
QString LanguageSelectorWidget::buttonLanguage(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index)->property("tag").toString() : QString();
}

QString LanguageSelectorWidget::pressedLanguage() const
{
    return m_pressed;
}

void LanguageSelectorWidget::buttonClicked(QAbstractButton *button)
{
    if (!m_ready)
        return;
    const QString code = button->property("tag").toString();
    if (code.isEmpty() || code == m_pressed)
        return;
    // Recorded before the signal, so a receiver asking pressedLanguage already gets the new code.
    m_pressed = code;
    Q_EMIT languageChosen(code);
}

// ---------------------------------------------------------------------------

namespace {

// 30 twips: how far the offered text may come down from the panel's top.
constexpr int kLabelTopLimit = 2;
const QColor AssistYellow(0xFF, 0xFF, 0xC0);

// Only the two editor types are read; another kind of widget always counts as empty.
QString fieldText(const QWidget *field)
{
    if (auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (auto *multiLine = qobject_cast<const QPlainTextEdit *>(field))
        return multiLine->toPlainText();
    return {};
}

bool isMultiLine(const QWidget *field)
{
    return qobject_cast<const QPlainTextEdit *>(field) != nullptr;
}

} // namespace

// The panel is a child of the container and is placed in its coordinates, so watched fields must
// lie inside that container.
TranslationAssistPanel::TranslationAssistPanel(QWidget *container) : QFrame(container)
{
    setObjectName(u"fraLangAssist"_s);
    setFrameShape(QFrame::Box);
    // Without this the palette's yellow would not be painted and the controls below would show
    // through.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, AssistYellow);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setToolTip(u"Haga doble clic para copiar este texto"_s);

    m_label = new QLabel(this);
    m_label->setObjectName(u"lblToTranslate"_s);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label covers most of the panel and gets the mouse events itself, so double clicks are
    // caught there.
    m_label->installEventFilter(this);

    m_up = new QLabel(u"▲"_s, this);
    m_up->setObjectName(u"lblLangScroll_0"_s);
    m_down = new QLabel(u"▼"_s, this);
    m_down->setObjectName(u"lblLangScroll_1"_s);
    for (QLabel *arrow : {m_up, m_down}) {
        arrow->setAlignment(Qt::AlignCenter);
        arrow->setFixedSize(14, 14);
        arrow->installEventFilter(this);
        arrow->hide();
    }
    hide();
}

void TranslationAssistPanel::watch(QWidget *field, int fieldIndex, Placement placement)
{
    m_fields << WatchedField{field, fieldIndex, placement};
    field->installEventFilter(this);
}

// Points into m_fields, so do not keep the result across a call to watch. If an index was
// registered twice, the first one is found.
const TranslationAssistPanel::WatchedField *TranslationAssistPanel::find(int fieldIndex) const
{
    for (const WatchedField &watched : m_fields)
        if (watched.fieldIndex == fieldIndex)
            return &watched;
    return nullptr;
}

const TranslationAssistPanel::WatchedField *TranslationAssistPanel::find(const QObject *field) const
{
    for (const WatchedField &watched : m_fields)
        if (watched.field == field)
            return &watched;
    return nullptr;
}

// Returns true only when an offer is put on show. An unknown index or an unset source leaves the
// panel as it is, while a source with nothing to offer hides it.
bool TranslationAssistPanel::ShowTranslationAssist(int fieldIndex)
{
    const WatchedField *watched = find(fieldIndex);
    if (!watched || !m_source)
        return false;
    const std::optional<TextInOtherLanguage> offer = m_source(fieldIndex, fieldText(watched->field));
    if (!offer) {
        hideAssist();
        return false;
    }
    m_fieldIndex = fieldIndex;
    // The text must be set before placing, because the label's height is worked out from it.
    m_label->setText(offer->text);
    placeFor(*watched);
    show();
    raise();
    return true;
}

void TranslationAssistPanel::placeFor(const WatchedField &watched)
{
    QWidget *field = watched.field;
    const QPoint origin = field->mapTo(parentWidget(), QPoint(0, 0));
    const QSize size = field->size();
    // The panel takes the field's own size. For a 200 by 24 field at (10, 20), it goes to (212,
    // 20) on the right or (10, 44) below.
    if (watched.placement == Placement::RightOf)
        setGeometry(origin.x() + size.width() + 2, origin.y(), size.width(), size.height());
    else
        setGeometry(origin.x(), origin.y() + size.height(), size.width(), size.height());

    if (isMultiLine(field)) {
        // Room for the arrows on the right; the text as long as it needs, scrolled by them.
        const int width = qMax(20, size.width() - 19);
        // A label taller than the panel is cut off at the bottom until scrolled. Each placing puts
        // it back at the top limit, so a new offer starts at its first line. For a field 200 wide
        // the text gets 181 pixels and the arrows span 183 to 197.
        m_label->setGeometry(4, kLabelTopLimit, width, qMax(size.height(), m_label->heightForWidth(width)));
        m_up->move(size.width() - 17, 2);
        m_down->move(size.width() - 17, size.height() - 19);
        m_up->show();
        m_down->show();
    } else {
        m_label->setGeometry(4, kLabelTopLimit, qMax(20, size.width() - 8), qMax(10, size.height() - 6));
        m_up->hide();
        m_down->hide();
    }
}

// Resetting the index turns scrollOffer and copyOffer into no-ops until the next offer.
void TranslationAssistPanel::hideAssist()
{
    hide();
    m_fieldIndex = -1;
}

QString TranslationAssistPanel::offeredText() const
{
    // The label keeps its last text after hiding, so visibility decides whether anything is on
    // offer.
    return isVisible() ? m_label->text() : QString();
}

void TranslationAssistPanel::scrollOffer(bool down)
{
    const WatchedField *watched = find(m_fieldIndex);
    if (!watched)
        return;
    // The step and its limits come from scrolledTop, given the label's current top and the field's
    // height; only the vertical position changes here.
    const int top = TranslationAssist::scrolledTop(
        m_label->y(), watched->field->height(), down ? TranslationAssist::Scroll::Down : TranslationAssist::Scroll::Up,
        kLabelTopLimit);
    m_label->move(m_label->x(), top);
}

void TranslationAssistPanel::copyOffer()
{
    const WatchedField *watched = find(m_fieldIndex);
    if (!watched)
        return;
    // Text, index and field are taken first, because hideAssist resets m_fieldIndex.
    const QString text = m_label->text();
    const int index = m_fieldIndex;
    QWidget *field = watched->field;
    hideAssist();
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setText(text);
    else if (auto *multiLine = qobject_cast<QPlainTextEdit *>(field))
        multiLine->setPlainText(text);
    // Emitted once the field holds the text, so receivers can read it there.
    Q_EMIT offerCopied(index, text);
    // On to the next control, as a Tab would.
    QWidget *next = field->nextInFocusChain();
    // The focus chain is a ring: the walk skips controls that are hidden, disabled or closed to
    // Tab, and gives up on coming back to the field.
    while (next && next != field &&
           !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(field->window()) && next->isEnabled()))
        next = next->nextInFocusChain();
    if (next && next != field)
        next->setFocus(Qt::TabFocusReason);
}

// Mouse events handled here are consumed; focus events are only observed and still reach the
// field, which needs them for its cursor.
bool TranslationAssistPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label && event->type() == QEvent::MouseButtonDblClick) {
        copyOffer();
        return true;
    }
    if ((watched == m_up || watched == m_down) && event->type() == QEvent::MouseButtonPress) {
        scrollOffer(watched == m_down);
        return true;
    }
    if (const WatchedField *field = find(watched)) {
        // A field that already has text gets no offer on focus.
        if (event->type() == QEvent::FocusIn && fieldText(field->field).isEmpty())
            ShowTranslationAssist(field->fieldIndex);
        else if (event->type() == QEvent::FocusOut && m_fieldIndex == field->fieldIndex)
            hideAssist();
    }
    return QFrame::eventFilter(watched, event);
}
