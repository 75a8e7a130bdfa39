/*
 * Unpacks a gzip-compressed tar on the worker and reports to the base class what the user should
 * see.
 */
#include "app/viewers/archives/gz_ExtensionViewController.h"

#include "platform/archive/archive.h"
#include "platform/services/system_log.h"

gz_ExtensionViewController::gz_ExtensionViewController()
    : ArchiveExtensionViewController("gz_ExtensionViewController", &gz_ExtensionViewController::unpack)
{
}

ArchiveExtensionViewController::Unpacking gz_ExtensionViewController::unpack(const std::string& path,
                                                                             const std::string& folder,
                                                                             const std::atomic<bool>& stop)
{
    tb::archive::ExtractOptions options;
    // The extraction gets the address of the flag, not a copy of its value, so a stop set on the
    // main thread while it runs can be seen here.
    options.stop = &stop;
    tb::archive::ExtractResult result = tb::archive::extract(path, tb::archive::Format::TarGzip, folder, options);
    tb::systemLog("UntarGz success: " + std::to_string(result.completed ? 1 : 0));
    return {true, problemOf(result)};
}
