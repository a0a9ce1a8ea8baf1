/*
 * Turns row count, read-only state and search state into enabled flags, and decides when a list is
 * stale; both functions depend on their arguments alone.
 */
#include "editor/CatalogCommands.h"

CatalogCommandStates RefreshCatalogCommands(const CatalogCommandInputs &inputs)
{
    const bool hasRows = inputs.rowCount > 0;
    CatalogCommandStates states;
    states.add = true;
    states.del = hasRows && !inputs.readOnly;
    states.preview = hasRows;
    states.layout = hasRows;
    states.report = hasRows;
    states.search = hasRows || inputs.searchPressed;
    states.detailForm = hasRows;
    states.firstAction = true;
    states.otherActions = hasRows;
    return states;
}

bool ListRefreshNeeded(int catalogProductCount, int rowCount, bool searchPressed)
{
    // Under a filter, 3 rows for 40 products is normal.
    return !searchPressed && catalogProductCount != rowCount;
}
