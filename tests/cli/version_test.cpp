/*
 * Checks that --version prints the program name with the project VERSION, exits 0 with nothing on
 * standard error, and that VERSION is three dot-separated numbers.
 */
#include "fixtures/cli_runner.h"
#include "version.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velloran::fixtures;

TEST(CliVersion, PrintsTheProjectVersionAndExits0)
{
    const CliResult result = run_cli({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("velloran-cli ") + velloran::VERSION + "\n");
    EXPECT_TRUE(std::regex_match(velloran::VERSION, std::regex(R"(\d+\.\d+\.\d+)"))) << velloran::VERSION;
    EXPECT_EQ(result.err, "");
}
