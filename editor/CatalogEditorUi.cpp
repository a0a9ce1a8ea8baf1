/*
 * Joins the product form, the product list and the main window to the store that holds the product
 * being edited. The constructor builds the store and widgets, then connects signals so that edits
 * in the form reach the list, and hands the main window a set of callbacks for its commands. Most
 * commands that leave the form save it first, open a modal window, and then refresh the form or
 * list. Store, import and picture album work on the same catalog, and the store and the import
 * also share one edit lock. The editing language lives in the store and is changed through
 * switchEditingLanguage, which keeps the language buttons in step.
 */
#include "editor/CatalogEditorUi.h"

#include "catalog/CsvImport.h"
#include "catalog/EditLock.h"
#include "catalog/PictureAlbum.h"
#include "catalog/ProductStore.h"
#include "core/ArtworkUi.h"
#include "core/InterfaceTextsUi.h"
#include "editor/DetailFormWidget.h"
#include "editor/ImportAssistantDialog.h"
#include "editor/InternalInfoDialog.h"
#include "editor/LanguageSelectorWidget.h"
#include "editor/LoanCalculatorDialog.h"
#include "editor/MainWindow.h"
#include "editor/PictureAlbumWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProductSheet.h"
#include "editor/SearchWindow.h"
#include "editor/TranslationAssist.h"
#include "editor/corpinfo/CorpInfoWindow.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QLineEdit>

using namespace Qt::StringLiterals;

CatalogEditor::CatalogEditor(Application &application, MainWindow &mainWindow, QObject *parent)
    : QObject(parent), m_application(application), m_mainWindow(mainWindow)
{
    Settings &settings = application.settings();
    // The order of construction matters: the store is given *m_lock, and the form further down is
    // given *m_store, so each must exist before the next is made.
    m_lock = std::make_unique<EditLock>(application.catalog());
    m_store = std::make_unique<ProductStore>(application.catalog(), application.fieldDefinitions(), settings.DBpath,
                                             settings.UICurrentLang, SystemClock, *m_lock);
    m_sheet = std::make_unique<ProductSheet>(application.catalog(), application.settingsService(),
                                             application.vocabulary().words());
    // Made without a parent and placed in the main window below. The language buttons and the form
    // are its children, so deleting the panel in the destructor deletes them while the store still
    // exists.
    m_panel = new QWidget;
    m_languages = new LanguageSelectorWidget(m_panel);
    m_languages->SetupLanguageButtons(settings.UserLangs, settings.UICurrentLang, application.languages());
    m_form = new DetailFormWidget(application.catalog(), application.fieldDefinitions(), *m_store,
                                  application.vocabulary(), settings, QLocale(), m_panel);
    auto *languageRow = new QHBoxLayout;
    languageRow->addStretch();
    languageRow->addWidget(m_languages);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(languageRow);
    panelLayout->addWidget(m_form, 1);
    m_mainWindow.setApplication(application);
    m_mainWindow.setMakerAddress(settings.MakerWebAddress);
    // Must come before the texts are applied, so that the form is already part of the window whose
    // texts are filled in.
    m_mainWindow.setDetailForm(m_panel);
    // The form's texts hold vocabulary placeholders too.
    ApplyInterfaceTexts(&m_mainWindow, application.vocabulary().words());
    connectForm();
    setUpTranslationAssist();
    setHandlers();
}

CatalogEditor::~CatalogEditor()
{
    // The form refers to the store; it goes first, out of the main window's frame.
    delete m_panel;
}

void CatalogEditor::start()
{
    m_mainWindow.StartCatalogEditing();
}

// Returns false when the program should stay open. A true result from ValidateProductRef blocks
// closing, and that check is skipped for an empty list. After it, a failed save or an invalid
// reference also blocks; any other save outcome, a conflict included, lets the window close.
bool CatalogEditor::close()
{
    if (m_mainWindow.productList()->rowCount() > 0 && m_form->ValidateProductRef(false))
        return false;
    const ProductSaveResult saved = m_form->SaveProductIfChanged();
    return saved.outcome != ProductSaveOutcome::Failed && saved.outcome != ProductSaveOutcome::InvalidReference;
}

