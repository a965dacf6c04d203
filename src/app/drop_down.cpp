#include "app/drop_down.h"

#include "app/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>

namespace velloran::app {
namespace {

QString drop_down_style(int padding_px)
{
    // The arrow is a CYAN triangle drawn from borders, so no picture file is needed for it. The
    // list drops below the field (combobox-popup: 0) instead of opening over it and the lines above.
    return QStringLiteral("QComboBox { background: %1; color: %2; padding: %9px; combobox-popup: 0; }"
                          "QComboBox:disabled { background: %3; color: %4; }"
                          "QComboBox::drop-down { border: none; width: 26px; }"
                          "QComboBox::down-arrow { width: 0px; height: 0px; border-left: 5px solid %1;"
                          " border-right: 5px solid %1; border-top: 6px solid %5; }"
                          "QComboBox::down-arrow:disabled { border-left-color: %3; border-right-color: %3;"
                          " border-top-color: %4; }"
                          "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %6;"
                          " outline: none; padding: 0px; }"
                          "QComboBox QAbstractItemView::item { background: %1; padding: 4px 10px; }"
                          "QComboBox QAbstractItemView::item:hover { background: %7; }"
                          "QComboBox QAbstractItemView::item:selected { background: %8; }")
               .arg(FIELD_BG, TEXT, DISABLED_BG, BUTTON_DISABLED_TEXT, CYAN, CARD_BORDER, BUTTON_HOVER_BG,
                    MODE_SELECTED_BG)
               .arg(padding_px) +
           focus_ring(QStringLiteral("QComboBox"));
}

// Draws the list's current entry in bold CYAN, so it stands out from the one under the pointer.
class CurrentEntryDelegate : public QStyledItemDelegate {
public:
    explicit CurrentEntryDelegate(QComboBox* box) : QStyledItemDelegate(box), box_(box) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() != box_->currentIndex()) return;
        option->font.setBold(true);
        option->palette.setColor(QPalette::Text, QColor(CYAN));
        option->palette.setColor(QPalette::HighlightedText, QColor(CYAN));
    }

private:
    QComboBox* box_;
};

}  // namespace

void make_drop_down(QComboBox* box, int padding_px)
{
    box->setEditable(false);
    box->setStyleSheet(drop_down_style(padding_px));
    box->setItemDelegate(new CurrentEntryDelegate(box));  // the item rules above need a styled delegate
    box->view()->window()->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(FIELD_BG));  // the frame around the list
    box->setCursor(Qt::PointingHandCursor);
    box->setFocusPolicy(Qt::TabFocus);
}

}  // namespace velloran::app
