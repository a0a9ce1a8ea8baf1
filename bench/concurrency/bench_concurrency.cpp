// Soak of two programs editing one catalog through the record layer: each runs
// random sequences of loads, edits, save points, deletions and creations on a
// handful of products, so that they meet on the same products all the time.
// Triggers log every committed change of a product's columns, texts and field
// values; every value an editor ever writes is unique, and each editor logs what
// it meant to write with each save that succeeded. A committed change that no
// editor meant (an old value written back from a stale copy) is a lost update.
//
//   bench_concurrency [--engine sqlite|postgres] [--sequences N] [--products N] [--seed N]
//
// PostgreSQL needs QV_TEST_PG_URL and QV_TEST_PG_PASSWORD (tests/support/start-postgres.sh).

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/ProductStore.h"

#include "support/TestCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Runs as parent or as editor, depending on the first argument. The parent builds a test catalog,
// adds logging triggers to it, starts two copies of this program as editors and waits for both. An
// editor gets its input by position in argv, hands back nine counters on one stdout line, and
// leaves its intents in a file that the parent named. Once both have ended, the parent counts
// equal lines in the intents and in the trigger log; a change logged more often than it was meant
// is lost. Both sides must build their lines with the same column keys.
const char kChildMode[] = "--editor";

// Flushes after each line because stdout is block-buffered when it is a pipe, as it is for an
// editor started by the parent.
void say(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Writes to stderr, so that in an editor the message can't end up in the figures the parent reads
// from stdout. std::exit doesn't run the destructors of local objects in the callers.
[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_concurrency: %s\n", text.toUtf8().constData());
    std::exit(1);
}

// One changed value: "<product>\t<column>\t<value>".
QString logLine(qint64 productId, const QString &column, const QString &value)
{
    // The two strings go through one arg call, so a percent sign in the column is not taken for a
    // place marker of the value. Editor 1 setting SaleZone on product 12 could give "12",
    // "SaleZone" and "E1-7" with tabs between.
    return u"%1\t%2\t%3"_s.arg(productId).arg(column, value);
}

// Numbers are compared as whole numbers, however each engine writes them as text.
QString normalized(const QString &column, const QString &value)
{
    // A price that one side writes as "1000007.0" and the other as "1000007" becomes "1000007" on
    // both. The parent applies this to intents and log alike; doing it on one side only would make
    // equal values look different. Text that is no number becomes "0".
    if (column == u"PriceAmount" || column == u"IsNew")
        return QString::number(qint64(value.toDouble()));
    return value;
}

// The triggers that write every committed change into "BenchLog".
QStringList logStatements(CatalogEngine engine)
{
    // The Products columns that edit() changes. Each name serves both as SQL identifier and as the
    // key written to the log, so it must equal the key used in pending. A column edited there but
    // absent here would go unchecked.
    const QStringList columns{u"ProductRef"_s, u"SaleZone"_s, u"PriceAmount"_s, u"IsNew"_s};
    if (engine == CatalogEngine::Sqlite) {
        // SQLite triggers have no IF, so each column gets its own INSERT ... SELECT whose WHERE
        // lets a row through only if the value changed. IS NOT also compares NULL correctly, where
        // <> would give NULL and log nothing.
        QString products = u"CREATE TRIGGER bench_products AFTER UPDATE ON \"Products\" BEGIN "_s;
        for (const QString &column : columns)
            products +=
                u"INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", \"NewValue\") SELECT NEW.\"ProductId\", '%1', "
                u"CAST(NEW.\"%1\" AS TEXT) WHERE NEW.\"%1\" IS NOT OLD.\"%1\"; "_s.arg(column);
        products += u"END"_s;
        // A created product is logged with the column "+" and an empty value. Texts and field
        // values get the keys "Text" or "Field" followed by FieldDefId, the same form that the
        // editors use for their intents. Inserted text and field rows are not logged, only updated
        // ones.
        return {
            u"CREATE TABLE \"BenchLog\" (\"Seq\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ProductId\" INTEGER, \"Col\" TEXT, \"NewValue\" TEXT)"_s,
            products,
            u"CREATE TRIGGER bench_created AFTER INSERT ON \"Products\" BEGIN INSERT INTO \"BenchLog\" (\"ProductId\", "
            u"\"Col\", "
            u"\"NewValue\") VALUES (NEW.\"ProductId\", '+', ''); END"_s,
            u"CREATE TRIGGER bench_fields AFTER UPDATE ON \"ProductFields\" WHEN NEW.\"FieldValue\" IS NOT "
            u"OLD.\"FieldValue\" "
            u"BEGIN INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", \"NewValue\") VALUES (NEW.\"ProductId\", "
            u"'Field' || NEW.\"FieldDefId\", NEW.\"FieldValue\"); END"_s,
            u"CREATE TRIGGER bench_texts AFTER UPDATE ON \"MultiLangFields\" WHEN NEW.\"FieldValue\" IS NOT "
            u"OLD.\"FieldValue\" "
            u"AND NEW.\"TableName\" = 'Products' BEGIN INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", \"NewValue\") "
            u"VALUES (CAST(NEW.\"ItemId\" AS INTEGER), 'Text' || NEW.\"FieldDefId\", NEW.\"FieldValue\"); END"_s,
        };
    }
    // The same test per column for PostgreSQL, where PL/pgSQL has IF and IS DISTINCT FROM is the
    // comparison that copes with NULL.
    QString body;
    for (const QString &column : columns)
        body += u"IF NEW.\"%1\" IS DISTINCT FROM OLD.\"%1\" THEN INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", "
                u"\"NewValue\") VALUES (NEW.\"ProductId\", '%1', NEW.\"%1\"::text); END IF; "_s.arg(column);
    // Each function comes before the trigger that names it, since PostgreSQL looks it up when the
    // trigger is created. bench_products serves inserts as well and returns before its
    // comparisons, because an insert has no OLD row to compare with. The returned NULL is ignored
    // for AFTER row triggers.
    return {
        u"CREATE TABLE \"BenchLog\" (\"Seq\" bigserial PRIMARY KEY, \"ProductId\" bigint, \"Col\" text, \"NewValue\" text)"_s,
        u"CREATE FUNCTION bench_products() RETURNS trigger LANGUAGE plpgsql AS $b$ BEGIN IF TG_OP = 'INSERT' THEN "
        u"INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", \"NewValue\") VALUES (NEW.\"ProductId\", '+', ''); "
        u"RETURN NULL; END IF; "_s +
            body + u"RETURN NULL; END $b$"_s,
        u"CREATE TRIGGER bench_products AFTER INSERT OR UPDATE ON \"Products\" FOR EACH ROW EXECUTE FUNCTION bench_products()"_s,
        u"CREATE FUNCTION bench_fields() RETURNS trigger LANGUAGE plpgsql AS $b$ BEGIN IF NEW.\"FieldValue\" IS "
        u"DISTINCT "
        u"FROM OLD.\"FieldValue\" THEN INSERT INTO \"BenchLog\" (\"ProductId\", \"Col\", \"NewValue\") VALUES "
        u"(NEW.\"ProductId\", 'Field' || NEW.\"FieldDefId\", NEW.\"FieldValue\"); END IF; RETURN NULL; END $b$"_s,
        u"CREATE TRIGGER bench_fields AFTER UPDATE ON \"ProductFields\" FOR EACH ROW EXECUTE FUNCTION bench_fields()"_s,
        u"CREATE FUNCTION bench_texts() RETURNS trigger LANGUAGE plpgsql AS $b$ BEGIN IF NEW.\"FieldValue\" IS "
        u"DISTINCT "
        u"FROM OLD.\"FieldValue\" AND NEW.\"TableName\" = 'Products' THEN INSERT INTO \"BenchLog\" (\"ProductId\", "
        u"\"Col\", "
        u"\"NewValue\") VALUES (NEW.\"ItemId\"::bigint, 'Text' || NEW.\"FieldDefId\", NEW.\"FieldValue\"); END IF; "
        u"RETURN NULL; END $b$"_s,
        u"CREATE TRIGGER bench_texts AFTER UPDATE ON \"MultiLangFields\" FOR EACH ROW EXECUTE FUNCTION bench_texts()"_s,
    };
}

// Counters of one editor, also used by the parent to add up both. An editor prints them in the
// order declared here and main reads them back by index, so a new counter has to be added in all
// three places.
struct EditorFigures
{
    // merged is a part of saves. conflicts counts rounds, so one save point can add several, while
    // readOnly, deleted, refused and failed each stand for the final outcome of a save point.
    int saves = 0, merged = 0, conflicts = 0, readOnly = 0, deleted = 0, refused = 0, failed = 0, created = 0,
        removed = 0;
};

// One editor: argv kChildMode dbPath dbName editor sequences seed intentsFile
int runEditor(const QStringList &args)
{
    // Eight, because the program's own path is element 0 and the mode switch element 1.
    if (args.size() < 8)
        fail(u"editor: missing arguments"_s);
    const int editor = args.at(4).toInt();
    const int sequences = args.at(5).toInt();
    // Equal seeds give the same stream of draws, but a run is not repeated exactly: how many draws
    // are used depends on conflicts, and these depend on how the two processes interleave.
    QRandomGenerator random(args.at(6).toUInt());
    QFile intents(args.at(7));
    if (!intents.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(u"editor: cannot write "_s + args.at(7));
    QTextStream intentLog(&intents);

    Catalog catalog;
    // The password comes from the environment, which the child inherits from the parent, so it
    // doesn't appear among the arguments.
    const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::fromSettings(args.at(2), args.at(3)),
                                                         qEnvironmentVariable("QV_TEST_PG_PASSWORD"));
    if (!opened.ok)
        fail(u"editor: "_s + opened.message);
    const auto definitions = FieldDefinitions::LoadFieldDefinitions(catalog);
    if (!definitions)
        fail(u"editor: no field definitions"_s);
    const FieldDefinitions fields = *definitions;
    // The lock and the store are declared after the catalog they are built on, so they are
    // destroyed before it.
    EditLock lock(catalog);
    ProductStore store(catalog, fields, QString(), u"ES"_s, {}, lock);
    const CatalogQueries queries(catalog);
    EditorFigures figures;
    // A second edit of the same column replaces the first value, as only the last one can be
    // written by the next save.
    QHash<QString, QString> pending; // column -> value, edits of the product shown not yet saved
    // Never reset, so that marks, prices and references differ from edit to edit. IsNew is the
    // exception: it can only be 0 or 2 and repeats, which makes the number of equal lines matter
    // and not just their presence.
    int token = 0;

    // A save point; what it wrote is logged as meant.
    const auto savePoint = [&] {
        ProductSaveResult saved = store.SaveProductIfChanged();
        // A retry can meet a fresh conflict if the other editor commits in between, so this goes
        // on until the save ends in some other way.
        while (saved.outcome == ProductSaveOutcome::Conflict) {
            ++figures.conflicts;
            const bool keepMine = random.bounded(2) == 0;
            // Giving way drops the intents for just the parts in conflict; the other edits are
            // still to be written by the retry. The keys are built exactly as edit() builds them,
            // or the removal would miss.
            if (!keepMine)
                for (const ProductConflict &conflict : std::as_const(saved.conflicts))
                    pending.remove(conflict.part == ProductPart::Row    ? conflict.column
                                   : conflict.part == ProductPart::Text ? u"Text%1"_s.arg(conflict.fieldDefId)
                                                                        : u"Field%1"_s.arg(conflict.fieldDefId));
            store.ResolveConflicts(keepMine);
            saved = store.SaveProductIfChanged();
        }
        switch (saved.outcome) {
        case ProductSaveOutcome::Saved:
            ++figures.saves;
            figures.merged += saved.merged ? 1 : 0;
            // Intents are written only after a successful save. A value from a save that did not
            // succeed is therefore not excused if it turns up in the trigger log.
            for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                intentLog << logLine(store.product()->stored.ProductId, it.key(), it.value()) << '\n';
            break;
        case ProductSaveOutcome::Unchanged:
        // The loop above has already dealt with conflicts; the case is here to complete the
        // switch.
        case ProductSaveOutcome::Conflict:
            break;
        case ProductSaveOutcome::ReadOnly:
            ++figures.readOnly;
            break;
        case ProductSaveOutcome::Deleted:
            ++figures.deleted;
            break;
        case ProductSaveOutcome::InvalidReference:
            ++figures.refused;
            break;
        case ProductSaveOutcome::Failed:
            ++figures.failed;
            break;
        }
        // What was not written is given up: the next load shows the catalog again.
        pending.clear();
        // An editor's pause between save points, so that the two meet in every order.
        QThread::usleep(random.bounded(15000));
        // The rejected edits leave with the product. If it stayed loaded, a later save could write
        // them although pending has been cleared, and they would be counted as lost updates.
        if (saved.outcome == ProductSaveOutcome::InvalidReference || saved.outcome == ProductSaveOutcome::Failed)
            store.UnloadProduct();
    };

    // Makes one random edit on the copy in memory and notes it in pending; nothing reaches the
    // catalog before savePoint. With no product, or a read-only one, it does nothing.
    const auto edit = [&] {
        LoadedProduct *shown = store.product();
        if (!shown || shown->readOnly)
            return;
        // The seventh token of editor 1 gives "E1-7", so a value in the log also tells who wrote
        // it.
        const QString mark = u"E%1-%2"_s.arg(editor).arg(++token);
        switch (random.bounded(6)) {
        case 0:
            shown->edited.SaleZone = mark;
            pending.insert(u"SaleZone"_s, mark);
            break;
        case 1:
            // Editor 2 with token 7 writes 2000007. The ranges of the two editors stay apart as
            // long as a token is below one million.
            shown->edited.PriceAmount = double(editor * 1'000'000 + token);
            pending.insert(u"PriceAmount"_s, QString::number(editor * 1'000'000 + token));
            break;
        case 2: {
            // Featured is left out: its limit is the window's business.
            const int status = random.bounded(2) == 0 ? 0 : 2;
            shown->edited.IsNew = static_cast<ProductStatus>(status);
            pending.insert(u"IsNew"_s, QString::number(status));
            break;
        }
        case 3: {
            // Editor number and token keep references distinct between the editors too, so the
            // edits themselves give no cause for the repeated references that the parent looks
            // for.
            const QString ref = u"E%1R%2"_s.arg(editor).arg(token);
            shown->edited.ProductRef = ref;
            pending.insert(u"ProductRef"_s, ref);
            break;
        }
        case 4:
            // The key "Text0" takes the first entry to be the text with FieldDefId 0; the trigger
            // builds its key from the row, so the two have to agree.
            if (!shown->texts.entries.isEmpty()) {
                shown->texts.entries[0].value = mark;
                pending.insert(u"Text0"_s, mark);
            }
            break;
        default:
            // An internal field: saved without moving LastUpdate.
            for (EditedText &slot : shown->fieldValues) {
                // Public fields are numbered from 0 to PublicFieldCount() - 1, so this id is the
                // first one after them.
                if (slot.fieldDefId == fields.PublicFieldCount()) {
                    slot.value = mark;
                    pending.insert(u"Field%1"_s.arg(slot.fieldDefId), mark);
                }
            }
            break;
        }
    };

    for (int sequence = 0; sequence < sequences; ++sequence) {
        // Read again for each sequence, because both editors delete and create products as they
        // go.
        const auto ids = queries.records(u"SELECT \"ProductId\" FROM \"Products\" ORDER BY \"ProductId\""_s, {}, {});
        if (!ids || ids->isEmpty())
            fail(u"editor: no products"_s);
        const int action = random.bounded(100);
        // About 4 sequences in 100 come here. With three products both editors may delete one at
        // the same moment and one is still left; allowing it with two could leave none, and the
        // other editor would stop with "no products".
        if (action < 4 && ids->size() > 2) {
            // Delete the product shown (or a random one) and create another.
            if (!store.product())
                store.LoadProduct(ids->at(random.bounded(int(ids->size()))).value(0).toLongLong());
            if (store.product() && !store.ProductReadOnly()) {
                if (store.DeleteProduct().outcome == ProductDeleteOutcome::Deleted)
                    ++figures.removed;
            }
            // The new product is now the one in the store, so the edit and its intents go under
            // the new id.
            if (store.CreateProduct().shown()) {
                ++figures.created;
                edit();
                savePoint();
            }
            continue;
        }
        // Most sequences go on with the product shown, as an editor does between save points.
        if (!store.product() || action < 40) {
            // Saved before another product is loaded, since pending belongs to the product in the
            // store and is logged under its id.
            savePoint();
            store.LoadProduct(ids->at(random.bounded(int(ids->size()))).value(0).toLongLong());
        }
        // One to three save points, each after one to three edits, so at most nine edits per
        // sequence.
        const int rounds = 1 + random.bounded(3);
        for (int round = 0; round < rounds; ++round) {
            const int edits = 1 + random.bounded(3);
            for (int e = 0; e < edits; ++e)
                edit();
            savePoint();
        }
    }
    savePoint();
    store.UnloadProduct();
    intentLog.flush();
    // The single line an editor prints on stdout; main splits it at the spaces and takes the
    // numbers by position.
    say(u"%1 %2 %3 %4 %5 %6 %7 %8 %9"_s.arg(figures.saves)
            .arg(figures.merged)
            .arg(figures.conflicts)
            .arg(figures.readOnly)
            .arg(figures.deleted)
            .arg(figures.refused)
            .arg(figures.failed)
            .arg(figures.created)
            .arg(figures.removed));
    return 0;
}

// A failed query gives an invalid QVariant, which toInt reads as 0 and toString as empty text.
QVariant scalar(Catalog &catalog, const QString &sql)
{
    const auto value = CatalogQueries(catalog).scalar(sql, {}, u"bench"_s);
    return value ? *value : QVariant();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the options, as an editor's arguments are positional and would not pass the
    // option loop below.
    if (args.size() > 1 && args.at(1) == QLatin1String(kChildMode))
        return runEditor(args);

    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        std::printf("Uso: bench_concurrency [opciones]\n"
                    "  --engine sqlite|postgres  motor del catálogo (sqlite)\n"
                    "  --sequences N             secuencias de edición por editor (1000)\n"
                    "  --products N              inmuebles que se editan (4)\n"
                    "  --seed N                  semilla de las secuencias (una al azar)\n"
                    "  --help                    muestra esta ayuda y termina\n");
        return 0;
    }
    QString engineName = u"sqlite"_s;
    int sequences = 1000;
    int products = 4;
    // The seed is printed in the report, so that it can be given again with --seed. Editors 1 and
    // 2 run with seed + 1 and seed + 2.
    quint32 seed = QRandomGenerator::global()->generate();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--engine")
            engineName = args.at(i + 1);
        else if (args.at(i) == u"--sequences")
            sequences = args.at(i + 1).toInt();
        else if (args.at(i) == u"--products")
            products = args.at(i + 1).toInt();
        else if (args.at(i) == u"--seed")
            seed = args.at(i + 1).toUInt();
        else
            fail(u"unknown option "_s + args.at(i));
    }
    const CatalogEngine engine = TestCatalog::engineFromName(engineName);
    TestCatalog fixture;
    if (fixture.create(engine) != TestCatalog::Setup::Ready)
        fail(fixture.problem().isEmpty() ? u"no catalog"_s : fixture.problem());
    const auto definitions = FieldDefinitions::LoadFieldDefinitions(fixture.catalog());
    for (int p = 0; p < products; ++p) {
        // Consecutive ids from kFirstProductId; the check for reused ids at the end relies on
        // this.
        const qint64 id = ProductStore::kFirstProductId + p;
        if (!fixture.addProduct(id, u"P%1"_s.arg(id), u"Inicio"_s, 1.0, 0, u"2024-01-01T00:00:00"_s))
            fail(fixture.lastError());
        for (int k = 0; k < definitions->PublicFieldCount(); ++k)
            fixture.addFieldValue(id, k, u""_s);
    }
    // The triggers are added after the starting products, so the log holds the editors' changes
    // alone and a "+" row stands for a product created during the run.
    for (const QString &statement : logStatements(engine)) {
        QSqlQuery query(fixture.catalog().database());
        if (!query.exec(statement))
            fail(u"log: "_s + statement);
    }

    // Holds the intents files and is removed when main returns, so it has to live until they have
    // been read.
    QTemporaryDir work;
    const CatalogLocation &location = fixture.location();
    QStringList catalogArgs;
    // Either engine adds exactly two arguments, because the editor reads those that follow by
    // fixed positions. PostgreSQL leaves the first one empty and puts its URL, without a password,
    // in the second.
    if (engine == CatalogEngine::Sqlite)
        catalogArgs << fixture.folder() << QFileInfo(location.filePath).fileName();
    else
        catalogArgs << QString()
                    << u"postgresql://%1@%2:%3/%4"_s.arg(location.userName, location.host)
                           .arg(location.port)
                           .arg(location.databaseName);

    QElapsedTimer timer;
    timer.start();
    QList<QProcess *> editors;
    // Both are started before either is waited for; otherwise they would run one after the other
    // and never meet.
    for (int editor = 1; editor <= 2; ++editor) {
        auto *process = new QProcess(&app);
        // The editors' errors go straight to this program's stderr, while stdout stays captured
        // for the figures.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       QStringList{QString::fromLatin1(kChildMode)} + catalogArgs
                           << QString::number(editor) << QString::number(sequences)
                           << QString::number(seed + quint32(editor)) << work.filePath(u"intents%1"_s.arg(editor)));
        editors << process;
    }
    EditorFigures total;
    for (QProcess *process : std::as_const(editors)) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            fail(u"an editor failed"_s);
        const QStringList figures = QString::fromUtf8(process->readAllStandardOutput()).trimmed().split(u' ');
        if (figures.size() < 9)
            fail(u"an editor said nothing"_s);
        total.saves += figures.at(0).toInt();
        total.merged += figures.at(1).toInt();
        total.conflicts += figures.at(2).toInt();
        total.readOnly += figures.at(3).toInt();
        total.deleted += figures.at(4).toInt();
        total.refused += figures.at(5).toInt();
        total.failed += figures.at(6).toInt();
        total.created += figures.at(7).toInt();
        total.removed += figures.at(8).toInt();
    }
    const qint64 elapsed = timer.elapsed();

    // Every committed change must have been meant by an editor's successful save.
    QHash<QString, int> meant;
    for (int editor = 1; editor <= 2; ++editor) {
        QFile file(work.filePath(u"intents%1"_s.arg(editor)));
        if (!file.open(QIODevice::ReadOnly))
            fail(u"no intents"_s);
        while (!file.atEnd()) {
            // Drops the line end, then expects product, column and value; a line with any other
            // number of parts is passed over.
            const QStringList parts = QString::fromUtf8(file.readLine()).chopped(1).split(u'\t');
            if (parts.size() == 3)
                ++meant[logLine(parts.at(0).toLongLong(), parts.at(1), normalized(parts.at(1), parts.at(2)))];
        }
    }
    const auto log = CatalogQueries(fixture.catalog())
                         .records(u"SELECT \"ProductId\", \"Col\", \"NewValue\" FROM \"BenchLog\" ORDER BY \"Seq\""_s,
                                  {}, u"bench"_s);
    if (!log)
        fail(u"no log"_s);
    int changes = 0, lost = 0;
    QHash<qint64, int> createdIds;
    QHash<QString, int> seen;
    for (const QSqlRecord &row : *log) {
        const qint64 id = row.value(0).toLongLong();
        const QString column = row.value(1).toString();
        if (column == u"+") {
            ++createdIds[id];
            continue;
        }
        ++changes;
        const QString line = logLine(id, column, normalized(column, row.value(2).toString()));
        // A value no editor meant has a count of 0 in meant, so its first appearance is already
        // lost. One meant once and logged twice is lost the second time. An intent without a
        // logged change is not counted at all.
        if (++seen[line] > meant.value(line)) {
            ++lost;
            if (lost <= 5)
                say(u"  not meant by any editor: "_s + line);
        }
    }
    // An id created three times adds 2 here.
    int reused = 0;
    for (auto it = createdIds.cbegin(); it != createdIds.cend(); ++it)
        reused += it.value() - 1;
    // The starting products were not logged as created, so a "+" row with one of their ids means
    // that the id was given out again, which adds 1.
    for (int p = 0; p < products; ++p)
        reused += createdIds.contains(ProductStore::kFirstProductId + p) ? 1 : 0;
    // Counts references that are equal after qv_fold, once per group however many products share
    // it.
    const int duplicateRefs =
        scalar(fixture.catalog(), u"SELECT count(*) FROM (SELECT qv_fold(\"ProductRef\") FROM \"Products\" "
                                  u"GROUP BY qv_fold(\"ProductRef\") HAVING count(*) > 1) AS d"_s)
            .toInt();
    // Field rows whose product no longer exists, as could remain if a save and a deletion crossed.
    const int orphans =
        scalar(fixture.catalog(), u"SELECT count(*) FROM \"ProductFields\" f WHERE NOT EXISTS "
                                  u"(SELECT 1 FROM \"Products\" p WHERE p.\"ProductId\" = f.\"ProductId\")"_s)
            .toInt();
    // Only SQLite has this check. Its answer is printed but does not affect the exit status.
    QString integrity = u"-"_s;
    if (engine == CatalogEngine::Sqlite)
        integrity = scalar(fixture.catalog(), u"PRAGMA integrity_check"_s).toString();

    say(u"engine %1, 2 editors x %2 sequences on %3 products, seed %4, %5 s"_s.arg(engineName)
            .arg(sequences)
            .arg(products)
            .arg(seed)
            .arg(double(elapsed) / 1000.0, 0, 'f', 1));
    say(u"  saves %1 (%2 took in the other's changes), conflicts %3, refused read-only %4, deleted meanwhile %5, "
        u"invalid reference %6, failed %7"_s.arg(total.saves)
            .arg(total.merged)
            .arg(total.conflicts)
            .arg(total.readOnly)
            .arg(total.deleted)
            .arg(total.refused)
            .arg(total.failed));
    say(u"  products deleted %1, created %2"_s.arg(total.removed).arg(total.created));
    say(u"  committed changes logged %1, lost updates %2, ids given twice %3, repeated references %4, "
        u"orphan field rows %5, integrity %6"_s.arg(changes)
            .arg(lost)
            .arg(reused)
            .arg(duplicateRefs)
            .arg(orphans)
            .arg(integrity));
    // Conflicts, refusals and failed saves are normal outcomes of the soak and don't make it fail;
    // only these four counts do.
    return lost == 0 && reused == 0 && duplicateRefs == 0 && orphans == 0 ? 0 : 1;
}
