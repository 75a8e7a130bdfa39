// Alerts and action sheets. Their button indices are the ones the screens rely on:
//   alert:        the cancel button 0 (when there is one), then the other buttons in order;
//   action sheet: the destructive button 0 (when there is one), then the other buttons, the cancel last.
// The delegate hears ClickedButtonAtIndex, WillDismissWithButtonIndex, then (after the fade)
// DidDismissWithButtonIndex. Esc answers with the cancel index (-1 when there is no cancel button);
// Tab, the arrow keys and Enter or Space work the buttons. A shown alert or sheet keeps itself alive
// until it is dismissed; its delegate is not kept alive by it. It holds the keyboard while it is up and
// gives it back to the screen under it when it goes (before DidDismiss).
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace tb
{

class AlertView;
class ActionSheet;
class Button;

// The buttons of an alert or a sheet: titles in index order and the indices of the special ones.
struct ButtonList
{
    std::vector<std::string> titles;
    int cancelIndex = -1;
    int destructiveIndex = -1;
    int firstOtherIndex = -1;

    int Add(const std::string& title)
    {
        titles.push_back(title);
        return static_cast<int>(titles.size()) - 1;
    }
    int Count() const { return static_cast<int>(titles.size()); }
    std::string Title(int index) const
    {
        return index >= 0 && index < Count() ? titles[static_cast<size_t>(index)] : std::string();
    }
};

class AlertViewDelegate
{
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void AlertViewClickedButtonAtIndex(AlertView& alert, int index) {}
    virtual void AlertViewWillDismissWithButtonIndex(AlertView& alert, int index) {}
    virtual void AlertViewDidDismissWithButtonIndex(AlertView& alert, int index) {}
};

class ActionSheetDelegate
{
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void ActionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {}
    virtual void ActionSheetWillDismissWithButtonIndex(ActionSheet& sheet, int index) {}
    virtual void ActionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int index) {}
};

// What alerts and sheets share: the button list, the shown state, the overlay and the answering.
class ModalPanel : public std::enable_shared_from_this<ModalPanel>
{
  public:
    virtual ~ModalPanel();
    const ButtonList& Buttons() const { return buttons_; }
    int NumberOfButtons() const { return buttons_.Count(); }
    std::string ButtonTitleAtIndex(int index) const { return buttons_.Title(index); }
    int CancelButtonIndex() const { return buttons_.cancelIndex; }
    void SetCancelButtonIndex(int index) { buttons_.cancelIndex = index; }
    int FirstOtherButtonIndex() const { return buttons_.firstOtherIndex; }
    int AddButton(const std::string& title);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& t) { title_ = t; }
    bool IsVisible() const { return visible_; }

    // As the user: the button's click, then the dismissal with that index.
    void Press(int index);
    // Dismissal without a click (the delegate hears will and did dismiss only).
    void DismissWithClickedButtonIndex(int index, bool animated);
    // The shown overlay (null before Show and after the dismissal).
    const std::shared_ptr<View>& Overlay() const { return overlay_; }
    const std::shared_ptr<View>& PanelView() const { return panel_; }
    std::shared_ptr<Button> ButtonView(int index) const;

    // Every alert and sheet now shown, oldest first.
    static std::vector<std::shared_ptr<ModalPanel>> Shown();

  protected:
    ModalPanel() = default;
    void Present(View* host);
    virtual std::shared_ptr<View> BuildPanel(Rect area) = 0;
    virtual void Place(Rect area, bool shown) = 0;
    virtual void Clicked(int index) = 0;
    virtual void WillDismiss(int index) = 0;
    virtual void DidDismiss(int index) = 0;
    std::shared_ptr<Button> MakeButton(int index, bool strong);

    ButtonList buttons_;
    std::string title_;
    int tag_ = 0;
    bool visible_ = false;
    bool dismissing_ = false;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<View> panel_;
    std::vector<std::shared_ptr<Button>> buttonViews_;
    QPointer<QWidget> focusBefore_; // what had the keyboard when the panel was shown
};

class AlertView : public ModalPanel
{
  public:
    // cancel, when given, becomes button 0; others follow in order.
    static std::shared_ptr<AlertView> Make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancel, std::vector<std::string> others);
    const std::string& Message() const { return message_; }
    void SetMessage(const std::string& m) { message_ = m; }
    void SetDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<AlertViewDelegate> Delegate() const { return delegate_.lock(); }
    // A view between the message and the buttons (set before Show): as wide as the message, at its own height.
    void SetAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }
    const std::shared_ptr<View>& AccessoryView() const { return accessory_; }
    // Shows the alert over the key window.
    void Show();

  protected:
    std::shared_ptr<View> BuildPanel(Rect area) override;
    void Place(Rect area, bool shown) override;
    void Clicked(int index) override;
    void WillDismiss(int index) override;
    void DidDismiss(int index) override;

  private:
    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::shared_ptr<View> accessory_;
};

enum class ActionSheetStyle
{
    Automatic,
    Default,
    BlackTranslucent,
    BlackOpaque
};

class ActionSheet : public ModalPanel
{
  public:
    // destructive (when given) is button 0, the others follow, the cancel (when given) comes last.
    static std::shared_ptr<ActionSheet> Make(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancel, std::optional<std::string> destructive,
                                             std::vector<std::string> others);
    int DestructiveButtonIndex() const { return buttons_.destructiveIndex; }
    ActionSheetStyle Style() const { return style_; }
    void SetStyle(ActionSheetStyle s) { style_ = s; }
    void SetDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ActionSheetDelegate> Delegate() const { return delegate_.lock(); }
    // Shows the sheet rising from the bottom of the view.
    void ShowInView(const std::shared_ptr<View>& view);

  protected:
    std::shared_ptr<View> BuildPanel(Rect area) override;
    void Place(Rect area, bool shown) override;
    void Clicked(int index) override;
    void WillDismiss(int index) override;
    void DidDismiss(int index) override;

  private:
    std::weak_ptr<ActionSheetDelegate> delegate_;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::weak_ptr<View> host_;
    bool hasTitle_ = false;
};

} // namespace tb
