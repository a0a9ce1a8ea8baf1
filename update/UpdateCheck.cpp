#include "update/UpdateCheck.h"

#include <cfenv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace update {

namespace {

// Rounded half to even, as the notice's figures are.
qint64 RoundHalfEven(double value)
{
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return static_cast<qint64>(rounded);
}

} // namespace

bool IsNewerVersion(const QString &announced, const QString &installed)
{
    return announced.size() == 12 && QString::compare(announced, installed, Qt::CaseSensitive) > 0;
}

QString DownloadProgressText(qint64 received, qint64 size)
{
    const QString receivedKb = QString::number(RoundHalfEven(received / 1024.0));
    if (size <= 0)
        return u"Descargando nueva versión     ("_s + receivedKb + u" Kb)   "_s;
    return u"Descargando nueva versión     ("_s + receivedKb + u" Kb / "_s +
           QString::number(RoundHalfEven(size / 1024.0)) + u" Kb)   "_s +
           QString::number(RoundHalfEven(100.0 * received / size)) + u" % "_s;
}

QString BuiltInVersion()
{
    return QStringLiteral(QV_RELEASE_STAMP);
}

QString InstalledVersion(const QString &recordedByInstaller)
{
    return recordedByInstaller.isEmpty() ? BuiltInVersion() : recordedByInstaller;
}

QStringList DownloadProgressTexts(qint64 size)
{
    QStringList texts;
    // A piece of more than one byte is written in the loop; the last (empty or one byte) after it.
    for (qint64 received = 0; size - received > 1; received += kDownloadPieceBytes)
        texts << DownloadProgressText(received, size);
    return texts;
}

} // namespace update
