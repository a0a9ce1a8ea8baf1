/*
 * Drives the main window and its dialogs the way a user would, by triggering actions, clicking and
 * pressing keys, and checks the resulting state of menus, toolbar, list and tabs. Most cases with
 * products use a temporary SQLite catalog and a harness whose handlers count calls in place of the
 * windows around the main one. Message boxes are answered from a script prepared beforehand, and
 * modal dialogs by a callback registered before the action that opens them, since that action
 * returns only once they close. Rules that need no window are tested as plain functions through
 * tables.
 */
#include "support/ModalWindows.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "catalog/CatalogQueries.h"
#include "core/InterfaceTextsUi.h"
#include "core/Settings.h"
#include "editor/AboutDialog.h"
#include "editor/CatalogCommands.h"
#include "editor/ImportAssistantDialog.h"
#include "editor/MainWindow.h"
#include "editor/ProductListWidget.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

// Needed for the "expected" column of catalogCommandTable_data(); it has to stand at global scope.
Q_DECLARE_METATYPE(CatalogCommandStates)

namespace {

// Searches the whole object tree by object name and returns null when there is no such action.
// Most callers use the result directly, so renaming an action in the window crashes its test
// instead of failing a check.
QAction *action(const QWidget &window, const QString &name)
{
    return window.findChild<QAction *>(name);
}

// The main window over a fixture catalog with every handler of the windows
// around it installed, recording what it was asked to do.
struct WindowHarness
{
    MainWindow window;
    // Ids in the order in which the window asked for them; a product loaded twice appears twice.
    QList<qint64> loaded;
    QList<qint64> deleted;
    int saves = 0;
    int created = 0;
    int searches = 0;
    // The answer the search window will give. Empty stands for a search left without any
    // criterion.
    std::optional<ProductListFilter> nextSearch;
    // Id of the product in the detail form, 0 for none. The window reads it back through
    // shownProductId, so a test can set it to pretend that a product is open.
    qint64 shown = 0;
    bool readOnly = false;

