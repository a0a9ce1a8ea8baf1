#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogSchema.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/StarterCatalog.h"
#include "platform/SqlStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <stdexcept>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Keeps a file or folder from being written while it lives. Permissions do not
// stop root, so root gets the immutable flag instead.
class WriteProtection
{
public:
    explicit WriteProtection(const QString &path) : m_path(path)
    {
        if (::geteuid() != 0) {
            m_mode = QFile::permissions(path);
            m_ok = QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser | QFile::ExeOwner | QFile::ExeUser);
            return;
        }
        m_immutable = true;
        m_ok = setImmutable(true);
    }
    ~WriteProtection()
    {
        if (!m_ok)
            return;
        if (m_immutable)
            setImmutable(false);
        else
            QFile::setPermissions(m_path, m_mode);
    }
    bool ok() const { return m_ok; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString m_path;
    QFile::Permissions m_mode;
    bool m_immutable = false;
    bool m_ok = false;
};

} // namespace

class CatalogOpenTest : public QObject
{
    Q_OBJECT

private:
    static QString journalMode(Catalog &catalog)
    {
        QSqlQuery query(catalog.database());
        if (!query.exec(u"PRAGMA journal_mode"_s) || !query.next())
            return {};
        return query.value(0).toString().toLower();
    }

private Q_SLOTS:
    void locationFromSettings_data()
    {
        QTest::addColumn<QString>("dbPath");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sslMode");

        QTest::newRow("file in data folder")
            << u"/srv/datos/"_s << u"Quorvia.qdb"_s << false << u"/srv/datos/Quorvia.qdb"_s << QString() << 5432
            << QString() << QString() << QString();
        QTest::newRow("folder without final slash")
            << u"/srv/datos"_s << u"Otro.qdb"_s << false << u"/srv/datos/Otro.qdb"_s << QString() << 5432 << QString()
            << QString() << QString();
        QTest::newRow("server address") << u"/ignored/"_s << u"postgresql://agencia@db.example.com:5433/catalogo"_s
                                        << true << QString() << u"db.example.com"_s << 5433 << u"agencia"_s
                                        << u"catalogo"_s << QString();
        QTest::newRow("default port, short scheme")
            << QString() << u"postgres://agencia@10.0.0.7/quorvia"_s << true << QString() << u"10.0.0.7"_s << 5432
            << u"agencia"_s << u"quorvia"_s << QString();
        QTest::newRow("encoded user, tls")
            << QString() << u"postgresql://Jos%C3%A9@servidor:5432/cat%C3%A1logo?sslmode=require"_s << true << QString()
            << u"servidor"_s << 5432 << u"José"_s << u"catálogo"_s << u"require"_s;
    }

    void locationFromSettings()
    {
        QFETCH(QString, dbPath);
        QFETCH(QString, dbName);
        QFETCH(bool, postgres);
        const CatalogLocation location = CatalogLocation::fromSettings(dbPath, dbName);
        QVERIFY2(location.isValid(), qPrintable(location.problem));
        QCOMPARE(location.engine, postgres ? CatalogEngine::Postgres : CatalogEngine::Sqlite);
        QTEST(location.filePath, "filePath");
        if (postgres) {
            QTEST(location.host, "host");
            QTEST(location.port, "port");
            QTEST(location.userName, "user");
            QTEST(location.databaseName, "database");
            QTEST(location.sslMode, "sslMode");
        }
    }

    void locationRefused_data()
    {
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("expectedWords");
        QTest::newRow("password in address") << u"postgresql://agencia:s3creto@db/catalogo"_s << u"contraseña"_s;
        QTest::newRow("password option") << u"postgresql://agencia@db/catalogo?password=s3creto"_s << u"contraseña"_s;
        QTest::newRow("no database") << u"postgresql://agencia@db"_s << u"nombre de la base de datos"_s;
        QTest::newRow("unknown option") << u"postgresql://agencia@db/catalogo?host=otro"_s << u"no admitida"_s;
        QTest::newRow("no host") << u"postgresql:///catalogo"_s << u"no es válida"_s;
        QTest::newRow("no file name") << QString() << u"nombre del fichero"_s;
    }

