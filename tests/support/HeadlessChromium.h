#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Pages opened in headless Chromium by the browser tests.
namespace TestSupport {

// The installed chromium; empty when there is none (the tests then skip).
QString ChromiumProgram();

// One headless load of page that prints its DOM once its scripts had virtualTimeMs of
// page time: a profile of its own (never the user's), no network of Chromium's own,
// file pages allowed to read each other (full script error messages), no sandbox as root.
QStringList HeadlessChromiumArguments(const QString &profileFolder, int virtualTimeMs, const QUrl &page);

} // namespace TestSupport
