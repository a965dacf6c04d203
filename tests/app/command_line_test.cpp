#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velloran::app {
namespace {

TEST(CommandLine, ParsesTheOptionsAndRefusesAnythingElse)
{
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> sample;
        bool smoke_test, help, error;
    } cases[] = {
        {{}, {}, false, false, false},
        {{"--sample", "kick.wav"}, "kick.wav", false, false, false},
        {{"--sample=a b.wav"}, "a b.wav", false, false, false},
        {{"--smoke-test", "--sample", "x.wav"}, "x.wav", true, false, false},
        {{"-h"}, {}, false, true, false},
        {{"--help"}, {}, false, true, false},
        {{"--sample"}, {}, false, false, true},                  // missing value
        {{"--sample", "--smoke-test"}, {}, false, false, true},  // an option is not a value
        {{"--bogus"}, {}, false, false, true},
        {{"kick.wav"}, {}, false, false, true},
    };
    for (const auto& c : cases) {
        const CommandLine parsed = parse_command_line(c.arguments);
        const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(!parsed.error.empty(), c.error) << label;
        if (c.error) continue;
        EXPECT_EQ(parsed.sample, c.sample) << label;
        EXPECT_EQ(parsed.smoke_test, c.smoke_test) << label;
        EXPECT_EQ(parsed.help, c.help) << label;
    }
}

}  // namespace
}  // namespace velloran::app
