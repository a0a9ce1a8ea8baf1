#pragma once

#include "generator/GenerationSnapshot.h"
#include "generator/SiteGenerator.h"

#include <functional>
#include <memory>
#include <optional>

class Catalog;

// One site built in memory, the way both the web update and the command line's
// generate build it: the catalog's snapshot (unless one is given), then every page.
struct SiteBuildRequest
{
    std::optional<GenerationSnapshot> snapshot; // read from catalog when not given
    const Catalog *catalog = nullptr;
    GenerationOptions options;
    QString templatePath;
    // Runs once the snapshot is in hand, before any page; false stops the build there.
    std::function<bool()> snapshotTaken;
};

struct SiteBuild
{
    QString snapshotFailure; // Spanish, why no snapshot could be had
    bool stopped = false;    // snapshotTaken asked to stop
    // Missing when the snapshot failed or the build stopped; its output() holds the files.
    std::unique_ptr<SiteGenerator> generator;
    GenerationResult result;
};

SiteBuild BuildSite(SiteBuildRequest request, const GenerationProgress &progress);
