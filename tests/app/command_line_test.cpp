/*
 * Runs parse_command_line over a table of argument lists and checks the sample path, the three
 * flags and whether an error was reported.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velloran::app {
namespace {

TEST(CommandLine, ParsesTheOptionsAndRefusesAnythingElse)
{
    // `--sample` with nothing after it gives no sample and no error, but followed by another
    // option it is refused.
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> sample;
        bool smoke_test, help, version, error;
    } cases[] = {
        {{}, {}, false, false, false, false},
        {{"--sample", "kick.wav"}, "kick.wav", false, false, false, false},
        {{"--sample=a b.wav"}, "a b.wav", false, false, false, false},
        {{"--smoke-test", "--sample", "x.wav"}, "x.wav", true, false, false, false},
        {{"-h"}, {}, false, true, false, false},
        {{"--help"}, {}, false, true, false, false},
        {{"--version"}, {}, false, false, true, false},
        // The menu entry's "--sample %f" started without a file: no sample, no error.
        {{"--sample"}, {}, false, false, false, false},
        {{"--smoke-test", "--sample"}, {}, true, false, false, false},
        {{"--sample", "--smoke-test"}, {}, false, false, false, true},  // an option is not a value
        {{"--bogus"}, {}, false, false, false, true},
        {{"kick.wav"}, {}, false, false, false, true},
        {{"--version=1"}, {}, false, false, false, true},
    };
    for (const auto& c : cases) {
        const CommandLine parsed = parse_command_line(c.arguments);
        // Failures are labelled by the first argument, or "(none)" for an empty list.
        const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
        // An error is signalled by a non-empty message, so only its presence is compared.
        EXPECT_EQ(!parsed.error.empty(), c.error) << label;
        // For refused lines the other fields are left unchecked.
        if (c.error) continue;
        EXPECT_EQ(parsed.sample, c.sample) << label;
        EXPECT_EQ(parsed.smoke_test, c.smoke_test) << label;
        EXPECT_EQ(parsed.help, c.help) << label;
        EXPECT_EQ(parsed.version, c.version) << label;
    }
}

}  // namespace
}  // namespace velloran::app
