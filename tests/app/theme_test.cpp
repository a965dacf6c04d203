/*
 * Checks drawing helpers as plain functions of their inputs: shrinking a library icon, loading
 * assets that must exist, the selection icon's bars, and the backdrop's stripe colours and
 * rectangles. Each test builds its input directly and compares pixels, sizes or colour names.
 */
#include "app/backdrop.h"
#include "app/theme.h"
#include "app_fixture.h"

#include <gtest/gtest.h>

namespace velloran::app {
namespace {

TEST(LibraryIcon, WidePicturesKeepEveryNthPixelFromTheFirst)
{
    // The step is width / 38 rounded down, never below 1. For 256 wide it is 6, and ceil(256 / 6)
    // = 43 columns remain; for 76 it is 2, giving 38; for 75 it is 1, so nothing changes.
    const struct { int width, expected_width; } cases[] = {
        {256, 43},  // n = 6
        {76, 38},   // n = 2, the narrowest picture that shrinks
        {75, 75},   // used unchanged
        {20, 20},
    };
    for (const auto& c : cases) {
        QImage picture(c.width, 12, QImage::Format_ARGB32);
        // Red holds x and green holds y, so each kept pixel shows which source column and row it
        // came from.
        for (int x = 0; x < c.width; ++x)
            for (int y = 0; y < 12; ++y) picture.setPixel(x, y, qRgba(x, y, 0, 255));
        const QImage shrunk = shrink_library_icon(picture);
        const int step = std::max(1, c.width / 38);
        EXPECT_EQ(shrunk.width(), c.expected_width) << c.width;
        EXPECT_EQ(shrunk.height(), (12 + step - 1) / step) << c.width;
        // The last kept column came from (width − 1) × step, which shows that sampling starts at
        // pixel 0.
        EXPECT_EQ(qRed(shrunk.pixel(shrunk.width() - 1, 0)), (shrunk.width() - 1) * step) << c.width;
        EXPECT_EQ(qGreen(shrunk.pixel(0, shrunk.height() - 1)), (shrunk.height() - 1) * step) << c.width;
    }
}

TEST(Assets, AMissingPictureIsAnErrorNamingIt)
{
    EXPECT_EQ(required_asset("icon96.png").size(), QSize(96, 96));
    EXPECT_EQ(shrink_library_icon(required_asset("library-icon.png")).width(), 43);
    try {
        required_asset("no-such-picture.png");
        ADD_FAILURE() << "a missing picture was accepted";
    } catch (const std::runtime_error& failure) {
        // The error message names the path under assets/, so a user can tell which file is
        // missing.
        EXPECT_NE(std::string(failure.what()).find("assets/no-such-picture.png"), std::string::npos);
    }
}

TEST(SelectionIcon, NineCyanBarsCentredOnRowTwelve)
{
    const QImage icon = selection_icon();
    ASSERT_EQ(icon.size(), QSize(44, 24));
    int cyan = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 44; ++x)
            if (qAlpha(icon.pixel(x, y))) {
                EXPECT_EQ(icon.pixelColor(x, y).name(), CYAN);
                ++cyan;
            }
    // Each bar is 2 pixels wide and twice its value tall, centred on row 12. The bar of 10 spans
    // rows 12 − 10 = 2 to 12 + 10 − 1 = 21.
    EXPECT_EQ(cyan, 2 * 2 * (10 + 3 + 6 + 9 + 4 + 7 + 10 + 5 + 10));
    // The first bar (3, 10) spans rows 2 to 21; the second (9, 3) rows 9 to 14.
    EXPECT_TRUE(qAlpha(icon.pixel(4, 2)) && qAlpha(icon.pixel(4, 21)));
    EXPECT_FALSE(qAlpha(icon.pixel(4, 1)) || qAlpha(icon.pixel(4, 22)) || qAlpha(icon.pixel(5, 12)));
    EXPECT_TRUE(qAlpha(icon.pixel(9, 9)) && qAlpha(icon.pixel(10, 14)));
    EXPECT_FALSE(qAlpha(icon.pixel(9, 8)) || qAlpha(icon.pixel(9, 15)));
}

TEST(Backdrop, StripeColoursBlendNeighbouringPaletteSteps)
{
    // By the cases' notes, index 35 with no tick gives p = 2, and p wraps so that a tick of 5.0
    // gives the same colour as 0.0.
    const struct { int index; double tick; const char* colour; } cases[] = {
        {0, 0.012, "#2bd9e2"},   // 1.2 % of the second colour in the first
        {69, 0.012, "#fca576"},  // p = 3.955: nearly the fifth colour
        {0, 0.0, "#2bdbe3"},     // exactly the first colour
        {35, 0.0, "#663489"},    // p = 2: exactly the third colour
        {0, 5.0, "#2bdbe3"},     // a whole cycle later
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripe_colour(c.index, c.tick).name().toStdString(), c.colour) << c.index << " " << c.tick;
}

TEST(Backdrop, StripesOverlapTheirNeighbourByOnePixel)
{
    const QRectF first = Backdrop::stripe_rect(0, 700, 700);
    const QRectF second = Backdrop::stripe_rect(1, 700, 700);
    EXPECT_DOUBLE_EQ(first.top(), 0.0);
    EXPECT_DOUBLE_EQ(first.bottom(), 11.0);
    EXPECT_DOUBLE_EQ(second.top(), 10.0);
    // Stripes are 10 pixels apart and 11 tall, so 70 stripes in a height of 700 end at 70 × 10 + 1
    // = 701.
    EXPECT_DOUBLE_EQ(Backdrop::stripe_rect(69, 700, 700).bottom(), 701.0);
    EXPECT_DOUBLE_EQ(first.width(), 700.0);
}

}  // namespace
}  // namespace velloran::app
