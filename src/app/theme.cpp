/*
 * Builds the application's look in code. install_theme puts in place a Fusion-based proxy style
 * that paints its own check indicators and drops dialog button icons, a palette for everything the
 * style sheets leave out, and one style sheet shared by scroll bars, tooltips and menus. The
 * factory helpers give each push button and check box its own style sheet, which includes the
 * focus_ring rules. A push button also keeps its colours and weight as dynamic properties, so
 * set_inner_margin can rebuild the same sheet later with new padding. The image helpers make a
 * disabled icon, draw the selection picture, thin out wide pictures and load compiled-in assets.
 */
#include "app/theme.h"

#include "app/focus_halo.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <stdexcept>

namespace velloran::app {
namespace {

// The focus ring's border width. factory_style takes it off each padding, so that border plus
// padding still gives the requested inner margin.
constexpr int FOCUS_RING_PX = 2;

// Builds a push button's whole sheet. For example, the default 19 x 12 margins become padding of
// 10 px top and bottom and 17 px left and right; a margin under 2 px gives a padding of 0.
QString factory_style(const QString& background, const QString& foreground, bool bold, int horizontal_px,
                      int vertical_px)
{
    // CSS padding lists top and bottom before left and right, so %4 (the vertical value) comes
    // first in the text even though it is filled after %3. The two-string arg fills %1 and %2 in
    // one call.
    return QStringLiteral("QPushButton { background: %1; color: %2; outline: none;"
                          " padding: %4px %3px; font-family: 'Segoe UI'; font-size: 11pt; font-weight: %5; }"
                          "QPushButton:hover { background: %6; color: %7; }"
                          "QPushButton:disabled { background: %8; color: %9; }")
               .arg(background, foreground)
               .arg(std::max(0, horizontal_px - FOCUS_RING_PX))
               .arg(std::max(0, vertical_px - FOCUS_RING_PX))
               .arg(bold ? "bold" : "normal")
               .arg(BUTTON_HOVER_BG, TEXT, DISABLED_BG, BUTTON_DISABLED_TEXT) +
           // A CYAN ring would vanish on the CYAN stretch button; its ring is drawn around it instead.
           focus_ring(QStringLiteral("QPushButton"), background == QLatin1String(CYAN) ? background : QString(CYAN));
}

// Shared by every window: scroll bars on CARD with a handle in the button colour, and tooltips.
QString application_style_sheet()
{
    // %1 (CARD) colours the scroll bar tracks and the backgrounds of tooltips and menus alike. The
    // zero-sized add-line and sub-line remove the arrow buttons, so the handle has the whole
    // track. The transparent pages let the track colour show through.
    return QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }"
                          "QScrollBar:horizontal { background: %1; height: 12px; margin: 0; border: none; }"
                          "QScrollBar::handle { background: %2; border-radius: 4px; margin: 2px; }"
                          "QScrollBar::handle:vertical { min-height: 24px; }"
                          "QScrollBar::handle:horizontal { min-width: 24px; }"
                          "QScrollBar::handle:hover { background: %3; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
                          "QToolTip { background: %1; color: %4; border: 1px solid %5; padding: 3px; }"
                          "QMenu { background: %1; color: %4; border: 1px solid %5; padding: 4px 0px; }"
                          "QMenu::item { padding: 5px 22px 5px 14px; }"
                          "QMenu::item:selected { background: %6; }"
                          "QMenu::item:disabled { color: %7; background: none; }"
                          "QMenu::separator { height: 1px; background: %5; margin: 4px 8px; }")
        .arg(CARD, BUTTON_BG, BUTTON_HOVER_BG, TEXT, CARD_BORDER, MODE_SELECTED_BG, BUTTON_DISABLED_TEXT);
}

