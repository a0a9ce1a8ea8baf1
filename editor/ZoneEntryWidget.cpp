/*
 * A text field offers a list of catalog zones while it has the focus, and passes the user's edits
 * on through signals. Keys, focus changes and mouse clicks arrive here; ZoneSuggestions holds the
 * entries and the highlight and decides what a key does, and the widget carries that decision out
 * on the field and the list. An event filter on the field sees each key first, so a key can be
 * swallowed, or handed to the field by hand and followed by a refresh. List rows mirror the
 * entries by index, so both are refilled together.
 */
#include "editor/ZoneEntryWidget.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Named keys are sorted out before the text is looked at, because keys such as Enter, Escape and
// Backspace can carry a control character as their text. Tab and Ctrl+V end as Other, which still
// refreshes the suggestions once the field has handled them.
ZoneKey zoneKeyOf(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ZoneKey::Enter;
    case Qt::Key_Escape:
        return ZoneKey::Escape;
    case Qt::Key_Up:
        return ZoneKey::Up;
    case Qt::Key_Down:
        return ZoneKey::Down;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return ZoneKey::Ignored;
    case Qt::Key_Backspace:
        return ZoneKey::Typing;
    default:
        break;
    }
    const QString typed = event->text();
    if (typed.size() == 1 && ZoneSuggestions::isTypingCharacter(typed.at(0)) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return ZoneKey::Typing;
    return ZoneKey::Other;
}

} // namespace

ZoneEntryWidget::ZoneEntryWidget(const CatalogQueries &queries, QWidget *parent)
    : QWidget(parent), m_suggestions(queries)
{
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"txtZone"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    setFocusProxy(m_field);

    // The box floats over the form under the field; it never takes the focus, so
    // a click on an entry leaves the focus in the field.
    m_box = new QFrame(this);
    m_box->setObjectName(u"fraZone"_s);
    m_box->setFrameShape(QFrame::Box);
    m_box->setFocusPolicy(Qt::NoFocus);
    m_list = new QListWidget(m_box);
    m_list->setObjectName(u"lstZone"_s);
    m_list->setFocusPolicy(Qt::NoFocus);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_list);
    m_box->hide();

    m_field->installEventFilter(this);
    // QLineEdit sends textEdited for the user's edits but not for setText, so setText() here stays
    // silent and copyIntoField() has to emit the signal itself.
    connect(m_field, &QLineEdit::textEdited, this, &ZoneEntryWidget::textEdited);
    connect(m_list, &QListWidget::itemClicked, this, &ZoneEntryWidget::entryClicked);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ZoneEntryWidget::entryDoubleClicked);
}

// m_box is a QPointer, so when the window has already destroyed the box this deletes null, which
// does nothing. The list goes with the box as its child.
ZoneEntryWidget::~ZoneEntryWidget()
{
    // The box may live in the window rather than here.
    delete m_box.data();
}

QString ZoneEntryWidget::text() const
{
    return m_field->text();
}

void ZoneEntryWidget::setText(const QString &text)
{
    m_field->setText(text);
}

void ZoneEntryWidget::RefreshZoneSuggestions(const QString &text)
{
    // Suggestions are a help only: a catalog that cannot answer just shows none.
    m_suggestions.refresh(text);
    showEntries();
}

void ZoneEntryWidget::CloseZoneSuggestions(bool refocus)
{
    m_suggestions.close();
    m_box->hide();
    if (refocus) {
        m_field->setFocus(Qt::OtherFocusReason);
        m_field->end(false);
    }
}

void ZoneEntryWidget::showEntries()
{
    m_list->clear();
    m_list->addItems(m_suggestions.entries());
    if (!m_suggestions.boxShown()) {
        m_box->hide();
        return;
    }
    placeBox();
    m_box->show();
    m_box->raise();
}

