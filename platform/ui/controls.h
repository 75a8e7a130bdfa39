// The basic views and controls: labels, image views, the control base (targets for touch and value
// events), buttons, switches and sliders. Every control takes the keyboard focus with Tab and answers
// Space and Enter (buttons, switches) or the arrow keys (sliders).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace tb
{

// Names the ways a label may treat text that is too wide for it. A new Label starts with
// TruncateTail, so code that wants wrapping has to ask for it.
enum class LineBreakMode
{
    WordWrap,
    CharacterWrap,
    Clip,
    TruncateHead,
    TruncateTail,
    TruncateMiddle
};

// Draws one text in one style. A fresh label has a single line in the system font at size 17,
// black and left-aligned. The shadow stays unseen until SetShadowColor is called, because its
// colour starts as clear; the offset alone changes nothing visible.
class Label : public View
{
  public:
    explicit Label(Rect frame = {});

    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    const Font& GetFont() const { return font_; }
    void SetFont(const Font& font);
    Color TextColor() const { return textColor_; }
    void SetTextColor(Color c);
    Color HighlightedTextColor() const { return highlightedTextColor_; }
    void SetHighlightedTextColor(Color c);
    Color ShadowColor() const { return shadowColor_; }
    void SetShadowColor(Color c);
    Size ShadowOffset() const { return shadowOffset_; }
    void SetShadowOffset(Size s);
    TextAlignment Alignment() const { return alignment_; }
    void SetTextAlignment(TextAlignment a);
    int NumberOfLines() const { return lines_; } // 0: as many as needed
    void SetNumberOfLines(int n);
    LineBreakMode GetLineBreakMode() const { return lineBreak_; }
    void SetLineBreakMode(LineBreakMode m);
    bool AdjustsFontSizeToFitWidth() const { return adjusts_; }
    void SetAdjustsFontSizeToFitWidth(bool on);
    float MinimumFontSize() const { return minimumFontSize_; }
    // Only stores the limit and asks for no redraw, so set it before the label is next drawn.
    void SetMinimumFontSize(float s) { minimumFontSize_ = s; }
    bool IsHighlighted() const { return highlighted_; }
    void SetHighlighted(bool h);
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool e);

    Size SizeThatFits(Size size) const override;
    void DrawRect(QPainter& painter, Rect rect) override;
    // The font actually drawn (smaller than the font when shrinking to fit).
    Font FittedFont() const;

  private:
    std::string text_;
    Font font_ = Font::System(17);
    Color textColor_ = Color::Black();
    Color highlightedTextColor_ = Color::White();
    Color shadowColor_ = Color::Clear();
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    bool adjusts_ = false;
    float minimumFontSize_ = 0;
    bool highlighted_ = false;
    bool enabled_ = true;
};

// Holds a normal and a highlighted picture with a flag beside them; measuring goes by the normal
// one alone.
class ImageView : public View
{
  public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(const Image& image);

    const Image& GetImage() const { return image_; }
    void SetImage(const Image& image);
    void SetHighlightedImage(const Image& image);
    bool IsHighlighted() const { return highlighted_; }
    void SetHighlighted(bool h);

    // Ignores the size offered: a 40 by 30 picture answers 40 by 30 whatever the caller has room
    // for. Without a picture the answer is the present frame size, so fitting an empty view leaves
    // it as it is.
    Size SizeThatFits(Size size) const override { return image_.IsNull() ? Frame().size : image_.GetSize(); }
    void DrawRect(QPainter& painter, Rect rect) override;
    // Draws an image into a rectangle by a content mode (also for buttons and cells).
    static void DrawImage(QPainter& painter, const Image& image, Rect bounds, ContentMode mode, float opacity = 1);

  private:
    Image image_;
    Image highlightedImage_;
    bool highlighted_ = false;
};

// One bit per event, so a single mask can cover several: TouchUpInside | ValueChanged is 0x40 |
// 0x1000 = 0x1040. The type is unscoped on purpose of that use, as the result converts to the
// unsigned that AddTarget takes without a cast.
enum ControlEvent : unsigned
{
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    // Covers bits 0 to 11, more than the nine touch events in use. ValueChanged is bit 12 and
    // falls outside, so an action for value changes needs its own flag or AllEvents.
    AllTouchEvents = 0xFFF,
    // Bits 16 to 19, exactly the four editing events.
    AllEditingEvents = 0xF0000,
    AllEvents = 0xFFFFFFFF,
};

