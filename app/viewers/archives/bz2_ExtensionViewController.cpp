/*
 * Unpacks a bzip2-compressed tar on the worker and reports to the base class what the user should
 * see.
 */
#include "app/viewers/archives/bz2_ExtensionViewController.h"

#include "platform/archive/archive.h"
#include "platform/services/system_log.h"

bz2_ExtensionViewController::bz2_ExtensionViewController()
    : ArchiveExtensionViewController("bz2_ExtensionViewController", &bz2_ExtensionViewController::unpack)
{
}

ArchiveExtensionViewController::Unpacking bz2_ExtensionViewController::unpack(const std::string& path,
                                                                              const std::string& folder,
                                                                              const std::atomic<bool>& stop)
{
    tb::archive::ExtractOptions options;
    options.stop = &stop;
    tb::archive::ExtractResult result = tb::archive::extract(path, tb::archive::Format::TarBzip2, folder, options);
    // This logs whether the archive was read to its end, which is not what the user is told: an
    // archive read fully that wrote no file logs 1 and still gives the "No files" message.
    tb::systemLog("UntarBz2 success: " + std::to_string(result.completed ? 1 : 0));
    return {true, problemOf(result)};
}
