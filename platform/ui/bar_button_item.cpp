/*
 * Builds bar items from a title, an image, a system kind or a custom view, and answers what they
 * show and do. Title is worked out at each call, so a title set later replaces the system kind's.
 */
#include "platform/ui/bar_button_item.h"

namespace tb
{

BarButtonItem::BarButtonItem(std::string title, BarButtonStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action))
{
}

BarButtonItem::BarButtonItem(Image image, BarButtonStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action))
{
}

BarButtonItem::BarButtonItem(BarButtonSystemItem system, Action action)
    : style_(BarButtonStyle::Bordered), system_(system), action_(std::move(action))
{
    // These two kinds confirm something, so they replace the Bordered style set in the initialiser
    // list.
    if (system == BarButtonSystemItem::Done || system == BarButtonSystemItem::Save)
        style_ = BarButtonStyle::Done;
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : custom_(std::move(customView)) {}

std::string BarButtonItem::Title() const
{
    if (!title_.empty())
        return title_;
    switch (system_)
    {
    case BarButtonSystemItem::Done:
        return "Done";
    case BarButtonSystemItem::Cancel:
        return "Cancel";
    case BarButtonSystemItem::Edit:
        return "Edit";
    case BarButtonSystemItem::Save:
        return "Save";
    case BarButtonSystemItem::Add:
        return "+";
    case BarButtonSystemItem::Refresh:
        return "\u21BB";
    case BarButtonSystemItem::Action:
        return "\u2197";
    // Kinds without text, such as the two spaces, give an empty title.
    default:
        return {};
    }
}

void BarButtonItem::Trigger()
{
    if (enabled_ && action_)
    {
        Action a = action_; // the action may replace itself
        a(*this);
    }
}

} // namespace tb
