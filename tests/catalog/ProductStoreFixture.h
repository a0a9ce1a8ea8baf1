#pragma once

#include "catalog/Catalog.h"
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/ProductStore.h"
#include "support/TestCatalog.h"

#include <QDateTime>

// The record layer of one running program on a test catalog, with a clock the test sets.
class ProgramStore
{
public:
    static QDateTime morning() { return QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 670)); }

    explicit ProgramStore(Catalog &catalog, const QString &dataFolder = {}, EditLockOptions lockOptions = {})
        : m_fields(loadDefinitions(catalog)), m_lock(catalog, std::move(lockOptions)),
          m_store(
              catalog, m_fields, dataFolder, QStringLiteral("ES"), [this] { return now; }, m_lock)
    {
    }

    QDateTime now = morning();
    ProductStore &operator*() { return m_store; }
    ProductStore *operator->() { return &m_store; }
    EditLock &lock() { return m_lock; }
    const FieldDefinitions &fields() const { return m_fields; }

private:
    static FieldDefinitions loadDefinitions(const Catalog &catalog)
    {
        const auto definitions = FieldDefinitions::LoadFieldDefinitions(catalog);
        if (!definitions)
            qWarning("Field definitions not read: %s", qPrintable(definitions.error().driverText));
        return definitions.ok() ? *definitions : FieldDefinitions();
    }

    FieldDefinitions m_fields;
    EditLock m_lock;
    ProductStore m_store;
};

// Another copy of the program in this process: a connection of its own to the same catalog.
struct SecondProgram
{
    explicit SecondProgram(TestCatalog &fixture)
    {
        opened = catalog.OpenCatalog(fixture.location(), fixture.password()).ok;
    }
    Catalog catalog;
    bool opened = false;
};
