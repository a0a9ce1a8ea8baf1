/*
 * Shows the product list as a single-selection view over m_model and keeps a detail form in step
 * with it through m_hooks. A row the user picks goes to onCurrentRowChanged, which saves the old
 * product before the new one is loaded; code that moves the selection raises m_selectingByProgram
 * first, so the same signal is ignored. Refills, sorts, additions and removals change the model,
 * put the selection back, update the detail where needed and then emit rowsChanged(). Reloading,
 * searching and sorting need setCatalog() to have been called, and return early while m_catalog is
 * null.
 */
#include "editor/ProductListWidget.h"

#include "catalog/CatalogQueries.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ProductListWidget::ProductListWidget(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"fraProductList"_s);

    m_title = new QLabel(u"Catálogo"_s, this);
    m_title->setObjectName(u"lblTitle_0"_s);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    m_view = new QTreeView(this);
    m_view->setObjectName(u"lstProductList"_s);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setItemsExpandable(false);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setModel(&m_model);
    // Lets eventFilter() see key presses before the view handles them.
    m_view->installEventFilter(this);

    QHeaderView *header = m_view->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // With a caption 40 pixels wide and a font height of 16, the least width is 40 + 48 = 88, so a
    // nominal width of 60 becomes 88 and one of 93 stays.
    const QFontMetrics metrics(header->font());
    for (int column = 0; column < ProductListModel::ColumnCount; ++column) {
        const QString caption = m_model.headerData(column, Qt::Horizontal).toString();
        // The original widths, widened where the system font needs more room for the header.
        header->resizeSection(column, qMax(ProductListModel::ColumnWidth(column),
                                           metrics.horizontalAdvance(caption) + 3 * metrics.height()));
    }
    // This column absorbs the spare width, which is why stretching the last section is turned off
    // above; the other columns keep their own widths when the widget is resized.
    header->setSectionResizeMode(ProductListModel::DescColumn, QHeaderView::Stretch);
    header->setSortIndicatorShown(true);
    updateSortIndicator();

    m_noProductsFound = new QFrame(this);
    m_noProductsFound->setObjectName(u"fraNoProductsFound"_s);
    m_noProductsFound->setFrameShape(QFrame::StyledPanel);
    // The panel lies over the list, so it paints its own background; otherwise the rows would show
    // through the text.
    m_noProductsFound->setAutoFillBackground(true);
    auto *panelLayout = new QVBoxLayout(m_noProductsFound);
    auto *panelText = new QLabel(u"No se han encontrado resultados en la búsqueda"_s, m_noProductsFound);
    panelText->setObjectName(u"lblNoProductsFound"_s);
    panelText->setAlignment(Qt::AlignCenter);
    panelText->setWordWrap(true);
    panelLayout->addWidget(panelText);
    m_noProductsFound->hide();

    m_countLine = new QLabel(this);
    m_countLine->setObjectName(u"lblListCount"_s);
    m_countLine->hide();

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_title, 0, 0);
    layout->addWidget(m_view, 1, 0);
    // Same cell as the view: the panel covers the top of the list instead of pushing it down.
    layout->addWidget(m_noProductsFound, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_countLine, 2, 0);
    layout->setRowStretch(1, 1);

    // The selection model exists only since setModel() above, and setting another model would
    // replace it and lose this connection. Clearing the selection gives an invalid current index,
    // which must not count as a row picked.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!m_selectingByProgram && current.isValid())
                    onCurrentRowChanged(current.row());
            });
    connect(header, &QHeaderView::sectionClicked, this, &ProductListWidget::onHeaderClicked);
    // Connected after the initial sizing above, so those widths do not pass for a choice of the
    // user.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (!m_sizingByProgram && column == ProductListModel::RefColumn)
            m_referenceWidthChosen = true;
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, &ProductListWidget::rowDoubleClicked);
}

// Runs the action synchronously with the whole top-level window disabled, so that clicks and keys
// cannot start a second load if events are processed meanwhile.
void ProductListWidget::runBusy(const std::function<void()> &action)
{
    QWidget *window = this->window();
    // Restoring the earlier state rather than plain true keeps the window disabled when this call
    // is nested in another one.
    const bool wasEnabled = window->isEnabled();
    // Disabling the window takes the focus away: the list keeps it, so the arrow
    // keys go on browsing.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    action();
    QApplication::restoreOverrideCursor();
    window->setEnabled(wasEnabled);
    // The pointer is null if the action destroyed the widget. The other tests leave alone a widget
    // that is disabled, belongs to another window or still has the focus.
    if (focused && focused->isEnabled() && focused->window() == window && QApplication::focusWidget() != focused)
        focused->setFocus(Qt::OtherFocusReason);
}

