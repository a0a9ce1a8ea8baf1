/*
 * Holds the rows of the last catalog query for a table view and keeps them in step with edits in
 * the form. Reloading, sorting and filtering each change a copy of m_query, run it through fill()
 * and store it only on success, so a failed query leaves both the rows and the current query
 * alone. Edits to single rows change m_rows directly and send their own, narrower signals.
 * m_featuredCount is counted afresh when a fill replaces the rows, and is then adjusted by
 * removals and status changes. The HTML page reads through the model's public methods, so it
 * carries the same texts as the table.
 */
#include "editor/ProductListModel.h"

#include "catalog/CatalogQueries.h"

#include <QColor>
#include <QFont>

using namespace Qt::StringLiterals;

namespace {

// 15 twips per pixel at 96 dpi.
constexpr int ColumnTwips[ProductListModel::ColumnCount] = {600, 2325, 930};

} // namespace

ProductListModel::ProductListModel(const NumberFormat &numbers, QObject *parent)
    : QAbstractTableModel(parent), m_numbers(numbers)
{
}

int ProductListModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProductListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProductListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.cells[index.column()];
    case Qt::ForegroundRole:
        return StatusColour(row.status);
    case Qt::FontRole:
        // Only the description of a featured product is bold; an empty value leaves the view's own
        // font.
        if (row.status == Featured && index.column() == DescColumn) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == PriceColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
                                             : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole) {
        static const QString headers[ColumnCount] = {u"Ref."_s, u"Descripción breve"_s, u"Precio"_s};
        return headers[section];
    }
    if (role == Qt::TextAlignmentRole)
        return section == PriceColumn ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

int ProductListModel::ColumnWidth(int column)
{
    // Integer division gives 40, 155 and 62 pixels; a column out of range gives 0.
    return column >= 0 && column < ColumnCount ? ColumnTwips[column] / 15 : 0;
}

QColor ProductListModel::StatusColour(int status)
{
    // 144 is hexadecimal 90, the same grey as the .archived rule in ProductListingHtml.
    return status == Archived ? QColor(144, 144, 144) : QColor(0, 0, 0);
}

void ProductListModel::setDefaultLang(const QString &langCode)
{
    // The rows on show keep their old descriptions, because the language only enters a query when
    // the next one is built.
    m_defaultLang = langCode;
}

QString ProductListModel::formatPrice(double amount) const
{
    return m_numbers.format(amount, NumberPattern::GroupedWhole);
}

ProductListFill ProductListModel::fill(const CatalogQueries &queries, const ProductListQuery &query, bool keepWhenEmpty)
{
    const auto rows = queries.productList(query);
    // On failure the count returned is that of the rows still on show.
    if (!rows)
        return {false, rows.error().message, int(m_rows.size())};
    // An empty answer still counts as success here, so ApplyListSort records the new order
    // although the old rows stay.
    if (rows->isEmpty() && keepWhenEmpty)
        return {true, {}, int(m_rows.size())};

    // The query has already succeeded by now, so views are reset only when there are new rows to
    // put in place. Everything between the two reset calls is hidden from them, including the
    // moment when the list is empty.
    beginResetModel();
    m_rows.clear();
    m_featuredCount = 0;
    m_rows.reserve(rows->size());
    for (const ProductListRow &found : *rows) {
        Row row;
        row.productId = found.productId;
        row.cells[RefColumn] = found.productRef;
        row.cells[DescColumn] = found.shortDesc;
        row.cells[PriceColumn] = formatPrice(found.priceAmount);
        // isNew carries the whole status, not just a yes or no: it is compared with Featured here
        // and with Archived when colours are chosen.
        row.status = found.isNew;
        if (row.status == Featured)
            ++m_featuredCount;
        m_rows << row;
    }
    endResetModel();
    return {true, {}, int(m_rows.size())};
}

ProductListFill ProductListModel::ReloadProductList(const CatalogQueries &queries)
{
    ProductListQuery query = m_query;
    query.defaultLang = m_defaultLang;
    // Without a recorded query only the filter is dropped; the sort column and direction are kept.
    if (!m_hasQuery)
        query.filter = {};
    const ProductListFill result = fill(queries, query, false);
    if (result.ok) {
        m_query = query;
        m_hasQuery = true;
    }
    return result;
}

ProductListFill ProductListModel::ApplyListSort(const CatalogQueries &queries, ProductListSort column, bool ascending)
{
    ProductListQuery query = m_query;
    query.defaultLang = m_defaultLang;
    query.sortColumn = column;
    query.ascending = ascending;
    // This is the one caller that keeps the rows when the query finds none.
    const ProductListFill result = fill(queries, query, true);
    if (result.ok) {
        m_query = query;
        m_hasQuery = true;
    }
    return result;
}

ProductListFill ProductListModel::SortByColumn(const CatalogQueries &queries, int column)
{
    // The column number becomes the sort value directly, so ProductListSort must number its
    // columns as Column does. Numbers out of range go to the nearest column.
    const auto sort = static_cast<ProductListSort>(qBound(0, column, ColumnCount - 1));
    // The direction is compared with the last successful query, so a click whose query failed
    // tries the same direction again next time.
    const bool ascending = sort == m_query.sortColumn ? !m_query.ascending : true;
    return ApplyListSort(queries, sort, ascending);
}

ProductListFill ProductListModel::ApplyListFilter(const CatalogQueries &queries, const ProductListFilter &filter)
{
    ProductListQuery query = m_query;
    query.defaultLang = m_defaultLang;
    query.filter = filter;
    // A filter that matches nothing empties the list, unlike a sort.
    const ProductListFill result = fill(queries, query, false);
    if (result.ok) {
        m_query = query;
        m_hasQuery = true;
    }
    return result;
}

