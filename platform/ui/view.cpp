/*
 * Implements the view tree on top of Qt widgets: a View owns a ViewWidget, which turns Qt paint,
 * mouse, touch, key and focus events into calls on the view. A view holds model values (frame,
 * alpha, scale) and a separate presentation_ copy that the widget shows. Setters change the model
 * at once; inside Animate they record tracks, and Animator then moves presentation_ towards the
 * model on a 60 Hz timer. Attach and RemoveFromSuperview keep the widget hierarchy in step with
 * subviews_. Unclaimed touches climb from a view to its controller and then to its superview.
 */
#include "platform/ui/view.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QApplication>
#include <algorithm>
#include <cmath>

#include "platform/services/clock.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace tb
{

// ---------------------------------------------------------------------------------------------------------
// Animations

namespace
{
enum class Property
{
    Frame,
    Alpha,
    Scale
};

// One property of one view on its way from a start to an end value. Frame uses the two rectangles;
// Alpha and Scale use from and to.
struct Track
{
    std::weak_ptr<View> view;
    // Identity for matching tracks, compared but not dereferenced. The weak pointer cannot do this
    // job: it has already expired when ~View runs, yet RemoveView still has to find the tracks
    // then.
    const View* key;
    Property property;
    Rect fromFrame, toFrame;
    float from = 0, to = 0;
};

struct Transaction
{
    double duration;
    double delay;
    AnimationOptions options;
    std::vector<Track> tracks;
    // Set when neither duration nor delay is positive; the setters then write straight to
    // presentation_, as if no transaction were open.
    bool immediate = false;
};

// Where setters on this thread put their tracks; null means changes apply at once. It points to a
// local of Animate, so it must not outlast the changes callback.
thread_local Transaction* currentTransaction = nullptr;

// Maps linear progress in 0..1 to eased progress, with both ends fixed. At t = 0.25 EaseIn gives
// 0.0625, EaseOut 0.4375 and EaseInOut 0.15625.
float Ease(AnimationCurve curve, double t)
{
    switch (curve)
    {
    case AnimationCurve::Linear:
        return static_cast<float>(t);
    case AnimationCurve::EaseIn:
        return static_cast<float>(t * t);
    case AnimationCurve::EaseOut:
        return static_cast<float>(1 - (1 - t) * (1 - t));
    case AnimationCurve::EaseInOut:
    default:
        return static_cast<float>(t * t * (3 - 2 * t));
    }
}

float Mix(float a, float b, float p) { return a + (b - a) * p; }
} // namespace

class Animator
{
  public:
    struct Running
    {
        std::vector<Track> tracks;
        double start, duration;
        AnimationCurve curve;
        std::function<void(bool)> completion;
        // Tells an animation whose tracks were taken away from one that began with none; Tick ends
        // the former early.
        bool hadTracks;
    };

    static Animator& Instance()
    {
        static Animator a;
        return a;
    }

    // Moves the tracks out of the transaction. Their start values were captured when the setters
    // ran, so during a delay the view keeps the look it had at that moment.
    void Start(Transaction& t, std::function<void(bool)> completion)
    {
        // Tracks of the same view and property in older animations are overtaken.
        for (const Track& track : t.tracks)
            Supersede(track.key, track.property);
        Running r{std::move(t.tracks), RunLoop::Main().Now() + t.delay, t.duration, t.options.curve,
                  std::move(completion), true};
        r.hadTracks = !r.tracks.empty();
        running_.push_back(std::move(r));
        EnsureTicking();
    }

    void Supersede(const View* key, Property property)
    {
        for (Running& r : running_)
            std::erase_if(r.tracks, [&](const Track& t) { return t.key == key && t.property == property; });
    }

    void RemoveView(const View* key)
    {
        for (Running& r : running_)
            std::erase_if(r.tracks, [&](const Track& t) { return t.key == key; });
    }

    size_t Count() const { return running_.size(); }

    void Tick()
    {
        double now = RunLoop::Main().Now();
        // Completions are collected here and called after the loop, because one may start another
        // animation, and the push_back in Start would invalidate the iterator.
        std::vector<std::pair<std::function<void(bool)>, bool>> done;
        for (auto it = running_.begin(); it != running_.end();)
        {
            Running& r = *it;
            // Tested before the start time, so a delayed animation that lost all its tracks
            // reports false on the next tick instead of waiting out its delay. If even one track
            // remains, the animation runs on and finishes with true.
            if (r.hadTracks && r.tracks.empty())
            {
                done.emplace_back(std::move(r.completion), false);
                it = running_.erase(it);
                continue;
            }
            // A zero duration with a delay counts as complete, so the values jump to their end as
            // soon as the start time is reached.
            double t = r.duration > 0 ? (now - r.start) / r.duration : 1.0;
            if (now < r.start)
            {
                ++it;
                continue;
            }
            t = std::clamp(t, 0.0, 1.0);
            float p = Ease(r.curve, t);
            for (const Track& track : r.tracks)
                if (std::shared_ptr<View> v = track.view.lock())
                    Apply(*v, track, t >= 1.0 ? 1.0f : p);
            if (t >= 1.0)
            {
                done.emplace_back(std::move(r.completion), true);
                it = running_.erase(it);
            }
            else
                ++it;
        }
        // No ticks are spent while nothing runs; EnsureTicking makes a new timer at the next
        // Start.
        if (running_.empty() && timer_)
        {
            timer_->Invalidate();
            timer_.reset();
        }
        for (auto& [completion, finished] : done)
            if (completion)
                completion(finished);
    }

  private:
    static void Apply(View& v, const Track& t, float p);

    void EnsureTicking()
    {
        if (timer_ && timer_->IsValid())
            return;
        timer_ = Timer::Scheduled(1.0 / 60.0, true, [this](Timer&) { Tick(); });
    }

    std::vector<Running> running_;
    std::shared_ptr<Timer> timer_;
};

// Writes presentation_ only. The model values were already set to their targets by the setters, so
// code that reads them in mid-animation sees the final state.
void Animator::Apply(View& v, const Track& t, float p)
{
    switch (t.property)
    {
    case Property::Frame:
        v.presentation_.frame = Rect(Mix(t.fromFrame.X(), t.toFrame.X(), p), Mix(t.fromFrame.Y(), t.toFrame.Y(), p),
                                     Mix(t.fromFrame.Width(), t.toFrame.Width(), p),
                                     Mix(t.fromFrame.Height(), t.toFrame.Height(), p));
        break;
    case Property::Alpha:
        v.presentation_.alpha = Mix(t.from, t.to, p);
        break;
    case Property::Scale:
        v.presentation_.scale = Mix(t.from, t.to, p);
        break;
    }
    v.ApplyPresentation();
}

// Runs changes with a fresh transaction open. A nested call gets its own timing and adds nothing
// to the outer transaction, which is put back afterwards.
void View::Animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion,
                   double delay, AnimationOptions options)
{
    Transaction t{std::max(0.0, duration), std::max(0.0, delay), options, {}, duration <= 0 && delay <= 0};
    Transaction* outer = currentTransaction;
    currentTransaction = &t;
    if (changes)
        changes();
    currentTransaction = outer;
    // The values are already in place, but the completion still goes through a zero-delay timer
    // rather than being called from here.
    if (t.immediate)
    {
        if (completion)
            Timer::After(0, [completion] { completion(true); });
        return;
    }
    // Nothing animatable changed, so a timer stands in for the animation: with delay 0.2 and
    // duration 0.3 the completion is scheduled after 0.5.
    if (t.tracks.empty())
    {
        if (completion)
            Timer::After(t.delay + t.duration, [completion] { completion(true); });
        return;
    }
    Animator::Instance().Start(t, std::move(completion));
}

