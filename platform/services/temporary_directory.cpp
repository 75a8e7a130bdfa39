/*
 * Asks for the cache folder, then for a private subfolder in it, and gives up at the first empty
 * answer.
 */
#include "platform/services/temporary_directory.h"

#include "port/folders.h"

namespace tb
{

std::optional<std::string> temporaryDirectory()
{
    std::string cache = folders::UserFolder(folders::Kind::Cache);
    if (cache.empty())
        return std::nullopt;
    std::string tmp = folders::PrivateSubfolder(cache, "tmp");
    if (tmp.empty())
        return std::nullopt;
    return tmp + "/";
}

} // namespace tb
