/*
 * Looks up resource files under one root folder and serves texts from JSON string tables. The
 * interface and image lookups go through PathForResource, which returns a path only for an
 * existing regular file. String tables are loaded on first use and then kept in tables_ under
 * mutex_, so later changes to a table's file are not seen.
 */
#include "platform/services/bundle.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace tb
{

Bundle& Bundle::Main()
{
    // The environment is read once, on the first call; a variable that is set but empty counts as
    // unset.
    static Bundle bundle([] {
        const char* env = std::getenv("TALLOWBOX_RESOURCES");
        return std::string(env && *env ? env : TALLOWBOX_RESOURCES_DEFAULT);
    }());
    return bundle;
}

Bundle::Bundle(std::string root) : root_(std::move(root)) {}

static bool IsFile(const fs::path& p)
{
    // With the error_code overload, an unreadable or missing path gives false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Names come from callers that may pass outside text (file extensions): only plain names are looked up.
static bool IsPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::optional<std::string> Bundle::PathForResource(const std::string& name, const std::string& type,
                                                   const std::string& subfolder) const
{
    std::string file = type.empty() ? name : name + "." + type;
    // The check runs on the joined name, so a slash in either name or type is refused.
    if (!IsPlainName(file))
        return std::nullopt;
    fs::path p = fs::path(root_);
    if (!subfolder.empty())
        p /= subfolder;
    p /= file;
    if (!IsFile(p))
        return std::nullopt;
    return p.string();
}

bool Bundle::HasInterfaceFile(const std::string& name) const { return InterfaceFilePath(name).has_value(); }

std::optional<std::string> Bundle::InterfaceFilePath(const std::string& name) const
{
    return PathForResource(name, "ui", "ui");
}

std::optional<std::string> Bundle::ImagePath(const std::string& name, double scale, double* fileScale) const
{
    std::string base = name, ext = "png";
    // Splits at the last dot: "folder.png" becomes "folder" and "png". A dot in first place is not
    // a separator, so ".png" stays whole and gets the default extension.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
    {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    if (scale >= 2)
        if (auto p = PathForResource(base + "@2x", ext, "images"))
        {
            if (fileScale)
                *fileScale = 2;
            return p;
        }
    // Set before the lookup, so it is 1 even when no image is found.
    if (fileScale)
        *fileScale = 1;
    return PathForResource(base, ext, "images");
}

std::string Bundle::LocalizedString(const std::string& key, const std::string& value, const std::string& table) const
{
    std::string name = table.empty() ? "Localizable" : table;
    // Held through loading, so two threads asking for a new table do not both read it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tables_.find(name);
    if (it == tables_.end())
    {
        std::map<std::string, std::string> texts;
        if (auto path = PathForResource(name, "json", "strings"))
        {
            std::ifstream in(*path, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            // With exceptions off, malformed text yields a discarded value, which fails the
            // is_object test below.
            nlohmann::json j = nlohmann::json::parse(s.str(), nullptr, false);
            if (j.is_object())
            {
                for (auto e = j.begin(); e != j.end(); ++e)
                    if (e.value().is_string())
                        texts[e.key()] = e.value().get<std::string>();
            }
            else
                std::fprintf(stderr, "The string table %s is not a JSON object; its keys stand for themselves.\n",
                             path->c_str());
        }
        // A missing or malformed table is stored empty, so its file is not tried again on each
        // lookup.
        it = tables_.emplace(name, std::move(texts)).first;
    }
    if (auto t = it->second.find(key); t != it->second.end())
        return t->second;
    return value.empty() ? key : value;
}

} // namespace tb