// Hides the open transaction, so setters called from changes take the direct path even within an
// Animate block.
void View::PerformWithoutAnimation(const std::function<void()>& changes)
{
    Transaction* outer = currentTransaction;
    currentTransaction = nullptr;
    changes();
    currentTransaction = outer;
}

size_t View::RunningAnimationCount() { return Animator::Instance().Count(); }

// Snaps this view and its whole subtree to their model values. An animation left without tracks by
// this ends on the next tick with finished = false.
void View::RemoveAllAnimations()
{
    Animator::Instance().RemoveView(this);
    presentation_ = {frame_, alpha_, scale_};
    ApplyPresentation();
    for (auto& s : subviews_)
        s->RemoveAllAnimations();
}

// ---------------------------------------------------------------------------------------------------------
// Touches

Point Touch::LocationInView(const View* view) const
{
    if (!view)
        return windowLocation;
    return view->ConvertPointFromView(windowLocation, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// The widget

ViewWidget::ViewWidget(View* view, QWidget* parent) : QWidget(parent), view_(view)
{
    // Keeps Qt from painting a background of its own. paintEvent fills only colours that are not
    // clear, so a clear view shows what lies behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ViewWidget::paintEvent(QPaintEvent*)
{
    if (!view_)
        return;
    // A layout request may still be waiting on its timer; settling it first keeps DrawRect from
    // working with stale geometry.
    view_->LayoutIfNeeded();
    QPainter painter(this);
    if (!view_->background_.IsClear())
        painter.fillRect(rect(), view_->background_.ToQt());
    // The widget's size already includes the scale, so the fill above covers rect() unscaled,
    // while DrawRect gets a scaled painter and can draw in the view's own Bounds().
    float s = view_->presentation_.scale;
    if (s != 1 && s > 0)
        painter.scale(s, s);
    view_->DrawRect(painter, view_->Bounds());
}

static TouchPhase PhaseOf(QEventPoint::State s)
{
    switch (s)
    {
    case QEventPoint::State::Pressed:
        return TouchPhase::Began;
    case QEventPoint::State::Released:
        return TouchPhase::Ended;
    case QEventPoint::State::Stationary:
        return TouchPhase::Stationary;
    default:
        return TouchPhase::Moved;
    }
}

static void Dispatch(View* view, TouchPhase phase, const TouchSet& touches, TouchEvent& ev)
{
    switch (phase)
    {
    case TouchPhase::Began:
        view->TouchesBegan(touches, ev);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        view->TouchesMoved(touches, ev);
        break;
    case TouchPhase::Ended:
        view->TouchesEnded(touches, ev);
        break;
    case TouchPhase::Cancelled:
        view->TouchesCancelled(touches, ev);
        break;
    }
}

void ViewWidget::DeliverMouse(QMouseEvent* event, TouchPhase phase, int tapCount)
{
    // An ignored event is offered by Qt to the parent widget, so right-button input passes through
    // views untouched.
    if (!view_ || event->button() == Qt::RightButton || event->buttons() & Qt::RightButton)
    {
        event->ignore();
        return;
    }
    // Holds the view, and with it this widget, until the handler returns, since a touch callback
    // may drop the last other reference.
    std::shared_ptr<View> keep = view_->weak_from_this().lock();
    // In window coordinates, worked out from the widget (synthesised events may carry no scene position).
    QPointF scene = QPointF(mapTo(window(), QPoint(0, 0))) + event->position();
    Touch t;
    t.id = 0;
    t.phase = phase;
    t.tapCount = tapCount;
    t.windowLocation = {static_cast<float>(scene.x()), static_cast<float>(scene.y())};
    // A press has no earlier point, so its movement is zero. This must be read before lastMouse_
    // is overwritten below: a press at (10, 10) followed by a move to (14, 10) reports (10, 10) as
    // previous.
    t.previousLocation = phase == TouchPhase::Began ? t.windowLocation : lastMouse_;
    t.timestamp = RunLoop::Main().Now();
    t.view = keep;
    lastMouse_ = t.windowLocation;
    TouchEvent ev{{t}, true};
    Dispatch(view_, phase, ev.allTouches, ev);
    event->accept(); // the view passed the touch along its own chain already
}

void ViewWidget::mousePressEvent(QMouseEvent* e)
{
    tapCount_ = 1;
    DeliverMouse(e, TouchPhase::Began, 1);
}
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends this in place of the second press, so a double click arrives as Began with count 2.
    // tapCount_ carries that count to the moves and the release that follow, until the next press
    // resets it.
    tapCount_ = 2;
    DeliverMouse(e, TouchPhase::Began, 2);
}
void ViewWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        DeliverMouse(e, TouchPhase::Moved, tapCount_);
}
void ViewWidget::mouseReleaseEvent(QMouseEvent* e) { DeliverMouse(e, TouchPhase::Ended, tapCount_); }

void ViewWidget::keyPressEvent(QKeyEvent* e)
{
    if (view_ && view_->KeyPressed(*e))
        e->accept();
    else
        e->ignore();
}

void ViewWidget::keyReleaseEvent(QKeyEvent* e)
{
    if (view_ && view_->KeyReleased(*e))
        e->accept();
    else
        e->ignore();
}

void ViewWidget::wheelEvent(QWheelEvent* e)
{
    // Exact pixel deltas win when the device supplies them; otherwise 120 angle units, one usual
    // wheel notch, become 40 points. The sign is flipped on the way out, so a notch of +120
    // reaches WheelScrolled as -40.
    QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 40.0 : QPointF(e->pixelDelta());
    if (view_ && view_->WheelScrolled(static_cast<float>(-d.x()), static_cast<float>(-d.y())))
        e->accept();
    else
        e->ignore();
}

void ViewWidget::resizeEvent(QResizeEvent*)
{
    // Only a top-level view takes its size from the widget. For the others ApplyWidgetGeometry
    // sets the widget from the frame, and feeding the rounded result back would disturb the model.
    if (view_ && view_->topLevel_)
        view_->TopLevelResized({static_cast<float>(width()), static_cast<float>(height())});
}

void ViewWidget::closeEvent(QCloseEvent* e)
{
    if (view_ && !view_->CloseRequested())
        e->ignore();
    else
        e->accept();
}

void ViewWidget::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    if (view_)
        view_->FocusChanged(true);
}

