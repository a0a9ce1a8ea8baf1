/*
 * Builds the main window, with the catalog tab, the web update tab and their menus and toolbar,
 * and passes the user's commands on to the callbacks in m_handlers. Construction needs no
 * application; setApplication, setHandlers and StartCatalogEditing then bring in the catalog, the
 * actions and the product list, in that order. Toolbar buttons and most menu entries run through
 * runToolbarCommand or runDropDownEntry, and RefreshCatalogCommands afterwards decides what may be
 * used, disabling commands whose callback is not set. Actions are looked up by object name, so the
 * names given while building must match those used later.
 */
#include "editor/MainWindow.h"

#include "catalog/CatalogQueries.h"
#include "config/ConfigWindow.h"
#include "core/ArtworkUi.h"
#include "core/InterfaceTextsUi.h"
#include "core/Settings.h"
#include "editor/AboutDialog.h"
#include "editor/ImportAssistantDialog.h"
#include "editor/ProductListWidget.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"
#include "program/HelpManual.h"
#include "publish/UpdateTab.h"
#include "publish/WebUpdate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Control arrays are named <name>_<index>, e.g. mnuTabs_0; toolbar buttons
// tlbProducts_<key>, their drop-down entries tlbProducts_<key>_<entry key>.

namespace {

// In milliseconds: the list is compared with the catalog once a minute while the timer runs.
constexpr int ListRefreshInterval = 60000;

QString toolbarName(const QString &key)
{
    return u"tlbProducts_"_s + key;
}

// Matches the excepted control itself or an element of its control array. For "cmdUpdateWeb" both
// "cmdUpdateWeb" and "cmdUpdateWeb_0" match, but "cmdUpdateWebNow" and "cmdUpdateWeb_x" do not. An
// empty exception matches nothing.
bool IsExcepted(const QString &name, const QString &exceptName)
{
    if (exceptName.isEmpty())
        return false;
    if (name == exceptName)
        return true;
    // The length test asks for an underscore and at least one more character, and it must come
    // before at(), which may not read past the end.
    if (!name.startsWith(exceptName) || name.size() < exceptName.size() + 2 || name.at(exceptName.size()) != u'_')
        return false;
    bool numeric = false;
    const int index = QStringView(name).mid(exceptName.size() + 1).toInt(&numeric);
    return numeric && index >= 0;
}

// Decides by object name alone whether a control takes part in the locking. Prefixes are compared
// with their case; the frames and the combo box at the end must match exactly. Toolbar actions,
// named tlbProducts_, do not match.
bool NameLocksForLongRuns(const QString &name)
{
    static const QString prefixes[] = {u"cmd"_s, u"txt"_s, u"mnu"_s, u"opt"_s, u"chk"_s};
    for (const QString &prefix : prefixes) {
        if (name.startsWith(prefix))
            return true;
    }
    return name == u"fraTabs"_s || name == u"fraProductList"_s || name == u"fraProductInfo"_s || name == u"cboIsNew"_s;
}

// The catalog action menu: caption, shortcut, the toolbar key it runs (empty for
// the entries with their own window).
struct CatalogActionEntry
{
    const char16_t *caption;
    QKeyCombination shortcut;
    const char16_t *key;
    // The entry starts invisible. Those at LoanCalcEntry and InternalInfoEntry can be shown later,
    // by applySectorVisibility and setInternalFieldsDefined.
    bool hidden;
};

// A row's position is its identity: it becomes the number in mnuActionsC_<index> and is what the
// index constants below refer to. The separator takes a position too. Adding or moving a row means
// adjusting those constants.
const CatalogActionEntry CatalogActionEntries[] = {
    {u"&Nuevo %PRODSING%", Qt::CTRL | Qt::Key_N, u"Add", false},
    {u"Bo&rrar %PRODSING%", Qt::CTRL | Qt::Key_R, u"Del", false},
    {u"&Vista Previa", Qt::CTRL | Qt::Key_U, u"Preview", false},
    {u"Ver &Ficha", QKeyCombination(), u"Layout", true},
    {u"&Imprimir", Qt::CTRL | Qt::Key_I, u"Print", true},
    {u"Enviar por &E-mail", Qt::CTRL | Qt::Key_E, u"Mail", true},
    {u"Buscar %PRODPLUR%", Qt::CTRL | Qt::Key_B, u"Search", false},
    {u"Calcular Hipoteca", Qt::CTRL | Qt::Key_H, u"LoanCalc", true},
    {u"-", QKeyCombination(), u"", false},
    {u"&Gestionar Fotografías", Qt::CTRL | Qt::Key_F, u"", false},
    {u"Infor&mación Interna", Qt::CTRL | Qt::Key_M, u"", true},
};
constexpr int CatalogActionCount = int(std::size(CatalogActionEntries));
constexpr int LoanCalcEntry = 7;
constexpr int PictureAlbumEntry = 9;
constexpr int InternalInfoEntry = 10;

} // namespace