ProductListFill ProductListWidget::ReloadProductList(qint64 selectProductId, bool keepDetail)
{
    if (!m_catalog)
        return {false, u"No hay ningún catálogo abierto."_s, 0};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The detail is left alone when the caller asks for it, or when a later refill selects the
    // product already shown: with 7 shown, asking for 7 keeps the form, while 9 or 0 reloads it.
    // The first fill has no earlier list, so it saves nothing.
    bool reloadDetail = !keepDetail;
    if (m_model.hasListQuery()) {
        if (m_model.rowCount() > 0 && m_hooks.saveProductIfChanged)
            m_hooks.saveProductIfChanged();
        const qint64 shown = m_hooks.shownProductId ? m_hooks.shownProductId() : 0;
        reloadDetail = !keepDetail && (selectProductId == 0 || selectProductId != shown);
    }
    // Cleared before the refill, so an empty result leaves the form empty: loadProduct runs below
    // only when there is a row to select.
    if (reloadDetail && m_hooks.clearProductDetail)
        m_hooks.clearProductDetail();

    // Raised before the refill, not just around selectRow(), because replacing the rows can itself
    // move the current row.
    m_selectingByProgram = true;
    const ProductListFill result = m_model.ReloadProductList(CatalogQueries(*m_catalog));
    int position = m_model.rowOfProduct(selectProductId);
    if (position < 0 && m_model.rowCount() > 0)
        position = 0;
    selectRow(position);
    m_selectingByProgram = false;
    updateSortIndicator();

    if (reloadDetail && position >= 0 && m_hooks.loadProduct)
        m_hooks.loadProduct(m_model.productIdAt(position));
    fitReferenceColumn();
    updateCountLine();
    QApplication::restoreOverrideCursor();
    // Signals go out after the cursor pushed here is popped and the selection is final, so a slot
    // may read the list or show a message. rowsChanged() is sent after a failed fill too.
    Q_EMIT rowsChanged();
    if (!result.ok)
        Q_EMIT failed(result.message);
    return result;
}

ProductListFill ProductListWidget::applySearch(const ProductListFilter &filter)
{
    if (!m_catalog)
        return {false, u"No hay ningún catálogo abierto."_s, 0};
    // The refill below replaces the waiting new row, so the next row change should load normally
    // instead of refilling again.
    m_newProductPending = false;
    m_model.setListFilter(filter);
    return ReloadProductList(0, false);
}

void ProductListWidget::AddNewProductRow(qint64 productId)
{
    const int row = m_model.AddNewProductRow(productId);
    // The row is selected but not loaded here, and it is not yet in sorted place. The flag makes
    // the next row the user picks trigger a full refill in onCurrentRowChanged.
    m_newProductPending = true;
    m_selectingByProgram = true;
    selectRow(row);
    m_selectingByProgram = false;
    updateCountLine();
    Q_EMIT rowsChanged();
}

void ProductListWidget::RemoveSelectedRow()
{
    m_newProductPending = false;
    m_selectingByProgram = true;
    // The model returns the row to select next, negative when none is left; that value clears the
    // selection and then the detail. Nothing is saved first, unlike on other row changes.
    const int next = m_model.RemoveRowAt(selectedRow());
    selectRow(next);
    m_selectingByProgram = false;
    if (next < 0) {
        if (m_hooks.clearProductDetail)
            m_hooks.clearProductDetail();
    } else if (m_hooks.loadProduct) {
        m_hooks.loadProduct(m_model.productIdAt(next));
    }
    updateCountLine();
    Q_EMIT rowsChanged();
}

int ProductListWidget::selectedRow() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

qint64 ProductListWidget::selectedProductId() const
{
    // Without a selection this passes -1 on, so productIdAt() has to accept a row outside the
    // list.
    return m_model.productIdAt(selectedRow());
}

