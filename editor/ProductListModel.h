#pragma once

#include "catalog/ProductListQuery.h"
#include "core/NumberFormat.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class CatalogQueries;
class ProductListModel;

// Outcome of a fill of the list; message is the Spanish text to show on failure.
struct ProductListFill
{
    bool ok = false;
    QString message;
    int rowCount = 0;
};

// The rows of the product list: reference, short description in the default
// language and price, in the order the catalog query gave them. The list never
// sorts or filters on its own: every order and filter is a new query.
class ProductListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { RefColumn = 0, DescColumn = 1, PriceColumn = 2 };
    static constexpr int ColumnCount = 3;
    enum Status { Published = 0, Featured = 1, Archived = 2 };

    explicit ProductListModel(const NumberFormat &numbers = NumberFormat(), QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Widths of the three columns in pixels (600, 2325 and 930 twips).
    static int ColumnWidth(int column);
    static QColor StatusColour(int status);

    // Language of the short descriptions; takes effect at the next fill.
    void setDefaultLang(const QString &langCode);

    // Runs CurrentListQuery again (the base query sorted by the current column the
    // first time) and replaces every row. On failure the rows are left as they were.
    ProductListFill ReloadProductList(const CatalogQueries &queries);
    // A new sort order; rows are replaced only when the sorted query returns some.
    ProductListFill ApplyListSort(const CatalogQueries &queries, ProductListSort column, bool ascending);
    // The header-click rule: the current column reverses its direction, another
    // column sorts ascending.
    ProductListFill SortByColumn(const CatalogQueries &queries, int column);
    // A search's filter (an empty one shows every product).
    ProductListFill ApplyListFilter(const CatalogQueries &queries, const ProductListFilter &filter);
    // The filter of the next fill, without running it.
    void setListFilter(const ProductListFilter &filter);
    // The catalog was closed: the next fill starts from the base query again.
    void forgetListQuery();

    bool hasListQuery() const { return m_hasQuery; }
    const ProductListQuery &CurrentListQuery() const { return m_query; }
    ProductListSort sortColumn() const { return m_query.sortColumn; }
    bool sortAscending() const { return m_query.ascending; }

    QList<qint64> ListProductIds() const;
    qint64 productIdAt(int row) const;
    int rowOfProduct(qint64 productId) const; // -1 when not listed
    int statusAt(int row) const;
    int FeaturedCount() const { return m_featuredCount; }

    // A product that was just created: its id as reference, no description, a price of 0.
    int AddNewProductRow(qint64 productId);
    // Removes the row; gives the row to select next (the same position, or the
    // last row when it was the last one), -1 when the list is now empty.
    int RemoveRowAt(int row);
    // A user's status change: recolours the row and keeps FeaturedCount.
    void PaintRowStatus(int row, int status);
    // Replaces one cell's text when it differs.
    void SetRowCell(int row, int cell, const QString &text);
    // Echo of detail edits: the reference upper-cased; the price formatted when numeric.
    void EchoReference(int row, const QString &reference);
    void EchoPrice(int row, const QString &priceText);

    QString formatPrice(double amount) const;

private:
    struct Row
    {
        qint64 productId = 0;
        QString cells[ColumnCount];
        int status = Published;
    };

    ProductListFill fill(const CatalogQueries &queries, const ProductListQuery &query, bool keepWhenEmpty);

    NumberFormat m_numbers;
    QString m_defaultLang = QStringLiteral("ES");
    ProductListQuery m_query;
    bool m_hasQuery = false;
    QList<Row> m_rows;
    int m_featuredCount = 0;
};

// The rows as they stand, as a page to view in the browser.
QString ProductListingHtml(const ProductListModel &model, const QString &title);
