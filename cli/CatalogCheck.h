#pragma once

#include <QString>

struct Settings;

namespace cli {

// Why a command that reads the catalog has nothing to read: the settings name an
// SQLite catalog file that does not exist. The program makes a starter catalog on
// its first start; a command line must not, or it would publish an empty site.
// Empty when there is a catalog to open (or a server catalog, which the open checks).
QString MissingCatalogMessage(const Settings &settings);

} // namespace cli
