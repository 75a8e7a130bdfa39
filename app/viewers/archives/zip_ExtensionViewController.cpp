/*
 * Unpacks a zip into one flat folder on the worker, logging each stage, and reports to the base
 * class whether the folder can be shown.
 */
#include "app/viewers/archives/zip_ExtensionViewController.h"

#include "platform/archive/archive.h"
#include "platform/services/system_log.h"

zip_ExtensionViewController::zip_ExtensionViewController()
    : ArchiveExtensionViewController("zip_ExtensionViewController", &zip_ExtensionViewController::unpack)
{
}

ArchiveExtensionViewController::Unpacking zip_ExtensionViewController::unpack(const std::string& path,
                                                                              const std::string& folder,
                                                                              const std::atomic<bool>& stop)
{
    tb::archive::ExtractOptions options;
    options.layout = tb::archive::Layout::Flat;
    options.emptyFolderFirst = true;
    options.stop = &stop;
    // Capturing path by reference is enough, as both the options and the callback end with this
    // function while path belongs to the caller.
    options.opened = [&path] { tb::systemLog("Test: " + path); };
    tb::archive::ExtractResult result = tb::archive::extract(path, tb::archive::Format::Zip, folder, options);
    if (!result.opened)
    {
        tb::systemLog("Unable to open response data: " + result.error);
        return {false, result.error};
    }
    tb::systemLog("Unzipped " + std::to_string(result.filesWritten) + " files to " + folder + ".");
    // The error may be empty here, when the archive opened but held nothing to write; the user
    // then gets the "No files" message from problemOf.
    if (result.filesWritten <= 0)
        tb::systemLog("Possible error: " + result.error);
    return {true, problemOf(result)};
}