// Flags that can be combined: highlighted and selected together is 1 | 4 = 5. StateNormal is the
// absence of all flags, so test for it with ==; a & with it gives 0 for every state.
enum ControlState : unsigned
{
    StateNormal = 0,
    StateHighlighted = 1 << 0,
    StateDisabled = 1 << 1,
    StateSelected = 1 << 2,
};

// Base for touch and key input. Switch and Slider leave the touch handlers alone and override the
// tracking hooks and Activate instead; outside code learns of events through the actions it
// registers. The state flags are private, so subclasses read and change them through the public
// methods.
class Control : public View
{
  public:
    using Action = std::function<void(Control& sender, ControlEvent event)>;

    explicit Control(Rect frame = {});

    // Adds an action for the events (a mask); returns an id for RemoveTarget.
    int AddTarget(unsigned events, Action action);
    // Takes the id that AddTarget returned; std::function objects cannot be compared, so the
    // action itself could not serve as the key.
    void RemoveTarget(int id);
    void RemoveAllTargets();
    size_t TargetCount() const { return targets_.size(); }
    // Runs every action registered for the event, in the order added.
    void SendActions(ControlEvent event);

    bool IsEnabled() const { return enabled_; }
    // Virtual so that a subclass can react to the change, as Button does for all three state
    // setters. An override must call the base version, since the flag is private and can't be set
    // from the subclass.
    virtual void SetEnabled(bool enabled);
    bool IsSelected() const { return selected_; }
    virtual void SetSelected(bool selected);
    bool IsHighlighted() const { return highlighted_; }
    virtual void SetHighlighted(bool highlighted);
    unsigned State() const;
    bool IsTracking() const { return tracking_; }
    bool IsTouchInside() const { return touchInside_; }

    void TouchesBegan(const TouchSet& touches, TouchEvent& event) override;
    void TouchesMoved(const TouchSet& touches, TouchEvent& event) override;
    void TouchesEnded(const TouchSet& touches, TouchEvent& event) override;
    void TouchesCancelled(const TouchSet& touches, TouchEvent& event) override;
    bool KeyPressed(QKeyEvent& event) override;
    // A disabled control declines the keyboard focus.
    bool CanBecomeFirstResponder() const override { return enabled_; }

  protected:
    // Tracking hooks: return false from Begin to ignore the touch.
    virtual bool BeginTracking(Point location) { return true; }
    // The hooks do nothing by default, so a subclass overrides just the phases it needs: Button
    // none, Switch the end, Slider all three.
    virtual void ContinueTracking(Point location) {}
    virtual void EndTracking(Point location, bool inside) {}
    // What Space or Enter does when the control has the focus (a tap by default).
    virtual void Activate();
    void DrawFocusRing(QPainter& painter) const;
    // Redraws on gain and loss alike, because the focus ring has to vanish as well as appear; that
    // is why the argument goes unused.
    void FocusChanged(bool focused) override { SetNeedsDisplay(); }

  private:
    bool InsideTrackingBounds(Point p) const;
    struct Target
    {
        int id;
        unsigned events;
        // Shared so that a copied entry keeps the callable alive after the original is erased, for
        // instance when an action removes its own target while it runs.
        std::shared_ptr<Action> action;
    };
    // Kept in the order added, which is the order SendActions promises.
    std::vector<Target> targets_;
    // Starts at 1, which leaves 0 free for callers to mean "no registration".
    int nextTarget_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    // Separate from tracking_ because a finger can slide off the control while its touch is still
    // being followed.
    bool touchInside_ = false;
};

enum class ButtonType
{
    Custom,
    RoundedRect,
    DetailDisclosure,
    InfoLight,
    InfoDark,
    ContactAdd
};

// Keeps its looks per state and shows the title through a Label of its own. It overrides no
// tracking hook and adds no value: what a press does is left to the registered actions.
class Button : public Control
{
  public:
    explicit Button(ButtonType type = ButtonType::Custom, Rect frame = {});

