// The program's resources, found by name in one folder: interface files in ui/ ("Name.ui"), images in
// images/ ("name.png", with a "name@2x.png" variant for HiDPI screens), English texts by key in
// strings/ ("Localizable.json" or another table, a JSON object of key to text), and any other file by
// name and type. The folder is $TALLOWBOX_RESOURCES when set, else the source tree's resources/.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tb
{

class Bundle
{
  public:
    static Bundle& Main();
    explicit Bundle(std::string root);

    const std::string& ResourcePath() const { return root_; }

    // The path of name.type (type may be empty, or already part of name), in a subfolder if given.
    std::optional<std::string> PathForResource(const std::string& name, const std::string& type,
                                               const std::string& subfolder = {}) const;

    // Interface files by class name; a missing one is absent, never an error.
    bool HasInterfaceFile(const std::string& name) const;
    std::optional<std::string> InterfaceFilePath(const std::string& name) const;

    // An image by name ("folder.png", or "folder" meaning its ".png"); the @2x file when scale >= 2 and
    // it exists. Sets *fileScale to 2 for an @2x file, else 1.
    std::optional<std::string> ImagePath(const std::string& name, double scale, double* fileScale) const;

    // The text of key in the table ("Localizable" when empty); else value when not empty; else the key.
    std::string LocalizedString(const std::string& key, const std::string& value = {},
                                const std::string& table = {}) const;

  private:
    std::string root_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::map<std::string, std::string>> tables_;
};

// The main bundle's text for key.
inline std::string LocalizedString(const std::string& key) { return Bundle::Main().LocalizedString(key); }

} // namespace tb
