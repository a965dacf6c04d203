#include "app/command_line.h"

namespace velloran::app {

const char* const USAGE = "usage: velloran [-h] [--version] [--sample PATH] [--smoke-test]\n"
                          "\n"
                          "  --sample PATH   load this sample once the window is open\n"
                          "  --smoke-test    load and stretch a test tone in a temporary data folder, check the\n"
                          "                  result and the layout, print one line and exit\n"
                          "  --version       print the program's version and exit\n"
                          "  -h, --help      show this help and exit\n";

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
        } else if (argument == "--version") {
            parsed.version = true;
        } else if (argument == "--smoke-test") {
            parsed.smoke_test = true;
        } else if (argument == "--sample") {
            // The menu entry runs "velloran --sample %f", and a launcher drops the %f when no file is
            // given: a last --sample without a value opens the window without a sample.
            if (i + 1 == arguments.size()) break;
            // As with the usual option rules, a following option is not taken as the value.
            if (arguments[i + 1].size() > 1 && arguments[i + 1][0] == '-') {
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