void ViewWidget::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    if (view_)
        view_->FocusChanged(false);
}

bool ViewWidget::event(QEvent* e)
{
    switch (e->type())
    {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        if (!view_)
            return QWidget::event(e);
        auto* te = static_cast<QTouchEvent*>(e);
        std::shared_ptr<View> keep = view_->weak_from_this().lock();
        TouchSet byPhase[5];
        for (const QEventPoint& p : te->points())
        {
            // Without multi-touch the first finger pressed owns the sequence. Points with another
            // id are dropped until it lifts or the touch is cancelled, which frees the slot for a
            // new press.
            if (!view_->multiTouch_)
            {
                if (firstTouch_ < 0 && p.state() == QEventPoint::State::Pressed)
                    firstTouch_ = p.id();
                if (p.id() != firstTouch_)
                    continue;
                if (p.state() == QEventPoint::State::Released || e->type() == QEvent::TouchCancel)
                    firstTouch_ = -1;
            }
            Touch t;
            t.id = p.id();
            t.phase = e->type() == QEvent::TouchCancel ? TouchPhase::Cancelled : PhaseOf(p.state());
            QPointF origin = QPointF(mapTo(window(), QPoint(0, 0)));
            QPointF at = origin + p.position(), last = origin + p.lastPosition();
            t.windowLocation = {static_cast<float>(at.x()), static_cast<float>(at.y())};
            t.previousLocation = {static_cast<float>(last.x()), static_cast<float>(last.y())};
            t.timestamp = RunLoop::Main().Now();
            t.view = keep;
            byPhase[static_cast<int>(t.phase)].push_back(t);
        }
        if (e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel)
            firstTouch_ = -1;
        // The handlers get the touches of one phase as their argument, while the event carries the
        // touches of all phases, so a gesture can look at the fingers that did not change.
        TouchSet all;
        for (auto& set : byPhase)
            all.insert(all.end(), set.begin(), set.end());
        // One call per phase that has touches. Phase value 2 gets no call of its own; its touches
        // appear only in allTouches.
        for (int phase : {0, 1, 3, 4})
            if (!byPhase[phase].empty())
            {
                TouchEvent ev{all, true};
                Dispatch(view_, static_cast<TouchPhase>(phase), byPhase[phase], ev);
            }
        // Qt sends the later updates and the end of a sequence only to a widget that accepted its
        // TouchBegin.
        e->accept();
        return true;
    }
    default:
        return QWidget::event(e);
    }
}

