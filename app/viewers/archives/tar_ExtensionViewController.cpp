/*
 * Unpacks a plain tar on the worker and reports to the base class what the user should see.
 */
#include "app/viewers/archives/tar_ExtensionViewController.h"

#include "platform/archive/archive.h"
#include "platform/services/system_log.h"

tar_ExtensionViewController::tar_ExtensionViewController()
    : ArchiveExtensionViewController("tar_ExtensionViewController", &tar_ExtensionViewController::unpack)
{
}

ArchiveExtensionViewController::Unpacking tar_ExtensionViewController::unpack(const std::string& path,
                                                                              const std::string& folder,
                                                                              const std::atomic<bool>& stop)
{
    tb::archive::ExtractOptions options;
    options.stop = &stop;
    tb::archive::ExtractResult result = tb::archive::extract(path, tb::archive::Format::Tar, folder, options);
    // The number logged is the count of files written, not a destination. With a count of 0 and no
    // error, problemOf supplies the "No files" message, and the folder is shown all the same.
    tb::systemLog("Untared to: " + std::to_string(result.filesWritten));
    return {true, problemOf(result)};
}
