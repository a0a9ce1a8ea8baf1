/*
 * Finds the chromium program on the PATH and builds the command line that loads one page headless
 * and prints its DOM.
 */
#include "support/HeadlessChromium.h"

#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TestSupport {

QString ChromiumProgram()
{
    return QStandardPaths::findExecutable(u"chromium"_s);
}

QStringList HeadlessChromiumArguments(const QString &profileFolder, int virtualTimeMs, const QUrl &page)
{
    QStringList arguments{u"--headless"_s,
                          u"--disable-gpu"_s,
                          u"--no-first-run"_s,
                          u"--no-default-browser-check"_s,
                          u"--disable-extensions"_s,
                          u"--disable-background-networking"_s,
                          u"--disable-component-update"_s,
                          u"--user-data-dir="_s + profileFolder,
                          u"--virtual-time-budget="_s + QString::number(virtualTimeMs),
                          u"--allow-file-access-from-files"_s,
                          u"--dump-dom"_s};
    // Chromium does not start as root with its sandbox on, so the switch is added for that user
    // alone.
    if (geteuid() == 0)
        arguments << u"--no-sandbox"_s;
    // Full encoding turns spaces and accented letters into percent codes, so the address stays one
    // plain argument.
    arguments << page.toString(QUrl::FullyEncoded);
    return arguments;
}

} // namespace TestSupport
