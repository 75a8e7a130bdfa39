// Two reusable table cells of the settings screen: a cell with a switch as its accessory, and a cell that
// edits a whole number within bounds with minus, value and plus buttons (the value button can switch the
// cell to "use the default" where that is allowed).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"

class KPTableViewNumberCell;

class KPTableViewCellDelegate
{
  public:
    virtual ~KPTableViewCellDelegate() = default;
    // The user changed the cell (also a press at a bound, which leaves the value as it was).
    virtual void CellValueChanged(KPTableViewNumberCell& cell) = 0;
};

class KPTableViewSwitchCell : public tb::TableViewCell
{
  public:
    explicit KPTableViewSwitchCell(const std::string& reuseIdentifier);

    // The switch, made on first use and shown as the accessory view.
    const std::shared_ptr<tb::Switch>& SwitchView();

    // Drops the switch's targets, the accessory type, the selection look and the texts.
    void Setup();
    void PrepareForReuse() override;

  private:
    std::shared_ptr<tb::Switch> switch_;
};

class KPTableViewNumberCell : public tb::TableViewCell
{
  public:
    // The strip's segments (points): minus, the value in the middle, plus.
    static constexpr float kMinusWidth = 36;
    static constexpr float kMiddleWidth = 64;
    static constexpr float kPlusWidth = 35;
    static constexpr float kStripHeight = 27;
    static const char* const kMinusImageBase64;
    static const char* const kBlankImageBase64;
    static const char* const kPlusImageBase64;

    explicit KPTableViewNumberCell(const std::string& reuseIdentifier);
    ~KPTableViewNumberCell() override;

    int Value() const { return value_; }
    // Taken only when it differs from the value and lies within the bounds; otherwise ignored.
    void SetValue(int value);
    int MinimumValue() const { return minimumValue_; }
    void SetMinimumValue(int value) { minimumValue_ = value; }
    int MaximumValue() const { return maximumValue_; }
    void SetMaximumValue(int value) { maximumValue_ = value; }
    const std::string& Suffix() const { return suffix_; }
    void SetSuffix(const std::string& suffix);
    bool UsesDefaultValue() const { return usesDefaultValue_; }
    void SetUsesDefaultValue(bool on);
    bool AllowsDefault() const { return allowsDefault_; }
    // Turning it off also stops using the default.
    void SetAllowsDefault(bool on);
    void SetDelegate(std::weak_ptr<KPTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<KPTableViewCellDelegate> Delegate() const { return delegate_.lock(); }

    // The minus, value and plus strip (the cell's accessory view), made once.
    const std::shared_ptr<tb::View>& PlusMinusAccessoryView();
    const std::shared_ptr<tb::Button>& MinusButton() { PlusMinusAccessoryView(); return minusButton_; }
    const std::shared_ptr<tb::Button>& DefaultButton() { PlusMinusAccessoryView(); return defaultButton_; }
    const std::shared_ptr<tb::Button>& PlusButton() { PlusMinusAccessoryView(); return plusButton_; }

    // The buttons' actions.
    void Plus();
    void Minus();
    void ToggleDefault();

    // Clears the delegate, the accessory type and the selection look.
    void Setup();
    void PrepareForReuse() override;

  private:
    void UpdateLabel();
    void Step(int delta);

    int value_ = 0;
    int minimumValue_ = 0;
    int maximumValue_ = 100;
    std::string suffix_;
    bool usesDefaultValue_ = false;
    bool allowsDefault_ = true;
    std::shared_ptr<tb::View> plusMinusAccessoryView_;
    std::shared_ptr<tb::Button> plusButton_, minusButton_, defaultButton_;
    std::weak_ptr<KPTableViewCellDelegate> delegate_;
};
