#include "cli/commands.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velloran::cli {

// Scanning needs Qt and ICU, whose loading alone costs a short stretch's worth of time. They live in
// a module beside the executable that only this command loads, so the other commands start without
// them. The module stays loaded until the process exits.
int run_scan(Arguments args, std::ostream& out, std::ostream& err)
{
    const std::filesystem::path module = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "velloran-scan.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("Cannot load the folder scanner: ") + dlerror());
    using Run = int (*)(Arguments, std::ostream&, std::ostream&);
    const auto run = reinterpret_cast<Run>(dlsym(handle, "velloran_run_scan"));
    if (run == nullptr) throw std::runtime_error(std::string("Cannot load the folder scanner: ") + dlerror());
    return run(args, out, err);
}

}  // namespace velloran::cli