void ProductListModel::setListFilter(const ProductListFilter &filter)
{
    m_query.filter = filter;
    // Marks the query as recorded; otherwise ReloadProductList would clear this filter. Until that
    // fill, CurrentListQuery is ahead of the rows on show.
    m_hasQuery = true;
}

void ProductListModel::forgetListQuery()
{
    m_hasQuery = false;
    // The rows stay in place, and so does the sort order, which the next reload uses.
    m_query.filter = {};
}

QList<qint64> ProductListModel::ListProductIds() const
{
    QList<qint64> ids;
    ids.reserve(m_rows.size());
    for (const Row &row : m_rows)
        ids << row.productId;
    return ids;
}

qint64 ProductListModel::productIdAt(int row) const
{
    // 0 stands for no product when the row is out of range.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).productId : 0;
}

int ProductListModel::rowOfProduct(qint64 productId) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).productId == productId)
            return row;
    }
    return -1;
}

int ProductListModel::statusAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).status : Published;
}

int ProductListModel::AddNewProductRow(qint64 productId)
{
    // The new row goes to the end whatever the sort order; the next fill puts it in its place. Its
    // index is the old row count, which beginInsertRows needs before the list grows.
    const int position = int(m_rows.size());
    beginInsertRows({}, position, position);
    Row row;
    row.productId = productId;
    row.cells[RefColumn] = QString::number(productId);
    row.cells[PriceColumn] = formatPrice(0);
    m_rows << row;
    endInsertRows();
    return position;
}

int ProductListModel::RemoveRowAt(int row)
{
    // Nothing is removed for a row out of range, but the answer is still a row that can be
    // selected: with 3 rows, 7 gives 2 and -1 gives 0.
    if (row < 0 || row >= m_rows.size())
        return m_rows.isEmpty() ? -1 : qMin(qMax(row, 0), int(m_rows.size()) - 1);
    // A deleted featured product no longer takes a place on the front page.
    if (m_rows.at(row).status == Featured)
        --m_featuredCount;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    if (m_rows.isEmpty())
        return -1;
    // Removing row 4 of 5 leaves rows 0 to 3, so 3 is selected; removing row 1 selects the one
    // that moved up into its place.
    return qMin(row, int(m_rows.size()) - 1);
}

void ProductListModel::PaintRowStatus(int row, int status)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &changed = m_rows[row];
    // The count moves only when the row enters or leaves Featured, so painting the same status
    // twice does not count it twice.
    if (changed.status != Featured && status == Featured)
        ++m_featuredCount;
    else if (changed.status == Featured && status != Featured)
        --m_featuredCount;
    changed.status = status;
    // The whole row is announced, since the colour applies to every cell and the bold to the
    // description.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ProductListModel::SetRowCell(int row, int cell, const QString &text)
{
    if (row < 0 || row >= m_rows.size() || cell < 0 || cell >= ColumnCount)
        return;
    // No signal is sent for an unchanged text, which spares the view a repaint.
    if (m_rows.at(row).cells[cell] == text)
        return;
    m_rows[row].cells[cell] = text;
    Q_EMIT dataChanged(index(row, cell), index(row, cell));
}

void ProductListModel::EchoReference(int row, const QString &reference)
{
    SetRowCell(row, RefColumn, reference.toUpper());
}

void ProductListModel::EchoPrice(int row, const QString &priceText)
{
    // While the typed text is not a number, the cell keeps its last price.
    if (const std::optional<double> amount = m_numbers.parse(priceText))
        SetRowCell(row, PriceColumn, formatPrice(*amount));
}

QString ProductListingHtml(const ProductListModel &model, const QString &title)
{
    // The title, headers and cells are escaped, so that characters such as < and & appear as text
    // and do not break the page.
    QString html = u"<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>"_s +
                   title.toHtmlEscaped() +
                   u"</title><style>body{font-family:sans-serif}table{border-collapse:collapse}"
                   u"th,td{padding:2px 8px;border-bottom:1px solid #ccc;text-align:left}"
                   u".price{text-align:right}.archived{color:#909090}.featured td.desc{font-weight:bold}"
                   u"</style></head><body><h1>"_s +
                   title.toHtmlEscaped() + u"</h1><table><tr>"_s;
    for (int column = 0; column < ProductListModel::ColumnCount; ++column) {
        html += (column == ProductListModel::PriceColumn ? u"<th class=\"price\">"_s : u"<th>"_s) +
                model.headerData(column, Qt::Horizontal).toString().toHtmlEscaped() + u"</th>"_s;
    }
    html += u"</tr>\n"_s;
    for (int row = 0; row < model.rowCount(); ++row) {
        const int status = model.statusAt(row);
        // The row's class carries the status, and the style rules turn it into the grey or bold
        // that data() gives the table.
        html += status == ProductListModel::Archived   ? u"<tr class=\"archived\">"_s
                : status == ProductListModel::Featured ? u"<tr class=\"featured\">"_s
                                                       : u"<tr>"_s;
        // Indexed by column, so the order must match Column; the desc class is what the bold rule
        // for featured rows looks for.
        static const QString cellOpen[ProductListModel::ColumnCount] = {u"<td>"_s, u"<td class=\"desc\">"_s,
                                                                        u"<td class=\"price\">"_s};
        for (int column = 0; column < ProductListModel::ColumnCount; ++column)
            html += cellOpen[column] + model.index(row, column).data().toString().toHtmlEscaped() + u"</td>"_s;
        html += u"</tr>\n"_s;
    }
    return html + u"</table></body></html>\n"_s;
}