void CatalogEditor::connectForm()
{
    ProductListWidget *list = m_mainWindow.productList();
    // The list is the context object, so Qt drops the connection when the list is destroyed and
    // the captured pointer is not used after that.
    connect(
        m_form, &DetailFormWidget::productRowChanged, list,
        [list](qint64 productId, const QString &ref, const QString &shortDesc, const QString &priceCell, int status) {
            ProductListModel &model = list->model();
            const int row = model.rowOfProduct(productId);
            // A product can be in the form without having a row, for example when a filter hides
            // it; there is nothing to update then.
            if (row < 0)
                return;
            model.SetRowCell(row, ProductListModel::RefColumn, ref);
            model.SetRowCell(row, ProductListModel::DescColumn, shortDesc);
            model.SetRowCell(row, ProductListModel::PriceColumn, priceCell);
            if (model.statusAt(row) != status)
                model.PaintRowStatus(row, status);
        });
    // The new row changes the row count that the command states depend on, so they are worked out
    // again after it is added.
    connect(m_form, &DetailFormWidget::productCreated, this, [this, list](qint64 productId) {
        list->AddNewProductRow(productId);
        m_mainWindow.RefreshCatalogCommands();
    });
    connect(m_form, &DetailFormWidget::productGone, list, [list](qint64 productId) {
        // RemoveSelectedRow acts on the selection and takes no id. Without this check, a selection
        // that had already moved on would lose the wrong row.
        if (list->selectedProductId() == productId)
            list->RemoveSelectedRow();
    });
    connect(m_form, &DetailFormWidget::reloadListRequested, list,
            [list](qint64 productId) { list->ReloadProductList(productId, false); });
    connect(m_form, &DetailFormWidget::internalDataRequested, this, [this] {
        // The handlers are looked up when the signal arrives, not now: setHandlers runs after
        // connectForm, so at this point they are not yet installed.
        if (MainWindowHandlers handlers = m_mainWindow.handlers(); handlers.openInternalInfo)
            handlers.openInternalInfo();
    });
    connect(m_form, &DetailFormWidget::picturesRequested, this, &CatalogEditor::openPictureAlbum);
    connect(m_languages, &LanguageSelectorWidget::languageChosen, this, &CatalogEditor::switchEditingLanguage);
    // Keeps the form's idea of the list current, as the form has no pointer to the list of its own
    // here.
    connect(list, &ProductListWidget::rowsChanged, m_form, [this, list] {
        m_form->setListHasRows(list->rowCount() > 0);
        m_form->setFeaturedCount(list->model().FeaturedCount());
    });
}

void CatalogEditor::setUpTranslationAssist()
{
    m_assist = new TranslationAssistPanel(m_panel);
    m_assist->setOfferSource([this](int fieldIndex, const QString &fieldText) -> std::optional<TextInOtherLanguage> {
        const qint64 productId = m_form->productId();
        // Id 0 means no product is loaded. A read-only product gets no offer either, since the
        // text could not be taken over.
        if (productId == 0 || m_form->ProductReadOnly())
            return std::nullopt;
        const CatalogQueries queries(m_application.catalog());
        const TranslationAssist assist(queries);
        // Two levels of emptiness: the outer result tells whether the look-up worked, the inner
        // optional whether there was a text to offer.
        CatalogResult<std::optional<TextInOtherLanguage>> offer = assist.offerFor(
            kProductTexts.toString(), QString::number(productId), fieldIndex, m_store->editingLanguage(), fieldText);
        return offer ? *offer : std::nullopt; // a failed look-up just offers nothing
    });
    // The index serves twice, in the name of the widget to find and as the field index later
    // passed to the offer source above. A field that is not found is skipped.
    for (int index : {0, 1}) {
        if (QWidget *field = m_form->findChild<QWidget *>(u"txtMLFields_%1"_s.arg(index)))
            m_assist->watch(field, index);
    }
}

// Tries the switch, and on a conflict lets the form's save settle it and tries exactly once more.
// Whenever the switch does not succeed, the buttons are set back to the language the store still
// reports, because the click may have moved them. The form is read again only after success.
void CatalogEditor::switchEditingLanguage(const QString &langCode)
{
    ProductSaveResult switched = SwitchEditingLanguage(*m_store, m_application.settings(), langCode);
    if (switched.outcome == ProductSaveOutcome::Conflict) {
        // Another user changed the same text meanwhile: the save point asks which stays.
        m_form->SaveProductIfChanged();
        switched = SwitchEditingLanguage(*m_store, m_application.settings(), langCode);
    }
    // Still in conflict after the save, so the switch is given up without a further message.
    if (switched.outcome == ProductSaveOutcome::Conflict) {
        m_languages->showEditingLanguage(m_store->editingLanguage());
        return;
    }
    if (switched.outcome == ProductSaveOutcome::Failed) {
        Dialogs::Warning(&m_mainWindow, m_application.applicationName(), switched.error.message);
        m_languages->showEditingLanguage(m_store->editingLanguage());
        return;
    }
    m_form->refreshFromStore();
}

