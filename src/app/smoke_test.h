// The self-test behind --smoke-test: drives the real window and checks what it shows.
#pragma once

#include <QObject>

#include <filesystem>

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
    void fail(const char* message);
    void finish();

    App& app_;
    std::filesystem::path scratch_folder_;
    QTimer* timer_;
    bool passed_ = false;
};

}  // namespace velloran::app
