// Search benchmark: how long the product list takes to fill, and a word search
// of it, on generated catalogs of several sizes, on one engine.
//
//   bench_search [--engine sqlite|postgres] [--sizes 2000,10000,50000] [--rounds N]

#include "support/GeneratedCatalog.h"
#include "support/TestCatalog.h"

#include "catalog/CatalogQueries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Text goes out as UTF-8. The flush makes each finished row appear at once even when stdout is a
// pipe or a file, where it would otherwise wait in the buffer.
void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Exits with status 1. Since it never returns, callers can use a result right after their check
// without an else branch.
[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_search: %s\n", text.toUtf8().constData());
    std::exit(1);
}

constexpr const char *kUsage = "Uso: bench_search [opciones]\n"
                               "  --engine sqlite|postgres  motor del catálogo (sqlite; postgres necesita el servidor\n"
                               "                            de las pruebas, QV_TEST_PG_URL)\n"
                               "  --sizes A,B,...           inmuebles de cada catálogo (2000,10000,50000)\n"
                               "  --rounds N                repeticiones de cada medida, se da la mediana (7)\n"
                               "  --help                    muestra esta ayuda y termina\n";

struct Timing
{
    double milliseconds = 0;
    qsizetype rows = 0;
};

// The median of several runs of the list's query.
Timing measure(const CatalogQueries &queries, const ProductListQuery &query, int rounds)
{
    QList<double> times;
    qsizetype rows = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto result = queries.productList(query);
        // The clock is read before the result is checked, so only the productList call is timed.
        // Nanoseconds divided by 1e6 give milliseconds.
        times << double(clock.nsecsElapsed()) / 1e6;
        if (!result)
            fail(result.error().message + u' ' + result.error().driverText);
        // Overwritten on each round, so the count reported is that of the last one.
        rows = result->size();
    }
    std::sort(times.begin(), times.end());
    // With 7 rounds this takes index 3, the fourth fastest; with an even 4 it takes index 2, the
    // slower of the middle two. It needs at least one round, which main ensures.
    return {times.at(times.size() / 2), rows};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString engineName = u"sqlite"_s;
    QList<int> sizes{2000, 10000, 50000};
    int rounds = 7;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--help"_s || a == u"-h"_s) {
            std::printf("%s", kUsage);
            return 0;
        }
        // Every option past this point takes a value. This check runs before the name is looked
        // at, so an unknown option in last place is reported as lacking its value.
        if (i + 1 >= args.size())
            fail(u"falta el valor de "_s + a);
        const QString value = args.at(++i);
        if (a == u"--engine"_s) {
            engineName = value;
        } else if (a == u"--sizes"_s) {
            // The given sizes replace the defaults instead of adding to them.
            sizes.clear();
            for (const QString &size : value.split(u','))
                sizes << size.toInt();
        } else if (a == u"--rounds"_s) {
            // Zero, negative or non-numeric input becomes 1, which keeps the median lookup within
            // the list.
            rounds = std::max(1, value.toInt());
        } else {
            fail(u"opción desconocida "_s + a);
        }
    }
    const CatalogEngine engine = TestCatalog::engineFromName(engineName);

    // The targets are only printed: no timing is compared with them, and a slow run still exits
    // with 0.
    say(u"Motor: %1 · mediana de %2 repeticiones · objetivo: búsqueda < 100 ms con 10.000 inmuebles, < 500 ms "
        u"con 50.000"_s.arg(engineName)
            .arg(rounds));
    say(u"inmuebles   lista      \"vistas\"             \"piscina\"            \"piso vistas\"        zona+precio+palabra"_s);
    for (const int size : sizes) {
        // A new fixture for each size, so generated rows do not add up from one size to the next.
        TestCatalog fixture;
        if (fixture.create(engine) != TestCatalog::Setup::Ready)
            fail(fixture.problem().isEmpty() ? u"sin catálogo"_s : fixture.problem());
        const QString problem = FillGeneratedCatalog(fixture.catalog(), size);
        if (!problem.isEmpty())
            fail(problem);
        if (engine == CatalogEngine::Postgres) {
            // ANALYZE refreshes the planner's statistics after the bulk fill; otherwise PostgreSQL
            // could choose its plans from outdated estimates.
            QSqlQuery analyze(fixture.catalog().database());
            analyze.exec(u"ANALYZE"_s);
        }
        const CatalogQueries queries(fixture.catalog());
        const auto words = [](const QStringList &list) {
            ProductListQuery query;
            query.filter.words = list;
            return query;
        };
        ProductListQuery mixed = words({u"terraza"_s});
        mixed.filter.zones = {u"Dénia"_s, u"Gandia"_s};
        mixed.filter.minPrice = 100000;
        const Timing list = measure(queries, ProductListQuery{}, rounds);
        // The order must match the column headings printed above. Braced initializers are
        // evaluated left to right, so the measurements also run in this order.
        const QList<Timing> found{
            measure(queries, words({u"vistas"_s}), rounds), measure(queries, words({u"piscina"_s}), rounds),
            measure(queries, words({u"piso"_s, u"vistas"_s}), rounds), measure(queries, mixed, rounds)};
        // Widths follow the heading: 10 + 2 puts the list time at column 12, and 9 + 2 more puts
        // the first search at column 23.
        QString line = QString::number(size).leftJustified(10) + u"  "_s +
                       QString(QString::number(list.milliseconds, 'f', 1) + u" ms"_s).leftJustified(9);
        for (const Timing &timing : found)
            line += u"  "_s + QString(QString::number(timing.milliseconds, 'f', 1) + u" ms ("_s +
                                      QString::number(timing.rows) + u')')
                                  .leftJustified(19);
        say(line);
    }
    say(u"(entre paréntesis: filas encontradas)"_s);
    return 0;
}