void CatalogEditor::setHandlers()
{
    MainWindowHandlers handlers;
    handlers.saveProductIfChanged = [this] { m_form->SaveProductIfChanged(); };
    handlers.loadProduct = [this](qint64 productId) { m_form->LoadProduct(productId); };
    handlers.clearProductDetail = [this] { m_form->ClearProductDetail(); };
    handlers.shownProductId = [this] { return m_form->productId(); };
    handlers.productReadOnly = [this] { return m_form->ProductReadOnly(); };
    handlers.createProduct = [this] { m_form->CreateProduct(); };
    handlers.deleteProduct = [this](qint64 productId) {
        // DeleteProduct takes no id and removes the product the store has loaded. The request is
        // refused unless it names the product in the form, so that a different one is not deleted.
        if (m_form->productId() != productId)
            return false;
        return m_store->DeleteProduct().outcome == ProductDeleteOutcome::Deleted;
    };
    handlers.focusShortDescription = [this] {
        if (auto *field = m_form->findChild<QLineEdit *>(u"txtMLFields_0"_s))
            field->setFocus();
    };
    handlers.closeTranslationAssist = [this] { m_assist->hideAssist(); };
    handlers.focusReference = [this] {
        if (auto *field = m_form->findChild<QLineEdit *>(u"txtProductRef"_s))
            field->setFocus();
    };
    handlers.openSearch = [this]() -> std::optional<ProductListFilter> {
        // The window keeps a reference to the queries: they must outlive it.
        const CatalogQueries queries(m_application.catalog());
        SearchWindow search(queries, m_application.vocabulary().words(), QLocale(), &m_mainWindow);
        search.exec();
        // An empty optional tells the caller that the search window closed without applying a
        // filter.
        if (!search.filterApplied())
            return std::nullopt;
        return search.filter();
    };
    // A failure of the mail program may come once the command has ended.
    const auto reportFailure = [window = QPointer<MainWindow>(&m_mainWindow)](const QString &title,
                                                                              const QString &message) {
        // The QPointer becomes null when the window is destroyed, so a late failure is dropped
        // instead of using a dangling parent.
        if (window)
            Dialogs::Warning(window, title, message);
    };
    handlers.showSheet = [this, reportFailure](const QString &command, int mode) {
        // The page shows what the form shows, so the product is saved first.
        m_form->SaveProductIfChanged();
        // The number is cast without a range check, so callers must pass a value of SheetMode.
        m_sheet->ShowProductSheet(command, static_cast<SheetMode>(mode), reportFailure);
    };
    // Nothing is saved here: the HTML arrives finished from the caller, so a save at this point
    // could not change it.
    handlers.showListing = [this, reportFailure](const QString &html, int mode) {
        m_sheet->ShowListing(html, static_cast<SheetMode>(mode), reportFailure);
    };
    handlers.openLoanCalculator = [this] {
        const auto *price = m_form->findChild<QLineEdit *>(u"txtPriceAmount"_s);
        LoanCalculatorDialog calculator(price ? price->text() : QString(), m_application.settings(), QLocale(),
                                        &m_mainWindow);
        calculator.exec();
    };
    handlers.openInternalInfo = [this] {
        // Null when no product is loaded; the command then does nothing.
        LoadedProduct *product = m_store->product();
        if (!product)
            return;
        InternalInfoDialog internal(*product, m_application.fieldDefinitions(), artwork::ProgramIcon(), &m_mainWindow);
        internal.exec();
        // Runs however the dialog was closed, as its result is not looked at.
        m_form->refreshFromStore();
    };
    handlers.openCorpInfo = [this](int tab) {
        m_form->SaveProductIfChanged();
        CorpInfoWindow corporate(m_application, tab, &m_mainWindow);
        corporate.exec();
        // The window edits the agency's texts in a language of its own; the
        // product's stay as the main window shows them.
        if (const MainWindowHandlers &current = m_mainWindow.handlers(); current.refreshUpdateTab)
            current.refreshUpdateTab(false);
    };
    handlers.openPictureAlbum = [this] { openPictureAlbum(); };
    handlers.openImportAssistant = [this] { openImportAssistant(); };
    handlers.configurationApplied = [this] { configurationApplied(); };
    m_mainWindow.setHandlers(std::move(handlers));
}

