/*
 * Builds the search dialog, fills its zone list from the catalog and turns what the user entered
 * into a product list filter. The button, Enter and Esc all lead to runSearch(), which gathers the
 * criteria, lets SearchCriteria::toFilter() interpret them, writes the prices back as understood
 * and closes the dialog. The filter stays in the window for the caller to read afterwards. One
 * window serves one search, because the flag that marks it as done is never reset.
 */
#include "editor/SearchWindow.h"

#include "catalog/CatalogQueries.h"
#include "core/InterfaceTextsUi.h"
#include "core/Vocabulary.h"
#include "platform/DialogsUi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The window flags ask for a title bar but no close button, in keeping with a dialog that has no
// way to cancel. The queries are kept by reference, so they must outlive the window.
SearchWindow::SearchWindow(const CatalogQueries &queries, const SectorVocabulary &words, const QLocale &locale,
                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_queries(queries), m_format(locale)
{
    setObjectName(u"frmSearch"_s);
    setWindowTitle(u"Búsqueda de %PRODPLUR%"_s);

    m_words = new QLineEdit(this);
    m_words->setObjectName(u"txtText"_s);
    m_words->setToolTip(u"Indique aquí una o más palabras que deban contener %PDETPLUR% %PRODPLUR% buscados "
                        u"(referencia, título, descripción...)"_s);
    auto *wordsLabel = new QLabel(u"Referencia o Palabras clave:"_s, this);
    wordsLabel->setObjectName(u"lblText"_s);
    wordsLabel->setBuddy(m_words);

    m_zones = new QListWidget(this);
    m_zones->setObjectName(u"lvwZone"_s);
    m_zones->setMinimumHeight(fontMetrics().height() * 8);
    // ApplyInterfaceTexts gives it the sector's zone name, as on the detail form.
    auto *zoneLabel = new QLabel(u"Población-Zona:"_s, this);
    zoneLabel->setObjectName(u"lblZone"_s);
    zoneLabel->setBuddy(m_zones);

    m_minPrice = new QLineEdit(this);
    m_minPrice->setObjectName(u"txtMinPrice"_s);
    m_minPrice->setToolTip(u"Presupuesto mínimo para %PDETSING% %PRODSING%"_s);
    m_minPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *minLabel = new QLabel(u"Precio Mínimo:"_s, this);
    minLabel->setObjectName(u"lblMinPrice"_s);
    minLabel->setBuddy(m_minPrice);

    m_maxPrice = new QLineEdit(this);
    m_maxPrice->setObjectName(u"txtMaxPrice"_s);
    m_maxPrice->setToolTip(u"Presupuesto máximo para %PDETSING% %PRODSING%"_s);
    m_maxPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *maxLabel = new QLabel(u"Precio Máximo:"_s, this);
    maxLabel->setObjectName(u"lblMaxPrice"_s);
    maxLabel->setBuddy(m_maxPrice);

    auto *search = new QPushButton(u"Buscar"_s, this);
    search->setObjectName(u"cmdSearch"_s);
    // As the default button it also answers Enter pressed in one of the text boxes.
    search->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(wordsLabel, 0, 0, 1, 2);
    grid->addWidget(m_words, 1, 0, 1, 2);
    grid->addWidget(zoneLabel, 2, 0, 1, 2);
    grid->addWidget(m_zones, 3, 0, 1, 2);
    grid->addWidget(minLabel, 4, 0);
    grid->addWidget(maxLabel, 4, 1);
    grid->addWidget(m_minPrice, 5, 0);
    grid->addWidget(m_maxPrice, 5, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(search);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(fontMetrics().horizontalAdvance(u"Referencia o Palabras clave:"_s) * 2);

    connect(search, &QPushButton::clicked, this, &SearchWindow::runSearch);

    // The texts are applied last, once every label, tooltip and the title exist with their % marks
    // in place.
    loadZones();
    ApplyInterfaceTexts(this, words);
}

void SearchWindow::loadZones()
{
    const CatalogResult<QStringList> zones = m_queries.distinctZones();
    // A failed read leaves the list empty, but the window still opens and can search by words and
    // prices.
    if (!zones) {
        Dialogs::Error(this, windowTitle(), zones.error().message);
        return;
    }
    for (const QString &zone : *zones) {
        // Passing the list as parent both adds the item and gives the list ownership of it.
        auto *item = new QListWidgetItem(zone.isNull() ? QString() : zone, m_zones);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // The check box is drawn only once a state has been set; the checkable flag alone does not
        // show it.
        item->setCheckState(Qt::Unchecked);
        // A null zone is the empty entry; the filter matches it with the products without a zone.
        item->setData(Qt::UserRole, zone.isNull() ? u""_s : zone);
    }
}

void SearchWindow::runSearch()
{
    if (m_searched)
        return;
    SearchCriteria criteria;
    for (int row = 0; row < m_zones->count(); ++row) {
        const QListWidgetItem *item = m_zones->item(row);
        // The zone comes from the item's data, not from its visible text. With nothing ticked the
        // zones stay empty and do not narrow the search.
        if (item->checkState() == Qt::Checked)
            criteria.zones << item->data(Qt::UserRole).toString();
    }
    criteria.words = m_words->text();
    criteria.minPrice = m_minPrice->text();
    criteria.maxPrice = m_maxPrice->text();

    const SearchFilter result = criteria.toFilter(m_format);
    // Blocks a second run, which would read the boxes after they were rewritten: where the locale
    // groups with points, a typed 250000 now shows as "250.000" and would be read as 250.
    m_searched = true;
    m_minPrice->setText(result.minPriceText);
    m_maxPrice->setText(result.maxPriceText);
    m_filter = result.filter;
    // The result is Accepted even after Esc, so the caller has to look at the filter to learn
    // whether any criterion was given.
    done(QDialog::Accepted);
}

// QDialog calls this for Esc. The base version is not called, since runSearch() already closes the
// dialog through done().
void SearchWindow::reject()
{
    runSearch();
}
