/*
 * Builds a fixed-width QLineEdit with the given font size, a style sheet for its normal and
 * disabled states plus the shared focus ring, and a placeholder colour.
 */
#include "app/text_field.h"

#include "app/theme.h"

#include <QLineEdit>

namespace velloran::app {

QLineEdit* text_field(QWidget* parent, const QString& placeholder, int point_size, int width_px)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(ui_font(point_size));
    field->setFixedWidth(width_px);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; padding: 4px 6px;"
                                        " selection-background-color: %3; }"
                                        "QLineEdit:disabled { background: %4; color: %5; }")
                             .arg(FIELD_BG, TEXT, MODE_SELECTED_BG, DISABLED_BG, BUTTON_DISABLED_TEXT) +
                         focus_ring(QStringLiteral("QLineEdit")));
    // The placeholder colour goes through the palette, because the style sheet above does not set
    // it.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(MUTED));
    field->setPalette(palette);
    return field;
}

}  // namespace velloran::app
