// The subcommands of velloran-cli. Each prints one JSON object to `out` and returns the exit status;
// user errors are thrown as UserError (exit 1), usage errors as UsageError (exit 2).
#pragma once

#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>

namespace velloran::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Arguments = std::span<const std::string>;

int run_info(Arguments args, std::ostream& out, std::ostream& err);
int run_analyse(Arguments args, std::ostream& out, std::ostream& err);
int run_stretch(Arguments args, std::ostream& out, std::ostream& err);
int run_scan(Arguments args, std::ostream& out, std::ostream& err);
int run_batch(Arguments args, std::ostream& out, std::ostream& err);

// The single positional argument of a one-file command, or a UsageError.
const std::string& single_path(Arguments args, const char* command);

}  // namespace velloran::cli
