// The self-test behind --smoke-test: loads and stretches a test tone through the real window, then
// checks the result's length and the layout. Prints one pass line, or the failure on the error stream.
#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <string>

class QTimer;

namespace velloran::app {

class App;

class SmokeTest : public QObject {
public:
    // `scratch_folder` is the temporary folder whose "state" subfolder is the App's data folder.
    SmokeTest(App& app, std::filesystem::path scratch_folder);

    // 0 after a pass; 1 after a failure or while unfinished.
    int exit_status() const { return passed_ ? 0 : 1; }

private:
    void check();
    void fail(const std::string& message);
    void finish();

    App& app_;
    std::filesystem::path scratch_folder_;
    QTimer* timer_;
    std::chrono::steady_clock::time_point start_;
    std::string setup_failure_;
    bool started_ = false;
    bool passed_ = false;
};

}  // namespace velloran::app
