#include "catalog/CatalogSchema.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogTextFolding.h"
#include "catalog/CatalogTransaction.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Column kinds of the catalog, written as {KIND} in the statements below.
// Dates are ISO 8601 text on both engines, so they compare and sort alike.
// PostgreSQL text uses the "C" collation: byte order, as SQLite's BINARY.
QString expandKinds(QString statement, CatalogEngine engine)
{
    const bool sqlite = engine == CatalogEngine::Sqlite;
    const QString text = sqlite ? u"TEXT"_s : u"text COLLATE \"C\""_s;
    statement.replace(u"{LONG}"_s, sqlite ? u"INTEGER"_s : u"integer"_s);
    statement.replace(u"{INTEGER}"_s, sqlite ? u"SMALLINT"_s : u"smallint"_s);
    statement.replace(u"{BYTE}"_s, sqlite ? u"SMALLINT"_s : u"smallint"_s);
    statement.replace(u"{NUMBER}"_s, sqlite ? u"REAL"_s : u"double precision"_s);
    statement.replace(u"{TEXT}"_s, text);
    statement.replace(u"{MEMO}"_s, text);
    statement.replace(u"{DATE}"_s, text);
    return statement;
}

QString sqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"''"_s);
    return u'\'' + quoted + u'\'';
}

// translate() compares every letter with its whole table. A text holding none of
// the letters that the function changes (any ASCII reference, most lower-case
// texts) skips it, and one holding only Latin-1 ones (Spanish, Catalan, French,
// German) gets a table of those alone; regular expressions find which, compiled
// once per session.
QString postgresMapFunction(const QString &name, const FoldTranslation &translation)
{
    FoldTranslation latin1;
    QString others;
    for (qsizetype i = 0; i < translation.from.size(); ++i) {
        if (translation.from.at(i).unicode() < 0x100) {
            latin1.from += translation.from.at(i);
            latin1.to += translation.to.at(i);
        } else {
            others += translation.from.at(i);
        }
    }
    const QString text = u"$1 COLLATE \"C\""_s;
    const auto mapped = [&](const FoldTranslation &table) -> QString {
        return u"translate(lower("_s + text + u"), "_s + sqlLiteral(table.from) + u", "_s + sqlLiteral(table.to) + u')';
    };
    return u"CREATE OR REPLACE FUNCTION "_s + name +
           u"(text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $body$ SELECT CASE WHEN "_s + text + u" ~ "_s +
           sqlLiteral(u'[' + others + u']') + u" THEN "_s + mapped(translation) + u" WHEN "_s + text + u" ~ "_s +
           sqlLiteral(u'[' + latin1.from + u']') + u" THEN "_s + mapped(latin1) + u" ELSE lower("_s + text +
           u") END $body$"_s;
}

