#pragma once

#include "editor/ProductListModel.h"

#include <QFrame>

#include <functional>

class Catalog;
class QLabel;
class QTreeView;

// What the list needs from the detail form beside it. Unset hooks do nothing.
struct ProductListHooks
{
    std::function<void()> saveProductIfChanged;
    std::function<void(qint64 productId)> loadProduct;
    std::function<void()> clearProductDetail;
    std::function<qint64()> shownProductId; // 0 when the form shows none
};

// fraProductList: the "Catálogo" title, the three-column list lstProductList
// and the no-results panel fraNoProductsFound laid over it.
class ProductListWidget : public QFrame
{
    Q_OBJECT
public:
    explicit ProductListWidget(QWidget *parent = nullptr);

    void setCatalog(const Catalog *catalog) { m_catalog = catalog; }
    const Catalog *catalog() const { return m_catalog; }
    void setHooks(ProductListHooks hooks) { m_hooks = std::move(hooks); }

    ProductListModel &model() { return m_model; }
    const ProductListModel &model() const { return m_model; }
    QTreeView *view() const { return m_view; }

    // Refills from the catalog with the current filter and sort and selects the
    // product selectProductId (0: none), or the first row when it is not listed.
    ProductListFill ReloadProductList(qint64 selectProductId, bool keepDetail);
    // A search's filter, then the list with its first row selected; an empty
    // filter releases the search.
    ProductListFill applySearch(const ProductListFilter &filter);
    // The catalog was closed: the next fill starts from the base query.
    void forgetListQuery() { m_model.forgetListQuery(); }

    void AddNewProductRow(qint64 productId);
    void RemoveSelectedRow();
    bool newProductPending() const { return m_newProductPending; }

    int rowCount() const { return m_model.rowCount(); }
    int selectedRow() const;
    qint64 selectedProductId() const;
    // Selects a row without loading it into the detail form.
    void selectRow(int row);
    void scrollToSelected();

    void setNoProductsFoundVisible(bool visible);
    bool noProductsFoundVisible() const;

    // The noun of the count line shown while a search filters the list ("7 de 40 Inmuebles").
    void setItemPlural(const QString &plural);

    // Widths of the reference and price columns as the user left them ("60,93"),
    // and back; the description takes the rest. Text that does not read is ignored.
    QString columnWidths() const;
    void setColumnWidths(const QString &widths);

Q_SIGNALS:
    // The rows changed in number: the catalog commands need recomputing.
    void rowsChanged();
    void deleteKeyPressed();
    void rowDoubleClicked();
    void failed(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onCurrentRowChanged(int row);
    void onHeaderClicked(int column);
    void updateSortIndicator();
    void runBusy(const std::function<void()> &action);
    void updateCountLine();
    void fitReferenceColumn();

    const Catalog *m_catalog = nullptr;
    ProductListHooks m_hooks;
    ProductListModel m_model;
    QTreeView *m_view = nullptr;
    QLabel *m_title = nullptr;
    QFrame *m_noProductsFound = nullptr;
    QLabel *m_countLine = nullptr;
    QString m_itemPlural = QStringLiteral("Inmuebles");
    bool m_referenceWidthChosen = false; // by the user, or from the settings
    bool m_sizingByProgram = false;
    bool m_newProductPending = false;
    bool m_selectingByProgram = false;
};