    ButtonType Type() const { return type_; }
    // Per-state looks; a state without its own uses the normal state's.
    void SetTitle(const std::string& title, unsigned state = StateNormal);
    std::string TitleForState(unsigned state) const;
    void SetTitleColor(Color color, unsigned state = StateNormal);
    Color TitleColorForState(unsigned state) const;
    void SetTitleShadowColor(Color color, unsigned state = StateNormal);
    Color TitleShadowColorForState(unsigned state) const;
    void SetImage(const Image& image, unsigned state = StateNormal);
    Image ImageForState(unsigned state) const;
    void SetBackgroundImage(const Image& image, unsigned state = StateNormal);
    Image BackgroundImageForState(unsigned state) const;

    std::string CurrentTitle() const { return TitleForState(State()); }
    // The label that shows the title (font, shadow offset, line breaks are set on it).
    const std::shared_ptr<Label>& TitleLabel() const { return titleLabel_; }
    EdgeInsets TitleEdgeInsets() const { return titleInsets_; }
    void SetTitleEdgeInsets(EdgeInsets e);
    void SetImageEdgeInsets(EdgeInsets e);
    void SetContentEdgeInsets(EdgeInsets e);
    bool AdjustsImageWhenHighlighted() const { return adjustHighlighted_; }
    // Only stores the choice and asks for no redraw, as does SetAdjustsImageWhenDisabled.
    void SetAdjustsImageWhenHighlighted(bool on) { adjustHighlighted_ = on; }
    bool AdjustsImageWhenDisabled() const { return adjustDisabled_; }
    void SetAdjustsImageWhenDisabled(bool on) { adjustDisabled_ = on; }

    void SetEnabled(bool enabled) override;
    void SetSelected(bool selected) override;
    void SetHighlighted(bool highlighted) override;
    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;
    Size SizeThatFits(Size size) const override;

  private:
    void Refresh();
    // One lookup for titles, colours and images. It returns a copy, because the fallback is a
    // parameter and a reference to it would dangle.
    template <typename T>
    T ForState(const std::map<unsigned, T>& m, unsigned state, T fallback) const;
    ButtonType type_;
    // Keyed by ControlState flags. A state that was never set has no entry, which differs from one
    // set to an empty title.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_, shadowColors_;
    std::map<unsigned, Image> images_, backgrounds_;
    // Callers get this pointer as a const reference: they can restyle the label but not swap it
    // for another.
    std::shared_ptr<Label> titleLabel_;
    EdgeInsets titleInsets_, imageInsets_, contentInsets_;
    bool adjustHighlighted_ = true;
    bool adjustDisabled_ = true;
};

// An on/off control. It overrides only the end of tracking, so it has no part in the start or the
// moves of a touch.
class Switch : public Control
{
  public:
    explicit Switch(Rect frame = {});
    bool IsOn() const { return on_; }
    void SetOn(bool on, bool animated = false);
    void DrawRect(QPainter& painter, Rect rect) override;

  protected:
    void EndTracking(Point location, bool inside) override;
    // A key press has no touch location, so it comes in here and not through EndTracking.
    void Activate() override;

  private:
    bool on_ = false;
};

// Picks a number between two limits by dragging or with the arrow keys. A fresh slider runs from 0
// to 1 and stands at 0.
class Slider : public Control
{
  public:
    explicit Slider(Rect frame = {});
    float Value() const { return value_; }
    void SetValue(float value, bool animated = false);
    float MinimumValue() const { return min_; }
    void SetMinimumValue(float v);
    float MaximumValue() const { return max_; }
    void SetMaximumValue(float v);
    bool IsContinuous() const { return continuous_; }
    void SetContinuous(bool c) { continuous_ = c; }
    // The thumb's picture (its width is what the travel leaves at both ends).
    void SetThumbImage(const Image& image) { thumb_ = image; SetNeedsDisplay(); }
    Size ThumbSize() const;
    // Where the thumb's centre is for the current value, in the slider's coordinates.
    float ThumbCenterX() const;

    void DrawRect(QPainter& painter, Rect rect) override;
    // Arrow keys are handled here because Activate carries no direction.
    bool KeyPressed(QKeyEvent& event) override;

  protected:
    bool BeginTracking(Point location) override;
    void ContinueTracking(Point location) override;
    void EndTracking(Point location, bool inside) override;
    // Left empty so that Space and Enter don't fall back to the tap that Control performs by
    // default.
    void Activate() override {}

  private:
    // The counterpart of ThumbCenterX, from a position to a value. Keep the two in step, or the
    // thumb will not stay under the finger.
    void SetFromX(float x);
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    Image thumb_;
};

} // namespace tb
