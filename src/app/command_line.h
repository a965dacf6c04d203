// The desktop app's command line: --sample PATH, --smoke-test, --version, -h/--help.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velloran::app {

struct CommandLine {
    std::optional<std::string> sample;
    bool smoke_test = false;
    bool help = false;
    bool version = false;
    std::string error;  // non-empty when the arguments cannot be used
};

extern const char* const USAGE;

// `arguments` excludes the program name.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace velloran::app
