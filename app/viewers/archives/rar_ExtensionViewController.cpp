/*
 * Unpacks a RAR archive on the worker, telling apart one that could not be opened from one that
 * failed part of the way.
 */
#include "app/viewers/archives/rar_ExtensionViewController.h"

#include "platform/archive/archive.h"
#include "platform/services/system_log.h"

rar_ExtensionViewController::rar_ExtensionViewController()
    : ArchiveExtensionViewController("rar_ExtensionViewController", &rar_ExtensionViewController::unpack)
{
}

ArchiveExtensionViewController::Unpacking rar_ExtensionViewController::unpack(const std::string& path,
                                                                              const std::string& folder,
                                                                              const std::atomic<bool>& stop)
{
    tb::archive::ExtractOptions options;
    options.emptyFolderFirst = true;
    options.stopAtFirstFailure = true;
    options.stop = &stop;
    tb::archive::ExtractResult result = tb::archive::extract(path, tb::archive::Format::Rar, folder, options);
    // Without an opened archive there is nothing to browse, so the viewer stays and only the error
    // is passed on. A failure further on still shows the folder with the members written before
    // it.
    if (!result.opened)
        return {false, result.error};
    if (!result.completed)
        tb::systemLog("Failed to unrar");
    return {true, problemOf(result)};
}
