#include "app/command_line.h"

namespace velloran::app {

const char* const USAGE = "usage: velloran [-h] [--sample PATH] [--smoke-test]\n"
                          "\n"
                          "  --sample PATH   load this sample once the window is open\n"
                          "  --smoke-test    load and stretch a test tone in a temporary data folder, check the\n"
                          "                  result and the layout, print one line and exit\n"
                          "  -h, --help      show this help and exit\n";

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
        } else if (argument == "--smoke-test") {
            parsed.smoke_test = true;
        } else if (argument == "--sample") {
            // As with the usual option rules, a following option is not taken as the value.
            if (i + 1 == arguments.size() || (arguments[i + 1].size() > 1 && arguments[i + 1][0] == '-')) {
                parsed.error = "argument --sample: expected one argument";
                return parsed;
            }
            parsed.sample = arguments[++i];
        } else if (argument.rfind("--sample=", 0) == 0) {
            parsed.sample = argument.substr(9);
        } else {
            parsed.error = "unrecognized arguments: " + argument;
            return parsed;
        }
    }
    return parsed;
}

}  // namespace velloran::app
