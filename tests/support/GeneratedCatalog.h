#pragma once

#include <QString>

class Catalog;

// Fills an open starter catalog with count made-up products (ids from 10001):
// references, zones, prices and statuses, and a short and a long description
// in Spanish and English built from a small vocabulary of listing words, with
// capitals and accented letters, so that word searches find a few to many of
// them. The same seed gives the same catalog. Rows go in batches within one
// transaction, so 50,000 products take seconds on either engine.
// Returns the failure, or an empty text.
QString FillGeneratedCatalog(Catalog &catalog, int count, quint32 seed = 2026);
