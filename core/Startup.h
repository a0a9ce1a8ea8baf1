#pragma once

#include <QString>

// Rules of the start-up sequence that do not need a window.
namespace startup {

// The program title shown on the splash and as the title of catalog messages;
// unlike ApplicationName it does not follow the sector file.
inline constexpr char16_t kProgramTitle[] = u"Quorvia Doredididoziv";

enum class ScreenFit { TooNarrow, Maximised, Normal };

// Below 800 pixels the program cannot run; at exactly 800 it starts maximised.
ScreenFit CheckScreenWidth(int widthPixels);
QString ScreenTooNarrowMessage(const QString &applicationName);
QString ScreenTooNarrowTitle();

// "Quorvia Doredididoziv V2.2.56": each number in plain decimal.
QString ProgramVersionText(int major, int minor, int revision);
QString ProgramVersionText();

QString LoginPrompt(const QString &applicationName);

} // namespace startup