const QStringList kVersion1Tables{
    uR"(CREATE TABLE "SchemaVersion" (
        "Version" {LONG} PRIMARY KEY,
        "AppliedAt" {DATE}))"_s,
    uR"(CREATE TABLE "Products" (
        "ProductId" {LONG} PRIMARY KEY,
        "ProductRef" {TEXT} CHECK (length("ProductRef") <= 10),
        "PriceAmount" {NUMBER},
        "PriceCurrency" {TEXT},
        "IsNew" {INTEGER},
        "SaleZone" {TEXT},
        "LastUpdate" {DATE}))"_s,
    uR"(CREATE INDEX "ProductsByRef" ON "Products" ("ProductRef"))"_s,
    uR"(CREATE INDEX "ProductsByStatus" ON "Products" ("IsNew", "LastUpdate"))"_s,
    uR"(CREATE INDEX "ProductsByZone" ON "Products" ("SaleZone"))"_s,
    uR"(CREATE TABLE "ProductFields" (
        "ProductId" {LONG} NOT NULL,
        "FieldDefId" {INTEGER} NOT NULL,
        "FieldValue" {TEXT},
        PRIMARY KEY ("ProductId", "FieldDefId")))"_s,
    uR"(CREATE TABLE "ProductFieldDef" (
        "FieldDefId" {INTEGER} PRIMARY KEY,
        "Type" {TEXT},
        "Caption" {TEXT},
        "ToolTipText" {TEXT},
        "Choices" {MEMO},
        "DefaultValue" {TEXT}))"_s,
    uR"(CREATE TABLE "Pictures" (
        "ProdPictureId" {INTEGER} NOT NULL,
        "ProductId" {LONG} NOT NULL,
        "PictureId" {LONG} PRIMARY KEY,
        "OrderInForm" {INTEGER},
        "PicturePath" {TEXT},
        "LastUpdate" {DATE}))"_s,
    uR"(CREATE INDEX "PicturesByProduct" ON "Pictures" ("ProductId", "OrderInForm"))"_s,
    uR"(CREATE TABLE "MultiLangFields" (
        "TableName" {TEXT} NOT NULL,
        "ItemId" {TEXT} NOT NULL,
        "LangCode" {TEXT} NOT NULL CHECK (length("LangCode") = 2),
        "FieldDefId" {INTEGER} NOT NULL,
        "FieldValue" {MEMO},
        PRIMARY KEY ("TableName", "ItemId", "LangCode", "FieldDefId")))"_s,
    uR"(CREATE TABLE "MultiLangFieldDef" (
        "TableName" {TEXT} NOT NULL,
        "FieldDefId" {INTEGER} NOT NULL,
        "FieldName" {TEXT},
        PRIMARY KEY ("TableName", "FieldDefId")))"_s,
    uR"(CREATE TABLE "Languages" (
        "LangCode" {TEXT} PRIMARY KEY CHECK (length("LangCode") = 2),
        "Caption" {TEXT},
        "Priority" {BYTE} CHECK ("Priority" BETWEEN 0 AND 255)))"_s,
    uR"(CREATE TABLE "CorpInfo" (
        "Name" {TEXT},
        "CIF" {TEXT},
        "Address" {TEXT},
        "PostalCode" {TEXT},
        "Zone" {TEXT},
        "Phone" {TEXT},
        "Fax" {TEXT},
        "Cellular" {TEXT},
        "ContactEmail" {TEXT},
        "CorpLogo" {TEXT},
        "ExtraPicture" {TEXT},
        "FindUsMap" {TEXT},
        "LastUpdate" {DATE},
        "MRinfo0" {TEXT},
        "MRinfo1" {TEXT},
        "MRinfo2" {TEXT},
        "MRinfo3" {TEXT},
        "MRinfo4" {TEXT},
        "MRinfo5" {TEXT},
        "MRinfo6" {TEXT}))"_s,
};

CatalogMigration version1(CatalogEngine engine)
{
    CatalogMigration migration{1, {}};
    for (const QString &statement : kVersion1Tables)
        migration.statements << expandKinds(statement, engine);
    // SQLite gets these two from the program on every connection (CatalogTextFolding).
    if (engine == CatalogEngine::Postgres) {
        migration.statements << postgresMapFunction(u"qv_fold"_s, CaseFoldTranslation())
                             << postgresMapFunction(u"qv_sortkey"_s, SortKeyTranslation());
    }
    return migration;
}

// Leases of the edit lock between programs on one computer (EditLock). PostgreSQL
// keeps its edit locks as session advisory locks and needs no table for them.
CatalogMigration version2(CatalogEngine engine)
{
    CatalogMigration migration{2, {}};
    if (engine == CatalogEngine::Sqlite) {
        migration.statements << expandKinds(uR"(CREATE TABLE "EditLocks" (
            "ProductId" {LONG} PRIMARY KEY,
            "Holder" {TEXT} NOT NULL,
            "Host" {TEXT} NOT NULL,
            "Process" {LONG} NOT NULL,
            "Heartbeat" {TEXT} NOT NULL))"_s,
                                            engine);
    }
    return migration;
}

// Product ids are never given twice: "HighestIds" keeps the highest id ever given,
// raised by every insert whoever makes it, so that a deleted product's id (and the
// portal removal recorded under it) never comes back with a new product.
// PostgreSQL also keeps its edit locks as leases from now on: a session advisory
// lock alone is never freed while a stopped program keeps its session open.
CatalogMigration version3(CatalogEngine engine)
{
    CatalogMigration migration{3, {}};
    if (engine == CatalogEngine::Sqlite)
        migration.statements << uR"(ALTER TABLE "EditLocks" ADD COLUMN "Session" INTEGER)"_s;
    migration.statements << expandKinds(uR"(CREATE TABLE "HighestIds" (
        "TableName" {TEXT} PRIMARY KEY,
        "HighestId" {LONG} NOT NULL))"_s,
                                        engine)
                         << uR"(INSERT INTO "HighestIds" ("TableName", "HighestId") )"
                            uR"(SELECT 'Products', coalesce(max("ProductId"), 10000) FROM "Products")"_s;
    const QString raise = uR"(UPDATE "HighestIds" SET "HighestId" = NEW."ProductId" )"
                          uR"(WHERE "TableName" = 'Products' AND "HighestId" < NEW."ProductId";)"_s;
    if (engine == CatalogEngine::Sqlite) {
        migration.statements << uR"(CREATE TRIGGER "ProductIdGiven" AFTER INSERT ON "Products" BEGIN )"_s + raise +
                                    u" END"_s;
    } else {
        migration.statements
            << uR"(CREATE OR REPLACE FUNCTION qv_product_id_given() RETURNS trigger LANGUAGE plpgsql AS )"
               uR"($body$ BEGIN )"_s +
                   raise + uR"( RETURN NULL; END $body$)"_s
            << uR"(CREATE TRIGGER "ProductIdGiven" AFTER INSERT ON "Products" FOR EACH ROW )"
               uR"(EXECUTE FUNCTION qv_product_id_given())"_s
            << expandKinds(uR"(CREATE TABLE "EditLocks" (
            "ProductId" {LONG} PRIMARY KEY,
            "Holder" {TEXT} NOT NULL,
            "Host" {TEXT} NOT NULL,
            "Process" {LONG} NOT NULL,
            "Heartbeat" {TEXT} NOT NULL,
            "Session" {LONG}))"_s,
                           engine);
    }
    return migration;
}

