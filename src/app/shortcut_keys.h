// The keyboard shortcuts of the main window, shared by the bindings and the tooltips that show them.
#pragma once

#include <QKeySequence>

namespace velloran::app {

inline const QKeySequence OPEN_KEYS{Qt::CTRL | Qt::Key_O};
inline const QKeySequence SAVE_KEYS{Qt::CTRL | Qt::Key_S};
inline const QKeySequence STRETCH_KEYS{Qt::CTRL | Qt::Key_Return};
inline const QKeySequence STRETCH_KEYPAD_KEYS{Qt::CTRL | Qt::Key_Enter};
inline const QKeySequence PLAY_KEYS{Qt::Key_Space};
inline const QKeySequence PLAY_ORIGINAL_KEYS{Qt::SHIFT | Qt::Key_Space};
inline const QKeySequence STOP_KEYS{Qt::Key_Escape};
inline const QKeySequence LIBRARY_KEYS{Qt::CTRL | Qt::Key_L};
inline const QKeySequence QUIT_KEYS{Qt::CTRL | Qt::Key_Q};
inline constexpr Qt::Key RATIO_KEYS[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
inline constexpr Qt::Key MODE_KEYS[] = {Qt::Key_B, Qt::Key_D, Qt::Key_T};

// How a shortcut reads in a tooltip on this system ("Ctrl+O", "⌘O").
inline QString key_text(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

}  // namespace velloran::app
