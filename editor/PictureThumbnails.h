#pragma once

#include "editor/PictureFit.h"

#include <QImage>
#include <QLocale>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

// The album's thumbnail slots and its large view (shown with a margin of 30).
inline constexpr QSize kAlbumThumbnailBox{112, 84};
inline constexpr QSize kAlbumLargeBox{480, 360};
inline constexpr int kAlbumLargeMargin = 30;

// The size box of the album: kilobytes rounded up (a partial one counts as one), with
// grouping separators: 1025 bytes are "2", 1 MB is "1.024".
QString PictureFileSizeText(qint64 bytes, const QLocale &locale);

// What the album takes from a drop: a name whose extension is bmp, jpg, jpeg or gif, in
// any letter case (the content is what is read, but the album offers only these).
bool IsPictureFileName(const QString &fileName);

// A picture decoded to the size it is shown at, upright as the published photos are.
struct DisplayPicture
{
    bool ok = false;
    QString message;  // Spanish, names the file; empty on success
    QImage image;     // Format_RGB888, the size FitPictureInBox gives the upright picture
    QSize sourceSize; // upright size of the file's picture
};

// JPEGs decode through libjpeg-turbo's DCT scaling at the smallest factor that still
// holds the fitted size, then are averaged down to it; BMP and GIF through Qt's readers.
// The same EXIF orientation as the site's photos applies.
DisplayPicture DecodeForDisplay(const QByteArray &bytes, QSize box, int margin, const QString &name);
DisplayPicture DecodeFileForDisplay(const QString &path, QSize box, int margin);

// Decodes pictures for the windows on threads of its own, so that a window opening with
// eight camera photos shows at once and fills its thumbnails as they come. Results come
// back on the loader's thread through decoded(); the loader waits for its decodes when
// it goes, so none arrives afterwards.
class PictureLoader : public QObject
{
    Q_OBJECT
public:
    // threads 0: as many as the machine has cores, at most four.
    explicit PictureLoader(int threads = 0, QObject *parent = nullptr);
    ~PictureLoader() override;

    // Queues the decode of the file at path for a box; returns its ticket (never 0).
    quint64 request(const QString &path, QSize box, int margin);
    // Decodes queued or running.
    int pending() const { return m_pending; }

Q_SIGNALS:
    void decoded(quint64 ticket, const DisplayPicture &picture);

private:
    void deliver(quint64 ticket, const DisplayPicture &picture);

    QThreadPool m_pool;
    quint64 m_lastTicket = 0;
    int m_pending = 0;
};