// The agency's brand colour ("#rrggbb"), which corporate designs paint with.
CatalogMigration version4(CatalogEngine engine)
{
    CatalogMigration migration{4, {}};
    migration.statements << expandKinds(uR"(ALTER TABLE "CorpInfo" ADD COLUMN "BrandColor" {TEXT})"_s, engine);
    return migration;
}

// A shared catalog keeps on the server what each computer kept in its data folder:
// the picture files (in chunks of bytea, so that no photo is ever read whole), the
// files sent to each publishing target, each target's last update, and the items
// deleted since the portal last heard of them. A single-computer catalog keeps them
// in its data folder as before.
CatalogMigration version5(CatalogEngine engine)
{
    CatalogMigration migration{5, {}};
    if (engine == CatalogEngine::Sqlite)
        return migration;
    for (const QString &statement : {
             uR"(CREATE TABLE "PictureFiles" (
            "FileName" {TEXT} PRIMARY KEY,
            "Size" bigint NOT NULL,
            "Digest" {TEXT} NOT NULL,
            "LastUpdate" {DATE}))"_s,
             uR"(CREATE TABLE "PictureFileChunks" (
            "FileName" {TEXT} NOT NULL REFERENCES "PictureFiles" ("FileName") ON DELETE CASCADE,
            "ChunkNo" integer NOT NULL,
            "Data" bytea NOT NULL,
            PRIMARY KEY ("FileName", "ChunkNo")))"_s,
             // Photographs are compressed already: stored out of line, not compressed again.
             uR"(ALTER TABLE "PictureFileChunks" ALTER COLUMN "Data" SET STORAGE EXTERNAL)"_s,
             uR"(CREATE TABLE "SentFiles" (
            "Target" {TEXT} NOT NULL,
            "FileName" {TEXT} NOT NULL,
            "Digest" {TEXT} NOT NULL,
            "Position" bigint GENERATED ALWAYS AS IDENTITY,
            PRIMARY KEY ("Target", "FileName")))"_s,
             uR"(CREATE TABLE "WebUpdates" (
            "Target" {TEXT} PRIMARY KEY,
            "LastWebUpdate" {DATE}))"_s,
             uR"(CREATE TABLE "WebUpdateHolder" (
            "Holder" {TEXT} NOT NULL,
            "Started" {DATE} NOT NULL))"_s,
             uR"(CREATE TABLE "DeletedItems" (
            "Item" {TEXT} PRIMARY KEY,
            "Position" bigint GENERATED ALWAYS AS IDENTITY))"_s,
         })
        migration.statements << expandKinds(statement, engine);
    return migration;
}

