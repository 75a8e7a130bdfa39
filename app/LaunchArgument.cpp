#include "app/LaunchArgument.h"

#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/AppDelegate.h"
#include "frontend/emulator_controller.h"
#include "frontend/rom_browser_controller.h"
#include "platform/ui/navigation_controller.h"

namespace
{
// The local path an argument names: a path as given, or a file URL's path; empty for other URLs.
std::string LocalPath(const std::string& argument)
{
    std::error_code error;
    if (std::filesystem::exists(argument, error))
        return argument;
    if (argument.rfind("file:", 0) == 0)
    {
        QUrl url(QString::fromStdString(argument));
        return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
    }
    QUrl url(QString::fromStdString(argument));
    if (url.isValid() && url.scheme().size() > 1) // "C:" is no scheme, "http:" is
        return {};
    return argument;
}

std::string LowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}
} // namespace

bool OpenLaunchArgument(AppDelegate& app, const std::string& argument)
{
    const std::string path = LocalPath(argument);
    if (!path.empty() && KPROMBrowserController::IsROMExtension(LowerExtension(path)))
    {
        std::error_code error;
        std::filesystem::path rom = std::filesystem::absolute(path, error);
        auto emulator = std::make_shared<KPEmulatorController>();
        emulator->SetRomFileName(error ? path : rom.string());
        if (app.navigationController())
            app.navigationController()->PushViewController(emulator, false);
        return true;
    }
    return app.handleOpenURL(argument);
}
