/*
 * Gives a test its own throwaway catalog, either SQLite in a temporary folder or a PostgreSQL
 * database with a random name. create() prepares the location and, unless an empty database is
 * asked for, writes the starter catalog and opens it. The insert helpers all go through exec() on
 * the connection of m_catalog, so they need an open catalog. Setup failures leave their text in
 * m_problem, failed statements in m_lastError.
 */
#include "TestCatalog.h"

#include "catalog/StarterCatalog.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

TestCatalog::TestCatalog() = default;

// The catalog closes first, so that it holds no connection to the database about to be dropped.
// The SQLite folder goes last, when m_folder is destroyed after this body.
TestCatalog::~TestCatalog()
{
    m_catalog.CloseCatalog();
    dropPostgresDatabase();
}

void TestCatalog::addEngineColumn()
{
    QTest::addColumn<QString>("engine");
}

void TestCatalog::addEngineRows()
{
    addEngineColumn();
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgres") << u"postgres"_s;
}

// Only the exact text "postgres" selects PostgreSQL; any other name, even "Postgres", gives
// SQLite.
CatalogEngine TestCatalog::engineFromName(const QString &name)
{
    return name == u"postgres"_s ? CatalogEngine::Postgres : CatalogEngine::Sqlite;
}

// Ends in a slash so that a file name can follow directly. Empty while there is no folder, as in a
// PostgreSQL run.
QString TestCatalog::folder() const
{
    return m_folder ? m_folder->path() + u'/' : QString();
}

TestCatalog::Setup TestCatalog::create(CatalogEngine engine, Contents contents)
{
    if (engine == CatalogEngine::Sqlite) {
        const QString base = qEnvironmentVariable("QV_TEST_TMP");
        // An empty base lets Qt choose the system's temporary place. Otherwise the six X's become
        // random characters, which keeps parallel tests apart.
        m_folder = std::make_unique<QTemporaryDir>(base.isEmpty() ? QString() : base + u"/catalog-XXXXXX"_s);
        if (!m_folder->isValid()) {
            m_problem = u"No temporary folder: "_s + m_folder->errorString();
            return Setup::Fail;
        }
        m_location = CatalogLocation::fromSettings(folder(), StarterCatalogFileName.toString());
    } else {
        const Setup database = createPostgresDatabase();
        if (database != Setup::Ready)
            return database;
    }
    // At this point m_location is set but m_catalog is still closed, and for SQLite only the
    // folder has been made.
    if (contents == Contents::EmptyDatabase)
        return Setup::Ready;

    const StarterCatalogResult created = CreateStarterCatalog(m_location, m_password);
    if (!created.ok) {
        m_problem = u"Starter catalog not created: "_s + created.message;
        return Setup::Fail;
    }
    const CatalogOpenResult opened = m_catalog.OpenCatalog(m_location, m_password);
    if (!opened.ok) {
        m_problem = u"Catalog not opened: "_s + opened.message;
        return Setup::Fail;
    }
    return Setup::Ready;
}

TestCatalog::Setup TestCatalog::createPostgresDatabase()
{
    const QString url = qEnvironmentVariable("QV_TEST_PG_URL");
    if (url.isEmpty()) {
        m_problem = u"QV_TEST_PG_URL is not set: no PostgreSQL server for this case"_s;
        // A missing server normally skips the case; with QV_REQUIRE_PG set to 1 it fails, so a run
        // meant to cover PostgreSQL cannot pass by skipping.
        return qEnvironmentVariable("QV_REQUIRE_PG") == u"1"_s ? Setup::Fail : Setup::Skip;
    }
    const CatalogLocation admin = CatalogLocation::fromSettings({}, url);
    if (!admin.isValid()) {
        m_problem = u"QV_TEST_PG_URL: "_s + admin.problem;
        return Setup::Fail;
    }
    m_password = qEnvironmentVariable("QV_TEST_PG_PASSWORD");
    // Qt's connection names are shared by the whole process, and adding one that exists replaces
    // the old connection, hence the unique suffix.
    m_adminConnection = u"qv-test-admin-"_s + QUuid::createUuid().toString(QUuid::Id128);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_adminConnection);
    db.setHostName(admin.host);
    db.setPort(admin.port);
    db.setUserName(admin.userName);
    db.setDatabaseName(admin.databaseName);
    if (!db.open(admin.userName, m_password)) {
        m_problem = u"PostgreSQL server not reachable: "_s + db.lastError().text();
        return Setup::Fail;
    }
    // The name is ours (hex digits only), never outside input.
    const QString name = u"qvtest_"_s + QString::number(QRandomGenerator::global()->generate64(), 16);
    QSqlQuery query(db);
    // A database name cannot be a bound value, so it is joined into the statement. PostgreSQL
    // accepts an encoding or locale that differs from the server's default only when copying
    // template0.
    if (!query.exec(u"CREATE DATABASE "_s + name +
                    u" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'"_s)) {
        m_problem = u"CREATE DATABASE failed: "_s + query.lastError().text();
        return Setup::Fail;
    }
    // Recorded only after the creation succeeded, so the teardown never tries to drop a database
    // that was not made.
    m_databaseName = name;
    m_location = admin;
    m_location.databaseName = name;
    return Setup::Ready;
}