    void locationRefused()
    {
        QFETCH(QString, dbName);
        QFETCH(QString, expectedWords);
        const CatalogLocation location = CatalogLocation::fromSettings(u"/srv/datos/"_s, dbName);
        QVERIFY(!location.isValid());
        QVERIFY2(location.problem.contains(expectedWords), qPrintable(location.problem));
        QVERIFY(!location.problem.contains(u"s3creto"_s));

        Catalog catalog;
        const CatalogOpenResult opened = catalog.OpenCatalog(location, u"clave"_s);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::BadLocation);
        QCOMPARE(opened.message, location.problem);
        QVERIFY(!catalog.CatalogOpen());
    }

    void displayNameNeverShowsPassword()
    {
        const CatalogLocation location = CatalogLocation::fromSettings({}, u"postgresql://agencia@db:5433/catalogo"_s);
        QCOMPARE(location.displayName(), u"postgresql://agencia@db:5433/catalogo"_s);
    }

    void openFailureQuestion()
    {
        QCOMPARE(CatalogOpenFailureQuestion(u"/home/ana/Datos/Quorvia.qdb"_s),
                 u"No se ha podido abrir la Base de Datos.\n"
                 u"Asegúrese que el fichero /home/ana/Datos/Quorvia.qdb existe y que tiene acceso al mismo.\n\n"
                 u"Pulse Sí para comprobar en Configuración dónde se encuentra la Base de Datos.\n"
                 u"Pulse No para salir del programa."_s);
    }

    void missingFileFailsAndIsNotCreated()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const CatalogLocation location = CatalogLocation::fromSettings(folder.path() + u'/', u"Quorvia.qdb"_s);
        Catalog catalog;
        const CatalogOpenResult opened = catalog.OpenCatalog(location);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::MissingFile);
        QVERIFY2(opened.message.contains(location.filePath), qPrintable(opened.message));
        QVERIFY(!catalog.CatalogOpen());
        QVERIFY(!catalog.database().isValid());
        QVERIFY(!QFile::exists(location.filePath));
        QVERIFY(QDir(folder.path()).isEmpty());
        QVERIFY(CatalogOpenFailureQuestion(location.displayName()).contains(folder.path() + u"/Quorvia.qdb existe"_s));
    }

    void openAndClose_data() { TestCatalog::addEngineRows(); }
    void openAndClose()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        Catalog &catalog = fixture.catalog();
        QVERIFY(catalog.CatalogOpen());
        QCOMPARE(catalog.engine(), fixture.location().engine);
        QCOMPARE(catalog.schemaVersion(), CatalogSchemaVersion);
        QVERIFY(catalog.database().isOpen());
        QCOMPARE(CatalogQueries(catalog).fieldDefinitions()->size(), 21);

        catalog.CloseCatalog();
        QVERIFY(!catalog.CatalogOpen());
        QVERIFY(!catalog.database().isValid());
        const CatalogResult<int> closedCount = CatalogQueries(catalog).productCount();
        QVERIFY(!closedCount.ok());
        QVERIFY(!closedCount.error().message.isEmpty());

        const CatalogOpenResult again = catalog.OpenCatalog(fixture.location(), fixture.password());
        QVERIFY2(again.ok, qPrintable(again.message));
        QVERIFY(again.warning.isEmpty());
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 0);
    }

    void newerSchemaRefused_data() { TestCatalog::addEngineRows(); }
    void newerSchemaRefused()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(fixture.exec(u"INSERT INTO \"SchemaVersion\" (\"Version\", \"AppliedAt\") VALUES (?, ?)"_s,
                              {CatalogSchemaVersion + 1, u"2031-01-01T00:00:00"_s}),
                 qPrintable(fixture.lastError()));
        fixture.catalog().CloseCatalog();

        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location(), fixture.password());
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::NewerSchema);
        QVERIFY2(opened.message.contains(u"versión más reciente"_s), qPrintable(opened.message));
        QVERIFY(!fixture.catalog().CatalogOpen());
    }

    void databaseWithoutCatalogRefused_data() { TestCatalog::addEngineRows(); }
    void databaseWithoutCatalogRefused()
    {
        TestCatalog fixture;
        QV_CREATE_TEST_CATALOG(fixture, TestCatalog::Contents::EmptyDatabase);
        if (fixture.location().engine == CatalogEngine::Sqlite) {
            // A file that is an SQLite database but not a catalog.
            const QString name = u"foreign"_s;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
                db.setDatabaseName(fixture.location().filePath);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(u"CREATE TABLE Other (x INTEGER)"_s));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location(), fixture.password());
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::NotACatalog);
        QVERIFY(!fixture.catalog().CatalogOpen());
    }

    // A file that is not a catalog of ours is refused before anything writes to it.
    void foreignFileRefusedUnchanged_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("0-byte file") << QByteArray("empty");
        QTest::newRow("another program's SQLite file") << QByteArray("sqlite");
        QTest::newRow("text file") << QByteArray("text");
    }
    void foreignFileRefusedUnchanged()
    {
        QFETCH(QByteArray, kind);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const CatalogLocation location = CatalogLocation::fromSettings(folder.path() + u'/', u"Quorvia.qdb"_s);
        if (kind == "sqlite") {
            const QString name = u"foreign-writer"_s;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
                db.setDatabaseName(location.filePath);
                QVERIFY(db.open());
                QSqlQuery query(db);
                QVERIFY(query.exec(u"CREATE TABLE Products (x INTEGER)"_s));
                QVERIFY(query.exec(u"INSERT INTO Products VALUES (1)"_s));
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        } else {
            QFile file(location.filePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == "text")
                file.write("Referencia;Precio\nA-1;100000\n");
        }
        const QByteArray before = ReadFile(location.filePath);
        const QStringList filesBefore = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

        Catalog catalog;
        const CatalogOpenResult opened = catalog.OpenCatalog(location);
        QVERIFY(!opened.ok);
        QCOMPARE(ReadFile(location.filePath), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);
        QCOMPARE(opened.failure, CatalogOpenFailure::NotACatalog);
        QVERIFY2(opened.message.contains(location.filePath), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"Configuración"_s), qPrintable(opened.message));
        QVERIFY(!catalog.CatalogOpen());
    }

    void damagedCatalogNamed()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        fixture.catalog().CloseCatalog();
        const QString path = fixture.location().filePath;
        {
            // The header stays, every page after the first is garbage.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 8192);
            QVERIFY(file.seek(4096));
            QVERIFY(file.write(QByteArray(int(file.size() - 4096), '\x5a')) > 0);
        }
        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location());
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::Damaged);
        QVERIFY2(opened.message.contains(path + u" está dañado"_s), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"Quorvia.qdb.bak-"_s), qPrintable(opened.message));
    }

    void emptySchemaVersionNamed_data() { TestCatalog::addEngineRows(); }
    void emptySchemaVersionNamed()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(fixture.exec(u"DELETE FROM \"SchemaVersion\""_s), qPrintable(fixture.lastError()));
        fixture.catalog().CloseCatalog();
        const QByteArray before =
            fixture.location().engine == CatalogEngine::Sqlite ? ReadFile(fixture.location().filePath) : QByteArray();

        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location(), fixture.password());
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::NoSchemaVersion);
        QVERIFY2(opened.message.contains(fixture.location().displayName()), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"SchemaVersion está vacía"_s), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"copia de seguridad"_s), qPrintable(opened.message));
        if (fixture.location().engine == CatalogEngine::Sqlite)
            QCOMPARE(ReadFile(fixture.location().filePath), before);
    }

    void readOnlyCatalogNamed_data()
    {
        QTest::addColumn<bool>("folderOnly");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void readOnlyCatalogNamed()
    {
        QFETCH(bool, folderOnly);
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        fixture.catalog().CloseCatalog();
        const QString path = fixture.location().filePath;
        const QString protectedPath = folderOnly ? QFileInfo(path).absolutePath() : path;
        const WriteProtection protection(protectedPath);
        if (!protection.ok())
            QSKIP("the file system cannot write-protect a file against this user");

        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location());
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::ReadOnly);
        QVERIFY2(opened.message.contains(path), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"solo lectura"_s), qPrintable(opened.message));
        QVERIFY2(opened.message.contains(u"Configuración"_s), qPrintable(opened.message));
    }

    void wrongPasswordRefused_data()
    {
        TestCatalog::addEngineColumn();
        QTest::newRow("postgres") << u"postgres"_s;
    }
    void wrongPasswordRefused()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        fixture.catalog().CloseCatalog();
        const QString wrong = u"no-es-la-clave-1234"_s;
        const CatalogOpenResult opened = fixture.catalog().OpenCatalog(fixture.location(), wrong);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, CatalogOpenFailure::Connection);
        QVERIFY(!opened.message.contains(wrong));
        QVERIFY(!fixture.catalog().CatalogOpen());
    }

    void networkFileSystemWarns()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const CatalogLocation location = CatalogLocation::fromSettings(folder.path() + u'/', u"Quorvia.qdb"_s);
        const StarterCatalogResult created = CreateStarterCatalog(location);
        QVERIFY2(created.ok, qPrintable(created.message));

        Catalog local;
        CatalogOpenResult opened = local.OpenCatalog(location);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        QVERIFY(opened.warning.isEmpty());
        QCOMPARE(journalMode(local), u"wal"_s);
        local.CloseCatalog();

        Catalog shared;
        QString inspected;
        shared.setStorageInspector([&inspected](const QString &path) {
            inspected = path;
            return SqlStorageInfo{true, u"nfs4"_s};
        });
        opened = shared.OpenCatalog(location);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        QCOMPARE(inspected, location.filePath);
        QVERIFY2(opened.warning.contains(u"PostgreSQL"_s) && opened.warning.contains(u"nfs4"_s),
                 qPrintable(opened.warning));
        // WAL's shared memory does not work across machines.
        QCOMPARE(journalMode(shared), u"delete"_s);
        QCOMPARE(CatalogQueries(shared).languages()->size(), 10);
    }

    void networkFileSystemTypes_data()
    {
        QTest::addColumn<qint64>("magic");
        QTest::addColumn<QByteArray>("typeName");
        QTest::addColumn<bool>("network");
        QTest::newRow("ext4") << qint64(0xEF53) << QByteArray("ext4") << false;
        QTest::newRow("tmpfs") << qint64(0x01021994) << QByteArray("tmpfs") << false;
        QTest::newRow("nfs") << qint64(0x6969) << QByteArray("nfs4") << true;
        QTest::newRow("cifs") << qint64(0xFF534D42) << QByteArray("cifs") << true;
        QTest::newRow("smb2") << qint64(0xFE534D42) << QByteArray("smb3") << true;
        QTest::newRow("sshfs") << qint64(0x65735546) << QByteArray("fuse.sshfs") << true;
        QTest::newRow("ntfs-3g") << qint64(0x65735546) << QByteArray("fuseblk") << false;
        QTest::newRow("9p") << qint64(0x01021997) << QByteArray("9p") << true;
    }

    void networkFileSystemTypes()
    {
        QFETCH(qint64, magic);
        QFETCH(QByteArray, typeName);
        QTEST(IsNetworkFileSystem(magic, typeName), "network");
    }

    void localFolderIsNotNetwork()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const SqlStorageInfo info = InspectSqlStorage(folder.path() + u"/Quorvia.qdb"_s);
        QVERIFY(!info.fileSystemType.isEmpty());
        QVERIFY2(!info.networkFileSystem, qPrintable(info.fileSystemType));
    }

    void connectionPerThread_data() { TestCatalog::addEngineRows(); }
    void connectionPerThread()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        Catalog &catalog = fixture.catalog();
        QVERIFY(fixture.addProduct(10001, u"A1"_s));
        const QString mainName = catalog.database().connectionName();
        QCOMPARE(catalog.database().connectionName(), mainName);

        QString workerName;
        int workerCount = -1;
        bool releasedGone = false;
        QThread *worker = QThread::create([&] {
            workerName = catalog.database().connectionName();
            workerCount = CatalogQueries(catalog).productCount().value();
            catalog.releaseThreadConnection();
            releasedGone = !QSqlDatabase::contains(workerName);
        });
        worker->start();
        QVERIFY(worker->wait(30000));
        delete worker;
        QVERIFY(!workerName.isEmpty());
        QVERIFY(workerName != mainName);
        QCOMPARE(workerCount, 1);
        QVERIFY(releasedGone);

        catalog.CloseCatalog();
        QVERIFY(!QSqlDatabase::contains(mainName));
    }

    void transactionRollsBackUnlessCommitted_data() { TestCatalog::addEngineRows(); }
    void transactionRollsBackUnlessCommitted()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        Catalog &catalog = fixture.catalog();
        {
            CatalogTransaction transaction(catalog.database(), catalog.engine());
            QVERIFY(transaction.isActive());
            QVERIFY(fixture.addProduct(10001, u"A1"_s));
        }
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 0);
        {
            CatalogTransaction transaction(catalog.database(), catalog.engine());
            QVERIFY(fixture.addProduct(10002, u"A2"_s));
            QVERIFY(transaction.commit().ok);
        }
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 1);
    }

    // Work that fails or throws leaves nothing behind, and its own failure is what the caller sees.
    void writeTransactionKeepsOnlySuccess_data() { TestCatalog::addEngineRows(); }
    void writeTransactionKeepsOnlySuccess()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        Catalog &catalog = fixture.catalog();
        const CatalogError refused{u"Rechazado por la prueba."_s, {}, {}};

        int inside = -1;
        const CatalogStatus failed = WithWriteTransaction(catalog, [&] {
            fixture.addProduct(10001, u"A1"_s);
            inside = CatalogQueries(catalog).productCount().value();
            return CatalogStatus::failure(refused);
        });
        QCOMPARE(inside, 1);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error.message, refused.message);
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 0);

        inside = -1;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, WithWriteTransaction(catalog, [&]() -> CatalogStatus {
                                     fixture.addProduct(10002, u"A2"_s);
                                     inside = CatalogQueries(catalog).productCount().value();
                                     throw std::runtime_error("work failed");
                                 }));
        QCOMPARE(inside, 1);
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 0);

        // Nothing was left open by the failures: the next one starts and commits.
        const CatalogStatus committed = WithWriteTransaction(catalog, [&] {
            return fixture.addProduct(10003, u"A3"_s) ? CatalogStatus::success() : CatalogStatus::failure(refused);
        });
        QVERIFY2(committed.ok, qPrintable(committed.error.message));
        QCOMPARE(CatalogQueries(catalog).productCount().value(), 1);
    }

    void commitAfterFailedStatement_data() { TestCatalog::addEngineRows(); }
    void commitAfterFailedStatement()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        Catalog &catalog = fixture.catalog();
        CatalogTransaction transaction(catalog.database(), catalog.engine());
        QVERIFY(fixture.addProduct(10001, u"A1"_s));
        QVERIFY(!fixture.addProduct(10001, u"DUP"_s));
        const CatalogStatus committed = transaction.commit();
        if (catalog.engine() == CatalogEngine::Postgres) {
            // The failed statement aborted the transaction: COMMIT must not pass for success.
            QVERIFY(!committed.ok);
            QVERIFY(!committed.error.message.isEmpty());
            QCOMPARE(CatalogQueries(catalog).productCount().value(), 0);
        } else {
            // SQLite undoes only the failed statement and keeps the transaction.
            QVERIFY(committed.ok);
            QCOMPARE(CatalogQueries(catalog).productCount().value(), 1);
        }
    }
};

QV_TEST_GUILESS_MAIN(CatalogOpenTest)
#include "tst_catalogopen.moc"