void CatalogEditor::openImportAssistant()
{
    // The import writes through the same edit lock; what the form shows is saved first
    // and read again afterwards, with what the import changed.
    m_form->SaveProductIfChanged();
    const Settings &settings = m_application.settings();
    CsvImport import(m_application.catalog(), m_application.fieldDefinitions(), m_application.languages(),
                     m_application.vocabulary().messages(), settings.DBpath, SystemClock, *m_lock);
    ImportAssistantDialog assistant(&import, settings.UICurrentLang, &m_mainWindow);
    ApplyInterfaceTexts(&assistant, m_application.vocabulary().words());
    assistant.exec();
    // Without an import the list is left as it is, which spares a reload.
    if (assistant.imported())
        m_mainWindow.productList()->ReloadProductList(m_form->productId(), false);
}

void CatalogEditor::openPictureAlbum()
{
    if (m_form->productId() == 0)
        return;
    // The form wraps the whole visit to the album, so the album is opened inside its callback and
    // not directly.
    m_form->runWithPictureAlbum([this] { withPictureAlbum([](PictureAlbumWindow &window) { window.exec(); }); });
}

// Builds the album and its window for the product in the form and lends the window to the
// callback. Both are locals that end with this call, so the callback must not keep the reference.
void CatalogEditor::withPictureAlbum(const std::function<void(PictureAlbumWindow &)> &use)
{
    if (m_form->productId() == 0)
        return;
    Settings &settings = m_application.settings();
    ProductStore &store = *m_store;
    // The first callback asks the store anew each time it is called, whereas setup.readOnly below
    // is fixed when the window opens. The second passes an update stamp back to the store.
    PictureAlbum album(
        m_application.catalog(), m_application.vocabulary().messages(), settings.DBpath, SystemClock,
        store.editingLanguage(), [&store] { return !store.ProductWritable(); },
        [&store](const QString &stamp) { store.setLastUpdateStamp(stamp); });
    PictureAlbumSetup setup;
    setup.productId = m_form->productId();
    if (const auto *shortDesc = m_form->findChild<QLineEdit *>(u"txtMLFields_0"_s))
        setup.shortDescription = shortDesc->text();
    setup.readOnly = store.ProductReadOnly();
    setup.dataFolder = settings.DBpath;
    setup.defaultPictureFolder = settings.UIDefPictPath;
    setup.userLangs = settings.UserLangs;
    setup.applicationName = m_application.applicationName();
    setup.languages = &m_application.languages();
    setup.recordDeletedItem = [this](const QString &kind, const QString &id) {
        return m_application.settingsService().RecordDeletedItem(kind, id);
    };
    // Declared after the album it refers to: locals are destroyed in reverse order, so the window
    // goes first.
    PictureAlbumWindow window(album, m_application.catalog(), m_application.vocabulary(), setup, &m_mainWindow);
    window.setWindowIcon(artwork::ProgramIcon());
    use(window);
}

// Brings an open editor in line with changed settings. The language is switched before the buttons
// are rebuilt, and the list is reloaded before its featured products are counted.
void CatalogEditor::configurationApplied()
{
    const Settings &settings = m_application.settings();
    ProductListWidget *list = m_mainWindow.productList();
    // The site's languages may no longer hold the editing language.
    if (m_store->editingLanguage() != settings.UICurrentLang)
        switchEditingLanguage(settings.UICurrentLang);
    m_languages->SetupLanguageButtons(settings.UserLangs, settings.UICurrentLang, m_application.languages());
    list->model().setDefaultLang(settings.DefaultLang);
    list->ReloadProductList(m_form->productId(), true);
    // A design with fewer places on the front page: the featured products changed
    // longest ago go back to published, one at a time, until the rest fit.
    for (int rounds = list->model().FeaturedCount(); rounds > 0; --rounds) {
        // With 3 places and 5 featured products, two rounds demote one each and the third stops
        // here, as 3 >= 3. The starting count also limits the rounds, so the loop ends even if the
        // count does not fall.
        if (settings.TemplMaxEmph >= list->model().FeaturedCount())
            break;
        m_form->SaveProduct();
        const DemoteResult demoted = m_store->DemoteOldestFeatured();
        if (demoted.outcome == DemoteOutcome::Failed)
            Dialogs::Error(&m_mainWindow, m_application.applicationName(), demoted.error.message);
        // A failure has been reported above; any other outcome than a demotion ends the loop
        // silently, since another round would bring no progress.
        if (demoted.outcome != DemoteOutcome::Demoted)
            break;
        // The check at the top counts from the list, so the list must be read again after each
        // demotion; with a stale count, too many products would be demoted.
        list->ReloadProductList(m_form->productId(), false);
    }
}
