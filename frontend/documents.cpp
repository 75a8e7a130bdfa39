/*
 * Derives both folders from HJDataFolder, making only the Documents one itself.
 */
#include "frontend/documents.h"

#include <cerrno>
#include <sys/stat.h>

#include "port/port.h"

std::string KPDocumentsFolder()
{
    std::string data = HJDataFolder();
    if (data.empty())
        return {};
    std::string folder = data + "/Documents";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // EEXIST also covers a plain file of that name, so the type is checked.
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string();
}

std::string KPApplicationSupportFolder() { return HJDataFolder(); }