void ZoneEntryWidget::placeBox()
{
    // Over the rest of the window, under the field.
    QWidget *host = window();
    // Checked on each call, because the widget can be put into a window after its construction. As
    // a child of the window the box is not clipped to this widget's own area.
    if (m_box->parentWidget() != host) {
        m_box->setParent(host);
        m_box->hide();
    }
    const QPoint below = m_field->mapTo(host, QPoint(0, m_field->height()));
    // Room for at most eight rows; the list scrolls beyond that. With 3 entries, a row height of
    // 20 and a frame width of 1 the box is 3 * 20 + 2 + 4 = 66 high; with 12 entries it is 8 * 20
    // + 6 = 166.
    const int rows = int(qMin<qsizetype>(m_suggestions.entries().size(), 8));
    const int rowHeight = qMax(m_list->sizeHintForRow(0), m_field->fontMetrics().height() + 2);
    m_box->setGeometry(below.x(), below.y(), m_field->width(), rows * rowHeight + 2 * m_box->frameWidth() + 4);
}

void ZoneEntryWidget::copyIntoField(const QString &text)
{
    m_field->setText(text);
    m_field->end(false);
    Q_EMIT textEdited(text);
}

void ZoneEntryWidget::entryClicked(QListWidgetItem *item)
{
    // The box stays open after a click and the highlight moves to the clicked row, so a following
    // Down steps on from there.
    if (const auto text = m_suggestions.highlight(m_list->row(item))) {
        m_list->setCurrentRow(m_suggestions.highlighted());
        copyIntoField(*text);
    }
}

void ZoneEntryWidget::entryDoubleClicked(QListWidgetItem *item)
{
    entryClicked(item);
    CloseZoneSuggestions(false);
    Q_EMIT longDescriptionRequested();
}

bool ZoneEntryWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            RefreshZoneSuggestions(m_field->text());
            break;
        case QEvent::FocusOut:
            CloseZoneSuggestions(false);
            break;
        case QEvent::KeyPress:
            return keyPressed(static_cast<QKeyEvent *>(event));
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Works out the text the key would give, lets ZoneSuggestions decide, then applies the outcome
// while the field still holds its text from before the key.
bool ZoneEntryWidget::keyPressed(QKeyEvent *event)
{
    const ZoneKey key = zoneKeyOf(event);
    QString after = m_field->text();
    if (key == ZoneKey::Typing) {
        const bool backspace = event->key() == Qt::Key_Backspace;
        after = ZoneSuggestions::textAfterKey(m_field->text(), m_field->cursorPosition(), m_field->selectionStart(),
                                              int(m_field->selectedText().size()),
                                              backspace ? QString() : event->text(), backspace);
    }
    const ZoneKeyOutcome outcome = m_suggestions.keyPressed(key, m_field->text(), after);
    if (outcome.closeBox)
        CloseZoneSuggestions(outcome.refocus);
    if (outcome.fieldText)
        copyIntoField(*outcome.fieldText);
    if (outcome.caretToEnd)
        m_field->end(false);
    if (m_suggestions.highlighted() >= 0 && m_box->isVisible())
        m_list->setCurrentRow(m_suggestions.highlighted());
    if (outcome.focusLongDescription)
        Q_EMIT longDescriptionRequested();
    if (outcome.consumed)
        return true;
    // Just the presence of refreshFor counts here. The text to suggest for is read from the field
    // after it has handled the key, which also covers pasting and Delete.
    if (outcome.refreshFor) {
        // Let the field take the key first, then suggest for what it now holds.
        QPointer<ZoneEntryWidget> self(this);
        // Calling event() directly bypasses the event filter, so keyPressed() is not entered
        // again, and returning true below keeps the field from getting the key twice. The guarded
        // pointer is tested because a slot run by the edit may destroy this widget.
        m_field->event(event);
        // A key that moved the focus away (Tab) leaves nothing to suggest.
        if (self && m_field->hasFocus())
            RefreshZoneSuggestions(m_field->text());
        return true;
    }
    // The field handles the key itself: ignored keys, arrows while the box is closed, and the
    // character that completes the highlighted entry.
    return false;
}