// Locks or unlocks the matching controls below form, found at any depth by object name. No earlier
// state is remembered: unlocking enables each match, and for the main window the finer states
// return with the next RefreshCatalogCommands. A null form is ignored.
void SetControlsEnabled(QWidget *form, bool enabled, const QString &exceptName)
{
    if (!form)
        return;
    const auto widgets = form->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QString name = widget->objectName();
        if (IsExcepted(name, exceptName) || !NameLocksForLongRuns(name))
            continue;
        // Disabling a tab widget would disable every control of its pages with it.
        if (auto *tabs = qobject_cast<QTabWidget *>(widget))
            tabs->tabBar()->setEnabled(enabled);
        else
            widget->setEnabled(enabled);
    }
    // Menu entries are actions and not widgets, so the first pass does not reach them.
    const auto actions = form->findChildren<QAction *>();
    for (QAction *action : actions) {
        const QString name = action->objectName();
        if (!IsExcepted(name, exceptName) && NameLocksForLongRuns(name))
            action->setEnabled(enabled);
    }
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint)
{
    setObjectName(u"frmMain"_s);
    resize(960, 640);

    // The timer is only prepared here; startListRefresh starts it for multi-user work.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(u"tmrListRefresh"_s);
    m_refreshTimer->setInterval(ListRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, &MainWindow::refreshListFromCatalog);

    // The pages come first because buildToolbar fills the toolbar that buildPages creates.
    buildPages();
    buildMenus();
    buildToolbar();
    // Connected after the building is done: adding the first page already emits currentChanged,
    // and onTabChanged uses both action menus, which do not exist at that point.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);
    // No callback is set yet, so this disables the commands that depend on one until setHandlers
    // runs.
    RefreshCatalogCommands();
}

