#pragma once

#include "catalog/Catalog.h"
#include "catalog/CatalogLocation.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

#include <memory>

// A fresh catalog for one test case, on either engine:
//   SQLite: a starter catalog file in a temporary folder;
//   PostgreSQL: a database of its own (random name, UTF-8 with the "C" locale,
//   the least helpful one for text comparisons) in the server named by
//   QV_TEST_PG_URL / QV_TEST_PG_PASSWORD, dropped again when the fixture goes.
// Without QV_TEST_PG_URL the PostgreSQL cases are skipped, unless QV_REQUIRE_PG=1,
// where they fail.
//
//   void myTest_data() { TestCatalog::addEngineRows(); }
//   void myTest() { TestCatalog fixture; QV_OPEN_TEST_CATALOG(fixture); ... fixture.catalog() ... }
class TestCatalog
{
public:
    enum class Setup { Ready, Skip, Fail };
    enum class Contents { Starter, EmptyDatabase };

    TestCatalog();
    ~TestCatalog();
    TestCatalog(const TestCatalog &) = delete;
    TestCatalog &operator=(const TestCatalog &) = delete;

    // Adds the column "engine" with the rows "sqlite" and "postgres".
    static void addEngineColumn();
    static void addEngineRows();
    static CatalogEngine engineFromName(const QString &name);

    // Starter: creates a starter catalog and opens it in catalog().
    // EmptyDatabase: only provides a location where nothing exists yet
    // (a missing file in an empty folder, or an empty PostgreSQL database).
    Setup create(CatalogEngine engine, Contents contents = Contents::Starter);
    const QString &problem() const { return m_problem; }

    Catalog &catalog() { return m_catalog; }
    const CatalogLocation &location() const { return m_location; }
    const QString &password() const { return m_password; }
    // SQLite: the temporary folder, ending with "/".
    QString folder() const;

    // Statements on the catalog's connection of the calling thread, with bound values.
    bool exec(const QString &sql, const QVariantList &values = {});
    bool addProduct(qint64 productId, const QString &productRef, const QVariant &saleZone = QVariant(),
                    const QVariant &priceAmount = 0.0, const QVariant &isNew = 0, const QString &lastUpdate = {});
    bool addPicture(qint64 productId, int prodPictureId, int orderInForm);
    bool addText(const QString &tableName, const QString &itemId, const QString &langCode, int fieldDefId,
                 const QVariant &value);
    bool addFieldValue(qint64 productId, int fieldDefId, const QVariant &value);
    const QString &lastError() const { return m_lastError; }

private:
    Setup createPostgresDatabase();
    void dropPostgresDatabase();

    std::unique_ptr<QTemporaryDir> m_folder;
    Catalog m_catalog;
    CatalogLocation m_location;
    QString m_password;
    QString m_adminConnection;
    QString m_databaseName;
    QString m_problem;
    QString m_lastError;
};

// Creates the fixture for the current row's "engine" and skips or fails the test when it cannot.
#define QV_CREATE_TEST_CATALOG(fixture, contents)                                                                      \
    do {                                                                                                               \
        QFETCH(QString, engine);                                                                                       \
        switch ((fixture).create(TestCatalog::engineFromName(engine), (contents))) {                                   \
        case TestCatalog::Setup::Ready:                                                                                \
            break;                                                                                                     \
        case TestCatalog::Setup::Skip:                                                                                 \
            QSKIP(qPrintable((fixture).problem()));                                                                    \
        case TestCatalog::Setup::Fail:                                                                                 \
            QFAIL(qPrintable((fixture).problem()));                                                                    \
        }                                                                                                              \
    } while (false)

#define QV_OPEN_TEST_CATALOG(fixture) QV_CREATE_TEST_CATALOG(fixture, TestCatalog::Contents::Starter)
