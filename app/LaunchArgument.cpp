#include "app/LaunchArgument.h"

#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/AppDelegate.h"
#include "app/browsers/FileSystemEntriesViewController.h"
#include "app/browsers/FileSystemFileLoader.h"
#include "app/viewers/ExtensionRegistry.h"
#include "frontend/emulator_controller.h"
#include "frontend/rom_browser_controller.h"
#include "platform/archive/archive.h"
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

// A zip goes to the emulator when it holds a cartridge image (or cannot be listed, so the emulator says why);
// any other zip is an archive to browse.
bool ZipHoldsCartridge(const std::string& path)
{
    const tb::archive::Listing listing = tb::archive::list(path, tb::archive::Format::Zip);
    if (!listing.completed)
        return true;
    for (const tb::archive::Member& member : listing.members)
    {
        if (!member.isRegularFile)
            continue;
        const std::string extension = LowerExtension(member.name);
        if (extension == "smc" || extension == "sfc" || extension == "swc" || extension == "fig" || extension == "1")
            return true;
    }
    return false;
}
} // namespace

bool OpenLaunchArgument(AppDelegate& app, const std::string& argument)
{
    const std::string path = LocalPath(argument);
    if (path.empty())
        return app.handleOpenURL(argument);
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string local = error ? path : absolute.lexically_normal().string();
    std::error_code kindError;
    // A folder opens in the local browser.
    if (std::filesystem::is_directory(local, kindError))
    {
        std::string folder = local;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        auto browser = std::make_shared<FileSystemEntriesViewController>();
        browser->setFileSystemPath(folder);
        browser->SetTitle(ExtensionRegistry::lastPathComponent(folder));
        if (app.navigationController())
            app.navigationController()->PushViewController(browser, false);
        return true;
    }
    const std::string extension = LowerExtension(path);
    if (KPROMBrowserController::IsROMExtension(extension) &&
        (extension != "zip" || !std::filesystem::is_regular_file(local, kindError) || ZipHoldsCartridge(local)))
    {
        auto emulator = std::make_shared<KPEmulatorController>();
        emulator->SetRomFileName(error ? path : absolute.string());
        if (app.navigationController())
            app.navigationController()->PushViewController(emulator, false);
        return true;
    }
    // Any other file goes to the viewer of its extension, through a local loader.
    if (std::filesystem::is_regular_file(local, kindError))
    {
        auto loader = std::make_shared<FileSystemFileLoader>();
        loader->setTempFile(local);
        ExtensionRegistry::OpenFile(app.navigationController().get(), local, loader);
        return true;
    }
    return app.handleOpenURL(argument);
}