MainWindow::MainWindow(Application &application, QWidget *parent) : MainWindow(parent)
{
    setApplication(application);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildPages()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"fraTabs"_s);

    auto *catalogPage = new QWidget;
    catalogPage->setObjectName(u"fraMain_0"_s);
    auto *catalogLayout = new QVBoxLayout(catalogPage);

    auto *toolRow = new QHBoxLayout;
    m_productsToolBar = new QToolBar(catalogPage);
    m_productsToolBar->setObjectName(u"tlbProducts"_s);
    m_productsToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_productsToolBar->setIconSize(QSize(24, 24));
    toolRow->addWidget(m_productsToolBar, 1);
    m_makerLogo = new QToolButton(catalogPage);
    m_makerLogo->setObjectName(u"imgTalvenaLogo"_s);
    m_makerLogo->setAutoRaise(true);
    m_makerLogo->setIcon(artwork::ProgramIcon());
    m_makerLogo->setIconSize(QSize(32, 32));
    m_makerLogo->setCursor(Qt::PointingHandCursor);
    // The address is read at the click and not when connecting, so it can be set later. While it
    // is empty, the logo does nothing.
    connect(m_makerLogo, &QToolButton::clicked, this, [this] {
        // Failing to open the maker's site is not reported.
        if (!m_makerAddress.isEmpty())
            QDesktopServices::openUrl(QUrl(m_makerAddress));
    });
    toolRow->addWidget(m_makerLogo);
    catalogLayout->addLayout(toolRow);

    auto *body = new QHBoxLayout;
    m_productList = new ProductListWidget(catalogPage);
    m_detailFrame = new QWidget(catalogPage);
    m_detailFrame->setObjectName(u"fraDetail"_s);
    // The frame starts with an empty layout, as does the update page below; setDetailForm and
    // setUpdatePage put the real contents in.
    auto *detailLayout = new QVBoxLayout(m_detailFrame);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factors 2 and 3 give the list two fifths of the width and the detail form three
    // fifths.
    body->addWidget(m_productList, 2);
    body->addWidget(m_detailFrame, 3);
    catalogLayout->addLayout(body, 1);

    m_updatePage = new QWidget;
    m_updatePage->setObjectName(u"fraMain_1"_s);
    auto *updateLayout = new QVBoxLayout(m_updatePage);
    updateLayout->setContentsMargins(0, 0, 0, 0);

    // The order of the pages must agree with the numbers in mnuTabs_0 and mnuTabs_1, since menu
    // and tab widget share the index.
    m_tabs->addTab(catalogPage, u"Gestión Catálogo"_s);
    m_tabs->addTab(m_updatePage, u"Actualizar Web"_s);
    setCentralWidget(m_tabs);

    connect(m_productList, &ProductListWidget::rowsChanged, this, &MainWindow::RefreshCatalogCommands);
    connect(m_productList, &ProductListWidget::failed, this, &MainWindow::showFailure);
    // Calling runToolbarCommand directly would skip the button's enabled state, so the Delete key
    // checks it first and obeys the same conditions as the button.
    connect(m_productList, &ProductListWidget::deleteKeyPressed, this, [this] {
        if (QAction *del = toolbarAction(u"Del"_s); del && del->isEnabled())
            runToolbarCommand(u"Del"_s);
    });
    connect(m_productList, &ProductListWidget::rowDoubleClicked, this, [this] {
        if (m_handlers.focusReference)
            m_handlers.focusReference();
    });
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(u"&Archivo"_s);
    file->setObjectName(u"mnuFile"_s);
    // The group is exclusive, so checking one tab entry unchecks the other; onTabChanged relies on
    // that.
    auto *tabGroup = new QActionGroup(this);
    const struct
    {
        const char16_t *caption;
        QKeyCombination shortcut;
    } tabEntries[] = {
        {u"&Gestión Catálogo", Qt::CTRL | Qt::Key_G},
        {u"&Actualizar Web", Qt::CTRL | Qt::Key_W},
    };
    for (int index = 0; index < 2; ++index) {
        QAction *entry = file->addAction(QString::fromUtf16(tabEntries[index].caption));
        entry->setObjectName(u"mnuTabs_%1"_s.arg(index));
        entry->setShortcut(QKeySequence(tabEntries[index].shortcut));
        entry->setCheckable(true);
        entry->setChecked(index == 0);
        tabGroup->addAction(entry);
        // The menu does no more than switch the tab. Saving, refreshing and swapping the menus
        // follow from the currentChanged signal, as they do after a click on the tab.
        connect(entry, &QAction::triggered, this, [this, index] {
            if (currentTab() != index)
                SelectTab(index);
        });
    }
    file->addSeparator();
    QAction *exit = file->addAction(u"&Salir"_s);
    exit->setObjectName(u"mnuExit"_s);
    // Leaves through close(), so closeEvent can still refuse.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    m_catalogActions = menuBar()->addMenu(u"A&cciones"_s);
    m_catalogActions->setObjectName(u"mnuActions_0"_s);
    // The menu and its action share one name. Lookups stay unambiguous because they also ask for
    // the type, QMenu or QAction.
    m_catalogActions->menuAction()->setObjectName(u"mnuActions_0"_s);
    for (int index = 0; index < CatalogActionCount; ++index) {
        const CatalogActionEntry &spec = CatalogActionEntries[index];
        QAction *entry = m_catalogActions->addAction(QString::fromUtf16(spec.caption));
        entry->setObjectName(u"mnuActionsC_%1"_s.arg(index));
        // The separator keeps its numbered name but gets no shortcut and no connection.
        if (QString::fromUtf16(spec.caption) == u"-"_s) {
            entry->setSeparator(true);
            continue;
        }
        entry->setShortcut(QKeySequence(spec.shortcut));
        entry->setVisible(!spec.hidden);
        const QString key = QString::fromUtf16(spec.key);
        connect(entry, &QAction::triggered, this, [this, index, key] {
            if (index == PictureAlbumEntry) {
                if (m_handlers.openPictureAlbum)
                    m_handlers.openPictureAlbum();
            } else if (index == InternalInfoEntry) {
                if (m_handlers.openInternalInfo)
                    m_handlers.openInternalInfo();
            } else if (key == u"Search"_s) {
                // runSearch reads the state of the Search button, so the menu presses it first and
                // therefore always asks for criteria, even when a search is already active.
                // setChecked does not emit triggered, so the command runs just once, by the call
                // below.
                if (QAction *search = toolbarAction(key))
                    search->setChecked(true);
                runToolbarCommand(key);
            } else if (key == u"Print"_s || key == u"Mail"_s) {
                // From this menu, printing and mailing concern the product's sheet, as in the
                // drop-down of the Layout button.
                runDropDownEntry(u"Layout"_s, key);
            } else {
                runToolbarCommand(key);
            }
            // runToolbarCommand has already refreshed by itself; the album, the internal
            // information and the drop-down route have not.
            RefreshCatalogCommands();
        });
    }

    // A second menu with the same caption as the catalog's. One of the two is visible at a time,
    // and onTabChanged swaps them; this one starts hidden because the catalog tab opens first.
    m_updateActions = menuBar()->addMenu(u"A&cciones"_s);
    m_updateActions->setObjectName(u"mnuActions_1"_s);
    m_updateActions->menuAction()->setObjectName(u"mnuActions_1"_s);
    m_updateActions->menuAction()->setVisible(false);
    const struct
    {
        const char16_t *caption;
        QKeyCombination shortcut;
    } updateEntries[] = {
        {u"&Actualizar Ahora", Qt::CTRL | Qt::Key_A},
        {u"Otros &Diseños", Qt::CTRL | Qt::Key_D},
        {u"Cambiar &Configuración", Qt::CTRL | Qt::Key_O},
    };
    for (int index = 0; index < 3; ++index) {
        QAction *entry = m_updateActions->addAction(QString::fromUtf16(updateEntries[index].caption));
        entry->setObjectName(u"mnuActionsGen_%1"_s.arg(index));
        entry->setShortcut(QKeySequence(updateEntries[index].shortcut));
        connect(entry, &QAction::triggered, this, [this, index] {
            if (index == 0) {
                if (m_handlers.updateWebNow)
                    m_handlers.updateWebNow();
            } else {
                // Entry 1 leads to the design tab of the configuration and entry 2 to the hosting
                // tab.
                openConfiguration(index == 1 ? ConfigWindow::DesignTab : ConfigWindow::HostingTab);
            }
        });
    }

    QMenu *options = menuBar()->addMenu(u"&Opciones"_s);
    options->setObjectName(u"mnuOptions"_s);
    QMenu *config = options->addMenu(u"&Configuración"_s);
    config->menuAction()->setObjectName(u"mnuConfigMenu"_s);
    const char16_t *configCaptions[] = {u"&Aspecto Web", u"Al&ojamiento Web", u"Opciones Ava&nzadas", u"Otras &Webs"};
    // The index is handed to openConfiguration as the tab to open, so the captions must stay in
    // the order of the ConfigWindow tabs.
    for (int index = 0; index < 4; ++index) {
        QAction *entry = config->addAction(QString::fromUtf16(configCaptions[index]));
        entry->setObjectName(u"mnuConfig_%1"_s.arg(index));
        connect(entry, &QAction::triggered, this, [this, index] { openConfiguration(index); });
    }
    QMenu *corpInfo = options->addMenu(u"&Información Corporativa"_s);
    corpInfo->menuAction()->setObjectName(u"mnuCorpInfoMenu"_s);
    const char16_t *corpCaptions[] = {u"&General", u"&Cómo Llegar", u"&Opciones Web", u"&Reg. Mercantil"};
    // The index travels to the openCorpInfo callback as the page wanted, so the order of the
    // captions matters here too.
    for (int index = 0; index < 4; ++index) {
        QAction *entry = corpInfo->addAction(QString::fromUtf16(corpCaptions[index]));
        entry->setObjectName(u"mnuCorpInfo_%1"_s.arg(index));
        connect(entry, &QAction::triggered, this, [this, index] {
            if (m_handlers.openCorpInfo)
                m_handlers.openCorpInfo(index);
        });
    }

    QMenu *help = menuBar()->addMenu(u"A&yuda"_s);
    help->setObjectName(u"mnuHelp"_s);
    QAction *contents = help->addAction(u"&Contenido"_s);
    contents->setObjectName(u"mnuHelpContents"_s);
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    connect(contents, &QAction::triggered, this, &MainWindow::OpenHelpManual);
    QAction *about = help->addAction(u"&Acerca de..."_s);
    about->setObjectName(u"mnuAbout"_s);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

