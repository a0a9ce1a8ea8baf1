/*
 * Operates the search window as a user would, ticking zones, typing words and prices and pressing
 * a button or key, then checks the filter it hands back. The filter is judged by its effect: it is
 * run through CatalogQueries and the listed ids are compared. The catalog must be filled before
 * the window is built, because the zone entries are read from it. One test runs the window modally
 * with a handler prepared beforehand; another shows it without blocking to see it close.
 */
#include "support/ModalWindows.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "core/Vocabulary.h"
#include "editor/SearchWindow.h"
#include "platform/DialogsUi.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Decides how the window rewrites a price, for example 100000 as 100.000.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);

bool addProducts(TestCatalog &fixture)
{
    // Product 10004 is the decoy: its zone lacks the L' of 10001, and its text has "100 natural"
    // and "OBrien" without the percent sign and the quote. Product 10005 has a null zone, the
    // source of the empty entry in the zone list.
    return fixture.addProduct(10001, u"EIX-1"_s, u"L'Eixample"_s, 150000.0) &&
           fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso luminoso"_s) &&
           fixture.addProduct(10002, u"GRA-2"_s, u"Gràcia"_s, 90000.0) &&
           fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 1, u"Loft with 100% natural light"_s) &&
           fixture.addProduct(10003, u"SAR-3"_s, u"Sarrià"_s, 350000.0) &&
           fixture.addText(u"Products"_s, u"10003"_s, u"ES"_s, 1, u"Casa de O'Brien"_s) &&
           fixture.addProduct(10004, u"EIX-4"_s, u"Eixample"_s, 50000.0) &&
           fixture.addText(u"Products"_s, u"10004"_s, u"ES"_s, 1, u"Estudio 100 natural, OBrien"_s) &&
           fixture.addProduct(10005, u"NOZ-5"_s, QVariant(), 70000.0);
}

QList<qint64> listedIds(const CatalogQueries &queries, const ProductListFilter &filter)
{
    ProductListQuery query;
    query.filter = filter;
    const auto rows = queries.productList(query);
    if (!rows)
        qWarning("%s", qPrintable(rows.error().driverText));
    QList<qint64> ids;
    for (const ProductListRow &row : rows.value())
        ids << row.productId;
    // Brings the ids into the ascending order in which the expected lists are written.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns null both when the list is missing and when no entry has the text. A null and an empty
// QString compare equal, so QString() finds the entry of the null zone.
QListWidgetItem *zoneEntry(SearchWindow &window, const QString &zone)
{
    auto *list = window.findChild<QListWidget *>(u"lvwZone"_s);
    for (int row = 0; list && row < list->count(); ++row)
        if (list->item(row)->text() == zone)
            return list->item(row);
    return nullptr;
}

// Ticks an entry the way the user does: clicking its check box.
void tickZone(SearchWindow &window, const QString &zone)
{
    auto *list = window.findChild<QListWidget *>(u"lvwZone"_s);
    QListWidgetItem *item = zoneEntry(window, zone);
    QVERIFY2(item, qPrintable(zone));
    // Space toggles the check box of the current entry, so the entry has to be made current first.
    // Ticking the same zone twice would clear it again, and the check below would report that.
    list->setCurrentItem(item);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(item->checkState(), Qt::Checked);
}

} // namespace

class SearchWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The texts with the vocabulary applied, and one unticked entry per zone, the null zone empty.
    void loading()
    {
        QFETCH(QString, engine);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addProducts(fixture), qPrintable(fixture.lastError()));
        const CatalogQueries queries(fixture.catalog());

        // The window is never shown in this test: titles, tooltips and zones are expected to be
        // complete once it is constructed.
        SearchWindow window(queries, SectorVocabulary(), Spanish);
        QCOMPARE(window.objectName(), u"frmSearch"_s);
        QCOMPARE(window.windowTitle(), u"Búsqueda de Inmuebles"_s);
        QCOMPARE(window.findChild<QLabel *>(u"lblZone"_s)->text(), u"Zona-Población:"_s);
        QCOMPARE(window.findChild<QLineEdit *>(u"txtText"_s)->toolTip(),
                 u"Indique aquí una o más palabras que deban contener los Inmuebles buscados (referencia, título, "
                 u"descripción...)"_s);
        QCOMPARE(window.findChild<QLineEdit *>(u"txtMinPrice"_s)->toolTip(), u"Presupuesto mínimo para el Inmueble"_s);
        QCOMPARE(window.findChild<QLineEdit *>(u"txtMaxPrice"_s)->toolTip(), u"Presupuesto máximo para el Inmueble"_s);
        auto *list = window.findChild<QListWidget *>(u"lvwZone"_s);
        QStringList zones;
        for (int row = 0; row < list->count(); ++row) {
            zones << list->item(row)->text();
            QCOMPARE(list->item(row)->checkState(), Qt::Unchecked);
        }
        // Five products give five entries because no two share a zone: L'Eixample and Eixample
        // count as different, and the null zone gets an entry of its own.
        QCOMPARE(zones.size(), 5);
        QVERIFY(zones.contains(QString()));
        QVERIFY(zones.contains(u"L'Eixample"_s));
        // Being the default button is what lets Enter in one of the text boxes start the search.
        QVERIFY(window.findChild<QPushButton *>(u"cmdSearch"_s)->isDefault());
    }
    void loading_data() { TestCatalog::addEngineRows(); }

    // Criteria typed and ticked in the window, run with "Buscar", Enter or Esc, give the list's rows.
    void search_data()
    {
        // The engine comes first, then the columns below; the rows must stream their values in
        // this order.
        TestCatalog::addEngineColumn();
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("minPrice");
        QTest::addColumn<QString>("maxPrice");
        QTest::addColumn<int>("key"); // 0: click on "Buscar"
        QTest::addColumn<QList<qint64>>("expected");
        // The text expected in the minimum box after the search, once the window has read and
        // reformatted it.
        QTest::addColumn<QString>("minShown");
        for (const char *engine : {"sqlite", "postgres"}) {
            const QString name = QString::fromLatin1(engine);
            QTest::addRow("%s: zone with an apostrophe", engine)
                << name << QStringList{u"L'Eixample"_s} << QString() << QString() << QString() << 0
                << QList<qint64>{10001} << u"0"_s;
            QTest::addRow("%s: two zones, Enter", engine)
                << name << QStringList{u"L'Eixample"_s, u"Eixample"_s} << QString() << QString() << QString()
                << int(Qt::Key_Return) << QList<qint64>{10001, 10004} << u"0"_s;
            // A list holding one empty string ticks the entry of the null zone, whereas an empty
            // list, as in the rows below, ticks nothing.
            QTest::addRow("%s: the empty zone", engine) << name << QStringList{QString()} << QString() << QString()
                                                        << QString() << 0 << QList<qint64>{10005} << u"0"_s;
            QTest::addRow("%s: word with a quote", engine) << name << QStringList() << u"o'brien"_s << QString()
                                                           << QString() << 0 << QList<qint64>{10003} << u"0"_s;
            // Esc has to run the search and accept the window, although a QDialog normally rejects
            // on that key.
            QTest::addRow("%s: word with a percent sign, Esc", engine)
                << name << QStringList() << u"100%"_s << QString() << QString() << int(Qt::Key_Escape)
                << QList<qint64>{10002} << u"0"_s;
            // Either word is enough for a match: piso finds 10001 and loft finds 10002, and the
            // double blank adds no empty word.
            QTest::addRow("%s: two blanks between words", engine)
                << name << QStringList() << u"piso  loft"_s << QString() << QString() << 0
                << QList<qint64>{10001, 10002} << u"0"_s;
            QTest::addRow("%s: minimum price typed without separators", engine)
                << name << QStringList() << QString() << u"100000"_s << QString() << 0 << QList<qint64>{10001, 10003}
                << u"100.000"_s;
            // The minimum 150.000 is read as 150, so only the maximum of 100000 has an effect. It
            // keeps 90000, 50000 and 70000, and the box then shows 150.
            QTest::addRow("%s: point read as decimal point", engine)
                << name << QStringList() << QString() << u"150.000"_s << u"100000"_s << 0
                << QList<qint64>{10002, 10004, 10005} << u"150"_s;
            // The zones leave 10001 and 10004, and of these only 10004 has "natural" in its text.
            // Product 10002 has the word too, but lies in another zone.
            QTest::addRow("%s: zone, word and price", engine)
                << name << QStringList{u"L'Eixample"_s, u"Eixample"_s} << u"natural"_s << u"10000"_s << QString() << 0
                << QList<qint64>{10004} << u"10.000"_s;
        }
    }
    void search()
    {
        QFETCH(QStringList, zones);
        QFETCH(QString, words);
        QFETCH(QString, minPrice);
        QFETCH(QString, maxPrice);
        QFETCH(int, key);
        QFETCH(QList<qint64>, expected);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addProducts(fixture), qPrintable(fixture.lastError()));
        const CatalogQueries queries(fixture.catalog());
        Dialogs::ScriptedAnswers script;

        SearchWindow window(queries, SectorVocabulary(), Spanish);
        bool driven = false;
        // Prepared before exec(), which blocks until the window closes; the handler runs inside
        // that modal loop and has to end by closing it.
        WhenModalAppears<SearchWindow>([&](SearchWindow *shown) {
            for (const QString &zone : zones)
                tickZone(*shown, zone);
            auto *text = shown->findChild<QLineEdit *>(u"txtText"_s);
            QTest::keyClicks(text, words);
            // An empty string sends no keys, so rows without a price leave the box as the window
            // set it up.
            QTest::keyClicks(shown->findChild<QLineEdit *>(u"txtMinPrice"_s), minPrice);
            auto *max = shown->findChild<QLineEdit *>(u"txtMaxPrice"_s);
            QTest::keyClicks(max, maxPrice);
            // The key goes to the box typed in last, so the window must react to Enter and Esc
            // while a text box has the focus.
            if (key != 0)
                QTest::keyClick(max, Qt::Key(key));
            else
                QTest::mouseClick(shown->findChild<QPushButton *>(u"cmdSearch"_s), Qt::LeftButton);
            driven = true;
        });
        // Accepted is expected for the button, for Enter and for Esc alike.
        QCOMPARE(window.exec(), int(QDialog::Accepted));
        // Shows that the handler reached its end; a check that failed inside tickZone would return
        // from that helper alone.
        QVERIFY(driven);
        QVERIFY(window.filterApplied());
        // The window object outlives its modal run, so the filter can still be read from it.
        QCOMPARE(listedIds(queries, window.filter()), expected);
        // QTEST compares with the named data column directly, without a QFETCH for it.
        QTEST(window.findChild<QLineEdit *>(u"txtMinPrice"_s)->text(), "minShown");
        QCOMPARE(script.messages().size(), 0);
    }

    // With no criterion (blanks, a maximum of 0) the search is released: no filter.
    void noCriterion_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("maxPrice");
        QTest::newRow("nothing typed") << QString() << QString();
        QTest::newRow("blanks and a maximum of 0") << u"   "_s << u"0"_s;
    }
    void noCriterion()
    {
        QFETCH(QString, words);
        QFETCH(QString, maxPrice);
        TestCatalog fixture;
        // The engine is fixed here instead of coming from a data column, so these rows carry only
        // the typed texts.
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY2(addProducts(fixture), qPrintable(fixture.lastError()));
        const CatalogQueries queries(fixture.catalog());

        SearchWindow window(queries, SectorVocabulary(), Spanish);
        // show() returns at once, unlike exec(), so the test itself can type, click and look at
        // the window afterwards.
        window.show();
        // The window must really be on screen first, or the later check that the click hid it
        // would pass without proving anything.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClicks(window.findChild<QLineEdit *>(u"txtText"_s), words);
        QTest::keyClicks(window.findChild<QLineEdit *>(u"txtMaxPrice"_s), maxPrice);
        QTest::mouseClick(window.findChild<QPushButton *>(u"cmdSearch"_s), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.filterApplied());
        // All five products are listed again, so the filter left in the window restricts nothing.
        QCOMPARE(listedIds(queries, window.filter()).size(), 5);
    }
};

QV_TEST_MAIN(SearchWindowTest)
#include "tst_searchwindow.moc"
