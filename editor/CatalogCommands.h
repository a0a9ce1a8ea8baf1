#pragma once

// Which catalog commands can run, from what the product list and the detail
// form show. Commands whose preconditions fail are disabled rather than
// reporting an error when used.
struct CatalogCommandInputs
{
    int rowCount = 0;
    bool readOnly = false;      // the detail form shows the read-only banner
    bool searchPressed = false; // a search filter is active
};

struct CatalogCommandStates
{
    bool add = false;
    bool del = false;
    bool preview = false;
    bool layout = false;
    bool report = false;
    bool search = false; // so a filter that left no rows can still be released
    bool detailForm = false;
    bool firstAction = false;  // "&Nuevo ..." of the action menu
    bool otherActions = false; // every other entry of the action menu

    friend bool operator==(const CatalogCommandStates &, const CatalogCommandStates &) = default;
};

CatalogCommandStates RefreshCatalogCommands(const CatalogCommandInputs &inputs);

// The shared-catalog refresh reloads the list only when the catalog holds a
// different number of products than the list shows and no search filter hides some.
bool ListRefreshNeeded(int catalogProductCount, int rowCount, bool searchPressed);
