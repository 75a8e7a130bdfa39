/*
 * Draws two loading displays with QPainter. ActivityIndicator advances a phase from a repeating
 * timer, and each step asks for a redraw in which the ticks fade by their distance behind that
 * phase. ProgressHUD owns a large indicator and runs it only while shown in indeterminate mode; in
 * determinate mode it paints a disc in the same place. Its Show and Hide share a generation
 * counter, so that a fade-out overtaken by a new Show doesn't finish the hiding.
 */
#include "platform/ui/activity_indicator.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/services/clock.h"

namespace tb
{

static float IndicatorSide(ActivityIndicatorStyle s) { return s == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : View(Rect(0, 0, IndicatorSide(style), IndicatorSide(style))), style_(style)
{
    SetUserInteractionEnabled(false);
    // Agrees with the initial state, stopped with hidesWhenStopped_ on; StartAnimating() reveals
    // it.
    SetHidden(true);
}

ActivityIndicator::~ActivityIndicator()
{
    if (timer_)
        timer_->Invalidate();
}

void ActivityIndicator::SetStyle(ActivityIndicatorStyle style)
{
    style_ = style;
    Rect f = Frame();
    float s = IndicatorSide(style);
    // The top left corner stays put, so a change from 20 to 37 grows the view right and down.
    SetFrame(Rect(f.X(), f.Y(), s, s));
}

Color ActivityIndicator::GetColor() const
{
    if (customColor_)
        return color_;
    return style_ == ActivityIndicatorStyle::Gray ? Color::Grey(0.5f) : Color::White();
}

void ActivityIndicator::SetColor(Color c)
{
    color_ = c;
    customColor_ = true;
    SetNeedsDisplay();
}

void ActivityIndicator::StartAnimating()
{
    if (animating_)
        return;
    animating_ = true;
    SetHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    // Twelve steps a second over twelve phases make one turn a second. The callback holds the view
    // weakly, because the view owns the timer and a strong reference would keep both alive.
    timer_ = Timer::Scheduled(1.0 / 12, true, [weak](Timer& t) {
        auto v = std::static_pointer_cast<ActivityIndicator>(weak.lock());
        if (!v)
        {
            t.Invalidate();
            return;
        }
        v->phase_ = (v->phase_ + 1) % 12;
        v->SetNeedsDisplay();
    });
}

void ActivityIndicator::StopAnimating()
{
    animating_ = false;
    if (timer_)
        timer_->Invalidate();
    timer_.reset();
    if (hidesWhenStopped_)
        SetHidden(true);
}

void ActivityIndicator::SetHidesWhenStopped(bool on)
{
    hidesWhenStopped_ = on;
    // While it spins the view stays visible, and the new setting counts at the next stop.
    if (!animating_)
        SetHidden(on);
}

void ActivityIndicator::DrawRect(QPainter& p, Rect b)
{
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = GetColor().ToQt();
    float side = std::min(b.Width(), b.Height());
    // For a side of 20 the ticks run from 4.4 to 9 from the centre and are 2 wide, as 20 * 0.09 =
    // 1.8 is below the minimum. The outer end is pulled in by half the width to leave room for the
    // round cap.
    float outer = side / 2, inner = side * 0.22f, width = std::max(2.0f, side * 0.09f);
    p.translate(b.MidX(), b.MidY());
    for (int i = 0; i < 12; ++i)
    {
        QColor tick = c;
        // Counts the steps since tick i led; the + 12 keeps the remainder from going negative. At
        // phase 2, tick 2 has age 0 and full strength, tick 1 has 11/12 of it, and tick 3 has age
        // 11 and is held at 0.2.
        int age = (phase_ - i + 12) % 12;
        tick.setAlphaF(c.alphaF() * std::max(0.2, 1.0 - age / 12.0));
        p.setPen(QPen(tick, width, Qt::SolidLine, Qt::RoundCap));
        // The quarter turn taken off puts tick 0 at the top; as y grows downward, higher ticks
        // follow clockwise.
        double a = i * M_PI / 6 - M_PI / 2;
        p.drawLine(QPointF(std::cos(a) * inner, std::sin(a) * inner),
                   QPointF(std::cos(a) * (outer - width / 2), std::sin(a) * (outer - width / 2)));
    }
}

// ---------------------------------------------------------------------------------------------------------

ProgressHUD::ProgressHUD(const std::shared_ptr<View>& over) : View(over ? over->Bounds() : Rect(0, 0, 320, 480))
{
    SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    SetAlpha(0);
    spinner_ = Make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    AddSubview(spinner_);
}

ProgressHUD::~ProgressHUD() = default;

std::shared_ptr<ProgressHUD> ProgressHUD::ShowAddedTo(const std::shared_ptr<View>& view, bool animated)
{
    // The view must not be null here, although the constructor accepts that. Removal on hide stays
    // off, so after Hide the overlay remains a hidden subview that can be shown again.
    auto hud = Make<ProgressHUD>(view);
    view->AddSubview(hud);
    hud->Show(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::ShowAddedTo(const std::shared_ptr<View>& view,
                                                   const std::string& label, ProgressHUDMode mode,
                                                   bool animated)
{
    auto hud = Make<ProgressHUD>(view);
    hud->SetLabelText(label);
    hud->SetMode(mode);
    hud->SetRemoveFromSuperviewOnHide(true);
    view->AddSubview(hud);
    hud->Show(animated);
    return hud;
}

void ProgressHUD::SetLabelText(const std::string& text)
{
    label_ = text;
    SetNeedsDisplay();
}

void ProgressHUD::SetMode(ProgressHUDMode mode)
{
    mode_ = mode;
    // Before Show the spinner stays stopped whatever the mode; Show starts it if the mode calls
    // for it.
    if (showing_ && mode == ProgressHUDMode::Indeterminate)
        spinner_->StartAnimating();
    else
        spinner_->StopAnimating();
    SetNeedsDisplay();
}

void ProgressHUD::SetProgress(float progress)
{
    // NaN would pass through clamp unchanged, so it is caught first. Infinity gives 0 too, while
    // 1.7 gives 1.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    SetNeedsDisplay();
}

void ProgressHUD::Show(bool animated)
{
    // Makes the completion of a fade-out still running see a stale number and leave the overlay
    // alone.
    ++generation_;
    showing_ = true;
    SetHidden(false);
    if (mode_ == ProgressHUDMode::Indeterminate)
        spinner_->StartAnimating();
    SetNeedsLayout();
    if (animated)
        View::Animate(0.3, [this] { SetAlpha(1); });
    else
        SetAlpha(1);
}

void ProgressHUD::Hide(bool animated)
{
    if (!showing_)
        return;
    showing_ = false;
    // If this Hide takes number 2 and a Show then makes it 3, done compares 3 with 2 and skips
    // Done(). The weak reference covers an overlay destroyed during the fade.
    int gen = ++generation_;
    std::weak_ptr<View> weak = weak_from_this();
    auto done = [weak, gen](bool) {
        auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (self && self->generation_ == gen)
            self->Done();
    };
    if (animated)
        View::Animate(0.3, [this] { SetAlpha(0); }, done);
    else
    {
        SetAlpha(0);
        Done();
    }
}

void ProgressHUD::Done()
{
    spinner_->StopAnimating();
    SetHidden(true);
    if (removeOnHide_)
        RemoveFromSuperview();
}

Rect ProgressHUD::BoxFrame() const
{
    Size text = Font::BoldSystem(16).Measure(label_);
    // The label gets 20 of margin on each side, within 120 and the view's width less 40. In a view
    // 320 wide, a text of 200 gives a box of 240, and one of 400 gives 280.
    float w = std::max(120.0f, std::min(Frame().Width() - 40, text.width + 40));
    float h = label_.empty() ? 100 : 120;
    Rect b = Bounds();
    return Rect(std::floor((b.Width() - w) / 2), std::floor((b.Height() - h) / 2), w, h);
}

void ProgressHUD::LayoutSubviews()
{
    Rect box = BoxFrame();
    Rect s = spinner_->Frame();
    spinner_->SetFrame(Rect(std::floor(box.MidX() - s.Width() / 2), box.Y() + 20, s.Width(), s.Height()));
}

void ProgressHUD::DrawRect(QPainter& p, Rect)
{
    p.setRenderHint(QPainter::Antialiasing);
    Rect box = BoxFrame();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(box.ToQt(), 10, 10);
    if (mode_ == ProgressHUDMode::Determinate)
    {
        // Takes the spinner's place, 20 below the top of the box. It ends at 56, which leaves 10
        // before the label at 66.
        QRectF disc(box.MidX() - 18, box.Y() + 20, 36, 36);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 90 * 16 puts the edge at the top and the negative span fills clockwise:
        // progress 0.25 gives -1440, a quarter.
        p.drawPie(disc.adjusted(3, 3, -3, -3), 90 * 16, -static_cast<int>(std::lround(progress_ * 360 * 16)));
    }
    if (!label_.empty())
    {
        p.setPen(Qt::white);
        p.setFont(Font::BoldSystem(16).ToQt());
        p.drawText(QRectF(box.X() + 10, box.Y() + 66, box.Width() - 20, 34), Qt::AlignCenter, QString::fromStdString(label_));
    }
}

} // namespace tb
