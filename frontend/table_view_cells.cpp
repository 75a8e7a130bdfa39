/*
 * Builds and drives two table cells: one carries a switch, the other a strip of minus, value and
 * plus buttons for a bounded whole number. A tap on the strip goes through Step or ToggleDefault,
 * which change the state with the ordinary setters and then tell the delegate; code that calls the
 * setters directly gets no callback. UpdateLabel turns the number, suffix and default flag into
 * the middle button's title. Reuse runs the base class's reset first and then Setup, which cuts
 * the ties to the previous row.
 */
#include "frontend/table_view_cells.h"

#include <cstdio>

#include "platform/services/bundle.h"

// ---- Switch cell ----

KPTableViewSwitchCell::KPTableViewSwitchCell(const std::string& reuseIdentifier)
    : tb::TableViewCell(tb::TableViewCellStyle::Default, reuseIdentifier)
{
}

const std::shared_ptr<tb::Switch>& KPTableViewSwitchCell::SwitchView()
{
    if (!switch_)
    {
        switch_ = tb::Make<tb::Switch>(tb::Rect(0, 0, 79, 27));
        SetAccessoryView(switch_);
    }
    return switch_;
}

void KPTableViewSwitchCell::Setup()
{
    // The switch object outlives the row it served, so its targets must go, or a tap would still
    // reach the previous row's handler. Setup may also run before SwitchView has made a switch.
    if (switch_)
        switch_->RemoveAllTargets();
    SetAccessoryType(tb::TableViewCellAccessory::None);
    SetSelectionStyle(tb::TableViewCellSelectionStyle::None);
    TextLabel()->SetText({});
    if (DetailTextLabel())
        DetailTextLabel()->SetText({});
}

void KPTableViewSwitchCell::PrepareForReuse()
{
    tb::TableViewCell::PrepareForReuse();
    Setup();
}

// ---- Number cell ----

KPTableViewNumberCell::KPTableViewNumberCell(const std::string& reuseIdentifier)
    : tb::TableViewCell(tb::TableViewCellStyle::Value1, reuseIdentifier)
{
    SetAccessoryView(PlusMinusAccessoryView());
    SetUsesDefaultValue(false);
    SetAllowsDefault(true);
    SetSuffix("px");
    // The bounds go in before the value because SetValue tests against them: with 0 to 100 in
    // place, 1 is accepted and the title changes from "0 px" to "1 px".
    SetMinimumValue(0);
    SetMaximumValue(100);
    SetValue(1);
    Setup();
}

KPTableViewNumberCell::~KPTableViewNumberCell()
{
    // The actions hold a bare this, and a caller may still own a button through the shared
    // pointers handed out.
    for (auto* button : {&minusButton_, &defaultButton_, &plusButton_})
        if (*button)
            (*button)->RemoveAllTargets();
}

const std::shared_ptr<tb::View>& KPTableViewNumberCell::PlusMinusAccessoryView()
{
    if (plusMinusAccessoryView_)
        return plusMinusAccessoryView_;
    const float scale = 2; // the images are drawn at two pixels a point
    tb::Image minus = tb::Image::FromBase64(kMinusImageBase64, scale);
    tb::Image blank = tb::Image::FromBase64(kBlankImageBase64, scale);
    tb::Image plus = tb::Image::FromBase64(kPlusImageBase64, scale);

    // The widths add up to 36 + 64 + 35 = 135 points, so the value starts at x = 36 and plus at x
    // = 100, with no gap between them.
    plusMinusAccessoryView_ =
        tb::Make<tb::View>(tb::Rect(0, 0, kMinusWidth + kMiddleWidth + kPlusWidth, kStripHeight));
    plusMinusAccessoryView_->SetBackgroundColor(tb::Color::Clear());

    minusButton_ = tb::Make<tb::Button>(tb::ButtonType::Custom, tb::Rect(0, 0, kMinusWidth, kStripHeight));
    minusButton_->SetBackgroundImage(minus);
    minusButton_->SetName("minus");

    defaultButton_ = tb::Make<tb::Button>(tb::ButtonType::Custom, tb::Rect(kMinusWidth, 0, kMiddleWidth, kStripHeight));
    defaultButton_->SetBackgroundImage(blank);
    defaultButton_->SetTitleColor(DetailTextLabel()->TextColor());
    // UpdateLabel disables this button where the default is not allowed, yet it still has to show
    // the number; the same colour, and an image that is not adjusted, keep it from looking greyed
    // out.
    defaultButton_->SetTitleColor(DetailTextLabel()->TextColor(), tb::StateDisabled);
    defaultButton_->SetTitleShadowColor(tb::Color::White());
    defaultButton_->SetTitleShadowColor(tb::Color::White(0.25f), tb::StateHighlighted);
    defaultButton_->TitleLabel()->SetShadowOffset(tb::Size{0, 1});
    defaultButton_->TitleLabel()->SetAdjustsFontSizeToFitWidth(true);
    defaultButton_->TitleLabel()->SetMinimumFontSize(8);
    defaultButton_->SetAdjustsImageWhenDisabled(false);
    defaultButton_->SetTitleEdgeInsets(tb::EdgeInsets{0, 4, 0, 4});
    defaultButton_->SetName("default");

    plusButton_ = tb::Make<tb::Button>(tb::ButtonType::Custom,
                                       tb::Rect(kMinusWidth + kMiddleWidth, 0, kPlusWidth, kStripHeight));
    plusButton_->SetBackgroundImage(plus);
    plusButton_->SetName("plus");

    // The strip belongs to this cell alone; the destructor drops these actions.
    minusButton_->AddTarget(tb::TouchUpInside, [this](tb::Control&, tb::ControlEvent) { Minus(); });
    defaultButton_->AddTarget(tb::TouchUpInside, [this](tb::Control&, tb::ControlEvent) { ToggleDefault(); });
    plusButton_->AddTarget(tb::TouchUpInside, [this](tb::Control&, tb::ControlEvent) { Plus(); });

    plusMinusAccessoryView_->AddSubview(minusButton_);
    plusMinusAccessoryView_->AddSubview(defaultButton_);
    plusMinusAccessoryView_->AddSubview(plusButton_);
    return plusMinusAccessoryView_;
}

