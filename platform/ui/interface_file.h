// Interface files: Qt Designer ".ui" files in the bundle's ui/ folder, loaded by name into views. A
// widget's class names the view class ("View", "Label", "Button", "ImageView", "Switch", "Slider",
// "TextField", "TextView", "TableView", "PullRefreshTableView", "Toolbar", "ActivityIndicator",
// "ImageBufferView", "SearchBar", or a class registered here; plain "QWidget" is a View), its objectName names the
// outlet, its geometry is the frame. Other Qt widgets are hosted inside a View. Widgets of class
// "BarButtonItem" become bar button items, not views. Extra settings are dynamic properties: "text",
// "title", "placeholder", "tag", "hidden", "alpha", "backgroundColor", "userInteractionEnabled",
// "autoresizingMask" (e.g. "FlexibleWidth|FlexibleHeight"), "style", "secure".
#pragma once

#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/bundle.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/view.h"

namespace tb
{

struct InterfaceContents
{
    std::shared_ptr<View> root;
    std::map<std::string, std::shared_ptr<View>> views;               // by object name
    std::map<std::string, std::shared_ptr<BarButtonItem>> items;      // by object name
};

// The interface file of that name; nullopt when the bundle has none or it cannot be read.
std::optional<InterfaceContents> LoadInterfaceFile(const std::string& name, const Bundle& bundle = Bundle::Main());

// Makes further view classes known to interface files. The setter applies a dynamic property the base
// does not know (may be empty).
using ViewFactory = std::function<std::shared_ptr<View>()>;
using PropertySetter = std::function<void(View& view, const std::string& name, const QVariant& value)>;
void RegisterInterfaceClass(const std::string& className, ViewFactory factory, PropertySetter setter = {});

} // namespace tb
