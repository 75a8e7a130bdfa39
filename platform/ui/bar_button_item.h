// Buttons of navigation bars and toolbars: a title or image (or a system kind with its own title), a
// style, an action, or a custom view in place of a button.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/image.h"

namespace tb
{

class View;

enum class BarButtonStyle
{
    Plain,
    Bordered,
    Done
};

enum class BarButtonSystemItem
{
    None,
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Refresh,
    Action,
};

class BarButtonItem
{
  public:
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem(std::string title, BarButtonStyle style, Action action);
    BarButtonItem(Image image, BarButtonStyle style, Action action);
    BarButtonItem(BarButtonSystemItem system, Action action);
    explicit BarButtonItem(std::shared_ptr<View> customView);

    // The title shown: the given one, or the system kind's ("Done", "Cancel" ...).
    std::string Title() const;
    void SetTitle(std::string title) { title_ = std::move(title); }
    const Image& GetImage() const { return image_; }
    BarButtonStyle Style() const { return style_; }
    void SetStyle(BarButtonStyle style) { style_ = style; }
    BarButtonSystemItem SystemItem() const { return system_; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    float Width() const { return width_; }
    void SetWidth(float w) { width_ = w; }
    const std::shared_ptr<View>& CustomView() const { return custom_; }
    void SetAction(Action action) { action_ = std::move(action); }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // What a click does: the action, if the item is enabled.
    void Trigger();

  private:
    std::string title_;
    Image image_;
    BarButtonStyle style_ = BarButtonStyle::Plain;
    BarButtonSystemItem system_ = BarButtonSystemItem::None;
    Action action_;
    std::shared_ptr<View> custom_;
    bool enabled_ = true;
    int tag_ = 0;
    float width_ = 0;
    std::string name_;
};

// What a controller shows in the navigation bar while it is on top.
struct NavigationItem
{
    std::string title; // empty: the controller's title
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    std::shared_ptr<BarButtonItem> backBarButtonItem; // what the next screen's back button shows
    bool hidesBackButton = false;
};

} // namespace tb
