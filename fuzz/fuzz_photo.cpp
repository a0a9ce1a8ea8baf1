// libFuzzer harness for the photo pipeline: any bytes are a "photo" read by header,
// decoded once and rendered to a fill and a fit size, as the generator does. A
// promise the pipeline breaks (an output of the wrong size, a failure without a
// message) aborts the run, besides the sanitizers' findings.
#include "generator/PhotoRenderer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A fuzzer's input cannot take more than a few seconds nor much memory: cap decodes well
// below the program's own limit. A frame over it, or a decode whose buffers would pass
// 12 bytes a pixel of it (48 MB), is refused from the header alone.
constexpr qint64 FuzzMaxPixels = 4'000'000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<PictureRequest> requests{RequestForRule({PictureRule::Fill, 120, 90}),
                                         RequestForRule({PictureRule::Fit, 300, 300})};
    const PhotoRenderResult result = RenderPhoto(bytes, u"fuzz.jpg"_s, requests, FuzzMaxPixels);
    require(result.outputs.size() == requests.size());
    if (!result.ok) {
        require(!result.message.isEmpty());
        return 0;
    }
    const PhotoHeader header = ReadPhotoHeader(bytes, u"fuzz.jpg"_s);
    require(header.ok);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const RenderedPicture &output = result.outputs.at(i);
        const QSize expected = GeometryFor(requests.at(i).rule, header.uprightSize()).outputSize;
        require(output.jpeg.isEmpty() == output.size.isEmpty());
        if (!output.jpeg.isEmpty())
            require(output.size == expected);
    }
    return 0;
}