bool ViewWidget::focusNextPrevChild(bool next)
{
    // A modal layer (an alert, a sheet) keeps Tab inside itself.
    if (view_ && property("tbModal").toBool())
    {
        QList<QWidget*> chain;
        for (QWidget* w : findChildren<QWidget*>())
            if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                chain.push_back(w);
        // Nothing inside can take focus. Returning true claims the Tab as handled, so focus does
        // not slip out of the layer.
        if (chain.isEmpty())
            return true;
        int at = static_cast<int>(chain.indexOf(QApplication::focusWidget()));
        int n = static_cast<int>(chain.size());
        // Wraps at both ends; adding n keeps the value from going negative. With three widgets,
        // going back from index 0 gives (0 - 1 + 3) % 3 = 2. Focus outside the chain gives at = -1
        // and starts at the first widget.
        int to = at < 0 ? 0 : (at + (next ? 1 : -1) + n) % n;
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------------------------------------
// The view

View::View(Rect frame) { Init(frame); }

void View::Init(Rect frame)
{
    widget_ = new ViewWidget(this);
    frame_ = frame;
    presentation_ = {frame, 1, 1};
    ApplyWidgetGeometry();
    widget_->setVisible(false); // shown once it has a visible superview
}

View::~View()
{
    // Tracks are matched by address, and a later view could be allocated at this one, so none may
    // stay behind.
    Animator::Instance().RemoveView(this);
    // Subviews that outlive this view keep their widgets.
    for (auto& s : subviews_)
    {
        s->superview_ = nullptr;
        if (s->widget_)
            s->widget_->setParent(nullptr);
    }
    if (widget_)
    {
        widget_->Detach();
        delete widget_;
    }
}

View* View::FromWidget(const QWidget* widget)
{
    auto* vw = qobject_cast<const ViewWidget*>(widget);
    return vw ? vw->OwnerView() : nullptr;
}

// Sets the model frame at once. Either way older frame animations lose their track for this view;
// an animated change then starts from the frame now on screen, so interrupting a move causes no
// jump.
void View::SetFrame(Rect frame)
{
    Rect old = frame_;
    frame_ = frame;
    if (currentTransaction && !currentTransaction->immediate)
    {
        Track t{weak_from_this(), this, Property::Frame, presentation_.frame, frame};
        Animator::Instance().Supersede(this, Property::Frame);
        currentTransaction->tracks.push_back(t);
    }
    else
    {
        Animator::Instance().Supersede(this, Property::Frame);
        presentation_.frame = frame;
        ApplyPresentation();
    }
    // A pure move skips all of this. The transaction is still open here, so the subviews' own
    // SetFrame calls record tracks and animate along with this view.
    if (old.size != frame.size)
    {
        if (autoresizesSubviews_)
            AutoresizeSubviews(old.size, frame.size);
        SetNeedsLayout();
        SetNeedsDisplay();
    }
}

void View::SetCenter(Point c)
{
    SetFrame(Rect(c.x - frame_.Width() / 2, c.y - frame_.Height() / 2, frame_.Width(), frame_.Height()));
}

void View::SetScale(float scale)
{
    scale_ = scale;
    if (currentTransaction && !currentTransaction->immediate)
    {
        Track t{weak_from_this(), this, Property::Scale, {}, {}, presentation_.scale, scale};
        Animator::Instance().Supersede(this, Property::Scale);
        currentTransaction->tracks.push_back(t);
        return;
    }
    Animator::Instance().Supersede(this, Property::Scale);
    presentation_.scale = scale;
    ApplyPresentation();
}

// Moves only the fixed point for scaling; at scale 1 the widget's geometry does not depend on it.
void View::SetAnchorPoint(Point anchor)
{
    anchor_ = anchor;
    ApplyPresentation();
}

void View::SetAlpha(float alpha)
{
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    alpha_ = alpha;
    if (currentTransaction && !currentTransaction->immediate)
    {
        Track t{weak_from_this(), this, Property::Alpha, {}, {}, presentation_.alpha, alpha};
        Animator::Instance().Supersede(this, Property::Alpha);
        currentTransaction->tracks.push_back(t);
        return;
    }
    Animator::Instance().Supersede(this, Property::Alpha);
    presentation_.alpha = alpha;
    ApplyPresentation();
}

// The one path from presentation_ to the widget, shared by direct setters and animation ticks.
// PresentationChanged comes last, so overrides such as those of the text controls see the widget
// already updated.
void View::ApplyPresentation()
{
    ApplyWidgetGeometry();
    ApplyOpacity();
    PresentationChanged();
}

void View::ApplyWidgetGeometry()
{
    // A top-level widget is a real window whose geometry is not driven from the frame.
    if (!widget_ || topLevel_)
        return;
    Rect f = presentation_.frame;
    float s = presentation_.scale;
    if (s != 1)
    {
        // Scales about the anchor, which stays where it is. A 50 x 20 frame at (100, 100) with
        // anchor (0.5, 0.5) and scale 2 has its anchor at (125, 110) and becomes 100 x 40 at (75,
        // 90).
        float ax = f.X() + f.Width() * anchor_.x, ay = f.Y() + f.Height() * anchor_.y;
        f = Rect(ax - f.Width() * anchor_.x * s, ay - f.Height() * anchor_.y * s, f.Width() * s, f.Height() * s);
    }
    // Rounds the edges rather than the size, so views that share an edge stay flush. Neighbours
    // 10.4 wide cover 0 to 10 and 10 to 21, with no gap or overlap.
    int x0 = static_cast<int>(std::lround(f.X())), y0 = static_cast<int>(std::lround(f.Y()));
    int x1 = static_cast<int>(std::lround(f.MaxX())), y1 = static_cast<int>(std::lround(f.MaxY()));
    widget_->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void View::ApplyOpacity()
{
    if (!widget_)
        return;
    float a = presentation_.alpha;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget_->graphicsEffect());
    // An opaque view carries no effect, which spares it the offscreen drawing that graphics
    // effects need. Passing null makes Qt delete the old one.
    if (a >= 0.999f)
    {
        if (effect)
            widget_->setGraphicsEffect(nullptr);
    }
    else
    {
        if (!effect)
        {
            effect = new QGraphicsOpacityEffect(widget_);
            widget_->setGraphicsEffect(effect);
        }
        effect->setOpacity(a);
    }
    // Nearly transparent views take no touches.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !interaction_ || a < 0.01f);
}

void View::SetBackgroundColor(Color color)
{
    background_ = color;
    SetNeedsDisplay();
}

void View::SetHidden(bool hidden)
{
    hidden_ = hidden;
    // A Qt widget without a parent would open as a window of its own, so a detached view only
    // remembers the flag and Attach applies it later.
    if (widget_ && (superview_ || topLevel_))
        widget_->setVisible(!hidden);
}

void View::SetUserInteractionEnabled(bool enabled)
{
    interaction_ = enabled;
    ApplyOpacity();
}

void View::SetMultipleTouchEnabled(bool enabled) { multiTouch_ = enabled; }

void View::SetContentMode(ContentMode mode)
{
    contentMode_ = mode;
    SetNeedsDisplay();
}

// Depth-first search that tests this view before its subviews, so with duplicate tags the first in
// that order wins.
std::shared_ptr<View> View::ViewWithTag(int tag)
{
    if (tag_ == tag)
        return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto found = s->ViewWithTag(tag))
            return found;
    return nullptr;
}

void View::AddSubview(const std::shared_ptr<View>& view) { InsertSubview(view, subviews_.size()); }

void View::InsertSubview(const std::shared_ptr<View>& view, size_t index)
{
    if (!view || view.get() == this)
        return;
    Attach(view, index);
}

void View::Attach(const std::shared_ptr<View>& view, size_t index)
{
    std::shared_ptr<View> keep = view;
    View* old = view->superview_;
    if (old)
    {
        auto& siblings = old->subviews_;
        auto it = std::find(siblings.begin(), siblings.end(), view);
        if (it != siblings.end())
        {
            // Moving a view within the same parent shifts the later slots down by one. In [A, B,
            // C], moving A to index 2 becomes index 1 after the erase and gives [B, A, C], so A
            // still lands in front of C's old place.
            if (old == this && static_cast<size_t>(it - siblings.begin()) < index)
                --index;
            siblings.erase(it);
        }
    }
    // Clamping lets callers pass any large index to mean the front.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    // setParent hides the widget, so the visibility has to be set again afterwards. A reorder
    // under the same parent skips the reparenting.
    if (view->widget_->parentWidget() != widget_)
        view->widget_->setParent(widget_);
    view->ApplyPresentation();
    view->widget_->setVisible(!view->hidden_);
    RestackWidgets();
    // A reorder changes neither superview nor window, so it sends no notifications.
    if (old != this)
    {
        view->DidMoveToSuperview();
        view->NotifyWindowChange();
    }
}

// Raising the widgets in list order leaves the last subview on top, which makes the order of
// subviews_ the stacking order.
void View::RestackWidgets()
{
    for (auto& s : subviews_)
        s->widget_->raise();
}

void View::InsertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    // A sibling that is not found puts the view at the front, whereas InsertSubviewBelow puts it
    // at the back. The index is taken before the view leaves its old slot; Attach corrects for
    // that.
    InsertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::InsertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    InsertSubview(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::BringSubviewToFront(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end())
        return;
    std::shared_ptr<View> v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
    RestackWidgets();
}

void View::SendSubviewToBack(const View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end())
        return;
    std::shared_ptr<View> v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
    RestackWidgets();
}

