#pragma once

#include "core/Vocabulary.h"

class QWidget;

// Prepares a window whose texts hold vocabulary placeholders: first the
// sector's own fields (lblZone, txtZone, chkShowAPIlogo, where the window has
// them), then every caption, title, tooltip and placeholder text of the window,
// its controls, menus, actions and toolbar drop-down menus through ApplyVocabulary.
// Calling it twice on the same window changes nothing more.
void ApplyInterfaceTexts(QWidget *window, const SectorVocabulary &words);
