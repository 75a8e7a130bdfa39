// Views: rectangles with absolute frames in their superview's coordinates, a background colour, alpha,
// hidden state and subviews in order (later ones above). Each view draws into its own Qt widget; the
// frames the screens compute are the widgets' geometry. Views are shared objects: a superview keeps its
// subviews alive, a subview knows its superview without owning it.
//
// Touches: the mouse (one touch) and touch screens (several, where the screen reports them) reach the
// deepest view under the point that takes user interaction; a view that does not handle a touch passes it
// to its view controller, then to its superview. Animations change frame, alpha and scale over a duration
// on the run loop's clock (platform/services/clock.h).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

class QPainter;
class QKeyEvent;

namespace tb
{

class View;
class ViewController;
class Window;

enum AutoresizingMask : unsigned
{
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class ContentMode
{
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

enum class TouchPhase
{
    Began,
    Moved,
    Stationary,
    Ended,
    Cancelled
};

struct Touch
{
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    Point windowLocation;    // in the window's coordinates
    Point previousLocation;  // in the window's coordinates
    double timestamp = 0;
    std::weak_ptr<View> view; // the view the touch began in
    Point LocationInView(const View* view) const;
};

using TouchSet = std::vector<Touch>;

// What a touch handler receives. A handler that does not want the touches clears `handled`; the base
// handlers do that after passing the touches on.
struct TouchEvent
{
    TouchSet allTouches;
    bool handled = true;
};

enum class AnimationCurve
{
    EaseInOut,
    EaseIn,
    EaseOut,
    Linear
};

struct AnimationOptions
{
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool beginFromCurrentState = true; // animations always start from what is shown
    bool allowUserInteraction = false;
};

// The things that can answer touches and keys: views and their controllers.
class Responder
{
  public:
    virtual ~Responder() = default;
    virtual void TouchesBegan(const TouchSet& touches, TouchEvent& event) { event.handled = false; }
    virtual void TouchesMoved(const TouchSet& touches, TouchEvent& event) { event.handled = false; }
    virtual void TouchesEnded(const TouchSet& touches, TouchEvent& event) { event.handled = false; }
    virtual void TouchesCancelled(const TouchSet& touches, TouchEvent& event) { event.handled = false; }
    // A key press; false passes it on (to the view's controller, then its superview).
    virtual bool KeyPressed(QKeyEvent& event) { return false; }
    // A key release (held keys: games); passed on as presses are.
    virtual bool KeyReleased(QKeyEvent& event) { return false; }
};

class View;

// The Qt widget that shows one view.
class ViewWidget : public QWidget
{
    Q_OBJECT
  public:
    explicit ViewWidget(View* view, QWidget* parent = nullptr);
    View* OwnerView() const { return view_; }
    void Detach() { view_ = nullptr; }
    // Moves the keyboard focus as Tab (next) or Shift+Tab would.
    bool MoveFocus(bool next) { return focusNextPrevChild(next); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void DeliverMouse(QMouseEvent* event, TouchPhase phase, int tapCount);
    View* view_;
    Point lastMouse_;
    int tapCount_ = 1;
    int firstTouch_ = -1; // the one touch a single-touch view follows
};

class View : public Responder, public std::enable_shared_from_this<View>
{
  public:
    explicit View(Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    QWidget* Widget() const { return widget_; }
    // The view shown by a widget, if the widget belongs to one.
    static View* FromWidget(const QWidget* widget);

    // Geometry. frame is in the superview's coordinates; bounds has origin 0.
    Rect Frame() const { return frame_; }
    virtual void SetFrame(Rect frame);
    Rect Bounds() const { return {0, 0, frame_.size.width, frame_.size.height}; }
    Point Center() const { return {frame_.MidX(), frame_.MidY()}; }
    void SetCenter(Point center);
    // What is on screen now: the frame while an animation moves the view; else Frame().
    Rect PresentationFrame() const { return presentation_.frame; }
    float PresentationAlpha() const { return presentation_.alpha; }
    float PresentationScale() const { return presentation_.scale; }

    // Uniform scale about the anchor point (fractions of the frame; 0.5, 0.5 is the centre).
    float Scale() const { return scale_; }
    void SetScale(float scale);
    Point AnchorPoint() const { return anchor_; }
    void SetAnchorPoint(Point anchor);

    Color BackgroundColor() const { return background_; }
    void SetBackgroundColor(Color color);
    float Alpha() const { return alpha_; }
    void SetAlpha(float alpha);
    bool IsHidden() const { return hidden_; }
    void SetHidden(bool hidden);
    bool IsOpaque() const { return opaque_; }
    void SetOpaque(bool opaque) { opaque_ = opaque; }
    bool IsUserInteractionEnabled() const { return interaction_; }
    void SetUserInteractionEnabled(bool enabled);
    // Every view takes touches from touch screens; a view without multiple touch follows only the first
    // finger that lands on it (other fingers may press other views at the same time).
    bool IsMultipleTouchEnabled() const { return multiTouch_; }
    void SetMultipleTouchEnabled(bool enabled);
    bool ClipsToBounds() const { return clips_; }
    void SetClipsToBounds(bool clips) { clips_ = clips; }
    ContentMode GetContentMode() const { return contentMode_; }
    void SetContentMode(ContentMode mode);
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    // This view or the first descendant (depth first, in order) with the tag.
    std::shared_ptr<View> ViewWithTag(int tag);
    // A name for finding views loaded from interface files and for tests.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    unsigned AutoresizingMask() const { return autoresizing_; }
    void SetAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
    bool AutoresizesSubviews() const { return autoresizesSubviews_; }
    void SetAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // The hierarchy.
    std::shared_ptr<View> Superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }
    // The superview without taking a reference (also while the superview is still being made).
    View* SuperviewPointer() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& Subviews() const { return subviews_; }
    void AddSubview(const std::shared_ptr<View>& view);
    void InsertSubview(const std::shared_ptr<View>& view, size_t index);
    void InsertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void InsertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void BringSubviewToFront(const View* view);
    void SendSubviewToBack(const View* view);
    void RemoveFromSuperview();
    bool IsDescendantOf(const View* view) const;
    Window* GetWindow() const;

    Point ConvertPointToView(Point p, const View* view) const;   // nullptr: the window
    Point ConvertPointFromView(Point p, const View* view) const; // nullptr: the window
    Rect ConvertRectToView(Rect r, const View* view) const;

    // Layout: SetNeedsLayout asks for LayoutSubviews before the next drawing; LayoutIfNeeded runs it now.
    void SetNeedsLayout();
    void LayoutIfNeeded();
    virtual void LayoutSubviews() {}
    virtual Size SizeThatFits(Size size) const { return frame_.size; }
    void SizeToFit();

    // Drawing: SetNeedsDisplay asks for DrawRect at the next drawing. The background is filled first.
    void SetNeedsDisplay();
    virtual void DrawRect(QPainter& painter, Rect rect) {}

    // Keyboard focus.
    virtual bool CanBecomeFirstResponder() const { return false; }
    virtual bool BecomeFirstResponder();
    virtual bool ResignFirstResponder();
    bool IsFirstResponder() const;

    // The controller whose root view this is (touches and keys it does not handle go there).
    ViewController* Controller() const { return controller_; }

    // Touches not handled here go to the controller, then to the superview.
    void TouchesBegan(const TouchSet& touches, TouchEvent& event) override;
    void TouchesMoved(const TouchSet& touches, TouchEvent& event) override;
    void TouchesEnded(const TouchSet& touches, TouchEvent& event) override;
    void TouchesCancelled(const TouchSet& touches, TouchEvent& event) override;
    bool KeyPressed(QKeyEvent& event) override;
    bool KeyReleased(QKeyEvent& event) override;
    // A wheel or touchpad scroll, in points; false passes it to the superview.
    virtual bool WheelScrolled(float dx, float dy) { return false; }

    // Animates the frame, alpha and scale changes made inside `changes` from what is shown to the new
    // values over `duration` seconds, after `delay`. completion(finished) runs at the end; finished is
    // false when every change was overtaken by a later one. A duration of 0 applies at once and still
    // calls the completion, at the run loop's next turn.
    static void Animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion = {}, double delay = 0, AnimationOptions options = {});
    // Runs `changes` without animation even inside an animation block.
    static void PerformWithoutAnimation(const std::function<void()>& changes);
    // Number of animations running (tests).
    static size_t RunningAnimationCount();
    // Stops every animation of this view and its subviews where it stands now (tests, teardown).
    void RemoveAllAnimations();

  protected:
    // Called after the view joined or left a window (Window* may be null).
    virtual void DidMoveToWindow() {}
    virtual void DidMoveToSuperview() {}
    // The widget's geometry is about to follow the presentation frame (hosted Qt children may follow).
    virtual void PresentationChanged() {}
    // A top-level widget (a window) was resized by the desktop, or asked to close (false keeps it open).
    virtual void TopLevelResized(Size size) {}
    virtual bool CloseRequested() { return true; }
    // The widget got or lost the keyboard focus.
    virtual void FocusChanged(bool focused) {}

  private:
    friend class ViewWidget;
    friend class ViewController;
    friend class Window;
    friend class Animator;
    struct Presentation
    {
        Rect frame;
        float alpha = 1;
        float scale = 1;
    };
    void Init(Rect frame);
    void ApplyPresentation();
    void ApplyWidgetGeometry();
    void ApplyOpacity();
    void AutoresizeSubviews(Size oldSize, Size newSize);
    void NotifyWindowChange();
    void Attach(const std::shared_ptr<View>& view, size_t index);
    void RestackWidgets();
    Point OriginInWindow() const;

    ViewWidget* widget_ = nullptr;
    View* superview_ = nullptr; // owns this view; clears the pointer when it goes
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* controller_ = nullptr;
    Rect frame_;
    Presentation presentation_;
    float alpha_ = 1;
    float scale_ = 1;
    Point anchor_{0.5f, 0.5f};
    Color background_ = Color::Clear();
    bool hidden_ = false;
    bool opaque_ = false;
    bool interaction_ = true;
    bool multiTouch_ = false;
    bool clips_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true; // every view is laid out once before it is first drawn
    unsigned autoresizing_ = AutoresizingNone;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    std::string name_;
    Window* lastWindow_ = nullptr;
    bool topLevel_ = false; // a window's view: its widget is a desktop window
};

// Makes a view (or any subclass) held by a shared pointer, as views must be.
template <typename T, typename... Args>
std::shared_ptr<T> Make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace tb