// Word searches read every text folded once, when it is written, instead of
// folding all the catalog's texts on each search: PostgreSQL's qv_fold is a
// translate() over a long table. Triggers keep the copy whoever writes the text.
// PostgreSQL indexes it by trigrams when the server offers pg_trgm; without it a
// search reads the column through, which is still fast.
CatalogMigration version6(CatalogEngine engine)
{
    CatalogMigration migration{6, {}};
    if (engine == CatalogEngine::Postgres) {
        migration.statements << postgresMapFunction(u"qv_fold"_s, CaseFoldTranslation())
                             << postgresMapFunction(u"qv_sortkey"_s, SortKeyTranslation());
    }
    migration.statements << expandKinds(uR"(ALTER TABLE "MultiLangFields" ADD COLUMN "FoldedValue" {MEMO})"_s, engine)
                         << uR"(UPDATE "MultiLangFields" SET "FoldedValue" = qv_fold("FieldValue"))"_s;
    if (engine == CatalogEngine::Sqlite) {
        const QString fold = uR"(UPDATE "MultiLangFields" SET "FoldedValue" = qv_fold(NEW."FieldValue") )"
                             uR"(WHERE rowid = NEW.rowid;)"_s;
        migration.statements << uR"(CREATE TRIGGER "TextFoldedOnInsert" AFTER INSERT ON "MultiLangFields" BEGIN )"_s +
                                    fold + u" END"_s
                             << uR"(CREATE TRIGGER "TextFoldedOnUpdate" AFTER UPDATE OF "FieldValue" ON )"
                                uR"("MultiLangFields" BEGIN )"_s +
                                    fold + u" END"_s;
    } else {
        migration.statements
            << uR"(CREATE OR REPLACE FUNCTION qv_text_folded() RETURNS trigger LANGUAGE plpgsql AS )"
               uR"($body$ BEGIN NEW."FoldedValue" := qv_fold(NEW."FieldValue"); RETURN NEW; END $body$)"_s
            << uR"(CREATE TRIGGER "TextFolded" BEFORE INSERT OR UPDATE ON "MultiLangFields" FOR EACH ROW )"
               uR"(EXECUTE FUNCTION qv_text_folded())"_s;
        migration.optionalStatements
            << uR"(CREATE EXTENSION IF NOT EXISTS pg_trgm)"_s
            << uR"(CREATE INDEX "TextsByFoldedTrigrams" ON "MultiLangFields" USING gin ("FoldedValue" gin_trgm_ops))"_s;
    }
    return migration;
}

CatalogStatus applyMigration(const QSqlDatabase &db, CatalogEngine engine, const CatalogMigration &migration,
                             int versionBefore)
{
    // Another program may be upgrading the same catalog: the first one does it, the other finds it done.
    bool doneBefore = false;
    const CatalogStatus applied = WithWriteTransaction(db, engine, [&] {
        if (versionBefore > 0) {
            QSqlQuery query(db);
            if (engine == CatalogEngine::Postgres && !query.exec(u"LOCK TABLE \"SchemaVersion\" IN EXCLUSIVE MODE"_s))
                return CatalogStatus::failure(
                    CatalogError::fromQuery(query, u"No se ha podido bloquear el catálogo para actualizarlo."_s));
            const CatalogResult<int> stored = StoredSchemaVersion(db);
            if (!stored)
                return CatalogStatus::failure(stored.error());
            if (stored.value() >= migration.version) {
                doneBefore = true;
                return CatalogStatus::failure({});
            }
        }
        const QString failed =
            u"No se ha podido actualizar la estructura del catálogo (versión %1)."_s.arg(migration.version);
        for (const QString &statement : migration.statements) {
            QSqlQuery query(db);
            if (!query.exec(statement))
                return CatalogStatus::failure(CatalogError::fromQuery(query, failed));
        }
        // What an optional statement could not do is undone alone (a savepoint), the rest of the step kept.
        QSqlQuery optional(db);
        for (const QString &statement : migration.optionalStatements) {
            if (!optional.exec(u"SAVEPOINT qv_optional"_s))
                return CatalogStatus::failure(CatalogError::fromQuery(optional, failed));
            const bool done = optional.exec(statement);
            if (!optional.exec(done ? u"RELEASE SAVEPOINT qv_optional"_s : u"ROLLBACK TO SAVEPOINT qv_optional"_s))
                return CatalogStatus::failure(CatalogError::fromQuery(optional, failed));
            if (!done)
                break;
        }
        QSqlQuery record(db);
        record.prepare(u"INSERT INTO \"SchemaVersion\" (\"Version\", \"AppliedAt\") VALUES (?, ?)"_s);
        record.addBindValue(migration.version);
        record.addBindValue(CatalogDateText(QDateTime::currentDateTime()));
        if (!record.exec())
            return CatalogStatus::failure(CatalogError::fromQuery(record, failed));
        return CatalogStatus::success();
    });
    return doneBefore ? CatalogStatus::success() : applied;
}

} // namespace

const QStringList &CatalogHelperTableNames()
{
    static const QStringList names{u"EditLocks"_s, u"HighestIds"_s, u"PictureFileChunks"_s, u"PictureFiles"_s,
                                   u"SentFiles"_s, u"WebUpdates"_s, u"WebUpdateHolder"_s,   u"DeletedItems"_s};
    return names;
}

