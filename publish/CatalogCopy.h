#pragma once

#include "catalog/CatalogLocation.h"

#include <QString>
#include <QStringList>

// Moves a single-office catalog to a PostgreSQL server: the road from one office
// to several. The SQLite file and its data folder are only read.
struct CatalogCopyRequest
{
    QString sourceFile;       // the SQLite catalog
    QString sourceDataFolder; // its picture files and md5control.txt
    CatalogLocation target;   // a database that holds no catalog yet
    QString password;         // of the target; never shown
    // What the office's settings say about publishing, recorded under its target
    // (PublishingTargetKey): the sent files of md5control.txt and LastWebUpdate.
    QString publishingTarget;
    QString lastWebUpdate;
    QString deletedItems; // "P<id>|I<id>…", as the settings keep them
};

struct CatalogCopyResult
{
    bool ok = false;
    QString message;    // Spanish, why it failed; empty on success
    QStringList report; // Spanish, what was copied and checked, a line each
};

// Creates the catalog's tables in the target and copies, in one transaction,
// every row of the catalog, the picture files its rows name, the sent-file
// records, the last update and the deleted items; then reads everything back and
// compares the row counts and every file's digest with the source. A target that
// already holds rows is refused; a failed copy leaves its tables empty.
CatalogCopyResult CopyCatalogToServer(const CatalogCopyRequest &request);
