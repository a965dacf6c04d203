#include "audio/cleanup_on_signal.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace velloran {
namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// A path a signal handler may read: written while the slot is free, published by the flag.
struct Slot {
    std::atomic<bool> armed{false};
    char path[PATH_MAX] = {};
};
// Initialised at compile time: zeros the program never touches until a file is written, rather than
// 16 pages faulted in at start to store `false`.
constinit std::array<Slot, 16> slots;
std::mutex claiming;  // slots are claimed and released under it, never read under it

static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: unlink, sigaction, raise.
void remove_and_reraise(int signal)
{
    for (Slot& slot : slots)
        if (slot.armed.load()) ::unlink(slot.path);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    raise(signal);
}

void install_handlers()
{
    for (const int signal : SIGNALS) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_reraise;
        sigemptyset(&action.sa_mask);
        for (const int other : SIGNALS) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::filesystem::path& path)
{
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return;
    const std::lock_guard lock(claiming);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].armed.load()) continue;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].armed.store(true);
        slot_ = static_cast<int>(i);
        return;
    }
}

RemoveOnSignal::~RemoveOnSignal()
{
    if (slot_ < 0) return;
    const std::lock_guard lock(claiming);
    slots[static_cast<std::size_t>(slot_)].armed.store(false);
}

}  // namespace velloran