void KPTableViewNumberCell::SetValue(int value)
{
    // There is no clamping: with bounds 0 to 100, a value of 150 is dropped and does not become
    // 100.
    if (value == value_ || value < minimumValue_ || value > maximumValue_)
        return;
    value_ = value;
    UpdateLabel();
}

void KPTableViewNumberCell::SetSuffix(const std::string& suffix)
{
    suffix_ = suffix;
    UpdateLabel();
}

void KPTableViewNumberCell::SetUsesDefaultValue(bool on)
{
    if (on == usesDefaultValue_)
        return;
    usesDefaultValue_ = on;
    UpdateLabel();
}

void KPTableViewNumberCell::SetAllowsDefault(bool on)
{
    if (on == allowsDefault_)
        return;
    allowsDefault_ = on;
    if (!on)
        usesDefaultValue_ = false;
    UpdateLabel();
}

// Moves from the number kept underneath the default: a cell showing the default over 5 goes to 6
// on plus. At a maximum of 100, plus computes 101 and keeps 100, but the default is still switched
// off.
void KPTableViewNumberCell::Step(int delta)
{
    SetUsesDefaultValue(false);
    // Computed wide so that a bound at the edge of int cannot overflow.
    long long next = static_cast<long long>(value_) + delta;
    if (next >= minimumValue_ && next <= maximumValue_)
        SetValue(static_cast<int>(next));
    if (auto d = delegate_.lock())
        d->CellValueChanged(*this);
}

void KPTableViewNumberCell::Plus() { Step(+1); }
void KPTableViewNumberCell::Minus() { Step(-1); }

void KPTableViewNumberCell::ToggleDefault()
{
    if (!allowsDefault_)
        return;
    // value_ is untouched, so a second press brings back the number shown before.
    SetUsesDefaultValue(!usesDefaultValue_);
    if (auto d = delegate_.lock())
        d->CellValueChanged(*this);
}

void KPTableViewNumberCell::UpdateLabel()
{
    // defaultButton_ is null until the strip exists, so the strip is built first.
    PlusMinusAccessoryView();
    defaultButton_->SetEnabled(allowsDefault_);
    std::string title;
    if (usesDefaultValue_)
        title = tb::LocalizedString("DEFAULT");
    else
        title = std::to_string(value_) + " " + suffix_;
    defaultButton_->SetTitle(title);
}

void KPTableViewNumberCell::Setup()
{
    // A reused cell must not report to its former owner. The value, bounds, suffix and default
    // flags are not touched here and carry over until they are set again.
    delegate_.reset();
    SetAccessoryType(tb::TableViewCellAccessory::None);
    SetSelectionStyle(tb::TableViewCellSelectionStyle::None);
}

void KPTableViewNumberCell::PrepareForReuse()
{
    tb::TableViewCell::PrepareForReuse();
    Setup();
}
