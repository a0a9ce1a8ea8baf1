#pragma once

#include "catalog/CatalogLocation.h"

#include <QString>

struct StarterCatalogResult
{
    bool ok = false;
    QString message; // Spanish; empty on success
};

// File name of a new catalog in the data folder.
inline constexpr QStringView StarterCatalogFileName = u"Quorvia.qdb";

// Creates a new catalog for a Spanish real-estate agency: the schema plus the
// rows that describe it (eight public and thirteen internal fields, the text
// names, ten languages, the corporate row and its Spanish texts), with no products.
// SQLite: the file is built under a temporary name and only then takes its
// place, so a failure leaves nothing behind; an existing file is never touched.
// PostgreSQL: the database must exist and hold none of the catalog's tables.
StarterCatalogResult CreateStarterCatalog(const CatalogLocation &location, const QString &password = {});