CatalogResult<QString> EnsureUniqueProductRefs(const QSqlDatabase &db, CatalogEngine engine)
{
    const QString failed = u"No se ha podido comprobar que las referencias del catálogo no se repiten."_s;
    const QString indexName = u"ProductsByFoldedRef"_s;
    QSqlQuery query(db);
    query.prepare(engine == CatalogEngine::Sqlite
                      ? u"SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?"_s
                      : u"SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"_s);
    query.addBindValue(indexName);
    if (!query.exec() || !query.next())
        return CatalogError::fromQuery(query, failed);
    if (query.value(0).toInt() > 0)
        return QString();

    // The references a catalog already repeats are left to the user; the index
    // follows at the first open after they were changed.
    QSqlQuery repeated(db);
    if (!repeated.exec(uR"(SELECT min("ProductRef"), count(*) FROM "Products" WHERE "ProductRef" IS NOT NULL )"
                       uR"(GROUP BY qv_fold("ProductRef") HAVING count(*) > 1 ORDER BY 1)"_s))
        return CatalogError::fromQuery(repeated, failed);
    QStringList listed;
    while (repeated.next())
        listed << u"%1 (%2 registros)"_s.arg(repeated.value(0).toString()).arg(repeated.value(1).toInt());
    if (!listed.isEmpty())
        return QString(
            u"Hay referencias repetidas en el catálogo: "_s + listed.join(u", "_s) +
            u".\n\nCambie en el editor la referencia de esos registros para que cada una identifique a uno "
            u"solo. Mientras se repitan, dos usuarios que guarden a la vez podrían dar la misma referencia a "
            u"dos registros."_s);

    // SQLite folds with lower(): the references hold only ASCII letters, digits and
    // dashes, which it folds as qv_fold does, and the file stays writable by tools
    // that do not know the program's functions.
    const CatalogStatus committed = WithWriteTransaction(db, engine, [&] {
        QSqlQuery create(db);
        const QString folded =
            engine == CatalogEngine::Sqlite ? u"lower(\"ProductRef\")"_s : u"qv_fold(\"ProductRef\")"_s;
        if (!create.exec(u"CREATE UNIQUE INDEX IF NOT EXISTS \""_s + indexName + u"\" ON \"Products\" ("_s + folded +
                         u')'))
            return CatalogStatus::failure(CatalogError::fromQuery(create, failed));
        return CatalogStatus::success();
    });
    if (!committed.ok)
        return committed.error;
    return QString();
}

const QStringList &CatalogTableNames()
{
    static const QStringList names{u"Products"_s,        u"ProductFields"_s,     u"ProductFieldDef"_s, u"Pictures"_s,
                                   u"MultiLangFields"_s, u"MultiLangFieldDef"_s, u"Languages"_s,       u"CorpInfo"_s};
    return names;
}

QList<CatalogMigration> CatalogMigrations(CatalogEngine engine)
{
    return {version1(engine), version2(engine), version3(engine), version4(engine), version5(engine), version6(engine)};
}

CatalogResult<int> StoredSchemaVersion(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(u"SELECT max(\"Version\") FROM \"SchemaVersion\""_s) || !query.next())
        return CatalogError::fromQuery(query, u"La Base de Datos no es un catálogo de este programa."_s);
    return query.value(0).toInt();
}

CatalogResult<bool> CatalogTablesAbsent(const QSqlDatabase &db, CatalogEngine engine)
{
    QStringList names = CatalogTableNames();
    names << u"SchemaVersion"_s;
    const QString marks = QList<QString>(names.size(), u"?"_s).join(u", "_s);
    QSqlQuery query(db);
    query.prepare(engine == CatalogEngine::Sqlite
                      ? u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ("_s + marks + u')'
                      : u"SELECT count(*) FROM information_schema.tables "
                        u"WHERE table_schema = current_schema() AND table_name IN ("_s +
                            marks + u')');
    for (const QString &name : names)
        query.addBindValue(name);
    if (!query.exec() || !query.next())
        return CatalogError::fromQuery(query, u"No se ha podido leer la estructura de la Base de Datos."_s);
    return query.value(0).toInt() == 0;
}

CatalogResult<int> ApplyCatalogMigrations(const QSqlDatabase &db, CatalogEngine engine, int targetVersion)
{
    int version = 0;
    const CatalogResult<bool> absent = CatalogTablesAbsent(db, engine);
    if (!absent)
        return absent.error();
    if (!absent.value()) {
        const CatalogResult<int> stored = StoredSchemaVersion(db);
        if (!stored)
            return stored.error();
        version = stored.value();
    }
    for (const CatalogMigration &migration : CatalogMigrations(engine)) {
        if (migration.version <= version || migration.version > targetVersion)
            continue;
        const CatalogStatus applied = applyMigration(db, engine, migration, version);
        if (!applied.ok)
            return applied.error;
        version = migration.version;
    }
    return version;
}
