#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files the site tests write and read back.
namespace TestSupport {

// False when the file could not be written whole.
bool WriteFile(const QString &path, const QByteArray &bytes);
// Empty when the file cannot be read.
QByteArray ReadFile(const QString &path);
// Every file below folder, hidden ones too, relative to it and sorted.
QStringList FilesUnder(const QString &folder);

} // namespace TestSupport
