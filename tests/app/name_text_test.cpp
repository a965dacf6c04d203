#include "app/name_text.h"

#include <gtest/gtest.h>

namespace velloran::app {
namespace {

#ifndef _WIN32
TEST(NameText, FileNameBytesRoundTripThroughQString)
{
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"kick.wav", u"kick.wav"},
        {"Stra\xc3\x9f" "e.wav", u"Straße.wav"},
        {"\xf0\x9f\x8e\xb5.wav", u"\U0001F3B5.wav"},
        {"a\xff.wav", u"a\xdcff.wav"},                                  // never valid in UTF-8
        {"a\xfe.wav", u"a\xdcfe.wav"},
        {"latin1-caf\xe9.wav", u"latin1-caf\xdce9.wav"},                // a lead byte without its continuation
        {"cut\xe2\x82", u"cut\xdce2\xdc82"},                            // a sequence cut short
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                                  // an overlong "/"
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},                        // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},              // above U+10FFFF
        {"\xf0\x9f\x80\x80\xff", u"\U0001F000\xdcff"},                  // a pair ending in U+DC00 beside an escape
        {"\x80", u"\xdc80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString text = to_qstring(std::string_view(c.bytes));
        EXPECT_EQ(text, QString::fromStdU16String(c.text));
        EXPECT_EQ(to_name_text(text), c.bytes);
        EXPECT_EQ(to_path(to_qstring(std::filesystem::path(c.bytes))).native(), c.bytes);
    }
}
#endif

}  // namespace
}  // namespace velloran::app
