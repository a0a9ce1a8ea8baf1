/*
 * Checks the product list in two layers: first the table model alone, then the widget around it
 * with clicks and keys. Most tests write the same five products into a TestCatalog, fill the list
 * from it and compare product ids, cell texts, colours and the selection. The model keeps its sort
 * and its count of featured rows across refills. The widget reaches the detail form through four
 * hooks, which ListHarness replaces with counters and a list of loaded ids, so the tests can see
 * when it saves, loads or clears.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "editor/ProductListModel.h"
#include "editor/ProductListWidget.h"

#include "catalog/CatalogQueries.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

const NumberFormat SpanishNumbers{QLocale(QLocale::Spanish, QLocale::Spain)};

// Five products: one featured with an accent-free text, one archived without a
// description or price, one whose status was never set.
bool addListProducts(TestCatalog &fixture)
{
    // The chain stops at the first insert that fails, and the callers then print lastError(). By
    // reference the order is 10002, 10001, 10003, 10004, 10005, which differs from the order of
    // insertion; status 1 on 10002 and 10004 gives the featured count of 2.
    return fixture.addProduct(10001, u"B-2"_s, u"Centro"_s, 150000.0, 0) &&
           fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso"_s) &&
           fixture.addProduct(10002, u"A-1"_s, u"Centro"_s, 90000.0, 1) &&
           fixture.addText(u"Products"_s, u"10002"_s, u"ES"_s, 0, u"Atico"_s) &&
           fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 0, u"Attic"_s) &&
           fixture.addProduct(10003, u"C-3"_s, u"Playa"_s, QVariant(), 2) &&
           fixture.addProduct(10004, u"D-4"_s, u"Playa"_s, 350000.0, 1) &&
           fixture.addText(u"Products"_s, u"10004"_s, u"ES"_s, 0, u"Casa"_s) &&
           fixture.addProduct(10005, u"E-5"_s, u"Norte"_s, 50000.0, QVariant()) &&
           fixture.addText(u"Products"_s, u"10005"_s, u"ES"_s, 0, u"Estudio"_s);
}

QString cell(const ProductListModel &model, int row, int column)
{
    // Reads the display role; a cell without a value comes out as an empty string, which the tests
    // compare with QString().
    return model.index(row, column).data().toString();
}

int rowOf(const ProductListModel &model, qint64 productId)
{
    return model.rowOfProduct(productId);
}

// A list widget over a fixture catalog, recording what it asked of the detail form.
struct ListHarness
{
    ProductListWidget list;
    // Ids in the order the widget asked to load them; repeats stay, so the size also tells how
    // many loads there were.
    QList<qint64> loaded;
    int cleared = 0;
    int saves = 0;
    // The product the form would be showing, 0 for none. The load and clear hooks set it; some
    // tests set it by hand to stand for a form that already shows a product.
    qint64 shown = 0;

    explicit ListHarness(const Catalog &catalog)
    {
        // The catalog goes in by address and later reloads name no catalog, so the tests declare
        // the fixture before the harness and it is destroyed after it.
        list.setCatalog(&catalog);
        // The order is save, load, clear and shown id. The callbacks capture this, so a harness
        // must stay where it was built and not be copied.
        list.setHooks({[this] { ++saves; },
                       [this](qint64 id) {
                           loaded << id;
                           shown = id;
                       },
                       [this] {
                           ++cleared;
                           shown = 0;
                       },
                       [this] { return shown; }});
        // Clicks on rows and headers and the isVisible() checks need a shown widget with a layout.
        list.resize(500, 300);
        list.show();
    }
};

// An SQLite fixture catalog holding those products.
bool createWithListProducts(TestCatalog &fixture)
{
    // The products are added only to a catalog that is ready; callers print problem() and
    // lastError() together because either step can fail.
    return fixture.create(CatalogEngine::Sqlite) == TestCatalog::Setup::Ready && addListProducts(fixture);
}

} // namespace

class ProductListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillsRowsFromTheCatalog_data() { TestCatalog::addEngineRows(); }
    void fillsRowsFromTheCatalog()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addListProducts(fixture), qPrintable(fixture.lastError()));

        ProductListModel model(SpanishNumbers);
        const ProductListFill fill = model.ReloadProductList(CatalogQueries(fixture.catalog()));
        QVERIFY2(fill.ok, qPrintable(fill.message));
        QCOMPARE(fill.rowCount, 5);
        // No sort was chosen, so the rows come in ascending order of reference, from A-1 to E-5.
        QCOMPARE(model.ListProductIds(), (QList<qint64>{10002, 10001, 10003, 10004, 10005}));
        QCOMPARE(cell(model, 0, 0), u"A-1"_s);
        QCOMPARE(cell(model, 0, 1), u"Atico"_s); // the default language's text, not the English one
        QCOMPARE(cell(model, 0, 2), u"90.000"_s);
        QCOMPARE(cell(model, 1, 2), u"150.000"_s);
        // No description and a null price: an empty cell and the formatted 0.
        QCOMPARE(cell(model, 2, 1), QString());
        QCOMPARE(cell(model, 2, 2), u"0"_s);
        // 10002 and 10004 have status 1; the null status of 10005 isn't counted.
        QCOMPARE(model.FeaturedCount(), 2);
        QVERIFY(model.hasListQuery());

        // Another default language gives its texts at the next fill.
        model.setDefaultLang(u"EN"_s);
        QVERIFY(model.ReloadProductList(CatalogQueries(fixture.catalog())).ok);
        QCOMPARE(cell(model, 0, 1), u"Attic"_s);
        // B-2 has a Spanish text and no English one; the cell is empty and doesn't fall back to
        // the Spanish text.
        QCOMPARE(cell(model, 1, 1), QString());
    }

    void columnsAndAlignment()
    {
        ProductListModel model;
        QCOMPARE(model.columnCount(), 3);
        const QStringList headers{u"Ref."_s, u"Descripción breve"_s, u"Precio"_s};
        for (int column = 0; column < 3; ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers.at(column));
        QCOMPARE(ProductListModel::ColumnWidth(0), 40);
        QCOMPARE(ProductListModel::ColumnWidth(1), 155);
        QCOMPARE(ProductListModel::ColumnWidth(2), 62);
        // An empty model has no valid index to ask for an alignment, so one row is added first.
        model.AddNewProductRow(10001);
        // The role's value can also carry vertical flags; the mask leaves only the horizontal part
        // to compare.
        QCOMPARE(model.index(0, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
        QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
        QCOMPARE(model.index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
    }

    void statusColoursAndBold_data()
    {
        // The engine column is added first, so the engine name has to be the first value of each
        // row.
        TestCatalog::addEngineColumn();
        QTest::addColumn<qint64>("productId");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("boldDescription");
        for (const char *engine : {"sqlite", "postgres"}) {
            const QString name = QString::fromLatin1(engine);
            QTest::addRow("%s published", engine) << name << qint64(10001) << QColor(0, 0, 0) << false;
            QTest::addRow("%s featured", engine) << name << qint64(10002) << QColor(0, 0, 0) << true;
            QTest::addRow("%s archived", engine) << name << qint64(10003) << QColor(144, 144, 144) << false;
            QTest::addRow("%s null status", engine) << name << qint64(10005) << QColor(0, 0, 0) << false;
        }
    }
    void statusColoursAndBold()
    {
        QFETCH(qint64, productId);
        QFETCH(QColor, colour);
        QFETCH(bool, boldDescription);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addListProducts(fixture), qPrintable(fixture.lastError()));
        ProductListModel model(SpanishNumbers);
        QVERIFY(model.ReloadProductList(CatalogQueries(fixture.catalog())).ok);
        // Looked up by id, since the reference order puts 10001 in row 1 and 10002 in row 0; the
        // check that follows stops the test before a negative row is used.
        const int row = rowOf(model, productId);
        QVERIFY(row >= 0);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(model.index(row, column).data(Qt::ForegroundRole).value<QColor>(), colour);
        QCOMPARE(model.index(row, 1).data(Qt::FontRole).value<QFont>().bold(), boldDescription);
        // Only the description cell is bold.
        QCOMPARE(model.index(row, 0).data(Qt::FontRole).value<QFont>().bold(), false);
        QCOMPARE(model.index(row, 2).data(Qt::FontRole).value<QFont>().bold(), false);
    }

    void sortsByEachColumnBothWays_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<int>("column");
        // Only the ascending order is stored; the test reverses it for the second click, which
        // works because no two products share a reference, a description or a price.
        QTest::addColumn<QList<qint64>>("ascending");
        for (const char *engine : {"sqlite", "postgres"}) {
            const QString name = QString::fromLatin1(engine);
            QTest::addRow("%s reference", engine) << name << 0 << QList<qint64>{10002, 10001, 10003, 10004, 10005};
            // By description: empty, Atico, Casa, Estudio, Piso, so 10003 without a text comes
            // first.
            QTest::addRow("%s description", engine) << name << 1 << QList<qint64>{10003, 10002, 10004, 10005, 10001};
            // The null price of 10003 sorts before 50000. PostgreSQL by default puts nulls last
            // when ascending and SQLite puts them first, yet both engines have to give this one
            // order.
            QTest::addRow("%s price", engine) << name << 2 << QList<qint64>{10003, 10005, 10002, 10001, 10004};
        }
    }
    void sortsByEachColumnBothWays()
    {
        QFETCH(int, column);
        QFETCH(QList<qint64>, ascending);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addListProducts(fixture), qPrintable(fixture.lastError()));
        const CatalogQueries queries(fixture.catalog());
        ProductListModel model(SpanishNumbers);
        QVERIFY(model.ReloadProductList(queries).ok);
        // Start from another column so the first click on this one sorts ascending.
        if (column == 0)
            QVERIFY(model.SortByColumn(queries, 2).ok);

        // A column other than the current one starts ascending. A fresh model is sorted by
        // reference, so without the step above the call for column 0 would flip it to descending.
        QVERIFY(model.SortByColumn(queries, column).ok);
        QCOMPARE(static_cast<int>(model.sortColumn()), column);
        QVERIFY(model.sortAscending());
        QCOMPARE(model.ListProductIds(), ascending);

        QVERIFY(model.SortByColumn(queries, column).ok);
        QVERIFY(!model.sortAscending());
        QList<qint64> descending(ascending.rbegin(), ascending.rend());
        QCOMPARE(model.ListProductIds(), descending);

        // A reload keeps the sort.
        QVERIFY(model.ReloadProductList(queries).ok);
        QCOMPARE(model.ListProductIds(), descending);
        QCOMPARE(model.FeaturedCount(), 2);
    }

    void featuredCountFollowsStatusChanges()
    {
        ProductListModel model;
        model.AddNewProductRow(10001);
        model.AddNewProductRow(10002);
        QCOMPARE(model.FeaturedCount(), 0);
        model.PaintRowStatus(0, ProductListModel::Featured);
        model.PaintRowStatus(1, ProductListModel::Featured);
        QCOMPARE(model.FeaturedCount(), 2);
        model.PaintRowStatus(1, ProductListModel::Featured); // no change, no count
        QCOMPARE(model.FeaturedCount(), 2);
        model.PaintRowStatus(1, ProductListModel::Archived);
        QCOMPARE(model.FeaturedCount(), 1);
        QCOMPARE(model.index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(144, 144, 144));
        // A featured product that goes away gives its place back.
        QCOMPARE(model.RemoveRowAt(0), 0);
        QCOMPARE(model.FeaturedCount(), 0);
    }

    void newRowAndEchoes()
    {
        ProductListModel model(SpanishNumbers);
        // AddNewProductRow() returns the index of the row; the id stands in for the reference
        // until one is echoed.
        QCOMPARE(model.AddNewProductRow(10007), 0);
        QCOMPARE(cell(model, 0, 0), u"10007"_s);
        QCOMPARE(cell(model, 0, 1), QString());
        QCOMPARE(cell(model, 0, 2), u"0"_s);
        QCOMPARE(model.ListProductIds(), QList<qint64>{10007});
        model.EchoReference(0, u"abc-1"_s);
        QCOMPARE(cell(model, 0, 0), u"ABC-1"_s);
        model.EchoPrice(0, u"1234567"_s);
        QCOMPARE(cell(model, 0, 2), u"1.234.567"_s);
        model.EchoPrice(0, u"mucho"_s); // not a number: the cell stays
        QCOMPARE(cell(model, 0, 2), u"1.234.567"_s);
        // The spy starts after the earlier writes. Writing the same text twice has to announce one
        // change, as the second write alters nothing.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.SetRowCell(0, 1, u"Piso"_s);
        model.SetRowCell(0, 1, u"Piso"_s);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(cell(model, 0, 1), u"Piso"_s);
    }

    void listingPageEscapesTheRows()
    {
        ProductListModel model;
        model.AddNewProductRow(10001);
        // Markup characters typed into a description have to reach the page as text; unescaped,
        // the tag would change the page's structure.
        model.SetRowCell(0, 1, u"<b>Piso</b> & jardín"_s);
        const QString page = ProductListingHtml(model, u"Listado de Inmuebles"_s);
        QVERIFY(page.contains(u"&lt;b&gt;Piso&lt;/b&gt; &amp; jardín"_s));
        QVERIFY(!page.contains(u"<b>Piso"_s));
    }

    // Widget

    void firstFillSelectsAndLoadsTheFirstRow()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QSignalSpy rowsChanged(&harness.list, &ProductListWidget::rowsChanged);
        // 0 names no product to keep and false lets the detail be replaced, so the form is cleared
        // once and the first row, 10002, is loaded.
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        QCOMPARE(harness.list.selectedRow(), 0);
        QCOMPARE(harness.loaded, QList<qint64>{10002});
        QCOMPARE(harness.cleared, 1);
        QCOMPARE(harness.saves, 0); // nothing listed yet, nothing to save
        QCOMPARE(rowsChanged.size(), 1);

        // A refresh that keeps the detail leaves the form alone and the product selected.
        harness.list.selectRow(3);
        // selectRow() moved the selection without calling the load hook, so the form's product is
        // set by hand to match row 3.
        harness.shown = 10004;
        QVERIFY(harness.list.ReloadProductList(10004, true).ok);
        QCOMPARE(harness.list.selectedProductId(), qint64(10004));
        QCOMPARE(harness.loaded, QList<qint64>{10002});
        QCOMPARE(harness.cleared, 1);
        QCOMPARE(harness.saves, 1);
    }

    // The reference column takes the longest reference listed, unless the user
    // chose its width.
    void referenceColumnFitsTheReferences()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        const QString longest = u"WWWWWWWWWW"_s;
        QVERIFY(fixture.addProduct(10009, longest));
        ListHarness harness(fixture.catalog());
        QHeaderView *header = harness.list.view()->header();
        const int before = header->sectionSize(ProductListModel::RefColumn);
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        // The bare text width; the column must be strictly wider, since a cell also needs its
        // padding.
        const int needed = QFontMetrics(harness.list.view()->font()).horizontalAdvance(longest);
        QVERIFY2(
            header->sectionSize(ProductListModel::RefColumn) > needed,
            qPrintable(
                u"%1 <= %2 (was %3)"_s.arg(header->sectionSize(ProductListModel::RefColumn)).arg(needed).arg(before)));

        ListHarness chosen(fixture.catalog());
        // Two comma-separated widths, given before the fill. The same long reference is listed
        // here, so getting 40,90 back shows that a chosen width is not refitted.
        chosen.list.setColumnWidths(u"40,90"_s);
        QVERIFY(chosen.list.ReloadProductList(0, false).ok);
        QCOMPARE(chosen.list.columnWidths(), u"40,90"_s);
    }

    void emptyCatalogLeavesTheListEmpty()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        QCOMPARE(harness.list.rowCount(), 0);
        // No rows means no selection, -1, and nothing to load; the form is still cleared once.
        QCOMPARE(harness.list.selectedRow(), -1);
        QVERIFY(harness.loaded.isEmpty());
        QCOMPARE(harness.cleared, 1);
    }

    void headerClicksSortAndKeepTheSelection()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        QTreeView *view = harness.list.findChild<QTreeView *>(u"lstProductList"_s);
        QVERIFY(view);

        // The user picks D-4 (fourth row by reference).
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(3, 0)).center());
        QCOMPARE(harness.list.selectedProductId(), qint64(10004));
        QCOMPARE(harness.loaded.constLast(), qint64(10004));
        // Includes the load from the click; any later load would raise the size and fail the
        // comparison at the end.
        const int loadsBefore = int(harness.loaded.size());

        QHeaderView *header = view->header();
        // Aims at the middle of a section, since a press near its edge would start resizing the
        // column instead of sorting.
        const auto clickHeader = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
        };
        clickHeader(2); // price ascending: D-4 is the dearest
        QCOMPARE(harness.list.model().ListProductIds(), (QList<qint64>{10003, 10005, 10002, 10001, 10004}));
        QCOMPARE(harness.list.selectedProductId(), qint64(10004));
        // The selection follows the id: D-4 costs 350000, so it moves from row 3 to row 4, and to
        // row 0 when the order is reversed.
        QCOMPARE(harness.list.selectedRow(), 4);
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(2); // descending
        QCOMPARE(harness.list.selectedRow(), 0);
        QCOMPARE(harness.list.selectedProductId(), qint64(10004));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeader(1); // another column: ascending
        QVERIFY(harness.list.model().sortAscending());
        QCOMPARE(harness.list.selectedProductId(), qint64(10004));
        // The same product stayed in the form: it was never loaded again.
        QCOMPARE(int(harness.loaded.size()), loadsBefore);
        // A lower bound that matches one save for each of the three header clicks; extra saves are
        // allowed.
        QVERIFY(harness.saves >= 3);
        // The window must not stay disabled once the sorts are done.
        QVERIFY(harness.list.window()->isEnabled());
    }

    void removeSelectedRowSelectsTheNext_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("expectedRow");
        QTest::addColumn<qint64>("expectedProduct");
        // The rows are 10002, 10001, 10003, 10004, 10005. The row below moves up into the freed
        // index, so that index stays selected; from the last row, 4, the selection steps back to
        // 3.
        QTest::newRow("first") << 0 << 0 << qint64(10001);
        QTest::newRow("middle") << 2 << 2 << qint64(10004);
        QTest::newRow("last") << 4 << 3 << qint64(10004);
    }
    void removeSelectedRowSelectsTheNext()
    {
        QFETCH(int, selected);
        QFETCH(int, expectedRow);
        QFETCH(qint64, expectedProduct);
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        harness.list.selectRow(selected);
        const qint64 removed = harness.list.selectedProductId();
        // Created after the fill, so it counts only the signal of the removal.
        QSignalSpy rowsChanged(&harness.list, &ProductListWidget::rowsChanged);
        harness.list.RemoveSelectedRow();
        QCOMPARE(harness.list.rowCount(), 4);
        QVERIFY(!harness.list.model().ListProductIds().contains(removed));
        QCOMPARE(harness.list.selectedRow(), expectedRow);
        QCOMPARE(harness.list.selectedProductId(), expectedProduct);
        QCOMPARE(harness.loaded.constLast(), expectedProduct);
        QCOMPARE(rowsChanged.size(), 1);
    }

    void removingTheLastRowClearsTheDetail()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(10001, u"ONLY"_s));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        // Read before the removal because the fill has already cleared the form once.
        const int clearedBefore = harness.cleared;
        harness.list.RemoveSelectedRow();
        QCOMPARE(harness.list.rowCount(), 0);
        QCOMPARE(harness.cleared, clearedBefore + 1);
        // A product added afterwards is found again by its row.
        harness.list.AddNewProductRow(10002);
        QCOMPARE(harness.list.selectedProductId(), qint64(10002));
        // The added row counts as pending until a reload replaces it, which the next test brings
        // about with a click.
        QVERIFY(harness.list.newProductPending());
    }

    void clickAfterANewProductReloadsInOrder()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        // The new product is stored with its real reference while its row shows the id.
        QVERIFY(fixture.addProduct(10006, u"0-0"_s));
        harness.list.AddNewProductRow(10006);
        // The row is appended and selected, at index 5 after the five stored ones; by its stored
        // reference, 0-0, it belongs first, and only a reload puts it there.
        QCOMPARE(harness.list.selectedRow(), 5);
        QCOMPARE(cell(harness.list.model(), 5, 0), u"10006"_s);
        harness.shown = 10006;

        QTreeView *view = harness.list.view();
        // The click hits row 1, B-2. After the reload the order starts 10006, 10002, 10001, so the
        // same product has moved to row 2 and has to be found by id.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
        // The checks retry while events run, since the reload may come after the click has
        // returned.
        QTRY_VERIFY(!harness.list.newProductPending());
        QTRY_COMPARE(harness.list.model().ListProductIds().constFirst(), qint64(10006));
        QCOMPARE(cell(harness.list.model(), 0, 0), u"0-0"_s);
        // The clicked product (B-2) is selected at its new place and loaded.
        QTRY_COMPARE(harness.list.selectedProductId(), qint64(10001));
        QCOMPARE(harness.loaded.constLast(), qint64(10001));
    }

    void deleteKeyAsksForDeletion()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        QSignalSpy deletes(&harness.list, &ProductListWidget::deleteKeyPressed);
        // The fill selected row 0; Down moves to row 1 and must not count as a delete.
        QTest::keyClick(harness.list.view(), Qt::Key_Down);
        QCOMPARE(deletes.size(), 0);
        QTest::keyClick(harness.list.view(), Qt::Key_Delete);
        QCOMPARE(deletes.size(), 1);
        // The key does not move the selection or remove anything by itself.
        QCOMPARE(harness.list.rowCount(), 5);
        QCOMPARE(harness.list.selectedRow(), 1);

        QSignalSpy doubleClicks(&harness.list, &ProductListWidget::rowDoubleClicked);
        QTreeView *view = harness.list.view();
        const QPoint third = view->visualRect(view->model()->index(2, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third); // a double click starts with a press
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, third);
        QCOMPARE(doubleClicks.size(), 1);
    }

    void noResultsPanel()
    {
        TestCatalog fixture;
        QVERIFY2(createWithListProducts(fixture), qPrintable(fixture.problem() + fixture.lastError()));
        ListHarness harness(fixture.catalog());
        QVERIFY(harness.list.ReloadProductList(0, false).ok);
        auto *panel = harness.list.findChild<QWidget *>(u"fraNoProductsFound"_s);
        QVERIFY(panel);
        // isVisible() is true only when the parents are shown too, which the harness takes care
        // of.
        QVERIFY(!panel->isVisible());

        ProductListFilter nowhere;
        // No product lies in this zone: the five are in Centro, Playa and Norte.
        nowhere.zones = {u"Luna"_s};
        QVERIFY(harness.list.applySearch(nowhere).ok);
        QCOMPARE(harness.list.rowCount(), 0);
        harness.list.setNoProductsFoundVisible(true);
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->findChild<QLabel *>()->text(), u"No se han encontrado resultados en la búsqueda"_s);

        // Releasing the search (an empty filter) lists everything again, first row selected.
        QVERIFY(harness.list.applySearch({}).ok);
        QCOMPARE(harness.list.rowCount(), 5);
        QCOMPARE(harness.list.selectedRow(), 0);
        harness.list.setNoProductsFoundVisible(false);
        QVERIFY(!panel->isVisible());
    }
};

// Widgets need a QApplication, so the entry point isn't the guiless one used by the tests without
// widgets.
QV_TEST_MAIN(ProductListTest)
#include "tst_productlist.moc"
