#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <array>
#include <cstddef>
#include <functional>

// Photo-like pictures that the program draws itself for the demo data folder:
// house fronts, interiors, gardens and sea views, with film grain and a mild
// vignette so that they compress like real photographs. Everything is
// deterministic: the same request always gives the same bytes.
namespace demo {

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double low, double high) { return low + (high - low) * unit(); }
    // Inclusive at both ends.
    int between(int low, int high) { return low + static_cast<int>(next() % static_cast<quint64>(high - low + 1)); }
    bool chance(double probability) { return unit() < probability; }
    template <typename T, std::size_t N> const T &pick(const std::array<T, N> &items)
    {
        return items[static_cast<std::size_t>(next() % N)];
    }

private:
    quint64 m_state;
};

enum class PhotoScene { HouseFront, Interior, Garden, SeaView };
enum class PhotoFormat { Jpeg, Bmp, Gif };

struct PhotoRequest
{
    PhotoScene scene = PhotoScene::HouseFront;
    QSize size{1600, 1200};
    PhotoFormat format = PhotoFormat::Jpeg;
    quint32 seed = 0;
};

inline constexpr int DemoJpegQuality = 85;

// The scene at the given size, grain and vignette included (Format_RGB32).
QImage DrawPhoto(PhotoScene scene, QSize size, quint32 seed);
// The agency's logo: a flat emblem, no text (fonts differ between machines).
QImage DrawAgencyLogo(QSize size);
// A street map around the agency's offices, with a marker.
QImage DrawLocationMap(QSize size, quint32 seed);

QByteArray EncodeJpeg(const QImage &image, int quality = DemoJpegQuality);
QByteArray EncodeBmp(const QImage &image);
// GIF89a with a fixed 256-colour palette (a 6×7×6 colour cube and four greys),
// ordered dithering and LZW compression.
QByteArray EncodeGif(const QImage &image);
QByteArray Encode(const QImage &image, PhotoFormat format);

// Draws and encodes one request.
QByteArray MakePhoto(const PhotoRequest &request);

// Makes every request on a pool of threadCount threads (0: one per core).
// deliver runs on the calling thread, in request order; it returns false to
// stop early. Only a few photos are held in memory at any time.
// Returns false when deliver stopped the run.
bool MakePhotos(const QList<PhotoRequest> &requests,
                const std::function<bool(int index, const QByteArray &bytes)> &deliver, int threadCount = 0);

} // namespace demo