// Creates a button whose key serves as the end of its object name, as its data and as the command
// to run. The connection is to triggered, which reacts to the user and not to setChecked, so code
// can change the state of Search without starting a search.
QAction *MainWindow::addToolbarButton(const QString &key, const QString &caption, const QString &tooltip,
                                      const QIcon &icon)
{
    QAction *button = m_productsToolBar->addAction(icon, caption);
    button->setObjectName(toolbarName(key));
    button->setData(key);
    button->setToolTip(tooltip);
    connect(button, &QAction::triggered, this, [this, key] { runToolbarCommand(key); });
    return button;
}

// Gives a button a menu with the print and mail entries. Both pass the owner's key along, from
// which runDropDownEntry tells the listing of Report from the sheet of Layout.
void MainWindow::addDropDown(QAction *owner, const QString &ownerKey)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(toolbarName(ownerKey) + u"_menu"_s);
    const struct
    {
        const char16_t *caption;
        const char16_t *key;
    } entries[] = {
        {u"Imprimir", u"Print"},
        {u"Enviar por eMail", u"Mail"},
    };
    for (const auto &spec : entries) {
        const QString entryKey = QString::fromUtf16(spec.key);
        QAction *entry = menu->addAction(QString::fromUtf16(spec.caption));
        entry->setObjectName(toolbarName(ownerKey) + u"_"_s + entryKey);
        entry->setData(entryKey);
        connect(entry, &QAction::triggered, this, [this, ownerKey, entryKey] { runDropDownEntry(ownerKey, entryKey); });
    }
    owner->setMenu(menu);
    // The popup mode belongs to the tool button that the toolbar made for the action, not to the
    // action itself. With MenuButtonPopup the arrow opens the menu, while the button still runs
    // its own command.
    if (auto *button = qobject_cast<QToolButton *>(m_productsToolBar->widgetForAction(owner)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

void MainWindow::buildToolbar()
{
    // Takes the icon of the desktop theme, or the standard icon of the widget style where the
    // theme has none.
    const auto themed = [this](const char *name, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QString::fromLatin1(name), style()->standardIcon(fallback));
    };
    addToolbarButton(u"Add"_s, u"Nuevo"_s, u"Añade un nuevo registro de %PRODSING%"_s,
                     themed("document-new", QStyle::SP_FileIcon));
    addToolbarButton(u"Del"_s, u"Borrar"_s, u"Borra %PDETSING% %PRODSING% actual"_s,
                     themed("edit-delete", QStyle::SP_TrashIcon));
    addToolbarButton(u"Save"_s, u"Guardar"_s, u"Guarda los cambios realizados en %PDETSING% %PRODSING% actual"_s,
                     themed("document-save", QStyle::SP_DialogSaveButton));
    m_productsToolBar->addSeparator();
    addToolbarButton(u"Preview"_s, u"Web"_s, u"Muestra el aspecto web de %PPROSING% %PRODSING%"_s,
                     themed("internet-web-browser", QStyle::SP_DesktopIcon));
    QAction *layout = addToolbarButton(u"Layout"_s, u"Ficha"_s,
                                       u"Muestra la ficha de %PPROSING% %PRODSING% (por ej. para su escaparate)"_s,
                                       themed("x-office-document", QStyle::SP_FileDialogDetailedView));
    addDropDown(layout, u"Layout"_s);
    QAction *report =
        addToolbarButton(u"Report"_s, u"Listado"_s, u"Ver, Imprimir o Enviar el Listado actual de %PRODPLUR%"_s,
                         themed("x-office-spreadsheet", QStyle::SP_FileDialogListView));
    addDropDown(report, u"Report"_s);
    m_productsToolBar->addSeparator();
    addToolbarButton(u"Print"_s, u"Imprimir"_s, u"Imprime la ficha de %PPROSING% %PRODSING%"_s,
                     themed("document-print", QStyle::SP_DialogApplyButton));
    addToolbarButton(u"Mail"_s, u"e-Mail"_s, u"Envía por e-mail la ficha de %PPROSING% %PRODSING%"_s,
                     themed("mail-send", QStyle::SP_ArrowForward));
    addToolbarButton(u"Import"_s, u"Importar"_s, u"Añade nuevos %PRODPLUR% a partir de datos externos"_s,
                     themed("document-import", QStyle::SP_DialogOpenButton));
    QAction *search =
        addToolbarButton(u"Search"_s, u"Buscar"_s, u"Filtre sus %PRODPLUR% según determinados criterios"_s,
                         themed("edit-find", QStyle::SP_FileDialogContentsView));
    // The pressed state is the window's record that a search filter is active; searchPressed reads
    // it.
    search->setCheckable(true);
    // The separator has a name so that applySectorVisibility can show and hide it together with
    // the loan button, leaving no stray line when the button is hidden.
    QAction *loanSeparator = m_productsToolBar->addSeparator();
    loanSeparator->setObjectName(u"tlbProducts_LoanCalcSeparator"_s);
    loanSeparator->setVisible(false);
    QAction *loan = addToolbarButton(u"LoanCalc"_s, u"Calc Hi."_s, u"Cálculo de Hipotecas"_s,
                                     themed("accessories-calculator", QStyle::SP_ComputerIcon));
    loan->setVisible(false);
}

// Keeps a pointer to the application, which must therefore outlive its use by the window. Loading
// the products is left to StartCatalogEditing.
void MainWindow::setApplication(Application &application)
{
    m_application = &application;
    m_words = application.vocabulary().words();
    m_productList->setCatalog(&application.catalog());
    m_productList->setItemPlural(m_words.ItemPlural);
}

// Replaces the whole set of callbacks. Once there is an update tab, its two entries overwrite the
// given ones, so setHandlers and setUpdateTab can be called in either order.
void MainWindow::setHandlers(MainWindowHandlers handlers)
{
    m_handlers = std::move(handlers);
    if (m_updateTab) {
        m_handlers.updateWebNow = [tab = m_updateTab] { tab->RunWebUpdate(); };
        m_handlers.refreshUpdateTab = [tab = m_updateTab](bool reloadTemplate) {
            tab->RefreshUpdateTab(reloadTemplate);
        };
    }
    // The list works with callbacks of its own, so they are handed over again whenever the set
    // changes.
    m_productList->setHooks({m_handlers.saveProductIfChanged, m_handlers.loadProduct, m_handlers.clearProductDetail,
                             m_handlers.shownProductId});
    RefreshCatalogCommands();
}

// Does nothing without an application. The default language is set on the list's model before the
// products are loaded into it, and the periodic refresh starts last, after the first load.
void MainWindow::StartCatalogEditing()
{
    if (!m_application)
        return;
    applySectorVisibility(m_words);
    setInternalFieldsDefined(m_application->fieldDefinitions().hasInternalFields());
    m_productList->model().setDefaultLang(m_application->settings().DefaultLang);
    m_productList->ReloadProductList(0, false);
    startListRefresh(m_application->settings().MultiUser);
}

// Takes over the words of a sector and shows what that sector offers. The loan button, its
// separator and its menu entry appear or vanish together, and mnuConfig_3 depends on
// OffersOtherWebs. It can be called again with other words.
void MainWindow::applySectorVisibility(const SectorVocabulary &words)
{
    m_words = words;
    m_productList->setItemPlural(words.ItemPlural);
    m_loanCalculatorOffered = OffersLoanCalculator(words);
    if (QAction *loan = toolbarAction(u"LoanCalc"_s))
        loan->setVisible(m_loanCalculatorOffered);
    if (QAction *separator = findChild<QAction *>(u"tlbProducts_LoanCalcSeparator"_s))
        separator->setVisible(m_loanCalculatorOffered);
    if (auto *entry = findChild<QAction *>(u"mnuActionsC_%1"_s.arg(LoanCalcEntry)))
        entry->setVisible(m_loanCalculatorOffered);
    if (auto *entry = findChild<QAction *>(u"mnuConfig_3"_s))
        entry->setVisible(OffersOtherWebs(words));
}

void MainWindow::setInternalFieldsDefined(bool defined)
{
    m_internalFieldsDefined = defined;
    if (auto *entry = findChild<QAction *>(u"mnuActionsC_%1"_s.arg(InternalInfoEntry)))
        entry->setVisible(defined);
}

// An index out of range, or that of the current tab, is ignored. The work that goes with a change
// is done in onTabChanged.
void MainWindow::SelectTab(int index)
{
    if (index < 0 || index >= m_tabs->count() || index == currentTab())
        return;
    m_tabs->setCurrentIndex(index);
}

// Runs after a change by mouse, menu or code. Edits are saved before the update tab refreshes, so
// that the refresh can already find them in the catalog. Checking the menu entry emits no
// triggered signal and so does not lead back here.
void MainWindow::onTabChanged(int index)
{
    if (index == UpdateTabIndex) {
        if (m_handlers.saveProductIfChanged)
            m_handlers.saveProductIfChanged();
        if (m_handlers.refreshUpdateTab)
            m_handlers.refreshUpdateTab(false);
    }
    if (auto *entry = findChild<QAction *>(u"mnuTabs_%1"_s.arg(index)))
        entry->setChecked(true);
    m_catalogActions->menuAction()->setVisible(index == CatalogTabIndex);
    m_updateActions->menuAction()->setVisible(index == UpdateTabIndex);
}

int MainWindow::currentTab() const
{
    return m_tabs->currentIndex();
}

void MainWindow::setDetailForm(QWidget *form)
{
    if (!form)
        return;
    m_detailFrame->layout()->addWidget(form);
}

void MainWindow::setUpdatePage(QWidget *page)
{
    if (!page)
        return;
    m_updatePage->layout()->addWidget(page);
}

// Accepts a single update tab; a null pointer or a second call is ignored.
void MainWindow::setUpdateTab(UpdateTab *tab)
{
    if (!tab || m_updateTab)
        return;
    m_updateTab = tab;
    setUpdatePage(tab);
    // While the tab holds the lock, the control named cmdUpdateWeb, or an element of an array with
    // that name, stays usable.
    tab->setWindowLock([this](bool locked) { SetControlsEnabled(this, !locked, u"cmdUpdateWeb"_s); });
    connect(tab, &UpdateTab::configurationRequested, this, &MainWindow::openConfiguration);
    // The parameter is taken by value, so the member can be moved out and assigned back, now with
    // the entries that call the tab.
    setHandlers(std::move(m_handlers));
    // currentChanged does not fire for a tab that is already showing, so its first refresh has to
    // be started here.
    if (currentTab() == UpdateTabIndex)
        tab->RefreshUpdateTab(false);
}

QAction *MainWindow::toolbarAction(const QString &key) const
{
    return findChild<QAction *>(toolbarName(key));
}

bool MainWindow::searchPressed() const
{
    const QAction *search = toolbarAction(u"Search"_s);
    return search && search->isChecked();
}

QString MainWindow::vocabularyText(const QString &text) const
{
    return ApplyVocabulary(m_words, text);
}

// Brings buttons, menu entries and the detail form in line with the number of rows, the read-only
// state and the search. A command generally needs two things: the state worked out from those
// values and a callback to carry it out. Import is left alone, because showImportAssistant has a
// dialog of its own to fall back on.
void MainWindow::RefreshCatalogCommands()
{
    const int rows = m_productList->rowCount();
    // Without the callback a product counts as editable.
    const bool readOnly = m_handlers.productReadOnly && m_handlers.productReadOnly();
    const bool pressed = searchPressed();
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide.
    const CatalogCommandStates states = ::RefreshCatalogCommands({rows, readOnly, pressed});
    const bool sheet = bool(m_handlers.showSheet);

    const auto enable = [this](const QString &key, bool enabled) {
        if (QAction *action = toolbarAction(key))
            action->setEnabled(enabled);
    };
    enable(u"Add"_s, states.add && bool(m_handlers.createProduct));
    enable(u"Del"_s, states.del && bool(m_handlers.deleteProduct));
    enable(u"Save"_s, rows > 0 && !readOnly && bool(m_handlers.saveProductIfChanged));
    enable(u"Preview"_s, states.preview && sheet);
    enable(u"Layout"_s, states.layout && sheet);
    enable(u"Report"_s, states.report && bool(m_handlers.showListing));
    enable(u"Print"_s, rows > 0 && sheet);
    enable(u"Mail"_s, rows > 0 && sheet);
    // A pressed button stays usable even without the openSearch callback, provided the state
    // allows it, so that an active filter can be released.
    enable(u"Search"_s, states.search && (pressed || bool(m_handlers.openSearch)));
    enable(u"LoanCalc"_s, bool(m_handlers.openLoanCalculator));
    m_detailFrame->setEnabled(states.detailForm);
    // The names are put together as in addDropDown, for example tlbProducts_Layout_Print.
    for (const char16_t *entryKey : {u"_Print", u"_Mail"}) {
        if (QAction *entry = findChild<QAction *>(toolbarName(u"Layout"_s) + QString::fromUtf16(entryKey)))
            entry->setEnabled(sheet && rows > 0);
        if (QAction *entry = findChild<QAction *>(toolbarName(u"Report"_s) + QString::fromUtf16(entryKey)))
            entry->setEnabled(bool(m_handlers.showListing) && rows > 0);
    }

    for (int index = 0; index < CatalogActionCount; ++index) {
        QAction *entry = findChild<QAction *>(u"mnuActionsC_%1"_s.arg(index));
        if (!entry || entry->isSeparator())
            continue;
        // The entry for a new product has a state of its own, separate from otherActions, which
        // governs the rest of the menu.
        if (index == 0) {
            entry->setEnabled(states.firstAction && bool(m_handlers.createProduct));
            continue;
        }
        bool available = false;
        const QString key = QString::fromUtf16(CatalogActionEntries[index].key);
        // The album and the internal information have an empty key and are recognised by position.
        // Keys that no branch names, which are Preview, Layout, Print and Mail, end in the last
        // branch and need showSheet.
        if (index == PictureAlbumEntry)
            available = bool(m_handlers.openPictureAlbum);
        else if (index == InternalInfoEntry)
            available = bool(m_handlers.openInternalInfo);
        else if (key == u"Search"_s)
            available = bool(m_handlers.openSearch);
        else if (key == u"Del"_s)
            available = bool(m_handlers.deleteProduct);
        else if (key == u"LoanCalc"_s)
            available = bool(m_handlers.openLoanCalculator);
        else
            available = sheet;
        entry->setEnabled(states.otherActions && available);
    }
    if (QAction *entry = findChild<QAction *>(u"mnuActionsGen_0"_s))
        entry->setEnabled(bool(m_handlers.updateWebNow));
    for (int index = 0; index < 4; ++index) {
        if (QAction *entry = findChild<QAction *>(u"mnuCorpInfo_%1"_s.arg(index)))
            entry->setEnabled(bool(m_handlers.openCorpInfo));
    }
}

// The window is disabled while the command runs, so a second click cannot start another. The
// branches must not return early, because the cursor and the enabled state are restored below
// them. An unknown key does nothing.
void MainWindow::runToolbarCommand(const QString &key)
{
    QAction *button = toolbarAction(key);
    if (!button)
        return;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_handlers.closeTranslationAssist)
        m_handlers.closeTranslationAssist();

    // Both values are taken before anything is saved, so Preview and Layout show the product that
    // was selected when the command began.
    const bool hasRows = m_productList->rowCount() > 0;
    const qint64 productId = m_productList->selectedProductId();
    if (key == u"Add"_s) {
        // Pending edits are stored before a new product takes their place in the form; with an
        // empty list there is nothing to store.
        if (hasRows && m_handlers.saveProductIfChanged)
            m_handlers.saveProductIfChanged();
        if (m_handlers.createProduct)
            m_handlers.createProduct();
    } else if (key == u"Del"_s) {
        deleteCurrentProduct();
    } else if (key == u"Save"_s) {
        if (m_handlers.saveProductIfChanged)
            m_handlers.saveProductIfChanged();
    } else if (key == u"Preview"_s || key == u"Layout"_s) {
        // Saved first so that the sheet can include the latest edits. The callback then gets a
        // text such as "PRODUCT|42" or "LAYOUT|42" for product 42.
        if (m_handlers.saveProductIfChanged)
            m_handlers.saveProductIfChanged();
        if (m_handlers.showSheet && productId != 0)
            m_handlers.showSheet((key == u"Preview"_s ? u"PRODUCT|"_s : u"LAYOUT|"_s) + QString::number(productId),
                                 SheetOpen);
    } else if (key == u"Print"_s || key == u"Mail"_s) {
        runDropDownEntry(u"Layout"_s, key);
    } else if (key == u"Report"_s) {
        showListing(SheetOpen);
    } else if (key == u"Search"_s) {
        runSearch();
    } else if (key == u"Import"_s) {
        showImportAssistant();
    } else if (key == u"LoanCalc"_s) {
        if (m_handlers.openLoanCalculator)
            m_handlers.openLoanCalculator();
    }

    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (key != u"Search"_s)
        m_productList->scrollToSelected();
    RefreshCatalogCommands();
    // The focus is set last, since a disabled window could not take it. After Del the list gets
    // it, whether or not the product was deleted.
    if (key == u"Add"_s && m_handlers.focusShortDescription)
        m_handlers.focusShortDescription();
    else if (key == u"Del"_s)
        m_productList->view()->setFocus();
}

