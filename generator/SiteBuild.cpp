/*
 * Gets hold of a snapshot, adds the pictures to it while the catalog is open, and moves it into a
 * new generator that makes the pages. An early return leaves the generator null, so callers look
 * at snapshotFailure and stopped before using it.
 */
#include "generator/SiteBuild.h"

#include "catalog/Catalog.h"

using namespace Qt::StringLiterals;

SiteBuild BuildSite(SiteBuildRequest request, const GenerationProgress &progress)
{
    SiteBuild build;
    if (!request.snapshot) {
        if (!request.catalog) {
            build.snapshotFailure = u"No hay ningún catálogo abierto."_s;
            return build;
        }
        CatalogResult<GenerationSnapshot> taken = TakeSnapshot(*request.catalog);
        if (!taken) {
            build.snapshotFailure = taken.error().message;
            return build;
        }
        request.snapshot = std::move(taken.value());
    }
    if (request.catalog && request.catalog->CatalogOpen()) {
        const CatalogStatus fetched =
            FetchSnapshotPictures(*request.catalog, request.options.dataFolder, *request.snapshot);
        if (!fetched.ok) {
            build.snapshotFailure = fetched.error.message;
            return build;
        }
    }
    if (request.snapshotTaken && !request.snapshotTaken()) {
        build.stopped = true;
        return build;
    }
    build.generator = std::make_unique<SiteGenerator>(std::move(*request.snapshot), std::move(request.options));
    // A moved-from optional still counts as holding a value; the reset leaves it truly empty.
    request.snapshot.reset();
    build.result = build.generator->GenerateSite(request.templatePath, progress);
    return build;
}
