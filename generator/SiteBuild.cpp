#include "generator/SiteBuild.h"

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
    if (request.snapshotTaken && !request.snapshotTaken()) {
        build.stopped = true;
        return build;
    }
    build.generator = std::make_unique<SiteGenerator>(std::move(*request.snapshot), std::move(request.options));
    request.snapshot.reset();
    build.result = build.generator->GenerateSite(request.templatePath, progress);
    return build;
}