// Asks, deletes, records the deletion and removes the row, in that order, and stops at the first
// step that is refused. The row therefore stays in the list as long as the product is in the
// catalog. An id of 0 means that no product is selected.
void MainWindow::deleteCurrentProduct()
{
    const qint64 productId = m_productList->selectedProductId();
    if (productId == 0 || !m_handlers.deleteProduct)
        return;
    const QString title = vocabularyText(u"Confirmación de Borrar %PRODSING%"_s);
    const QString question =
        vocabularyText(u"¿Confirma que desea eliminar todos los datos de %PPROSING% %PRODSING%?"_s);
    // "No" is the default button: Enter alone never deletes a product.
    using Dialogs::Reply;
    if (Dialogs::Choose(this, title, question, {Reply::No, Reply::Yes}) != Reply::Yes)
        return;
    if (!m_handlers.deleteProduct(productId))
        return;
    // Recorded only once the product is gone, so a failed deletion never
    // removes a listing that is still in the catalog from the portal.
    if (m_application)
        m_application->settingsService().RecordDeletedItem(u"P"_s, QString::number(productId));
    m_productList->RemoveSelectedRow();
}

// Acts on the state the Search button has after the click: pressed asks for criteria and filters
// the list, released applies an empty filter, which lifts the search. Edits are saved first,
// because the filter can take the edited product out of the list.
void MainWindow::runSearch()
{
    if (m_productList->rowCount() > 0 && m_handlers.saveProductIfChanged)
        m_handlers.saveProductIfChanged();
    // Not tested for null: runToolbarCommand, the caller, has already found this button.
    QAction *search = toolbarAction(u"Search"_s);
    if (search->isChecked()) {
        // Without the callback the filter is empty, just as when the user gives no criteria, and
        // the button springs back.
        const std::optional<ProductListFilter> filter =
            m_handlers.openSearch ? m_handlers.openSearch() : std::optional<ProductListFilter>();
        if (filter && !filter->isEmpty())
            m_productList->applySearch(*filter);
        else
            search->setChecked(false); // no criterion: the list keeps its rows
    } else {
        m_productList->applySearch({});
    }
    // The notice is for a search without results; an empty list with no search active does not
    // show it.
    m_productList->setNoProductsFoundVisible(search->isChecked() && m_productList->rowCount() == 0);
}

