// Removing a temporary file when the process is ended by SIGTERM, SIGINT or SIGHUP, so that an
// interrupted write leaves nothing behind.
#pragma once

#include <filesystem>

namespace velloran {

// While alive, `path` is removed if one of those signals arrives; the signal then does what it would
// have done (normally, end the process). The handlers are installed on first use, and only for
// signals whose disposition is still the default, so a program's own handling is left alone. Up to
// 16 paths at once (several writes in parallel); beyond that a path is simply not covered.
class RemoveOnSignal {
public:
    explicit RemoveOnSignal(const std::filesystem::path& path);
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
    ~RemoveOnSignal();

private:
    int slot_ = -1;
};

}  // namespace velloran
