// The look shared by the main page and the library page: palette, fonts, button factory, images.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QPushButton;
class QStyle;
class QWidget;

namespace velloran::app {

inline constexpr const char* BG = "#08181e";
inline constexpr const char* CARD = "#10282f";
inline constexpr const char* TEXT = "#edf7f6";
inline constexpr const char* MUTED = "#9bb5bd";
inline constexpr const char* CYAN = "#55e4ed";

inline constexpr const char* BUTTON_BG = "#24424e";
inline constexpr const char* BUTTON_HOVER_BG = "#406478";
inline constexpr const char* BUTTON_DISABLED_TEXT = "#667b84";
inline constexpr const char* CARD_BORDER = "#347078";
inline constexpr const char* FIELD_BG = "#203b46";
inline constexpr const char* MODE_SELECTED_BG = "#39777e";
inline constexpr const char* MODE_HOVER_BG = "#294b58";  // a mode button that is not chosen, under the pointer
inline constexpr const char* INDICATOR = "#254854";
inline constexpr const char* STRETCH_TEXT = "#07242c";
inline constexpr const char* SAVE_BG = "#59437e";

// Disabled controls: the text colour above on dimmed backgrounds and indicators, so that a control
// that cannot be used never looks like one that can.
inline constexpr const char* DISABLED_BG = "#162d36";
inline constexpr const char* DISABLED_SELECTED_BG = "#20474e";  // a chosen mode button while disabled
inline constexpr const char* DISABLED_INDICATOR = "#163039";
// Status texts that report a failure.
inline constexpr const char* WARNING = "#f28b82";

// "Segoe UI" at a point size; Qt substitutes a similar face where it is missing.
QFont ui_font(int point_size, bool bold = false);

// A flat factory button: no border, a hover colour, a pointing hand, a muted text on a dimmed
// background while disabled, and the focus ring (around a CYAN button, not on it). It takes focus
// from the Tab key only, so a click never leaves a ring behind. Every push button of both pages
// comes from here.
QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command,
                    const QString& background = BUTTON_BG, const QString& foreground = TEXT, bool bold = false);

// Changes a factory button's inner margin (left and right, top and bottom) from the default 19 x 12.
void set_inner_margin(QPushButton* button, int horizontal_px, int vertical_px);

// Style sheet rules that draw the 2 px focus ring of `selector` (a widget type, for example
// "QPushButton"), CYAN unless the control itself is CYAN. The ring's room is kept as a transparent
// border while the control has no focus, so gaining focus never moves anything; inner margins are
// 2 px smaller to make up for it.
QString focus_ring(const QString& selector, const QString& colour = CYAN);

// Installs the application style (Fusion, with check indicators filled in INDICATOR, dimmed while
// disabled, and ticked in TEXT), a dark palette, Qt's own dialogs instead of the platform's, and the
// style sheet every window shares: dark scroll bars, tooltips and menus. Safe to call more than once.
void install_theme();

// A check button on the page background: TEXT, CYAN under the pointer (unless `hover_colour` is
// false), the indicator in INDICATOR, the disabled look and the focus ring. Like factory buttons it
// takes focus from the Tab key only.
QCheckBox* check_button(QWidget* parent, const QString& text, int point_size = 0, bool hover_colour = true);

// An icon for a button: the picture as it is, and while the button is disabled the same picture in
// the disabled text colour (shaded by the picture's own lightness), so the icon greys with its label
// instead of the style's pale default.
QIcon button_icon(const QImage& image);

// The 44 x 24 picture of the select toggle: nine CYAN bars on transparency.
QImage selection_icon();

// Keeps every n-th pixel in each direction, n = max(1, width / 38), so a wide picture fits a button.
QImage shrink_library_icon(const QImage& image);

// Reads one of the pictures compiled into the program (":/assets/<name>", from the assets folder);
// throws std::runtime_error naming the file when it is missing or unreadable.
QImage required_asset(const QString& name);

}  // namespace velloran::app