// Prints or mails either the current listing, when the owner is Report, or the selected product's
// sheet. The sheet's text is built from the owner, so Layout and product 42 give "LAYOUT|42". With
// no product selected, nothing is sent to the callback.
void MainWindow::runDropDownEntry(const QString &ownerKey, const QString &entryKey)
{
    setEnabled(false);
    if (m_handlers.closeTranslationAssist)
        m_handlers.closeTranslationAssist();
    // Any key other than Print gives the mail mode here; the test below then lets just the two
    // known keys through.
    const SheetMode mode = entryKey == u"Print"_s ? SheetPrint : SheetMail;
    if (entryKey == u"Print"_s || entryKey == u"Mail"_s) {
        if (ownerKey == u"Report"_s) {
            showListing(mode);
        } else if (m_handlers.showSheet) {
            const qint64 productId = m_productList->selectedProductId();
            if (productId != 0)
                m_handlers.showSheet(ownerKey.toUpper() + u"|"_s + QString::number(productId), mode);
        }
    }
    setEnabled(true);
}

void MainWindow::showListing(SheetMode mode)
{
    // The listing is made from the list's model, so it follows an active search instead of
    // covering the whole catalog.
    if (m_handlers.showListing)
        m_handlers.showListing(ProductListingHtml(m_productList->model(), vocabularyText(u"Listado de %PRODPLUR%"_s)),
                               mode);
}

