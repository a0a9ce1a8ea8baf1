#pragma once

#include <QString>
#include <QStringList>

namespace update {

// Versions are twelve characters, fixed width and most significant first, so they
// compare as texts. A shorter or longer answer (an error page) is never newer; an empty
// installed version makes any well-formed answer newer.
bool IsNewerVersion(const QString &announced, const QString &installed);

// The notice while the package arrives: received and size in whole KB, and the
// percentage, each rounded half to even. An unknown size (0 or less) shows the KB only.
QString DownloadProgressText(qint64 received, qint64 size);

// The texts shown for a package of `size` bytes written in pieces of 1024 bytes: one
// before each full piece, as the notice shows them.
QStringList DownloadProgressTexts(qint64 size);

inline constexpr int kDownloadPieceBytes = 1024;

// The version of this build (twelve characters, fixed when it was built).
QString BuiltInVersion();
// What the check compares with: the version an installer recorded, else this build's.
QString InstalledVersion(const QString &recordedByInstaller);

} // namespace update
