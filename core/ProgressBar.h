#pragma once

// The two progress bars of a web update: the task under way, and the whole run.
// The values are the bars' positions on the update tab.
enum class ProgressBar : int {
    CurrentTask = 0,
    Overall = 1,
};

inline constexpr int ProgressBarCount = 2;

constexpr int BarIndex(ProgressBar bar)
{
    return static_cast<int>(bar);
}

// False for a value that names no bar.
constexpr bool IsProgressBar(ProgressBar bar)
{
    return BarIndex(bar) >= 0 && BarIndex(bar) < ProgressBarCount;
}