void MainWindow::showFailure(const QString &message)
{
    Dialogs::Warning(this, m_words.ApplicationName, message);
}

// Calling it again with true restarts the interval, because start() on a running timer begins
// anew.
void MainWindow::startListRefresh(bool multiUser)
{
    if (multiUser)
        m_refreshTimer->start();
    else
        m_refreshTimer->stop();
}

// Called by the timer to pick up products that others added or removed. It compares counts, which
// costs less than reloading the list each minute. A closed catalog or a failed count ends the
// round without a message, and the next tick tries again.
void MainWindow::refreshListFromCatalog()
{
    const Catalog *catalog = m_productList->catalog();
    if (!catalog || !catalog->CatalogOpen())
        return;
    const auto count = CatalogQueries(*catalog).productCount();
    if (!count)
        return;
    // The search state goes along because a filtered list can rightly hold fewer rows than the
    // catalog.
    if (!ListRefreshNeeded(*count, m_productList->rowCount(), searchPressed()))
        return;
    // The product in the detail form takes precedence over the selected row, so that the reload
    // can return to what the user is editing.
    const qint64 shown = m_handlers.shownProductId ? m_handlers.shownProductId() : m_productList->selectedProductId();
    m_productList->ReloadProductList(shown, true);
}

void MainWindow::OpenHelpManual()
{
    // Without an application the path is empty, and the free function has to cope with that.
    const QString appPath = m_application ? m_application->settings().AppPath : QString();
    ::OpenHelpManual(appPath, m_words.ApplicationName);
}

