#pragma once

#include "core/NumberFormat.h"
#include "editor/SearchCriteria.h"

#include <QDialog>

class CatalogQueries;
class QLineEdit;
class QListWidget;
struct SectorVocabulary;

// frmSearch: the criteria that narrow the product list. Enter and Esc both run the
// search; afterwards filter() holds the list's filter, empty when no criterion was
// given (the caller then releases the "Buscar" button and leaves the list alone).
class SearchWindow : public QDialog
{
    Q_OBJECT
public:
    SearchWindow(const CatalogQueries &queries, const SectorVocabulary &words, const QLocale &locale = QLocale(),
                 QWidget *parent = nullptr);

    // "Buscar": builds the filter and closes the window.
    void runSearch();

    const ProductListFilter &filter() const { return m_filter; }
    bool filterApplied() const { return !m_filter.isEmpty(); }

    // Esc runs the search like Enter.
    void reject() override;

private:
    void loadZones();

    const CatalogQueries &m_queries;
    NumberFormat m_format;
    QLineEdit *m_words = nullptr;
    QListWidget *m_zones = nullptr;
    QLineEdit *m_minPrice = nullptr;
    QLineEdit *m_maxPrice = nullptr;
    ProductListFilter m_filter;
    bool m_searched = false;
};
