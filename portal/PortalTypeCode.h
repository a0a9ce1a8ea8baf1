#pragma once

#include <QString>

// The portal's number for a property type, from the Spanish text of the
// catalog's "Tipo" option. Letter case and accents do not matter, so catalogs
// made before "Fincas Rústicas" and "Garajes" were spelt that way ("Fincas
// Rusticas", "Garages") keep their codes. Anything unknown counts as a flat (1).
int PortalTypeCode(const QString &typeText);