// The colours of everything the style sheets do not name: Qt's own dialogs and message boxes, menus,
// the file dialog's lists and fields. Dark like the pages, with the theme's accents.
QPalette theme_palette()
{
    QPalette colours;
    // Active and Inactive get the same colour, so a window that loses focus keeps its colours;
    // only Disabled has its own.
    const auto set = [&](QPalette::ColorRole role, const char* active, const char* disabled) {
        colours.setColor(QPalette::Active, role, QColor(active));
        colours.setColor(QPalette::Inactive, role, QColor(active));
        colours.setColor(QPalette::Disabled, role, QColor(disabled));
    };
    set(QPalette::Window, BG, BG);
    set(QPalette::WindowText, TEXT, BUTTON_DISABLED_TEXT);
    set(QPalette::Base, CARD, BG);
    set(QPalette::AlternateBase, FIELD_BG, BG);
    set(QPalette::Text, TEXT, BUTTON_DISABLED_TEXT);
    set(QPalette::PlaceholderText, MUTED, BUTTON_DISABLED_TEXT);
    set(QPalette::Button, BUTTON_BG, DISABLED_BG);
    set(QPalette::ButtonText, TEXT, BUTTON_DISABLED_TEXT);
    set(QPalette::BrightText, CYAN, CYAN);
    set(QPalette::Highlight, MODE_SELECTED_BG, DISABLED_SELECTED_BG);
    set(QPalette::HighlightedText, TEXT, BUTTON_DISABLED_TEXT);
    set(QPalette::Link, CYAN, MUTED);
    set(QPalette::ToolTipBase, CARD, CARD);
    set(QPalette::ToolTipText, TEXT, TEXT);
    set(QPalette::Light, BUTTON_HOVER_BG, DISABLED_BG);
    set(QPalette::Midlight, BUTTON_BG, DISABLED_BG);
    set(QPalette::Mid, FIELD_BG, DISABLED_BG);
    set(QPalette::Dark, BG, BG);
    set(QPalette::Shadow, "#000000", "#000000");
    return colours;
}

// Forwards everything to Fusion except two hooks: the dialog-button icon hint and the check box
// indicator.
class ThemeStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style passed to it.
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // Dialog buttons read as words, like every button of the app, without the desktop's pictures.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Only the check box indicator is painted here; every other primitive, radio indicators
        // included, goes to Fusion.
        if (element != PE_IndicatorCheckBox) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool enabled = option->state & State_Enabled;
        // The half-pixel inset puts the 1 px pen on whole pixels instead of across two, so the
        // antialiased border stays sharp.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // The save here and the restore at the end keep this pen, brush and antialiasing out of
        // the rest of the widget's painting, which shares the same painter.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(enabled ? CARD_BORDER : DISABLED_INDICATOR), 1));
        painter->setBrush(QColor(enabled ? INDICATOR : DISABLED_INDICATOR));
        painter->drawRect(box);
        // Only State_On draws a tick, so a partly checked box shows an empty indicator.
        if (option->state & State_On) {
            QPainterPath tick;
            // The tick is laid out in fractions of the box. In a 20 px square it runs from (4.4,
            // 10.4) to (8.4, 14.8) to (16, 5.6), measured from the box's corner.
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
            tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
            painter->setPen(QPen(QColor(enabled ? TEXT : BUTTON_DISABLED_TEXT), 1.8));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        painter->restore();
    }
};

}  // namespace

// The same width is used in both rules, so the transparent border holds the ring's room while the
// control has no focus. %1 appears twice and both take `selector`.
QString focus_ring(const QString& selector, const QString& colour)
{
    return QStringLiteral("%1 { border: %2px solid transparent; }"
                          "%1:focus { border: %2px solid %3; }")
        .arg(selector)
        .arg(FOCUS_RING_PX)
        .arg(colour);
}

void install_theme()
{
    // Any proxy style already installed counts as this one, so a repeated call adds no second
    // ThemeStyle.
    if (!qobject_cast<QProxyStyle*>(QApplication::style())) QApplication::setStyle(new ThemeStyle);
    // The platform's own file dialogs and message boxes would be light in a dark app; Qt's own
    // take the palette and the style sheet.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setPalette(theme_palette());
    // This sheet applies to the whole application; the sheets the factory functions set on each
    // widget are added on top of it.
    qApp->setStyleSheet(application_style_sheet());
}