void MainWindow::showAbout()
{
    // The system information is passed as a function, so it is gathered when the dialog asks for
    // it. It works without an application too, with a null catalog.
    AboutDialog about(
        m_words.ApplicationName,
        [this] {
            if (!m_application)
                return CollectSystemInformation(nullptr, {});
            return CollectSystemInformation(&m_application->catalog(), m_application->settings().DBpath);
        },
        this);
    about.exec();
}

void MainWindow::showImportAssistant()
{
    // A callback, when set, replaces the built-in dialog completely.
    if (m_handlers.openImportAssistant) {
        m_handlers.openImportAssistant();
        return;
    }
    ImportAssistantDialog assistant(this);
    ApplyInterfaceTexts(&assistant, m_words);
    assistant.exec();
}

// Runs the configuration window at the given tab and then applies the outcome. If the data folder
// is unchanged, an accepted dialog leads to the callbacks and a refresh of the update tab. If the
// folder is different, the catalog is closed, opened again and listed from the start.
void MainWindow::openConfiguration(int tab)
{
    if (!m_application)
        return;
    Settings &settings = m_application->settings();
    // A copy of the folder from before the dialog, which works on the same Settings object;
    // comparing the two afterwards reveals a change.
    const QString dataFolder = settings.DBpath;
    ConfigContext context;
    context.catalogOpen = m_application->catalog().CatalogOpen();
    // The languages and the contact address are filled in just when the catalog is open and
    // otherwise keep the defaults of ConfigContext.
    if (context.catalogOpen) {
        context.languages = &m_application->languages();
        context.corporateEmail = m_application->corporateInfo().record().ContactEmail.trimmed();
    }
    ConfigWindow config(settings, m_words, context, tab, this);
    config.setWindowIcon(windowIcon());
    // Carries the selected product from the first callback below to the second. Capturing a local
    // variable by reference works because exec() keeps this function running for as long as the
    // dialog can call them.
    qint64 shownProduct = 0;
    // Three callbacks for maintenance on the catalog: the first saves the edits, makes a backup
    // and closes the catalog, the second opens it again and returns to the product, and the third
    // stores the settings.
    config.setMaintenanceHost({
        [this, &shownProduct] {
            if (!m_application->catalog().CatalogOpen())
                return;
            if (m_productList->rowCount() > 0) {
                shownProduct = m_productList->selectedProductId();
                if (m_handlers.saveProductIfChanged)
                    m_handlers.saveProductIfChanged();
            }
            // The backup is made after the edits are saved and while the catalog is still open. If
            // it fails, the user is told and the catalog is closed all the same.
            const CatalogBackupResult backup = BackUpCatalog(m_application->catalog(), 3, QDateTime::currentDateTime());
            if (!backup.ok)
                showFailure(backup.message);
            m_application->CloseCatalog();
        },
        [this, &shownProduct] {
            const CatalogOpenResult opened = m_application->OpenCatalog();
            // When opening fails, the message is shown and the list is not reloaded, as there is
            // no catalog to read from.
            if (!opened.ok) {
                showFailure(opened.message);
                return;
            }
            m_productList->ReloadProductList(shownProduct, false);
        },
        [this] { return m_application->SaveSettings(); },
    });
    const bool accepted = config.exec() == QDialog::Accepted;
    if (accepted)
        m_application->SaveSettings();
    // This test looks at the folder itself and not at the dialog's result, so a changed folder is
    // dealt with below even when the dialog was not accepted.
    if (settings.DBpath == dataFolder) {
        if (accepted && m_handlers.configurationApplied)
            m_handlers.configurationApplied();
        if (accepted && m_handlers.refreshUpdateTab)
            m_handlers.refreshUpdateTab(true);
        return;
    }
    m_application->CloseCatalog();
    // Reopening forgets the search filter with the list's query.
    m_productList->forgetListQuery();
    // Releasing the button in code emits no triggered signal, so runSearch does not run while the
    // catalog is closed.
    if (QAction *search = toolbarAction(u"Search"_s))
        search->setChecked(false);
    m_productList->setNoProductsFoundVisible(false);
    const CatalogOpenResult opened = m_application->OpenCatalog();
    if (!opened.ok) {
        showFailure(opened.message);
        return;
    }
    // Starts with product 0, meaning none, because an id from the previous catalog says nothing in
    // this one.
    m_productList->ReloadProductList(0, false);
    if (m_handlers.refreshUpdateTab)
        m_handlers.refreshUpdateTab(true);
}

// An empty setting leaves the window at the size from the constructor and the columns at their own
// widths. The window place is stored as Base64 text, since the geometry is binary data.
void MainWindow::restoreUserLayout(const Settings &settings)
{
    // Qt checks what it reads, and brings a place left on a screen that is gone back onto one.
    if (!settings.UIWindowPlace.isEmpty())
        restoreGeometry(QByteArray::fromBase64(settings.UIWindowPlace.toLatin1()));
    if (!settings.UIListColumns.isEmpty())
        m_productList->setColumnWidths(settings.UIListColumns);
}

// The counterpart of restoreUserLayout. It changes the given Settings object and leaves storing it
// to the caller.
void MainWindow::saveUserLayout(Settings &settings) const
{
    settings.UIWindowPlace = QString::fromLatin1(saveGeometry().toBase64());
    settings.UIListColumns = m_productList->columnWidths();
}

void MainWindow::bringToFront()
{
    // raise() does not bring back a minimized window, so it is restored first.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// Two parties can refuse the closing: a running web update and the shutdown handler. The handler
// is not called while an update runs, so whatever it does at the end of the program does not start
// too early.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // A web update still working keeps the window: its cancel button ends it.
    if (m_updateTab && m_updateTab->isRunning()) {
        event->ignore();
        return;
    }
    // A handler that returns false keeps the window open; without a handler the window closes.
    if (m_shutdownHandler && !m_shutdownHandler()) {
        event->ignore();
        return;
    }
    event->accept();
}
