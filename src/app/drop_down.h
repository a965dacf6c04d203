// The read-only drop-down lists of both pages: the ratio list and the library's type list.
#pragma once

class QComboBox;

namespace velloran::app {

// Gives `box` the theme's drop-down look and behaviour: a FIELD_BG field with a CYAN arrow, a list
// that opens below the field (never over it and the lines above), the current entry in bold CYAN,
// the entry under the pointer or the keyboard highlighted, the disabled look and the focus ring.
// `padding_px` is the field's inner margin.
void make_drop_down(QComboBox* box, int padding_px);

}  // namespace velloran::app