QFont ui_font(int point_size, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// The command runs on clicked; with an empty function the button has no connection at all.
QPushButton* button(QWidget* parent, const QString& text, std::function<void()> command, const QString& background,
                    const QString& foreground, bool bold)
{
    auto* made = new QPushButton(text, parent);
    // These three properties are the only record of the button's colours and weight that
    // set_inner_margin can read back.
    made->setProperty("factory_background", background);
    made->setProperty("factory_foreground", foreground);
    made->setProperty("factory_bold", bold);
    // 19 x 12 are the default inner margins; factory_style takes the ring width off both.
    made->setStyleSheet(factory_style(background, foreground, bold, 19, 12));
    made->setFlat(true);
    // With a fixed policy, layouts keep the button at its size hint instead of stretching it.
    made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    made->setCursor(Qt::PointingHandCursor);
    made->setFocusPolicy(Qt::TabFocus);
    // The button itself is the context object, so the connection ends when the button is
    // destroyed.
    if (command) QObject::connect(made, &QPushButton::clicked, made, [command = std::move(command)] { command(); });
    // A CYAN button's own style-sheet ring is drawn in its own colour, so it also gets a
    // FocusHalo. No halo is made when there is no parent.
    if (background == QLatin1String(CYAN) && parent) new FocusHalo(made);
    return made;
}

// Expects a button made by button(). Its properties are read back so that colours and weight stay
// the same while only the padding changes. The whole sheet is replaced.
void set_inner_margin(QPushButton* button, int horizontal_px, int vertical_px)
{
    button->setStyleSheet(factory_style(button->property("factory_background").toString(),
                                        button->property("factory_foreground").toString(),
                                        button->property("factory_bold").toBool(), horizontal_px, vertical_px));
}

// A point_size of 0 or less keeps the inherited font. With hover_colour false, the hover colour is
// TEXT, so hovering changes nothing. ThemeStyle paints the indicator.
QCheckBox* check_button(QWidget* parent, const QString& text, int point_size, bool hover_colour)
{
    auto* made = new QCheckBox(text, parent);
    if (point_size > 0) made->setFont(ui_font(point_size));
    made->setStyleSheet(QStringLiteral("QCheckBox { background: %1; color: %2; outline: none; }"
                                       "QCheckBox:hover { color: %3; }"
                                       "QCheckBox:disabled { color: %4; }")
                            .arg(BG, TEXT, hover_colour ? CYAN : TEXT, BUTTON_DISABLED_TEXT) +
                        focus_ring(QStringLiteral("QCheckBox")));
    made->setCursor(Qt::PointingHandCursor);
    made->setFocusPolicy(Qt::TabFocus);
    return made;
}

QIcon button_icon(const QImage& image)
{
    // Converting first means pixel() returns ARGB values the same way for any input format.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // Starting at 1 keeps the division below from ever dividing by zero, for example on a fully
    // transparent or all-black picture. Only pixels that are at least partly opaque count toward
    // the lightest value.
    int lightest = 1;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (qAlpha(source.pixel(x, y)) > 0) lightest = std::max(lightest, QColor(source.pixel(x, y)).lightness());
    // The lightest part of the picture takes the disabled text colour exactly, darker parts darker.
    const QColor muted(BUTTON_DISABLED_TEXT);
    QImage greyed(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = source.pixel(x, y);
            // Each pixel is scaled by its lightness relative to the lightest one. If the lightest
            // is 200, a pixel of lightness 100 gets half of each muted channel. Alpha is kept as
            // it was.
            const double shade = double(QColor(pixel).lightness()) / lightest;
            greyed.setPixel(x, y, qRgba(int(muted.red() * shade), int(muted.green() * shade), int(muted.blue() * shade),
                                        qAlpha(pixel)));
        }
    QIcon icon;
    // The Disabled pixmap is given explicitly, so QIcon does not make its own disabled version
    // from the Normal one.
    icon.addPixmap(QPixmap::fromImage(source), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(greyed), QIcon::Disabled);
    return icon;
}

QImage selection_icon()
{
    // The image starts fully transparent, so only the bar pixels set below are visible.
    QImage icon(44, 24, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    const QColor cyan(CYAN);
    // Each bar is a column x and a half-height h. It fills 2h rows centred on row 12, two columns
    // wide; {3, 10} covers columns 3 and 4, rows 2 to 21. Every bar stays inside the 44 x 24
    // image.
    constexpr struct { int x, h; } BARS[] = {{3, 10}, {9, 3},  {13, 6}, {17, 9}, {21, 4},
                                             {25, 7}, {29, 10}, {33, 5}, {39, 10}};
    for (const auto& bar : BARS)
        for (int y = 12 - bar.h; y <= 12 + bar.h - 1; ++y) {
            icon.setPixelColor(bar.x, y, cyan);
            icon.setPixelColor(bar.x + 1, y, cyan);
        }
    return icon;
}

QImage shrink_library_icon(const QImage& image)
{
    // Integer division means pictures narrower than 76 px keep a step of 1 and are returned
    // unchanged.
    const int step = std::max(1, image.width() / 38);
    if (step == 1) return image;
    // Rounding up gives the last partial block a pixel too, and x * step never goes past the last
    // source column. For example, a 100 px width gives step 2 and 50 columns.
    const int width = (image.width() + step - 1) / step;
    const int height = (image.height() + step - 1) / step;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage shrunk(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) shrunk.setPixel(x, y, source.pixel(x * step, y * step));
    return shrunk;
}

QImage required_asset(const QString& name)
{
    // The path is in the Qt resource system, and the load forces the PNG format whatever the
    // name's extension.
    const QString path = QStringLiteral(":/assets/") + name;
    QImage image;
    if (!image.load(path, "PNG"))
        throw std::runtime_error("Could not read the image " + path.toStdString());
    return image;
}

}  // namespace velloran::app
