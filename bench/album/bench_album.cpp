// bench_album: how long the picture album takes to show the thumbnails of eight
// camera photos (12 megapixels, 4000 x 3000 JPEG) on one core, decoded at their
// display size, beside decoding the same files whole with QImage, as a window
// that scales full pictures down would. Also the large view of one photo.
//
//   bench_album [--rounds N]

#include "demo/DemoPhotos.h"
#include "editor/PictureThumbnails.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QStringList>

#include <sched.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int Photos = 8;
constexpr QSize PhotoSize(4000, 3000);

// The best of several rounds, in milliseconds.
template <typename Work> double bestOf(int rounds, Work work)
{
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(u"--rounds"_s); at >= 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());

    // One core: what a busy machine leaves the window's worker.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
        std::fprintf(stderr, "could not pin to one core; figures are for the whole machine\n");

    std::printf("Drawing %d photos of %dx%d...\n", Photos, PhotoSize.width(), PhotoSize.height());
    QList<demo::PhotoRequest> requests;
    for (int i = 0; i < Photos; ++i)
        requests << demo::PhotoRequest{demo::PhotoScene(i % 4), PhotoSize, demo::PhotoFormat::Jpeg, quint32(100 + i)};
    QList<QByteArray> photos(Photos);
    demo::MakePhotos(requests, [&photos](int index, const QByteArray &bytes) {
        photos[index] = bytes;
        return true;
    });
    qint64 total = 0;
    for (const QByteArray &bytes : std::as_const(photos))
        total += bytes.size();
    std::printf("%d photos, %.1f MB in all\n\n", Photos, double(total) / 1e6);

    const double thumbnails = bestOf(rounds, [&] {
        for (const QByteArray &bytes : std::as_const(photos)) {
            if (!DecodeForDisplay(bytes, kAlbumThumbnailBox, 0, u"foto.jpg"_s).ok)
                return false;
        }
        return true;
    });
    const double large = bestOf(
        rounds, [&] { return DecodeForDisplay(photos.first(), kAlbumLargeBox, kAlbumLargeMargin, u"foto.jpg"_s).ok; });
    const double whole = bestOf(rounds, [&] {
        for (const QByteArray &bytes : std::as_const(photos)) {
            if (QImage::fromData(bytes).isNull())
                return false;
        }
        return true;
    });
    std::printf("%-52s %8.1f ms\n", "8 thumbnails at display size (DCT scaling), 1 core", thumbnails);
    std::printf("%-52s %8.1f ms\n", "1 large view at display size, 1 core", large);
    std::printf("%-52s %8.1f ms\n", "8 full-size QImage decodes, 1 core", whole);
    std::printf("\nGoal for the 8 thumbnails: under 300 ms (%s)\n",
                thumbnails >= 0 && thumbnails < 300 ? "met" : "NOT met");
    return thumbnails < 0 || large < 0 || whole < 0 ? 1 : 0;
}
