#pragma once

#include <QSqlQuery>
#include <QString>

#include <utility>

// Why a catalog operation failed: the Spanish text for the user, plus the
// statement and the driver's words for whoever reads the details.
struct CatalogError
{
    QString message;
    QString queryText;
    QString driverText;
    QString driverCode = {}; // the driver's own error number, for telling causes apart

    static CatalogError fromQuery(const QSqlQuery &query, const QString &message);
};

// The value of a catalog operation, or the reason it has none.
template <typename T> class CatalogResult
{
public:
    CatalogResult(T value) : m_ok(true), m_value(std::move(value)) {}
    CatalogResult(CatalogError error) : m_ok(false), m_error(std::move(error)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // On a temporary result these hand out the value itself, so that
    // "for (row : *queries.rows())" never walks a destroyed list.
    const T &value() const & { return m_value; }
    T &value() & { return m_value; }
    T value() && { return std::move(m_value); }
    const T &operator*() const & { return m_value; }
    T operator*() && { return std::move(m_value); }
    const T *operator->() const { return &m_value; }
    const CatalogError &error() const { return m_error; }

private:
    bool m_ok;
    T m_value{};
    CatalogError m_error;
};

// For operations that only succeed or fail.
struct CatalogStatus
{
    bool ok = false;
    CatalogError error;

    static CatalogStatus success() { return {true, {}}; }
    static CatalogStatus failure(CatalogError error) { return {false, std::move(error)}; }
};
