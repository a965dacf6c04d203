// Standard output written straight to its descriptor, so that a failed write (a full disk, a
// device that takes nothing) is kept with the system's reason rather than lost in a stream's state
// or at exit, and the program can say so and fail.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>

namespace velloran::cli {

class StandardOutput {
public:
    StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::ostream& stream() { return stream_; }

    // Writes out what is still buffered. The errno value of the first write that failed, else 0;
    // output after a failure is dropped.
    int finish();

private:
    class Buffer : public std::streambuf {
    public:
        Buffer();
        int error() const { return error_; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool drain();

        std::array<char, 1 << 16> bytes_;
        int error_ = 0;
    };

    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace velloran::cli