void View::RemoveFromSuperview()
{
    View* parent = superview_;
    if (!parent)
        return;
    // The parent's list may hold the last reference, and the erase below would then destroy this
    // view in the middle of the method.
    std::shared_ptr<View> keep = weak_from_this().lock();
    // Focus is handed to the parent before hiding, because Qt moves the focus of a hidden widget
    // on to the next one in the Tab chain.
    if (widget_->hasFocus() || widget_->isAncestorOf(QApplication::focusWidget()))
        parent->widget_->setFocus();
    auto& siblings = parent->subviews_;
    std::erase_if(siblings, [this](const std::shared_ptr<View>& s) { return s.get() == this; });
    superview_ = nullptr;
    widget_->setVisible(false);
    widget_->setParent(nullptr);
    DidMoveToSuperview();
    NotifyWindowChange();
}

bool View::IsDescendantOf(const View* view) const
{
    for (const View* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

Window* View::GetWindow() const
{
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    // Null when the topmost view is not a Window, as for a subtree that is not attached.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Compares with the window last reported, so a view hears only of real changes. The walk still
// goes through the whole subtree, parents before children. A direct move between two windows
// reaches the controller as a join.
void View::NotifyWindowChange()
{
    Window* w = GetWindow();
    if (w != lastWindow_)
    {
        bool joined = w != nullptr, left = lastWindow_ != nullptr && w == nullptr;
        lastWindow_ = w;
        DidMoveToWindow();
        if (controller_ && (joined || left))
            controller_->ViewWindowChanged(joined);
    }
    for (auto& s : subviews_)
        s->NotifyWindowChange();
}

// Sums the model frames up to, but not including, the root. A button at (10, 5) in a panel at
// (100, 50) directly under the window gives (110, 55). Scale and running animations do not enter
// into it.
Point View::OriginInWindow() const
{
    Point p{0, 0};
    for (const View* v = this; v; v = v->superview_)
    {
        if (!v->superview_)
            break; // the window's own origin is its coordinate origin
        p.x += v->frame_.X();
        p.y += v->frame_.Y();
    }
    return p;
}

// Goes through window coordinates. This and ConvertPointFromView call each other, but the inner
// call passes null, which ends the recursion.
Point View::ConvertPointToView(Point p, const View* view) const
{
    Point o = OriginInWindow();
    Point w{p.x + o.x, p.y + o.y};
    return view ? view->ConvertPointFromView(w, nullptr) : w;
}

Point View::ConvertPointFromView(Point p, const View* view) const
{
    Point w = view ? view->ConvertPointToView(p, nullptr) : p;
    Point o = OriginInWindow();
    return {w.x - o.x, w.y - o.y};
}

Rect View::ConvertRectToView(Rect r, const View* view) const
{
    Point o = ConvertPointToView(r.origin, view);
    return Rect(o.x, o.y, r.Width(), r.Height());
}

// Uses the subviews' frames as they were laid out for oldSize, so the margins can still be worked
// out from it. Negative sizes are cut to zero.
void View::AutoresizeSubviews(Size oldSize, Size newSize)
{
    float dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
    for (auto& s : subviews_)
    {
        unsigned m = s->autoresizing_;
        if (m == AutoresizingNone)
            continue;
        Rect f = s->frame_;
        // The change is shared among the flexible parts, in proportion to their sizes.
        auto share = [](float delta, bool a, bool b, bool c, float sa, float sb, float sc, float* da, float* db) {
            float total = (a ? sa : 0) + (b ? sb : 0) + (c ? sc : 0);
            int n = (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0);
            *da = *db = 0;
            // Nothing is flexible on this axis, so position and size stay and the far margin
            // absorbs the change.
            if (n == 0)
                return;
            // When the flexible parts are all zero in size they share equally, which also avoids a
            // division by zero.
            auto part = [&](bool on, float size) { return !on ? 0 : total > 0 ? delta * size / total : delta / n; };
            *da = part(a, sa);
            *db = part(b, sb);
        };
        float dx, dwid;
        // With a parent growing from 100 to 140 and a subview at x 20, width 60, a flexible width
        // alone takes all 40. With the right margin (20) flexible too, the width gets 40 * 60 / 80
        // = 30 and becomes 90.
        share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.X(), f.Width(),
              oldSize.width - f.MaxX(), &dx, &dwid);
        float dy, dhei;
        share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.Y(), f.Height(),
              oldSize.height - f.MaxY(), &dy, &dhei);
        s->SetFrame(Rect(f.X() + dx, f.Y() + dy, std::max(0.0f, f.Width() + dwid), std::max(0.0f, f.Height() + dhei)));
    }
}

void View::SetNeedsLayout()
{
    // Repeated requests before the next layout share one timer. The timer holds a weak pointer, so
    // a pending layout does not keep the view alive.
    if (needsLayout_)
        return;
    needsLayout_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    if (weak.expired())
        return; // still being made: laid out when first drawn or asked
    Timer::After(0, [weak] {
        if (auto v = weak.lock())
            v->LayoutIfNeeded();
    });
}

void View::LayoutIfNeeded()
{
    if (needsLayout_)
    {
        // Cleared before the call, so a SetNeedsLayout made during LayoutSubviews asks for another
        // pass instead of being lost.
        needsLayout_ = false;
        LayoutSubviews();
    }
    // Goes down even if this view was clean, as a subview may be dirty on its own. The index loop
    // and the held reference allow for layout code that adds or removes subviews.
    for (size_t i = 0; i < subviews_.size(); ++i)
    {
        std::shared_ptr<View> s = subviews_[i];
        s->LayoutIfNeeded();
    }
}

void View::SizeToFit()
{
    Size s = SizeThatFits(frame_.size);
    SetFrame(Rect(frame_.X(), frame_.Y(), s.width, s.height));
}

void View::SetNeedsDisplay()
{
    if (widget_)
        widget_->update();
}

bool View::BecomeFirstResponder()
{
    if (!CanBecomeFirstResponder())
        return false;
    // Widgets start with NoFocus; from here on clicks and Tab can reach this one as well.
    widget_->setFocusPolicy(Qt::StrongFocus);
    widget_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool View::ResignFirstResponder()
{
    if (IsFirstResponder())
        widget_->clearFocus();
    return true;
}

bool View::IsFirstResponder() const
{
    QWidget* f = QApplication::focusWidget();
    // A plain Qt widget inside, such as a line edit, counts as this view's focus; a focused widget
    // that belongs to another View does not.
    return f && (f == widget_ || (widget_->isAncestorOf(f) && View::FromWidget(f) == nullptr));
}

// The controller is asked first, then the superview. handled is set to true before each call, so a
// receiver that leaves the flag alone has consumed the touch, and only one that clears it lets the
// touch go on. At the root with no taker it ends as false. The other three touch methods follow
// the same path.
void View::TouchesBegan(const TouchSet& touches, TouchEvent& event)
{
    if (controller_)
    {
        event.handled = true;
        static_cast<Responder*>(controller_)->TouchesBegan(touches, event);
        if (event.handled)
            return;
    }
    if (View* up = superview_)
    {
        event.handled = true;
        up->TouchesBegan(touches, event);
        return;
    }
    event.handled = false;
}

void View::TouchesMoved(const TouchSet& touches, TouchEvent& event)
{
    if (controller_)
    {
        event.handled = true;
        static_cast<Responder*>(controller_)->TouchesMoved(touches, event);
        if (event.handled)
            return;
    }
    if (View* up = superview_)
    {
        event.handled = true;
        up->TouchesMoved(touches, event);
        return;
    }
    event.handled = false;
}

void View::TouchesEnded(const TouchSet& touches, TouchEvent& event)
{
    if (controller_)
    {
        event.handled = true;
        static_cast<Responder*>(controller_)->TouchesEnded(touches, event);
        if (event.handled)
            return;
    }
    if (View* up = superview_)
    {
        event.handled = true;
        up->TouchesEnded(touches, event);
        return;
    }
    event.handled = false;
}

void View::TouchesCancelled(const TouchSet& touches, TouchEvent& event)
{
    if (controller_)
    {
        event.handled = true;
        static_cast<Responder*>(controller_)->TouchesCancelled(touches, event);
        if (event.handled)
            return;
    }
    if (View* up = superview_)
    {
        event.handled = true;
        up->TouchesCancelled(touches, event);
        return;
    }
    event.handled = false;
}

// Asks only this view's controller. On false ViewWidget ignores the key event, and Qt then offers
// it to the parent widget, so the climb to superviews happens there.
bool View::KeyPressed(QKeyEvent& event)
{
    return controller_ ? static_cast<Responder*>(controller_)->KeyPressed(event) : false;
}

bool View::KeyReleased(QKeyEvent& event)
{
    return controller_ ? static_cast<Responder*>(controller_)->KeyReleased(event) : false;
}

} // namespace tb