void TestCatalog::dropPostgresDatabase()
{
    // Empty for SQLite, when no server was configured, and after an earlier drop, so a repeated
    // call does nothing.
    if (m_adminConnection.isEmpty())
        return;
    {
        // The false stops Qt from opening the connection here, so one that failed during setup is
        // not tried again.
        QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
        if (db.isOpen() && !m_databaseName.isEmpty()) {
            QSqlQuery query(db);
            if (!query.exec(u"DROP DATABASE IF EXISTS "_s + m_databaseName + u" WITH (FORCE)"_s))
                qWarning("Test database %s not dropped: %s", qPrintable(m_databaseName),
                         qPrintable(query.lastError().text()));
        }
        db.close();
    }
    // Must stay outside the block above: Qt wants every QSqlDatabase and QSqlQuery using a
    // connection gone before it is removed.
    QSqlDatabase::removeDatabase(m_adminConnection);
    m_adminConnection.clear();
}

// Values are bound by position, one for each question mark. A success leaves the previous
// m_lastError in place, so read it only after a false.
bool TestCatalog::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_catalog.database());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    m_lastError = query.lastError().text() + u" in "_s + sql;
    return false;
}

bool TestCatalog::addProduct(qint64 productId, const QString &productRef, const QVariant &saleZone,
                             const QVariant &priceAmount, const QVariant &isNew, const QString &lastUpdate)
{
    // The values follow the column list, not the parameter order: isNew comes before saleZone. The
    // quotes around the names matter because PostgreSQL folds unquoted ones to lower case.
    return exec(uR"(INSERT INTO "Products" ("ProductId", "ProductRef", "PriceAmount", "PriceCurrency", "IsNew", )"
                uR"("SaleZone", "LastUpdate") VALUES (?, ?, ?, 'EUR', ?, ?, ?))"_s,
                {productId, productRef, priceAmount, isNew, saleZone,
                 lastUpdate.isEmpty() ? QVariant() : QVariant(lastUpdate)});
}

bool TestCatalog::addPicture(qint64 productId, int prodPictureId, int orderInForm)
{
    // Product 7 with picture 2 gives 702 and "Pic702.dat". Keep prodPictureId below 100: picture
    // 100 of product 7 would get 800, the same as picture 0 of product 8.
    const qint64 pictureId = productId * 100 + prodPictureId;
    return exec(uR"(INSERT INTO "Pictures" ("ProdPictureId", "ProductId", "PictureId", "OrderInForm", "PicturePath") )"
                uR"(VALUES (?, ?, ?, ?, ?))"_s,
                {prodPictureId, productId, pictureId, orderInForm, u"Pic%1.dat"_s.arg(pictureId)});
}

// itemId is text, so a caller with a numeric id converts it first.
bool TestCatalog::addText(const QString &tableName, const QString &itemId, const QString &langCode, int fieldDefId,
                          const QVariant &value)
{
    return exec(uR"(INSERT INTO "MultiLangFields" ("TableName", "ItemId", "LangCode", "FieldDefId", "FieldValue") )"
                uR"(VALUES (?, ?, ?, ?, ?))"_s,
                {tableName, itemId, langCode, fieldDefId, value});
}

// A null QVariant is stored as NULL, which differs from an empty string.
bool TestCatalog::addFieldValue(qint64 productId, int fieldDefId, const QVariant &value)
{
    return exec(u"INSERT INTO \"ProductFields\" (\"ProductId\", \"FieldDefId\", \"FieldValue\") VALUES (?, ?, ?)"_s,
                {productId, fieldDefId, value});
}
