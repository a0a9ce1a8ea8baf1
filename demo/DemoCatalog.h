#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// A complete data folder for trying the program out: a starter catalog with
// about forty products of a fictional agency in six zones of the Valencian
// coast and inland, in every status, with typed field values, Spanish and
// English texts, up to eight generated photos each, and the agency's
// corporate data, logo, office photo and location map.

struct DemoFolderOptions
{
    quint32 seed = 2024;
    QDateTime now;       // the moment the products were last changed from; invalid: the current moment
    int threadCount = 0; // photo threads; 0: one per core
    // Receives a Spanish line for each step and for the photo progress.
    std::function<void(const QString &line)> progress;
};

struct DemoFolderResult
{
    bool ok = false;
    QString message; // Spanish, why it failed; empty on success
    QString catalogPath;
    int productCount = 0;
    int publishedCount = 0;
    int featuredCount = 0;
    int archivedCount = 0;
    int zoneCount = 0;
    int pictureCount = 0;    // product photos, corporate pictures not included
    qint64 pictureBytes = 0; // every picture file written, corporate ones included
};

inline constexpr int DemoProductCount = 40;
inline constexpr int DemoMaxFeatured = 6;

// Creates dir when missing and fills it. A folder that already holds a catalog
// ("Quorvia.qdb") is refused and left untouched. On failure nothing that this
// call wrote is left behind.
DemoFolderResult CreateDemoDataFolder(const QString &dir, const DemoFolderOptions &options = {});
