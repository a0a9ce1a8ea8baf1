#pragma once

#include <QStringList>

class DesignTemplate;
class GenerationSnapshot;
class OutputFileList;

// Of the names sent before (recorded), those that are files of products the site no
// longer has: the pages, picture pages and photos of products deleted or archived, and
// the old names of pages a product changed in this run no longer has. A name counts
// only when it fits the design's pattern for such a file and the product or picture
// it names is known to be gone, so a file a run merely did not rebuild (an unchanged
// product, a zone page, the design's own files) is never among them. A name the run
// produced is never stale. The order is that of recorded.
QStringList StaleProductFiles(const DesignTemplate &design, const GenerationSnapshot &snapshot,
                              const OutputFileList &output, const QStringList &recorded);
