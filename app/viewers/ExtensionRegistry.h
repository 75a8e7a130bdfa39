// The viewers by extension. The browser opens exactly the 31 extensions of the fixed table below (compared
// after lower-casing); an extension has a viewer when its class is registered here and its interface file
// (named like the class, "<extension>_ExtensionViewController") is in the bundle. Nothing is ever looked up
// by a name made from outside text: the extension only selects an entry of the fixed table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ExtensionViewController;
class FileLoader;
namespace tb
{
class NavigationController;
}

namespace ExtensionRegistry
{

using Factory = std::function<std::shared_ptr<ExtensionViewController>()>;

// The 31 extensions, lower case.
const std::vector<std::string>& Extensions();
// Whether the (lower-case) extension is one of them.
bool IsKnownExtension(std::string_view extension);
// "<extension>_ExtensionViewController".
std::string ViewerClassName(std::string_view extension);

// Makes the extension's viewer known; each viewer class registers itself in RegisterViewers
// (ExtensionRegistry.cpp). An extension outside the table is ignored.
void Register(const std::string& extension, Factory factory);

// A new viewer for the lower-case extension; null when it is not in the table, no class is registered for it
// or its interface file is missing.
std::shared_ptr<ExtensionViewController> MakeViewer(std::string_view extension);

// Opens a file: logs the lookup, then pushes the viewer of the file name's lower-cased extension, titled
// with the name's last path component and given the loader (the viewer starts it). Without a viewer (or a
// navigation controller) it shows the "Extension unsupported" alert and drops the loader unstarted; false.
bool OpenFile(tb::NavigationController* navigation, const std::string& fileName, std::shared_ptr<FileLoader> loader);

// The name's last path component.
std::string lastPathComponent(const std::string& name);
// The text after the last "." of the name's last path component, lower-cased ("" when there is none).
std::string lowercasePathExtension(const std::string& name);

} // namespace ExtensionRegistry
