/*
 * Walks a window's widgets, actions and menus and passes their texts through ApplyVocabulary,
 * writing back only those that change. ApplyInterfaceTexts is the entry point: it fills the sector
 * fields, rewrites the widgets, gathers the actions reachable from them and rewrites those last.
 * Widgets and actions are handled apart because one action can show its text in several places,
 * such as a menu and a toolbar button, and is best rewritten once at its source.
 */
#include "core/InterfaceTextsUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The setter runs only when the replaced text differs, so unchanged widgets and actions get no
// needless change events.
void applyTo(const SectorVocabulary &words, const QString &current, const std::function<void(const QString &)> &set)
{
    if (current.isEmpty())
        return;
    const QString replaced = ApplyVocabulary(words, current);
    if (replaced != current)
        set(replaced);
}

// Works on whichever of the three fields the window has; findChild gives null for a missing one.
// The general pass that follows visits these fields again as ordinary widgets.
void applySectorFields(QWidget *window, const SectorVocabulary &words)
{
    if (auto *zoneLabel = window->findChild<QLabel *>(u"lblZone"_s))
        zoneLabel->setText(words.ZoneLabel + u':');
    if (auto *zoneField = window->findChild<QWidget *>(u"txtZone"_s))
        zoneField->setToolTip(words.ZoneHelp);
    if (auto *apiLogo = window->findChild<QCheckBox *>(u"chkShowAPIlogo"_s)) {
        // The caption "[N/A]" is a marker, not a text to show: it hides the check box.
        if (words.ApiLogoCaption == u"[N/A]"_s)
            apiLogo->setVisible(false);
        else
            apiLogo->setText(words.ApiLogoCaption);
    }
}

// An action's tooltip and icon text follow its text unless they were set on
// their own; only the ones set on their own are rewritten, so the others keep
// following the (replaced) text and its "&" mnemonic stays where it was.
void applyToAction(QAction *action, const SectorVocabulary &words)
{
    // QAction derives a tooltip or icon text from its text when none is set. Both are therefore
    // saved and cleared, and the getters then return the derived text: a difference from the saved
    // one means it was set on its own. With text "&Open" and tooltip "Open" nothing differs, so
    // the tooltip stays unset. This must come before the text is replaced, or the derived text
    // would no longer match the saved one.
    const QString toolTip = action->toolTip();
    const QString iconText = action->iconText();
    action->setToolTip(QString());
    action->setIconText(QString());
    const bool ownToolTip = action->toolTip() != toolTip;
    const bool ownIconText = action->iconText() != iconText;
    if (ownToolTip)
        action->setToolTip(toolTip);
    if (ownIconText)
        action->setIconText(iconText);

    applyTo(words, action->text(), [action](const QString &text) { action->setText(text); });
    if (ownToolTip)
        applyTo(words, toolTip, [action](const QString &text) { action->setToolTip(text); });
    if (ownIconText)
        applyTo(words, iconText, [action](const QString &text) { action->setIconText(text); });
    applyTo(words, action->statusTip(), [action](const QString &text) { action->setStatusTip(text); });
}

void applyToWidget(QWidget *widget, const SectorVocabulary &words)
{
    // A toolbar button shows its action's texts; the action is rewritten instead.
    auto *toolButton = qobject_cast<QToolButton *>(widget);
    const bool followsAction = toolButton && toolButton->defaultAction();

    applyTo(words, widget->windowTitle(), [widget](const QString &text) { widget->setWindowTitle(text); });
    if (!followsAction)
        applyTo(words, widget->toolTip(), [widget](const QString &text) { widget->setToolTip(text); });

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        applyTo(words, label->text(), [label](const QString &text) { label->setText(text); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (!followsAction)
            applyTo(words, button->text(), [button](const QString &text) { button->setText(text); });
    } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        applyTo(words, group->title(), [group](const QString &text) { group->setTitle(text); });
    } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        // The captions of a QTabWidget are reached here too, through the QTabBar it holds as a
        // child.
        for (int i = 0; i < tabs->count(); ++i) {
            applyTo(words, tabs->tabText(i), [tabs, i](const QString &text) { tabs->setTabText(i, text); });
            applyTo(words, tabs->tabToolTip(i), [tabs, i](const QString &text) { tabs->setTabToolTip(i, text); });
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Only the placeholder is rewritten; what the field contains is left alone.
        applyTo(words, edit->placeholderText(), [edit](const QString &text) { edit->setPlaceholderText(text); });
    }
}

// Every action reachable from the window: those it and its controls hold, and
// those of menus that belong to no control (a toolbar button's drop-down menu,
// a submenu), followed recursively.
QList<QAction *> collectActions(QWidget *window, const QList<QWidget *> &widgets)
{
    QList<QAction *> ordered;
    QSet<QAction *> seen;
    QSet<QMenu *> visitedMenus;
    std::function<void(QAction *)> addAction;
    std::function<void(QMenu *)> addMenu = [&](QMenu *menu) {
        if (!menu || visitedMenus.contains(menu))
            return;
        visitedMenus.insert(menu);
        // A menu's title is the text of its menuAction, so this brings the title into the list.
        // That action leads back to the same menu, which is why the menu is marked as visited
        // first; otherwise the two lambdas would call each other without end.
        addAction(menu->menuAction());
        for (QAction *action : menu->actions())
            addAction(action);
    };
    addAction = [&](QAction *action) {
        if (!action)
            return;
        if (!seen.contains(action)) {
            seen.insert(action);
            ordered.append(action);
        }
        addMenu(action->menu<QMenu *>());
    };

    for (QAction *action : window->findChildren<QAction *>())
        addAction(action);
    for (QAction *action : window->actions())
        addAction(action);
    for (QWidget *widget : widgets) {
        for (QAction *action : widget->actions())
            addAction(action);
        if (auto *menu = qobject_cast<QMenu *>(widget))
            addMenu(menu);
        if (auto *toolButton = qobject_cast<QToolButton *>(widget)) {
            addAction(toolButton->defaultAction());
            addMenu(toolButton->menu());
        }
    }
    return ordered;
}

} // namespace

void ApplyInterfaceTexts(QWidget *window, const SectorVocabulary &words)
{
    if (!window)
        return;
    applySectorFields(window, words);

    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren leaves out the window itself, so it is rewritten separately.
    applyToWidget(window, words);
    for (QWidget *widget : widgets)
        applyToWidget(widget, words);
    const QList<QAction *> actions = collectActions(window, widgets);
    // Drop-down menus that belong to no control are widgets of their own.
    for (QAction *action : actions) {
        if (auto *menu = action->menu<QMenu *>(); menu && !widgets.contains(menu))
            applyToWidget(menu, words);
    }
    for (QAction *action : actions)
        applyToAction(action, words);
}
