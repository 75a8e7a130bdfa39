// The program's start: a window with the emulator screen on the ROM file named on the command line.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "frontend/emulator_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace
{
int InterruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(InterruptPipe[1], &byte, 1);
}

// An interrupt or a termination request quits as closing the window does: the game stops and saves first.
void QuitCleanlyOnSignals(QObject* parent)
{
    if (pipe(InterruptPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(InterruptPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        char byte;
        [[maybe_unused]] ssize_t n = read(InterruptPipe[0], &byte, 1);
        notifier->setEnabled(false);
        tb::Application::Shared().Terminate();
    });
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: tallowbox ROM\n  ROM  a cartridge image (.smc, .sfc, or a .zip holding one)\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::path rom = std::filesystem::absolute(argv[1], error);
    if (error)
        rom = argv[1];

    QApplication app(argc, argv);
    QApplication::setApplicationName("tallowbox");
    QApplication::setApplicationDisplayName("Tallowbox");
    QuitCleanlyOnSignals(&app);

    int status;
    {
        auto emulator = std::make_shared<KPEmulatorController>();
        emulator->SetRomFileName(rom.string());
        auto navigation = std::make_shared<tb::NavigationController>(emulator);
        auto window = std::make_shared<tb::Window>(tb::Rect(0, 0, 1024, 768));
        window->SetTitle(rom.filename().string());
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        status = tb::Application::Shared().Run();
        // The game has stopped (and saved) when the window closed; the screens go before the application.
        window->SetRootViewController(nullptr);
    }
    return status;
}