void ProductListWidget::selectRow(int row)
{
    // Callers such as ReloadProductList raise the flag around a longer stretch; putting back the
    // old value instead of false keeps their guard up after this returns.
    const bool wasSelectingByProgram = m_selectingByProgram;
    m_selectingByProgram = true;
    QItemSelectionModel *selection = m_view->selectionModel();
    if (row < 0 || row >= m_model.rowCount())
        selection->clear();
    else
        selection->setCurrentIndex(m_model.index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_selectingByProgram = wasSelectingByProgram;
}

void ProductListWidget::scrollToSelected()
{
    const int row = selectedRow();
    if (row >= 0)
        m_view->scrollTo(m_model.index(row, 0));
}

void ProductListWidget::setNoProductsFoundVisible(bool visible)
{
    m_noProductsFound->setVisible(visible);
    if (visible)
        m_noProductsFound->raise();
}

bool ProductListWidget::noProductsFoundVisible() const
{
    // isVisible() would also be false while a parent is hidden; isHidden() tells only whether the
    // panel itself was hidden.
    return !m_noProductsFound->isHidden();
}

void ProductListWidget::setItemPlural(const QString &plural)
{
    m_itemPlural = plural;
    updateCountLine();
}

void ProductListWidget::updateCountLine()
{
    if (!m_catalog || m_model.CurrentListQuery().filter.isEmpty()) {
        m_countLine->hide();
        return;
    }
    // The total is asked for on each update, not cached. If the count fails the line is hidden, so
    // no stale figures stay on screen.
    const CatalogResult<int> total = CatalogQueries(*m_catalog).productCount();
    if (!total) {
        m_countLine->hide();
        return;
    }
    m_countLine->setText(u"%1 de %2 %3"_s.arg(m_model.rowCount()).arg(*total).arg(m_itemPlural));
    m_countLine->show();
}

void ProductListWidget::fitReferenceColumn()
{
    if (m_referenceWidthChosen)
        return;
    QHeaderView *header = m_view->header();
    const QFontMetrics metrics(m_view->font());
    // Only widens: with the widest reference at 70 pixels and a font height of 16 the need is 102,
    // so a column of 60 grows to 102 and one of 120 stays.
    int needed = 0;
    for (int row = 0; row < m_model.rowCount(); ++row)
        needed =
            qMax(needed, metrics.horizontalAdvance(m_model.index(row, ProductListModel::RefColumn).data().toString()));
    // Room for the cell's margins and the sort indicator.
    needed += 2 * metrics.height();
    if (header->sectionSize(ProductListModel::RefColumn) < needed) {
        // Keeps the sectionResized handler from taking this for the user's choice, which would
        // stop later fitting.
        m_sizingByProgram = true;
        header->resizeSection(ProductListModel::RefColumn, needed);
        m_sizingByProgram = false;
    }
}

QString ProductListWidget::columnWidths() const
{
    const QHeaderView *header = m_view->header();
    return u"%1,%2"_s.arg(header->sectionSize(ProductListModel::RefColumn))
        .arg(header->sectionSize(ProductListModel::PriceColumn));
}

void ProductListWidget::setColumnWidths(const QString &widths)
{
    const QStringList parts = widths.split(u',');
    if (parts.size() != 2)
        return;
    bool refOk = false;
    bool priceOk = false;
    const int ref = parts.at(0).trimmed().toInt(&refOk);
    const int price = parts.at(1).trimmed().toInt(&priceOk);
    // A width from a damaged file must still leave the column usable and the window sane.
    if (!refOk || !priceOk || ref < 16 || price < 16 || ref > 2000 || price > 2000)
        return;
    // Both widths have been checked by now, so bad text changes neither column: "60,5" is refused
    // whole because 5 is below 16.
    m_sizingByProgram = true;
    m_view->header()->resizeSection(ProductListModel::RefColumn, ref);
    m_view->header()->resizeSection(ProductListModel::PriceColumn, price);
    m_sizingByProgram = false;
    // A restored width counts as chosen, so fitReferenceColumn() leaves it as it is.
    m_referenceWidthChosen = true;
}

void ProductListWidget::onCurrentRowChanged(int row)
{
    runBusy([this, row] {
        if (m_hooks.saveProductIfChanged)
            m_hooks.saveProductIfChanged();
        // The queued call below carries the id, not the row, because the refill may move the
        // product to another row.
        const qint64 productId = m_model.productIdAt(row);
        if (m_newProductPending) {
            // The new product takes its sorted place with its real cells; after the
            // click is handled, so the view does not select by a stale position.
            m_newProductPending = false;
            // Runs from the event loop once runBusy() has enabled the window again, and is dropped
            // if this widget is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, productId] { ReloadProductList(productId, false); }, Qt::QueuedConnection);
        } else if (m_hooks.loadProduct) {
            m_hooks.loadProduct(productId);
        }
    });
}

void ProductListWidget::onHeaderClicked(int column)
{
    if (!m_catalog) {
        // A click on the header has already flipped its arrow, so without a catalog it is put back
        // to the model's order.
        updateSortIndicator();
        return;
    }
    runBusy([this, column] {
        // Rows move when sorted, so the selection is remembered by product id.
        const qint64 selected = selectedProductId();
        if (m_model.rowCount() > 0 && m_hooks.saveProductIfChanged)
            m_hooks.saveProductIfChanged();
        m_selectingByProgram = true;
        const ProductListFill result = m_model.SortByColumn(CatalogQueries(*m_catalog), column);
        if (result.ok && result.rowCount > 0) {
            m_newProductPending = false;
            int position = m_model.rowOfProduct(selected);
            selectRow(position < 0 ? 0 : position);
            // The form is reloaded only if the selected row differs from what it shows: a product
            // still listed just moves, while one that is gone gives way to the first row, which is
            // then loaded. Without the hook the old selection stands in for the shown product.
            const qint64 shown = m_hooks.shownProductId ? m_hooks.shownProductId() : selected;
            if (m_model.productIdAt(selectedRow()) != shown && m_hooks.loadProduct)
                m_hooks.loadProduct(m_model.productIdAt(selectedRow()));
        }
        m_selectingByProgram = false;
        updateSortIndicator();
        Q_EMIT rowsChanged();
        if (!result.ok)
            Q_EMIT failed(result.message);
    });
}

void ProductListWidget::updateSortIndicator()
{
    // The model owns the order and the header only displays it. Setting the indicator does not
    // emit sectionClicked, so this cannot start another sort.
    m_view->header()->setSortIndicator(static_cast<int>(m_model.sortColumn()),
                                       m_model.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

bool ProductListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        // Returning true consumes the key, so the view does not see it; other events take the
        // normal path.
        Q_EMIT deleteKeyPressed();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
