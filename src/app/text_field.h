// The one-line text fields of the main page: a tempo, a target tempo.
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace velloran::app {

// A field in the drop-down's colours with a MUTED placeholder, the disabled look and the focus ring,
// `width_px` wide. Like the other controls it takes the focus from Tab or a click.
QLineEdit* text_field(QWidget* parent, const QString& placeholder, int point_size, int width_px);

}  // namespace velloran::app
