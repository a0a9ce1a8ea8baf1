#pragma once

#include "catalog/ProductListQuery.h"
#include "core/Vocabulary.h"
#include "editor/CatalogCommands.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class Application;
class ProductListWidget;
struct Settings;
class UpdateTab;
class QAction;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

// What the windows around the main window do for it. A command whose handler
// is not set stays disabled (its window does not exist yet).
struct MainWindowHandlers
{
    // Detail form
    std::function<void()> saveProductIfChanged;
    std::function<void(qint64 productId)> loadProduct;
    std::function<void()> clearProductDetail;
    std::function<qint64()> shownProductId;
    std::function<bool()> productReadOnly;
    std::function<void()> createProduct;                 // CreateProduct; it calls productList()->AddNewProductRow
    std::function<bool(qint64 productId)> deleteProduct; // DeleteProduct; true when deleted
    std::function<void()> focusShortDescription;
    std::function<void()> focusReference;
    std::function<void()> closeTranslationAssist;
    // Other windows
    std::function<std::optional<ProductListFilter>()> openSearch;    // nullopt or empty: no criterion
    std::function<void(const QString &command, int mode)> showSheet; // mode: 0 open, 1 print, 2 e-mail
    std::function<void(const QString &html, int mode)> showListing;  // the listing page, modes as above
    std::function<void()> openLoanCalculator;
    std::function<void()> openPictureAlbum;
    std::function<void()> openInternalInfo;
    std::function<void()> updateWebNow;
    std::function<void(bool reloadTemplate)> refreshUpdateTab;
    std::function<void(int tab)> openCorpInfo;
    std::function<void()> openImportAssistant; // with the catalog open; else the bare first step
    // The configuration window's "Aceptar" applied new settings (same data folder):
    // language buttons, the featured limit of the design, the list.
    std::function<void()> configurationApplied;
};

// Locks or unlocks a window for a long run: every control whose name begins with
// "cmd", "txt", "mnu", "opt" or "chk", and fraTabs, fraProductList, fraProductInfo
// and cboIsNew, except the one named exceptName (a control array: every control
// named exceptName + "_" + index). A tab widget locks only its tab headers, so that
// the controls of its pages keep their own state (the update's cancel button).
void SetControlsEnabled(QWidget *form, bool enabled, const QString &exceptName = {});

// frmMain: the whole program surface, a catalog tab and an update tab.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum Tab { CatalogTabIndex = 0, UpdateTabIndex = 1 };
    enum SheetMode { SheetOpen = 0, SheetPrint = 1, SheetMail = 2 };

    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(Application &application, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Gives the window the program's vocabulary, settings and catalog.
    void setApplication(Application &application);
    void setHandlers(MainWindowHandlers handlers);
    const MainWindowHandlers &handlers() const { return m_handlers; }

    // Start-up once the catalog is open: menu visibility by sector, the list's
    // first fill, the refresh timer for shared catalogs.
    void StartCatalogEditing();

    // Runs when the user closes the window; returning false keeps it open.
    void setShutdownHandler(std::function<bool()> handler) { m_shutdownHandler = std::move(handler); }

    void SelectTab(int index);
    int currentTab() const;

    // The detail form goes into fraDetail; the update tab's content into fraMain_1.
    void setDetailForm(QWidget *form);
    void setUpdatePage(QWidget *page);
    // The update tab goes into fraMain_1 and runs "&Actualizar Ahora"; its two
    // configuration buttons open the configuration window, and a run locks this
    // window but for the update buttons. The tab's handlers survive setHandlers.
    void setUpdateTab(UpdateTab *tab);
    UpdateTab *updateTab() const { return m_updateTab; }
    ProductListWidget *productList() const { return m_productList; }

    // Sector rules: the loan calculator for INMO and AUTO, "Otras &Webs" for INMO.
    void applySectorVisibility(const SectorVocabulary &words);
    // "Infor&mación Interna" is offered when the catalog defines internal fields.
    void setInternalFieldsDefined(bool defined);

    void RefreshCatalogCommands();
    // Runs the toolbar command of that key ("Add", "Del", "Search", ...).
    void runToolbarCommand(const QString &key);
    bool searchPressed() const;

    // Opened by the maker logo.
    void setMakerAddress(const QString &address) { m_makerAddress = address; }
    const QString &makerAddress() const { return m_makerAddress; }

    void startListRefresh(bool multiUser);
    QTimer *listRefreshTimer() const { return m_refreshTimer; }
    // One tick of the shared-catalog refresh.
    void refreshListFromCatalog();

    void OpenHelpManual();
    void showAbout();
    void showImportAssistant();
    void openConfiguration(int tab);

    // The window's place, size and maximised state and the list's column widths,
    // as the user left them at the last close.
    void restoreUserLayout(const Settings &settings);
    void saveUserLayout(Settings &settings) const;

    // A second start of the program asked this copy to come to the front.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPages();
    void buildMenus();
    void buildToolbar();
    QAction *addToolbarButton(const QString &key, const QString &caption, const QString &tooltip, const QIcon &icon);
    void addDropDown(QAction *owner, const QString &ownerKey);
    void onTabChanged(int index);
    void runDropDownEntry(const QString &ownerKey, const QString &entryKey);
    void runSearch();
    void deleteCurrentProduct();
    void showListing(SheetMode mode);
    void showFailure(const QString &message);
    QAction *toolbarAction(const QString &key) const;
    QString vocabularyText(const QString &text) const;

    Application *m_application = nullptr;
    SectorVocabulary m_words;
    MainWindowHandlers m_handlers;
    QTabWidget *m_tabs = nullptr;
    QToolBar *m_productsToolBar = nullptr;
    QToolButton *m_makerLogo = nullptr;
    ProductListWidget *m_productList = nullptr;
    QWidget *m_detailFrame = nullptr;
    QWidget *m_updatePage = nullptr;
    UpdateTab *m_updateTab = nullptr;
    QMenu *m_catalogActions = nullptr;
    QMenu *m_updateActions = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QString m_makerAddress;
    bool m_loanCalculatorOffered = false;
    bool m_internalFieldsDefined = false;
    std::function<bool()> m_shutdownHandler;
};
