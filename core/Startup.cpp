/*
 * Pure helpers that sort a screen width into a start-up mode and compose the Spanish texts for
 * start-up and login; results depend only on the arguments and compile-time constants.
 */
#include "core/Startup.h"

using namespace Qt::StringLiterals;

namespace startup {

ScreenFit CheckScreenWidth(int widthPixels)
{
    if (widthPixels < 800)
        return ScreenFit::TooNarrow;
    return widthPixels == 800 ? ScreenFit::Maximised : ScreenFit::Normal;
}

QString ScreenTooNarrowMessage(const QString &applicationName)
{
    return u"Para ejecutar "_s + applicationName + u" es necesaria una resolución de al menos 800x600"_s;
}

QString ScreenTooNarrowTitle()
{
    return u"Problema con la resolución de pantalla"_s;
}

QString ProgramVersionText(int major, int minor, int revision)
{
    // Each arg call fills the lowest marker still left, so 2, 2 and 56 end as V2.2.56.
    return QString::fromUtf16(kProgramTitle) + u" V%1.%2.%3"_s.arg(major).arg(minor).arg(revision);
}

QString ProgramVersionText()
{
    return ProgramVersionText(QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_PATCH);
}

QString LoginPrompt(const QString &applicationName)
{
    return u"Por favor, introduzca la Contraseña para acceder a %1:"_s.arg(applicationName);
}

} // namespace startup