    // The list gets its catalog and the window its handlers before it is shown, so nothing runs
    // half connected. A null catalog is accepted for tests that don't touch products.
    explicit WindowHarness(const Catalog *catalog)
    {
        window.productList()->setCatalog(catalog);
        MainWindowHandlers handlers;
        handlers.saveProductIfChanged = [this] { ++saves; };
        handlers.loadProduct = [this](qint64 id) {
            loaded << id;
            shown = id;
        };
        handlers.clearProductDetail = [this] { shown = 0; };
        handlers.shownProductId = [this] { return shown; };
        handlers.productReadOnly = [this] { return readOnly; };
        handlers.createProduct = [this] { ++created; };
        // Returning true reports the deletion as done, and the window then takes the row out of
        // the list. Nothing is deleted from the fixture catalog itself.
        handlers.deleteProduct = [this](qint64 id) {
            deleted << id;
            return true;
        };
        handlers.openSearch = [this] {
            ++searches;
            return nextSearch;
        };
        // These handlers do nothing but must be installed, because a command without its handler
        // stays disabled.
        handlers.showSheet = [](const QString &, int) {};
        handlers.showListing = [](const QString &, int) {};
        handlers.openLoanCalculator = [] {};
        handlers.openPictureAlbum = [] {};
        handlers.openInternalInfo = [] {};
        window.setHandlers(std::move(handlers));
        ApplyInterfaceTexts(&window, SectorVocabulary());
        window.show();
        QApplication::setActiveWindow(&window);
        // Shortcuts reach only an active window. The outcome is kept instead of checked here, as
        // QVERIFY returns from the function it stands in and could not stop the test from a
        // constructor.
        activated = QTest::qWaitForWindowActive(&window);
    }
    // Declared after the constructor, but its initializer still runs before the constructor's
    // body, so the value assigned there is kept.
    bool activated = false;
};

// The list is ordered by reference, not by id: A-1 (10002), B-2 (10001), C-3 (10003). The row
// numbers used in the tests rely on this. Adding stops at the first product that fails.
bool addProducts(TestCatalog &fixture)
{
    return fixture.addProduct(10001, u"B-2"_s, u"Centro"_s, 150000.0) &&
           fixture.addProduct(10002, u"A-1"_s, u"Playa"_s, 90000.0, 1) &&
           fixture.addProduct(10003, u"C-3"_s, u"Centro"_s, 50000.0);
}

// An SQLite fixture catalog holding those products.
bool createWithProducts(TestCatalog &fixture)
{
    // The products are added only once the catalog is ready; callers print the fixture's problem
    // and last error when this returns false.
    return fixture.create(CatalogEngine::Sqlite) == TestCatalog::Setup::Ready && addProducts(fixture);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuEntries_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("visible");
        // Names each row after its action, so a failure points at the menu entry. Entries are
        // expected to be visible unless the row says otherwise.
        const auto row = [](const char *name, const QString &caption, const char *shortcut, bool visible = true) {
            QTest::newRow(name) << QString::fromLatin1(name) << caption << QString::fromLatin1(shortcut) << visible;
        };
        row("mnuTabs_0", u"&Gestión Catálogo"_s, "Ctrl+G");
        row("mnuTabs_1", u"&Actualizar Web"_s, "Ctrl+W");
        row("mnuExit", u"&Salir"_s, "");
        row("mnuActionsC_0", u"&Nuevo Inmueble"_s, "Ctrl+N");
        row("mnuActionsC_1", u"Bo&rrar Inmueble"_s, "Ctrl+R");
        row("mnuActionsC_2", u"&Vista Previa"_s, "Ctrl+U");
        // The entries marked false start hidden. Those for the loan calculator and the internal
        // information appear later, depending on the sector and on whether internal fields are
        // defined.
        row("mnuActionsC_3", u"Ver &Ficha"_s, "", false);
        row("mnuActionsC_4", u"&Imprimir"_s, "Ctrl+I", false);
        row("mnuActionsC_5", u"Enviar por &E-mail"_s, "Ctrl+E", false);
        // The mortgage entry is mnuActionsC_7 and the pictures are mnuActionsC_9; index 8 is a
        // separator and is checked in menusAndSeparator().
        row("mnuActionsC_6", u"Buscar Inmuebles"_s, "Ctrl+B");
        row("mnuActionsC_7", u"Calcular Hipoteca"_s, "Ctrl+H", false);
        row("mnuActionsC_9", u"&Gestionar Fotografías"_s, "Ctrl+F");
        row("mnuActionsC_10", u"Infor&mación Interna"_s, "Ctrl+M", false);
        row("mnuActionsGen_0", u"&Actualizar Ahora"_s, "Ctrl+A");
        row("mnuActionsGen_1", u"Otros &Diseños"_s, "Ctrl+D");
        row("mnuActionsGen_2", u"Cambiar &Configuración"_s, "Ctrl+O");
        row("mnuConfig_0", u"&Aspecto Web"_s, "");
        row("mnuConfig_1", u"Al&ojamiento Web"_s, "");
        row("mnuConfig_2", u"Opciones Ava&nzadas"_s, "");
        row("mnuConfig_3", u"Otras &Webs"_s, "");
        row("mnuCorpInfo_0", u"&General"_s, "");
        row("mnuCorpInfo_1", u"&Cómo Llegar"_s, "");
        row("mnuCorpInfo_2", u"&Opciones Web"_s, "");
        row("mnuCorpInfo_3", u"&Reg. Mercantil"_s, "");
        row("mnuHelpContents", u"&Contenido"_s, "F1");
        row("mnuAbout", u"&Acerca de..."_s, "");
    }
    void menuEntries()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(bool, visible);
        MainWindow window;
        // The captions are compared after the vocabulary has been applied, here the default one,
        // which speaks of "Inmueble".
        ApplyInterfaceTexts(&window, SectorVocabulary());
        QAction *entry = action(window, objectName);
        QVERIFY2(entry, qPrintable(objectName));
        QCOMPARE(entry->text(), caption);
        // PortableText keeps the comparison independent of the platform and of translated key
        // names.
        QCOMPARE(entry->shortcut().toString(QKeySequence::PortableText), shortcut);
        QCOMPARE(entry->isVisible(), visible);
    }

    void menusAndSeparator()
    {
        MainWindow window;
        QStringList titles;
        for (QAction *menu : window.menuBar()->actions())
            titles << menu->text();
        // "A&cciones" appears twice because each tab has its own action menu. The menu bar lists
        // hidden menus as well, so both titles show up although one menu is visible at a time.
        QCOMPARE(titles, (QStringList{u"&Archivo"_s, u"A&cciones"_s, u"A&cciones"_s, u"&Opciones"_s, u"A&yuda"_s}));
        QVERIFY(action(window, u"mnuActionsC_8"_s)->isSeparator());
        QVERIFY(action(window, u"mnuTabs_0"_s)->isChecked());
        QVERIFY(!action(window, u"mnuTabs_1"_s)->isChecked());
        // One action menu per tab, the catalog's shown at start.
        QVERIFY(action(window, u"mnuActions_0"_s)->isVisible());
        QVERIFY(!action(window, u"mnuActions_1"_s)->isVisible());
    }

    void toolbarButtons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tooltip");
        // The key serves as row name, as the suffix of the action's object name and as the
        // action's data.
        const auto row = [](const char *key, const QString &caption, const QString &tooltip) {
            QTest::newRow(key) << QString::fromLatin1(key) << caption << tooltip;
        };
        row("Add", u"Nuevo"_s, u"Añade un nuevo registro de Inmueble"_s);
        row("Del", u"Borrar"_s, u"Borra el Inmueble actual"_s);
        row("Save", u"Guardar"_s, u"Guarda los cambios realizados en el Inmueble actual"_s);
        row("Preview", u"Web"_s, u"Muestra el aspecto web de este Inmueble"_s);
        row("Layout", u"Ficha"_s, u"Muestra la ficha de este Inmueble (por ej. para su escaparate)"_s);
        row("Report", u"Listado"_s, u"Ver, Imprimir o Enviar el Listado actual de Inmuebles"_s);
        row("Print", u"Imprimir"_s, u"Imprime la ficha de este Inmueble"_s);
        row("Mail", u"e-Mail"_s, u"Envía por e-mail la ficha de este Inmueble"_s);
        row("Import", u"Importar"_s, u"Añade nuevos Inmuebles a partir de datos externos"_s);
        row("Search", u"Buscar"_s, u"Filtre sus Inmuebles según determinados criterios"_s);
        row("LoanCalc", u"Calc Hi."_s, u"Cálculo de Hipotecas"_s);
    }
    void toolbarButtons()
    {
        QFETCH(QString, key);
        QFETCH(QString, caption);
        QFETCH(QString, tooltip);
        MainWindow window;
        QAction *button = action(window, u"tlbProducts_"_s + key);
        QVERIFY(button);
        QCOMPARE(button->text(), caption); // as stored; the vocabulary comes next
        ApplyInterfaceTexts(&window, SectorVocabulary());
        // The key stored in the action's data has to survive the change of texts.
        QCOMPARE(button->data().toString(), key);
        QCOMPARE(button->toolTip(), tooltip);
        QVERIFY(!button->icon().isNull());
        // Only the search button stays pressed, to show that a filter is active.
        QCOMPARE(button->isCheckable(), key == u"Search"_s);
    }

    void toolbarOrderSeparatorsAndDropDowns()
    {
        MainWindow window;
        auto *toolbar = window.findChild<QToolBar *>(u"tlbProducts"_s);
        QVERIFY(toolbar);
        QStringList order;
        // Writes separators as "|" and buttons as their key, so one string comparison covers
        // order, grouping and completeness. A button added to the toolbar makes it fail.
        for (QAction *entry : toolbar->actions())
            order << (entry->isSeparator() ? u"|"_s : entry->data().toString());
        QCOMPARE(order.join(u' '), u"Add Del Save | Preview Layout Report | Print Mail Import Search | LoanCalc"_s);
        // Both buttons offer the same two entries, whose data repeats the keys of the toolbar's
        // own Print and Mail buttons.
        for (const QString &owner : {u"Layout"_s, u"Report"_s}) {
            QMenu *menu = action(window, u"tlbProducts_"_s + owner)->menu();
            QVERIFY(menu);
            QStringList entries;
            for (QAction *entry : menu->actions())
                entries << entry->text() + u'=' + entry->data().toString();
            QCOMPARE(entries, (QStringList{u"Imprimir=Print"_s, u"Enviar por eMail=Mail"_s}));
            // The popup mode belongs to the button widget the toolbar created for the action, not
            // to the action, so the widget has to be fetched first.
            auto *button =
                qobject_cast<QToolButton *>(toolbar->widgetForAction(action(window, u"tlbProducts_"_s + owner)));
            QVERIFY(button);
            // In this mode a click on the button runs its own command and only the arrow beside it
            // opens the menu.
            QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
        }
    }

    void visibilityBySector_data()
    {
        QTest::addColumn<QString>("productCode");
        QTest::addColumn<QString>("sectorCode");
        QTest::addColumn<bool>("loanCalculator");
        QTest::addColumn<bool>("otherWebs");
        // In these rows the calculator needs product QUOR together with real estate or cars, and
        // the other webs need QUOR together with real estate. The last row shows that the sector
        // code alone is not enough.
        QTest::newRow("real estate") << u"QUOR"_s << u"INMO"_s << true << true;
        QTest::newRow("cars") << u"QUOR"_s << u"AUTO"_s << true << false;
        QTest::newRow("boats") << u"QUOR"_s << u"NAUT"_s << false << false;
        QTest::newRow("other product") << u"KMJW"_s << u"INMO"_s << false << false;
    }
    void visibilityBySector()
    {
        QFETCH(QString, productCode);
        QFETCH(QString, sectorCode);
        QFETCH(bool, loanCalculator);
        QFETCH(bool, otherWebs);
        MainWindow window;
        // Only the two codes are set, because visibility is decided by them and not by the words
        // of the vocabulary.
        SectorVocabulary words;
        words.ProductCode = productCode;
        words.SectorCode = sectorCode;
        window.applySectorVisibility(words);
        QCOMPARE(action(window, u"tlbProducts_LoanCalc"_s)->isVisible(), loanCalculator);
        QCOMPARE(action(window, u"mnuActionsC_7"_s)->isVisible(), loanCalculator);
        // No separator left dangling at the end of the toolbar.
        QCOMPARE(action(window, u"tlbProducts_LoanCalcSeparator"_s)->isVisible(), loanCalculator);
        QCOMPARE(action(window, u"mnuConfig_3"_s)->isVisible(), otherWebs);
        // The other configuration entries never depend on the sector.
        QVERIFY(action(window, u"mnuConfig_2"_s)->isVisible());

        // Internal information follows its own switch, whatever the sector. It is turned on and
        // off again, so a call that could only show the entry would be noticed.
        window.setInternalFieldsDefined(true);
        QVERIFY(action(window, u"mnuActionsC_10"_s)->isVisible());
        window.setInternalFieldsDefined(false);
        QVERIFY(!action(window, u"mnuActionsC_10"_s)->isVisible());
    }

    void catalogCommandTable_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("searchPressed");
        QTest::addColumn<CatalogCommandStates>("expected");
        //                                add   del    prev   lay    rep    search detail first  others
        QTest::newRow("empty") << 0 << false << false
                               << CatalogCommandStates{true, false, false, false, false, false, false, true, false};
        // With the search pressed, a list without rows keeps the search command enabled; otherwise
        // the filter that emptied the list could not be released.
        QTest::newRow("empty search") << 0 << false << true << CatalogCommandStates{true, false, false, false, false,
                                                                                    true, false, true,  false};
        QTest::newRow("rows") << 3 << false << false
                              << CatalogCommandStates{true, true, true, true, true, true, true, true, true};
        // Compared with the row before, read-only takes away deletion and nothing else.
        QTest::newRow("rows read-only") << 1 << true << false
                                        << CatalogCommandStates{true, false, true, true, true, true, true, true, true};
        // Without rows, read-only makes no difference: the states are those of the plain empty
        // list, and adding stays possible.
        QTest::newRow("empty read-only") << 0 << true << false
                                         << CatalogCommandStates{true,  false, false, false, false,
                                                                 false, false, true,  false};
    }
    void catalogCommandTable()
    {
        QFETCH(int, rows);
        QFETCH(bool, readOnly);
        QFETCH(bool, searchPressed);
        QFETCH(CatalogCommandStates, expected);
        // This is the free function that decides the states from three values, so the rule is
        // tested without building a window. The window's method of the same name is tested in
        // emptyCatalogEnabling().
        QCOMPARE(RefreshCatalogCommands({rows, readOnly, searchPressed}), expected);
    }

    // The rule compares the number of products in the catalog with the rows shown. Any difference
    // asks for a refresh, whether products were added (4 against 3) or deleted (2 against 3).
    void listRefreshRule_data()
    {
        QTest::addColumn<int>("catalogCount");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("searchPressed");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("another user added one") << 4 << 3 << false << true;
        QTest::newRow("another user deleted one") << 2 << 3 << false << true;
        QTest::newRow("same count") << 3 << 3 << false << false;
        // A filtered list is normally shorter than the catalog, so 4 against 1 says nothing about
        // changes by others; refreshing would throw the result away.
        QTest::newRow("search active") << 4 << 1 << true << false;
    }
    void listRefreshRule()
    {
        QFETCH(int, catalogCount);
        QFETCH(int, rows);
        QFETCH(bool, searchPressed);
        QFETCH(bool, refresh);
        QCOMPARE(ListRefreshNeeded(catalogCount, rows, searchPressed), refresh);
    }

    void emptyCatalogEnabling()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        WindowHarness harness(&fixture.catalog());
        // Loading the list is what brings the commands up to date; the test makes no separate call
        // for it.
        QVERIFY(harness.window.productList()->ReloadProductList(0, false).ok);
        const MainWindow &window = harness.window;
        QVERIFY(action(window, u"tlbProducts_Add"_s)->isEnabled());
        // Add is left out because it is the one command that must work on an empty catalog.
        for (const char *key : {"Del", "Preview", "Layout", "Report", "Search"})
            QVERIFY2(!action(window, u"tlbProducts_"_s + QString::fromLatin1(key))->isEnabled(), key);
        QVERIFY(action(window, u"mnuActionsC_0"_s)->isEnabled());
        // Index 0 creates a product and stays enabled, and 8 is the separator, so both are
        // skipped.
        for (int index : {1, 2, 3, 4, 5, 6, 7, 9, 10})
            QVERIFY2(!action(window, u"mnuActionsC_%1"_s.arg(index))->isEnabled(), qPrintable(QString::number(index)));
        QVERIFY(!window.findChild<QWidget *>(u"fraDetail"_s)->isEnabled());

        // The first product enables everything else.
        QVERIFY(fixture.addProduct(10001, u"A-1"_s));
        QVERIFY(harness.window.productList()->ReloadProductList(0, false).ok);
        for (const char *key : {"Del", "Preview", "Layout", "Report", "Search"})
            QVERIFY2(action(window, u"tlbProducts_"_s + QString::fromLatin1(key))->isEnabled(), key);
        QVERIFY(action(window, u"mnuActionsC_9"_s)->isEnabled());
        QVERIFY(window.findChild<QWidget *>(u"fraDetail"_s)->isEnabled());
        // Read-only: no deletion.
        harness.readOnly = true;
        // Changing the harness's flag tells the window nothing. The states change only when it
        // asks productReadOnly again, which this call makes it do.
        harness.window.RefreshCatalogCommands();
        QVERIFY(!action(window, u"tlbProducts_Del"_s)->isEnabled());
        QVERIFY(action(window, u"tlbProducts_Preview"_s)->isEnabled());
    }

    // A bare MainWindow has no handlers, so a command that would have to call one must not be
    // offered.
    void commandsWithoutTheirWindowStayDisabled()
    {
        MainWindow window;
        window.RefreshCatalogCommands();
        for (const char *key : {"Add", "Del", "Save", "Preview", "Layout", "Print", "Mail", "Search", "LoanCalc"})
            QVERIFY2(!action(window, u"tlbProducts_"_s + QString::fromLatin1(key))->isEnabled(), key);
        // Import is the exception: the window opens the assistant by itself, as
        // importAssistantFirstStep() shows, and needs no handler for it.
        QVERIFY(action(window, u"tlbProducts_Import"_s)->isEnabled());
        QVERIFY(!action(window, u"mnuActionsC_0"_s)->isEnabled());
        QVERIFY(!action(window, u"mnuActionsGen_0"_s)->isEnabled());
        QVERIFY(!action(window, u"mnuCorpInfo_0"_s)->isEnabled());
    }

    void searchThatFindsNothingAndItsRelease()
    {
        TestCatalog fixture;
        QVERIFY2(createWithProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        WindowHarness harness(&fixture.catalog());
        ProductListWidget *list = harness.window.productList();
        QVERIFY(list->ReloadProductList(0, false).ok);
        QAction *search = action(harness.window, u"tlbProducts_Search"_s);
        auto *panel = harness.window.findChild<QWidget *>(u"fraNoProductsFound"_s);

        ProductListFilter nowhere;
        // No product of the fixture lies in this zone, so the search is valid but comes back
        // empty.
        nowhere.zones = {u"Luna"_s};
        harness.nextSearch = nowhere;
        // Triggering presses the checkable button first; the window then asks the openSearch
        // handler for the filter.
        search->trigger();
        QCOMPARE(harness.searches, 1);
        QVERIFY(search->isChecked());
        QVERIFY(search->isEnabled()); // so the filter can still be released
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->findChild<QLabel *>()->text(), u"No se han encontrado resultados en la búsqueda"_s);
        QVERIFY(!action(harness.window, u"tlbProducts_Del"_s)->isEnabled());
        // The main window must be usable again once the search is over.
        QVERIFY(harness.window.isEnabled());

        search->trigger(); // released
        // Still 1: releasing the button drops the filter without opening the search window again.
        QCOMPARE(harness.searches, 1);
        QVERIFY(!search->isChecked());
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->selectedRow(), 0);
        QVERIFY(!panel->isVisible());

        // A search that finds some: the first row selected, the button stays pressed.
        ProductListFilter centre;
        centre.zones = {u"Centro"_s};
        harness.nextSearch = centre;
        action(harness.window, u"mnuActionsC_6"_s)->trigger(); // the menu entry presses the button first
        QVERIFY(search->isChecked());
        // The two products in "Centro" are B-2 and C-3, in the order of their references.
        QCOMPARE(list->model().ListProductIds(), (QList<qint64>{10001, 10003}));
        QCOMPARE(list->selectedRow(), 0);
        QVERIFY(!panel->isVisible());

        // No criterion: released, the list untouched.
        search->setChecked(false);
        harness.nextSearch.reset();
        search->trigger();
        QVERIFY(!search->isChecked());
        // setChecked() changed the button without triggering the command, so the list still held
        // the two rows of "Centro". Pressing it and giving no criterion must neither reload all
        // three nor empty the list.
        QCOMPARE(list->rowCount(), 2);
    }

    void deleteAsksAndRemovesTheRow()
    {
        TestCatalog fixture;
        QVERIFY2(createWithProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        WindowHarness harness(&fixture.catalog());
        ProductListWidget *list = harness.window.productList();
        QVERIFY(list->ReloadProductList(0, false).ok);
        // Row 1 is B-2, id 10001, because A-1 sorts before it. Deleting from the middle shows
        // which neighbour is selected afterwards.
        list->selectRow(1);

        // Takes the place of real message boxes for as long as it lives: it records each one and
        // replies with the prepared answers. It has to exist before the command is triggered.
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({Dialogs::Reply::No});
        action(harness.window, u"tlbProducts_Del"_s)->trigger();
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().at(0).title, u"Confirmación de Borrar Inmueble"_s);
        QCOMPARE(script.messages().at(0).text, u"¿Confirma que desea eliminar todos los datos de este Inmueble?"_s);
        QCOMPARE(script.messages().at(0).icon, QMessageBox::Question);
        // The first button is the default one.
        QCOMPARE(script.messages().at(0).buttons, (QList<Dialogs::Reply>{Dialogs::Reply::No, Dialogs::Reply::Yes}));
        // After a No the handler must not even have been called.
        QVERIFY(harness.deleted.isEmpty());
        QCOMPARE(list->rowCount(), 3);

        // The Delete key of the list runs the same command.
        script.setNextAnswers({Dialogs::Reply::Yes});
        list->view()->setFocus();
        QTest::keyClick(list->view(), Qt::Key_Delete);
        QCOMPARE(harness.deleted, QList<qint64>{10001});
        QCOMPARE(list->model().ListProductIds(), (QList<qint64>{10002, 10003}));
        // The row that moves up into the gap is selected. Without B-2 the list is A-1, C-3, so row
        // 1 is now product 10003, and that product is also loaded into the form.
        QCOMPARE(list->selectedProductId(), qint64(10003));
        QCOMPARE(harness.loaded.constLast(), qint64(10003));

        // Disabled (read-only), the key does nothing.
        harness.readOnly = true;
        harness.window.RefreshCatalogCommands();
        // Drops the two questions recorded so far, so that an empty record proves the key asked
        // nothing this time.
        script.clearRecords();
        QTest::keyClick(list->view(), Qt::Key_Delete);
        QVERIFY(script.messages().isEmpty());
        QCOMPARE(harness.deleted.size(), 1);
    }

    void addSavesFirstAndCreates()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        WindowHarness harness(&fixture.catalog());
        // Without activation the shortcut would be lost, and the count below would fail for a
        // reason unrelated to the command.
        QVERIFY(harness.activated);
        QVERIFY(harness.window.productList()->ReloadProductList(0, false).ok);
        // Goes through the shortcut instead of the action, so the key binding is covered as well.
        QTest::keySequence(&harness.window, QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(harness.created, 1);
        QCOMPARE(harness.saves, 0); // an empty list has nothing to save
        QVERIFY(harness.window.isEnabled());
    }

    void selectTab()
    {
        // Changing tabs needs no products, so the list is left without a catalog.
        WindowHarness harness(nullptr);
        QVERIFY(harness.activated);
        MainWindow &window = harness.window;
        window.SelectTab(0); // already selected: nothing happens
        QCOMPARE(harness.saves, 0);
        QCOMPARE(window.currentTab(), 0);

        auto *tabs = window.findChild<QTabWidget *>(u"fraTabs"_s);
        QTabBar *bar = tabs->tabBar();
        // Clicks the header itself, the one way of changing tabs that doesn't pass through
        // SelectTab() or a menu entry. Menu marks and action menus must follow all the same.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(window.currentTab(), 1);
        QCOMPARE(harness.saves, 1); // the product shown is saved first
        QVERIFY(action(window, u"mnuTabs_1"_s)->isChecked());
        QVERIFY(!action(window, u"mnuTabs_0"_s)->isChecked());
        QVERIFY(!action(window, u"mnuActions_0"_s)->isVisible());
        QVERIFY(action(window, u"mnuActions_1"_s)->isVisible());

        // Triggering a checkable action could uncheck it or count as a new change of tab. Choosing
        // the tab already shown must not save the product a second time.
        action(window, u"mnuTabs_1"_s)->trigger(); // the current tab: nothing
        QCOMPARE(harness.saves, 1);
        QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_G));
        QCOMPARE(window.currentTab(), 0);
        QVERIFY(action(window, u"mnuActions_0"_s)->isVisible());
        QVERIFY(action(window, u"mnuTabs_0"_s)->isChecked());
        // Leaving the second tab saves nothing, as the product form is on the first; the count
        // stays at 1 from the way out.
        QCOMPARE(harness.saves, 1);
    }

    void setControlsEnabledLeavesTheException()
    {
        QWidget form;
        // All of these are created as plain push buttons, whatever their names suggest, which
        // shows that SetControlsEnabled() chooses by object name and not by class.
        const QStringList locked{u"cmdUpdateWeb_0"_s, u"txtName"_s,        u"optMethod_1"_s,    u"chkShow"_s,
                                 u"fraTabs"_s,        u"fraProductList"_s, u"fraProductInfo"_s, u"cboIsNew"_s};
        for (const QString &name : locked)
            (new QPushButton(&form))->setObjectName(name);
        auto *cancel = new QPushButton(&form);
        cancel->setObjectName(u"cmdCancel"_s);
        auto *label = new QLabel(&form);
        label->setObjectName(u"lblInfo"_s);
        // Its name starts with "cbo" like cboIsNew, but it must stay enabled: that prefix alone
        // doesn't lock a control.
        auto *otherCombo = new QLineEdit(&form);
        otherCombo->setObjectName(u"cboLanguage"_s);
        // Menu entries are actions and not widgets, so they have to be found separately among the
        // form's children.
        auto *menuEntry = new QAction(&form);
        menuEntry->setObjectName(u"mnuExit"_s);

        SetControlsEnabled(&form, false, u"cmdCancel"_s);
        for (const QString &name : locked)
            QVERIFY2(!form.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
        QVERIFY(cancel->isEnabled());
        QVERIFY(label->isEnabled());
        QVERIFY(otherCombo->isEnabled());
        QVERIFY(!menuEntry->isEnabled());

        // The same call with true must bring back everything it locked, or a form would stay
        // blocked after a long operation.
        SetControlsEnabled(&form, true, u"cmdCancel"_s);
        for (const QString &name : locked)
            QVERIFY2(form.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
        QVERIFY(menuEntry->isEnabled());

        // On the main window: menus lock, the tab headers and the list too.
        MainWindow window;
        // Here the exception is a menu entry, so the name given applies to actions as well as to
        // widgets.
        SetControlsEnabled(&window, false, u"mnuExit"_s);
        QVERIFY(!action(window, u"mnuTabs_0"_s)->isEnabled());
        QVERIFY(action(window, u"mnuExit"_s)->isEnabled());
        QVERIFY(!window.findChild<QWidget *>(u"fraProductList"_s)->isEnabled());
        // The tab headers lock; the pages keep their controls' own state.
        QVERIFY(!window.findChild<QTabWidget *>(u"fraTabs"_s)->tabBar()->isEnabled());
    }

    void refreshTimerForSharedCatalogs()
    {
        TestCatalog fixture;
        QVERIFY2(createWithProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        WindowHarness harness(&fixture.catalog());
        ProductListWidget *list = harness.window.productList();
        QVERIFY(list->ReloadProductList(0, false).ok);
        QTimer *timer = harness.window.listRefreshTimer();
        QCOMPARE(timer->objectName(), u"tmrListRefresh"_s);
        // The timer exists from the start but stays still until the catalog is declared shared; a
        // single user has nobody else's changes to wait for.
        QVERIFY(!timer->isActive());
        harness.window.startListRefresh(true);
        QVERIFY(timer->isActive());
        // In milliseconds, so the catalog is looked at once a minute.
        QCOMPARE(timer->interval(), 60000);

        list->selectRow(2);
        // Pretends that the form shows the selected product, so that a needless reload would be
        // noticed.
        harness.shown = 10003;
        const int loads = int(harness.loaded.size());
        // Called directly, as the timer would do, so the test doesn't have to wait a minute.
        harness.window.refreshListFromCatalog(); // same count: untouched
        QCOMPARE(list->rowCount(), 3);
        // "0-0" sorts before "A-1" and pushes every row down by one. Product 10003 moves from row
        // 2 to row 3, so a selection restored by row number would land on 10001.
        QVERIFY(fixture.addProduct(10004, u"0-0"_s)); // another computer adds one
        harness.window.refreshListFromCatalog();
        QCOMPARE(list->rowCount(), 4);
        QCOMPARE(list->selectedProductId(), qint64(10003)); // still selected
        QCOMPARE(int(harness.loaded.size()), loads);        // the form left alone

        // Not while a search filter is active.
        ProductListFilter centre;
        centre.zones = {u"Centro"_s};
        harness.nextSearch = centre;
        action(harness.window, u"tlbProducts_Search"_s)->trigger();
        QCOMPARE(list->rowCount(), 2);
        // The catalog has 4 products and the list 2 rows, a difference that would cause a refresh
        // if the search button were not pressed.
        harness.window.refreshListFromCatalog();
        QCOMPARE(list->rowCount(), 2);

        harness.window.startListRefresh(false);
        QVERIFY(!timer->isActive());
    }

    // The entry works without handlers. Since the script records every message box, an empty
    // record shows that opening the manual put none on the screen.
    void helpManualFailsSilently()
    {
        MainWindow window;
        Dialogs::ScriptedAnswers script;
        action(window, u"mnuHelpContents"_s)->trigger();
        QVERIFY(script.messages().isEmpty());
    }

    void aboutWindow()
    {
        SystemInformation shown;
        shown.distribution = u"Debian GNU/Linux 12 (bookworm)"_s;
        shown.qtVersion = u"6.4.2"_s;
        shown.catalogEngine = u"SQLite 3.40.1"_s;
        shown.dataFolder = u"/home/agencia/Quorvia/"_s;
        // 3 * 512 MiB is 1.5 * 1024^3 bytes, shown below as "1,5 GB": units of 1024, one decimal
        // and a comma.
        shown.freeBytes = qint64(3) * 512 * 1024 * 1024;
        int asked = 0;
        // The dialog receives a function instead of the finished data. The lambda refers to local
        // variables, which are declared before the dialog and so outlive it.
        AboutDialog about(u"Quorvia Doredididoziv"_s, [&] {
            ++asked;
            return shown;
        });
        QCOMPARE(about.windowTitle(), u"Acerca de Quorvia Doredididoziv"_s);
        QCOMPARE(about.findChild<QLabel *>(u"lblTitle"_s)->text(), u"Quorvia Doredididoziv"_s);
        const QString version = about.findChild<QLabel *>(u"lblVersion"_s)->text();
        // Only the form of the version is checked, with its leading blank and three numbers, so a
        // new release doesn't break the test.
        QVERIFY2(QRegularExpression(u"^ Versión: \\d+\\.\\d+\\.\\d+$"_s).match(version).hasMatch(),
                 qPrintable(version));
        QCOMPARE(about.findChild<QPushButton *>(u"cmdOK"_s)->text(), u"Aceptar"_s);
        auto *systemInfo = about.findChild<QPushButton *>(u"cmdSysInfo"_s);
        QCOMPARE(systemInfo->text(), u"Información del &Sistema..."_s);

        // Asked afresh on each click, so the free space shown is current.
        Dialogs::ScriptedAnswers script;
        QTest::mouseClick(systemInfo, Qt::LeftButton);
        QTest::mouseClick(systemInfo, Qt::LeftButton);
        QCOMPARE(asked, 2);
        QCOMPARE(script.messages().size(), 2);
        QCOMPARE(script.messages().at(0).title, u"Información del Sistema"_s);
        QCOMPARE(script.messages().at(0).text, u"Sistema operativo: Debian GNU/Linux 12 (bookworm)\n"
                                               u"Versión de Qt: 6.4.2\n"
                                               u"Catálogo: SQLite 3.40.1\n"
                                               u"Carpeta de datos: /home/agencia/Quorvia/\n"
                                               u"Espacio libre en la carpeta de datos: 1,5 GB"_s);

        // Opened from the menu, modally, and closed by "Aceptar".
        MainWindow window;
        bool seen = false;
        // Has to be registered before the menu entry is triggered, because trigger() doesn't
        // return while the modal dialog is open. The callback also closes it; otherwise the test
        // would hang.
        WhenModalAppears<AboutDialog>([&seen](AboutDialog *dialog) {
            seen = dialog->windowTitle() == u"Acerca de Quorvia Doredididoziv"_s;
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);
        });
        action(window, u"mnuAbout"_s)->trigger();
        // Stays false if the dialog didn't appear or had another title.
        QVERIFY(seen);
    }

    void importAssistantFirstStep()
    {
        ImportAssistantDialog assistant;
        QCOMPARE(assistant.windowTitle(), u"Asistente de Importación de Inmuebles"_s);
        QCOMPARE(assistant.findChild<QLabel *>(u"lblStep"_s)->text(), u"Paso 1 de 6"_s);
        QCOMPARE(assistant.findChild<QLabel *>(u"lblStepTitle"_s)->text(), u"Estructura de directorios"_s);
        QCOMPARE(assistant.findChild<QLabel *>(u"lblDirLevels"_s)->text(), u"Niveles de clasificación:"_s);
        const QStringList tooltips{u"1 nivel"_s, u"2 niveles"_s, u"3 niveles"_s};
        // The options count from 0 but the levels from 1: optDirLevels_0 means one level and is
        // the one chosen at the start.
        for (int index = 0; index < 3; ++index) {
            auto *option = assistant.findChild<QAbstractButton *>(u"optDirLevels_%1"_s.arg(index));
            QVERIFY(option);
            QCOMPARE(option->toolTip(), tooltips.at(index));
            QCOMPARE(option->isChecked(), index == 0);
        }
        QCOMPARE(assistant.directoryLevels(), 1);
        // The steps are pages laid out when the window is shown.
        assistant.show();
        QTest::mouseClick(assistant.findChild<QAbstractButton *>(u"optDirLevels_2"_s), Qt::LeftButton);
        QCOMPARE(assistant.directoryLevels(), 3);
        // Choosing one option has to release the one chosen before it.
        QVERIFY(!assistant.findChild<QAbstractButton *>(u"optDirLevels_0"_s)->isChecked());
        // There is nothing to go back to from the first of the six steps.
        QVERIFY(!assistant.findChild<QPushButton *>(u"cmdPrevious"_s)->isEnabled());
        QCOMPARE(assistant.findChild<QPushButton *>(u"cmdNext"_s)->text(), u"Siguiente >"_s);

        Dialogs::ScriptedAnswers script;
        // The answers are used up in order: No for the click on the exit button, Yes for the Esc
        // key.
        script.setNextAnswers({Dialogs::Reply::No, Dialogs::Reply::Yes});
        QTest::mouseClick(assistant.findChild<QPushButton *>(u"cmdExit"_s), Qt::LeftButton);
        QVERIFY(assistant.isVisible()); // No: stays
        QCOMPARE(script.messages().at(0).title, u"Asistente de Importación"_s);
        QCOMPARE(script.messages().at(0).text,
                 u"Aún no se ha realizado ninguna importación, ¿Seguro que desea salir?"_s);
        QTest::keyClick(&assistant, Qt::Key_Escape); // Esc asks the same
        QCOMPARE(script.messages().size(), 2);
        QVERIFY(!assistant.isVisible());
        // Leaving without an import counts as rejected, so whoever opened the assistant can tell
        // that nothing was added.
        QCOMPARE(assistant.result(), int(QDialog::Rejected));

        // From the toolbar, over the disabled main window, with the vocabulary applied.
        MainWindow window;
        window.show();
        bool usable = false;
        // The exit question comes up in this second run as well and needs an answer of its own.
        script.setNextAnswers({Dialogs::Reply::Yes});
        WhenModalAppears<ImportAssistantDialog>([&usable](ImportAssistantDialog *dialog) {
            auto *exit = dialog->findChild<QPushButton *>(u"cmdExit"_s);
            // Read while the dialog is open, as the main window is disabled only during that time.
            // A dialog locked along with it could not be closed by the user.
            usable = exit->isEnabled();
            QTest::mouseClick(exit, Qt::LeftButton);
        });
        action(window, u"tlbProducts_Import"_s)->trigger();
        QVERIFY(usable);
        QVERIFY(window.isEnabled());
        // No answer left over proves that the exit question was really asked in this run too.
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // Runs the real start instead of the harness: vocabulary, settings and catalog are loaded
    // before the window that uses them is built.
    void startsCatalogEditingFromTheApplication()
    {
        Application application(TestSupport::ProgramDir() + u'/');
        application.LoadSectorVocabulary();
        application.LoadSettings();
        const CatalogOpenResult opened = application.OpenCatalog();
        QVERIFY2(opened.ok, qPrintable(opened.message));
        const auto count = CatalogQueries(application.catalog()).productCount();
        // The count may be missing if the query fails, so it is checked before it is dereferenced
        // below.
        QVERIFY(count);

        MainWindow window(application);
        window.StartCatalogEditing();
        QCOMPARE(window.productList()->rowCount(), *count);
        // The first row is selected if there is one; -1 means no selection, so the check holds for
        // an empty catalog too.
        QCOMPARE(window.productList()->selectedRow(), *count > 0 ? 0 : -1);
        QCOMPARE(window.productList()->model().CurrentListQuery().defaultLang, application.settings().DefaultLang);
        // The starter catalog defines internal fields; the default sector is real estate.
        QVERIFY(action(window, u"mnuActionsC_10"_s)->isVisible());
        QVERIFY(action(window, u"tlbProducts_LoanCalc"_s)->isVisible());
        QVERIFY(action(window, u"mnuConfig_3"_s)->isVisible());
        // The refresh timer runs only if the settings say that several users share the catalog.
        QCOMPARE(window.listRefreshTimer()->isActive(), application.settings().MultiUser);
        application.CloseCatalog();
    }

    void detailFormGoesIntoItsFrame()
    {
        MainWindow window;
        // Created without a parent. setDetailForm() puts it into the frame, which then owns it, so
        // the test must not delete it.
        auto *form = new QWidget;
        form->setObjectName(u"DetailForm"_s);
        window.setDetailForm(form);
        QCOMPARE(form->parentWidget(), window.findChild<QWidget *>(u"fraDetail"_s));
        auto *frame = window.findChild<QWidget *>(u"fraDetail"_s);
        auto *list = window.findChild<QWidget *>(u"fraProductList"_s);
        window.resize(1024, 700);
        window.show();
        // Positions are settled once the layout has run for a window on screen; before that the
        // comparison below would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(frame->geometry().left() >= list->geometry().right()); // to the right of the list
    }

    // The window comes back where, as large and as maximised as it was left, with
    // the list's columns as the user made them; damaged values change nothing.
    void windowPlaceAndColumnsKept()
    {
        // Carries the layout from one window to the next in memory, without a settings file. Each
        // window lives in its own block, so it is gone before the following one restores.
        Settings settings;
        const QRect place(120, 80, 900, 640);
        {
            MainWindow first;
            first.setGeometry(place);
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            first.productList()->setColumnWidths(u"150,111"_s);
            first.saveUserLayout(settings);
        }
        QVERIFY(!settings.UIWindowPlace.isEmpty());
        QCOMPARE(settings.UIListColumns, u"150,111"_s);
        {
            MainWindow second;
            // Restored before show(), so the window appears in its place at once instead of
            // jumping there.
            second.restoreUserLayout(settings);
            second.show();
            QVERIFY(QTest::qWaitForWindowExposed(&second));
            QCOMPARE(second.geometry(), place);
            QVERIFY(!second.isMaximized());
            QCOMPARE(second.productList()->columnWidths(), u"150,111"_s);
            second.showMaximized();
            // The window system may carry out maximising a little later, so the state is polled
            // instead of read once.
            QTRY_VERIFY(second.isMaximized());
            second.saveUserLayout(settings);
        }
        {
            MainWindow third;
            third.restoreUserLayout(settings);
            third.show();
            QTRY_VERIFY(third.isMaximized());
        }
        MainWindow fresh;
        // Taken from a window nothing was restored into, so the test doesn't depend on the actual
        // default widths.
        const QString defaults = fresh.productList()->columnWidths();
        // One case each for a text that isn't a number, columns too narrow to use, one width for
        // two columns, and a width beyond reason. Each time the whole list is ignored, including
        // its valid part, such as the 40 in the last one.
        for (const QString &damaged : {u"x,5"_s, u"1,1"_s, u"100"_s, u"99999,40"_s}) {
            Settings broken;
            broken.UIWindowPlace = u"no es una posición"_s;
            broken.UIListColumns = damaged;
            MainWindow window;
            window.restoreUserLayout(broken);
            QCOMPARE(window.productList()->columnWidths(), defaults);
        }
    }
};

QV_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
