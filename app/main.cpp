// The program's start: a window with the emulator screen on the ROM file named on the command line.
#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "frontend/emulator_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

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
