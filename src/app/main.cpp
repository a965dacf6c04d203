// velloran: the desktop app.
#include "app/app.h"
#include "app/command_line.h"
#include "app/smoke_test.h"
#include "version.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <iostream>
#include <memory>

// Exit codes: 2 for a usage error, 1 when the scratch folder or the App cannot be made, 0 after
// help or version, otherwise the event loop's status or, in a smoke test, the test's own.
int main(int argc, char* argv[])
{
    using namespace velloran::app;

    // Parsed before Qt starts, so usage errors never need a display.
    const CommandLine command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!command_line.error.empty()) {
        std::cerr << USAGE << "velloran: error: " << command_line.error << '\n';
        return 2;
    }
    if (command_line.help) {
        std::cout << USAGE;
        return 0;
    }
    if (command_line.version) {
        std::cout << "velloran " << velloran::VERSION << '\n';
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("velloran"));  // ties the window to the menu entry's icon
    QWidget root;

    // Only a smoke test gets a scratch folder: the App keeps its state in its "state" subfolder,
    // which is removed with it at exit.
    std::unique_ptr<QTemporaryDir> scratch;
    if (command_line.smoke_test) {
        scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid()) {
            std::cerr << "Could not create a temporary folder: " << scratch->errorString().toStdString() << '\n';
            return 1;
        }
    }

    std::unique_ptr<App> app;
    try {
        app = scratch ? std::make_unique<App>(&root, std::filesystem::path(scratch->path().toStdU16String()) / "state")
                      : std::make_unique<App>(&root);
    } catch (const std::exception& failure) {
        std::cerr << "velloran: " << failure.what() << '\n';
        return 1;
    }

    // The sample named on the command line is loaded before the window is first shown.
    if (command_line.sample) app->load(QString::fromStdString(*command_line.sample));
    std::unique_ptr<SmokeTest> smoke_test;
    if (scratch) smoke_test = std::make_unique<SmokeTest>(*app, std::filesystem::path(scratch->path().toStdU16String()));

    root.show();
    const int status = application.exec();
    const int exit_status = smoke_test ? smoke_test->exit_status() : status;
    // The smoke test was built on `*app`, so it goes first, then the App, both before `root` and
    // the QApplication.
    smoke_test.reset();
    app.reset();
    return exit_status;  // the temporary folder goes with `scratch`
}
