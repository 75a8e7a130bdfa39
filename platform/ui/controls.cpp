/*
 * Draws labels, images, buttons, switches and sliders with Qt painters and turns touches and keys
 * into control events. Control holds the enabled, selected, highlighted and tracking state, calls
 * the tracking hooks that Switch and Slider override, and sends events to the registered targets.
 * Button picks its title, colours and images by that state, so its state setters end in Refresh,
 * which feeds the label. The setters ask for a repaint or a new layout, and drawing reads the
 * stored fields. ImageView::DrawImage is the shared picture painter for image views, buttons and
 * slider thumbs.
 */
#include "platform/ui/controls.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tb
{

// ---------------------------------------------------------------------------------------------------------
// Label

Label::Label(Rect frame) : View(frame) {}

void Label::SetText(const std::string& text)
{
    // Button::Refresh sets the title again at every state change; equal text costs no repaint
    // request here.
    if (text_ == text)
        return;
    text_ = text;
    SetNeedsDisplay();
}
void Label::SetFont(const Font& font)
{
    font_ = font;
    SetNeedsDisplay();
}
void Label::SetTextColor(Color c)
{
    textColor_ = c;
    SetNeedsDisplay();
}
void Label::SetHighlightedTextColor(Color c)
{
    highlightedTextColor_ = c;
    SetNeedsDisplay();
}
void Label::SetShadowColor(Color c)
{
    shadowColor_ = c;
    SetNeedsDisplay();
}
void Label::SetShadowOffset(Size s)
{
    shadowOffset_ = s;
    SetNeedsDisplay();
}
void Label::SetTextAlignment(TextAlignment a)
{
    alignment_ = a;
    SetNeedsDisplay();
}
void Label::SetNumberOfLines(int n)
{
    // Negative counts become 0, which means no limit on the number of lines: the text wraps and
    // SizeThatFits leaves its height uncapped.
    lines_ = std::max(0, n);
    SetNeedsDisplay();
}
void Label::SetLineBreakMode(LineBreakMode m)
{
    lineBreak_ = m;
    SetNeedsDisplay();
}
void Label::SetAdjustsFontSizeToFitWidth(bool on)
{
    adjusts_ = on;
    SetNeedsDisplay();
}
void Label::SetHighlighted(bool h)
{
    highlighted_ = h;
    SetNeedsDisplay();
}
void Label::SetEnabled(bool e)
{
    enabled_ = e;
    SetNeedsDisplay();
}

// Shrinks the font in half-point steps until the text fits the label's width or the floor is
// reached. Only one-line labels with adjustment turned on shrink; font_ itself stays as set, so a
// wider frame gets the larger size back.
Font Label::FittedFont() const
{
    Font f = font_;
    if (!adjusts_ || lines_ != 1)
        return f;
    float w = Frame().Width();
    float floor = minimumFontSize_ > 0 ? minimumFontSize_ : 4;
    // The max stops the last step at the floor: size 10.2 with a floor of 10 gives 10, not 9.7. A
    // font already at or below the floor is left alone.
    while (f.size > floor && f.Measure(text_).width > w)
        f.size = std::max(floor, f.size - 0.5f);
    return f;
}

Size Label::SizeThatFits(Size size) const
{
    // Only a count of exactly 1 turns wrapping off, and then the offered width is ignored. A count
    // of 0 or above 1 wraps at that width.
    bool wrap = lines_ != 1;
    Size s = font_.Measure(text_, {wrap ? size.width : 0, 0}, wrap);
    if (lines_ > 1)
    {
        QFontMetricsF m(font_.ToQt());
        // Caps the height at the allowed lines, rounded up so the last one is not cut: 3 lines at
        // a spacing of 18.4 make 55.2, so at most 56.
        s.height = std::min(s.height, static_cast<float>(std::ceil(m.lineSpacing() * lines_)));
    }
    return s;
}

static Qt::Alignment QtAlign(TextAlignment a)
{
    switch (a)
    {
    case TextAlignment::Center:
        return Qt::AlignHCenter;
    case TextAlignment::Right:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

static Qt::TextElideMode Elide(LineBreakMode m)
{
    switch (m)
    {
    case LineBreakMode::TruncateHead:
        return Qt::ElideLeft;
    case LineBreakMode::TruncateMiddle:
        return Qt::ElideMiddle;
    case LineBreakMode::TruncateTail:
        return Qt::ElideRight;
    // The other modes add no ellipsis, so a one-line text that is too long stays whole.
    default:
        return Qt::ElideNone;
    }
}

void Label::DrawRect(QPainter& p, Rect bounds)
{
    if (text_.empty())
        return;
    Font f = FittedFont();
    QFont qf = f.ToQt();
    p.setFont(qf);
    QString text = QString::fromStdString(text_);
    int flags = static_cast<int>(QtAlign(alignment_) | Qt::AlignVCenter);
    // Measured with the fitted font, so a text is shortened only when shrinking the font was not
    // enough. With wrapping, the line break mode plays no part here.
    if (lines_ == 1)
        text = QFontMetricsF(qf).elidedText(text, Elide(lineBreak_), bounds.Width());
    else
        flags |= Qt::TextWordWrap;
    QRectF r = bounds.ToQt();
    // The shadow is painted first so that the text lies over it; a clear colour skips the extra
    // pass.
    if (!shadowColor_.IsClear())
    {
        p.setPen(shadowColor_.ToQt());
        p.drawText(r.translated(shadowOffset_.width, shadowOffset_.height), flags, text);
    }
    Color c = highlighted_ ? highlightedTextColor_ : textColor_;
    // Dims a local copy; the stored colour must stay as it is for when the label is enabled again.
    if (!enabled_)
        c.alpha *= 0.5f;
    p.setPen(c.ToQt());
    p.drawText(r, flags, text);
}

// ---------------------------------------------------------------------------------------------------------
// Image view

ImageView::ImageView(Rect frame) : View(frame) { SetUserInteractionEnabled(false); }

ImageView::ImageView(const Image& image) : View(Rect(0, 0, image.GetSize().width, image.GetSize().height)), image_(image)
{
    SetUserInteractionEnabled(false);
}

void ImageView::SetImage(const Image& image)
{
    image_ = image;
    SetNeedsDisplay();
}
void ImageView::SetHighlightedImage(const Image& image)
{
    highlightedImage_ = image;
    SetNeedsDisplay();
}
void ImageView::SetHighlighted(bool h)
{
    highlighted_ = h;
    SetNeedsDisplay();
}

// Works out a target rectangle from the content mode and scales the image into it. Nothing here
// clips, so the target may reach past the given bounds.
void ImageView::DrawImage(QPainter& p, const Image& image, Rect b, ContentMode mode, float opacity)
{
    if (image.IsNull())
        return;
    Size s = image.GetSize();
    Rect target = b;
    switch (mode)
    {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // Fit takes the smaller ratio and fill the larger. A 200x100 image in a 100x100 box has
        // ratios 0.5 and 1: fit draws 100x50 with 25 free above and below, fill draws 200x100
        // starting at x -50.
        float k = mode == ContentMode::ScaleAspectFit ? std::min(b.Width() / s.width, b.Height() / s.height)
                                                      : std::max(b.Width() / s.width, b.Height() / s.height);
        float w = s.width * k, h = s.height * k;
        target = Rect(b.X() + (b.Width() - w) / 2, b.Y() + (b.Height() - h) / 2, w, h);
        break;
    }
    default: {
        // The remaining modes keep the image's own size. It starts centred, then side modes move
        // one axis and corner modes both: a 20x10 image in a 100x50 box sits at (40, 20), for Top
        // at (40, 0), for BottomRight at (80, 40).
        float x = b.X() + (b.Width() - s.width) / 2, y = b.Y() + (b.Height() - s.height) / 2;
        if (mode == ContentMode::Left || mode == ContentMode::TopLeft || mode == ContentMode::BottomLeft)
            x = b.X();
        if (mode == ContentMode::Right || mode == ContentMode::TopRight || mode == ContentMode::BottomRight)
            x = b.MaxX() - s.width;
        if (mode == ContentMode::Top || mode == ContentMode::TopLeft || mode == ContentMode::TopRight)
            y = b.Y();
        if (mode == ContentMode::Bottom || mode == ContentMode::BottomLeft || mode == ContentMode::BottomRight)
            y = b.MaxY() - s.height;
        target = Rect(x, y, s.width, s.height);
    }
    }
    p.save();
    // Multiplied into the painter's present opacity, so a painter that is already fading keeps its
    // fade. The restore below undoes it.
    p.setOpacity(p.opacity() * opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target.ToQt(), image.ToQt());
    p.restore();
}

void ImageView::DrawRect(QPainter& p, Rect b)
{
    // Without a highlighted image the normal one stays in use.
    const Image& img = highlighted_ && !highlightedImage_.IsNull() ? highlightedImage_ : image_;
    DrawImage(p, img, b, GetContentMode());
}

// ---------------------------------------------------------------------------------------------------------
// Control

Control::Control(Rect frame) : View(frame) { Widget()->setFocusPolicy(Qt::StrongFocus); }

// The events are a bit mask, so one registration can cover several of them. The id is what
// RemoveTarget needs, and ids are not reused after a removal.
int Control::AddTarget(unsigned events, Action action)
{
    int id = nextTarget_++;
    targets_.push_back({id, events, std::make_shared<Action>(std::move(action))});
    return id;
}

void Control::RemoveTarget(int id)
{
    std::erase_if(targets_, [&](const Target& t) { return t.id == id; });
}

void Control::RemoveAllTargets() { targets_.clear(); }

// Gathers the matching actions before running them, so an action may add or remove targets without
// breaking the loop. An action removed by an earlier one still runs in this round, as the list
// holds a share of it. The first line holds a share of the control too, in case an action drops
// the last outside reference.
void Control::SendActions(ControlEvent event)
{
    std::shared_ptr<View> keep = weak_from_this().lock();
    std::vector<std::shared_ptr<Action>> run;
    for (const Target& t : targets_)
        if (t.events & event)
            run.push_back(t.action);
    for (auto& a : run)
        (*a)(*this, event);
}

void Control::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    // A disabled control also stops accepting focus from Tab or a click.
    Widget()->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    SetNeedsDisplay();
}
void Control::SetSelected(bool selected)
{
    selected_ = selected;
    SetNeedsDisplay();
}
void Control::SetHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    SetNeedsDisplay();
}

// The flags combine, so a control can be highlighted and selected at once; Button::ForState has to
// deal with such mixtures.
unsigned Control::State() const
{
    unsigned s = StateNormal;
    if (highlighted_)
        s |= StateHighlighted;
    if (!enabled_)
        s |= StateDisabled;
    if (selected_)
        s |= StateSelected;
    return s;
}

bool Control::InsideTrackingBounds(Point p) const
{
    // A finger is forgiven for drifting a little past the edge.
    const float slack = 70;
    // A control 100 wide accepts x from -70 up to, but not including, 170.
    Rect b = Bounds();
    return p.x >= -slack && p.y >= -slack && p.x < b.Width() + slack && p.y < b.Height() + slack;
}

void Control::TouchesBegan(const TouchSet& touches, TouchEvent& event)
{
    // A touch that is refused here, or by BeginTracking, goes to the base class and leaves
    // tracking_ unset, so its later moves and its end take the same way.
    if (!enabled_ || touches.empty())
        return View::TouchesBegan(touches, event);
    Point p = touches.front().LocationInView(this);
    if (!BeginTracking(p))
        return View::TouchesBegan(touches, event);
    tracking_ = true;
    touchInside_ = true;
    SetHighlighted(true);
    // A second quick tap sends the repeat event first and then the ordinary TouchDown as well.
    if (touches.front().tapCount > 1)
        SendActions(TouchDownRepeat);
    SendActions(TouchDown);
}

void Control::TouchesMoved(const TouchSet& touches, TouchEvent& event)
{
    if (!tracking_ || touches.empty())
        return View::TouchesMoved(touches, event);
    Point p = touches.front().LocationInView(this);
    bool inside = InsideTrackingBounds(p);
    // Runs before the drag events, so their listeners find a slider's value already moved. Enter
    // and exit are sent only when the edge of the slack area is crossed; the inside or outside
    // event follows on every move.
    ContinueTracking(p);
    if (inside != touchInside_)
    {
        touchInside_ = inside;
        SetHighlighted(inside);
        SendActions(inside ? TouchDragEnter : TouchDragExit);
    }
    SendActions(inside ? TouchDragInside : TouchDragOutside);
}

void Control::TouchesEnded(const TouchSet& touches, TouchEvent& event)
{
    if (!tracking_ || touches.empty())
        return View::TouchesEnded(touches, event);
    Point p = touches.front().LocationInView(this);
    bool inside = InsideTrackingBounds(p);
    // Tracking and highlight are cleared first, so the hook and the listeners see the control at
    // rest. EndTracking comes before the touch-up event, so a switch reports ValueChanged before
    // TouchUpInside.
    tracking_ = false;
    SetHighlighted(false);
    EndTracking(p, inside);
    SendActions(inside ? TouchUpInside : TouchUpOutside);
}

void Control::TouchesCancelled(const TouchSet& touches, TouchEvent& event)
{
    if (!tracking_)
        return View::TouchesCancelled(touches, event);
    // EndTracking is not called on a cancel, so a switch does not flip.
    tracking_ = false;
    SetHighlighted(false);
    SendActions(TouchCancel);
}

// A press without a touch, used by KeyPressed: the same down and up events a tap gives, with no
// tracking or highlight. Switch overrides it.
void Control::Activate()
{
    SendActions(TouchDown);
    SendActions(TouchUpInside);
}

bool Control::KeyPressed(QKeyEvent& e)
{
    if (enabled_ && (e.key() == Qt::Key_Space || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) &&
        e.modifiers() == Qt::NoModifier)
    {
        Activate();
        return true;
    }
    return View::KeyPressed(e);
}

void Control::DrawFocusRing(QPainter& p) const
{
    if (!Widget()->hasFocus())
        return;
    p.save();
    // The ring follows the widget's own rectangle, so any transform set for the content is dropped
    // until the restore. Moving the rectangle in by 1 keeps the 2-wide pen inside the widget.
    p.resetTransform();
    QPen pen(QColor(60, 130, 230, 200), 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(Widget()->rect()).adjusted(1, 1, -1, -1), 4, 4);
    p.restore();
}

// ---------------------------------------------------------------------------------------------------------
// Button

Button::Button(ButtonType type, Rect frame) : Control(frame), type_(type)
{
    titleLabel_ = Make<Label>();
    titleLabel_->SetUserInteractionEnabled(false);
    titleLabel_->SetTextAlignment(TextAlignment::Center);
    titleLabel_->SetFont(type == ButtonType::RoundedRect ? Font::BoldSystem(15) : Font::BoldSystem(15));
    titleLabel_->SetShadowOffset({0, 0});
    AddSubview(titleLabel_);
    if (type == ButtonType::RoundedRect)
    {
        titleColors_[StateNormal] = Color::RGB255(50, 79, 133);
        titleColors_[StateHighlighted] = Color::White();
    }
    else
        titleColors_[StateNormal] = Color::White();
    // The round kinds have a minimum size: an empty frame becomes 29 by 31, while a side that is
    // already longer is kept.
    if (type == ButtonType::DetailDisclosure || type == ButtonType::ContactAdd || type == ButtonType::InfoDark ||
        type == ButtonType::InfoLight)
        SetFrame(Rect(frame.X(), frame.Y(), std::max(frame.Width(), 29.0f), std::max(frame.Height(), 31.0f)));
    Refresh();
}

// Lets a button define few states and still answer for mixtures. With entries for normal and
// disabled only, highlighted plus disabled finds no exact entry and none for highlighted, and so
// takes the disabled one.
template <typename T>
T Button::ForState(const std::map<unsigned, T>& m, unsigned state, T fallback) const
{
    // The exact state, then its single flags in the order highlighted, selected, disabled, then normal.
    if (auto it = m.find(state); it != m.end())
        return it->second;
    for (unsigned flag : {StateHighlighted, StateSelected, StateDisabled})
        if (state & flag)
            if (auto it = m.find(flag); it != m.end())
                return it->second;
    if (auto it = m.find(StateNormal); it != m.end())
        return it->second;
    return fallback;
}

void Button::SetTitle(const std::string& t, unsigned s)
{
    titles_[s] = t;
    Refresh();
}
std::string Button::TitleForState(unsigned s) const { return ForState(titles_, s, std::string()); }
void Button::SetTitleColor(Color c, unsigned s)
{
    titleColors_[s] = c;
    Refresh();
}
Color Button::TitleColorForState(unsigned s) const { return ForState(titleColors_, s, Color::White()); }
void Button::SetTitleShadowColor(Color c, unsigned s)
{
    shadowColors_[s] = c;
    Refresh();
}
Color Button::TitleShadowColorForState(unsigned s) const { return ForState(shadowColors_, s, Color::Clear()); }
void Button::SetImage(const Image& i, unsigned s)
{
    images_[s] = i;
    Refresh();
}
Image Button::ImageForState(unsigned s) const { return ForState(images_, s, Image()); }
void Button::SetBackgroundImage(const Image& i, unsigned s)
{
    backgrounds_[s] = i;
    Refresh();
}
Image Button::BackgroundImageForState(unsigned s) const { return ForState(backgrounds_, s, Image()); }
void Button::SetTitleEdgeInsets(EdgeInsets e)
{
    titleInsets_ = e;
    SetNeedsLayout();
}
void Button::SetImageEdgeInsets(EdgeInsets e)
{
    imageInsets_ = e;
    // The image insets are read only while drawing, so a repaint is enough; title and content
    // insets move the label and need a layout.
    SetNeedsDisplay();
}
void Button::SetContentEdgeInsets(EdgeInsets e)
{
    contentInsets_ = e;
    SetNeedsLayout();
}
void Button::SetEnabled(bool e)
{
    // The base setter goes first, because Refresh reads State() and must find the new flag there.
    Control::SetEnabled(e);
    Refresh();
}
void Button::SetSelected(bool s)
{
    Control::SetSelected(s);
    Refresh();
}
void Button::SetHighlighted(bool h)
{
    Control::SetHighlighted(h);
    Refresh();
}

// Copies the values for the current state into the label. It has to run after any change to the
// state or to the per-state tables.
void Button::Refresh()
{
    unsigned s = State();
    titleLabel_->SetText(TitleForState(s));
    Color c = TitleColorForState(s);
    // Looks in the table itself, since ForState would hide a missing disabled colour behind its
    // fallback. A colour set for the disabled state is used undimmed.
    if ((s & StateDisabled) && titleColors_.find(StateDisabled) == titleColors_.end())
        c.alpha *= 0.5f;
    titleLabel_->SetTextColor(c);
    titleLabel_->SetShadowColor(TitleShadowColorForState(s));
    // The image may differ in width from state to state, and the label starts where the image
    // ends.
    SetNeedsLayout();
    SetNeedsDisplay();
}

void Button::LayoutSubviews()
{
    Rect b = Bounds();
    Image img = ImageForState(State());
    float imgW = img.IsNull() ? 0 : img.GetSize().width;
    Rect content(b.X() + contentInsets_.left, b.Y() + contentInsets_.top,
                 b.Width() - contentInsets_.left - contentInsets_.right, b.Height() - contentInsets_.top - contentInsets_.bottom);
    // The label gets the room right of the image: in a 100x40 button without insets, a 20-wide
    // image leaves it x 20 and width 80, and the title is centred in that part. The max calls keep
    // large insets from making a side negative.
    Rect title(content.X() + imgW + titleInsets_.left, content.Y() + titleInsets_.top,
               std::max(0.0f, content.Width() - imgW - titleInsets_.left - titleInsets_.right),
               std::max(0.0f, content.Height() - titleInsets_.top - titleInsets_.bottom));
    titleLabel_->SetFrame(title);
}

// The offered size is ignored. Image and title stand side by side, so their widths add up, while
// only the taller one counts for the height.
Size Button::SizeThatFits(Size) const
{
    Size t = titleLabel_->GetFont().Measure(CurrentTitle());
    Image img = ImageForState(State());
    Size i = img.IsNull() ? Size{} : img.GetSize();
    return {t.width + i.width + contentInsets_.left + contentInsets_.right + titleInsets_.left + titleInsets_.right,
            std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom};
}

static void DrawDisclosureCircle(QPainter& p, Rect b, bool highlighted)
{
    // The circle is 6 smaller than the shorter side, 23 in a 29x31 button, and the chevron's
    // points are fractions of it, so both scale together.
    float d = std::min(b.Width(), b.Height()) - 6;
    QRectF c(b.MidX() - d / 2, b.MidY() - d / 2, d, d);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(highlighted ? QColor(20, 60, 160) : QColor(40, 110, 220));
    p.drawEllipse(c);
    QPainterPath chevron;
    chevron.moveTo(c.center().x() - d * 0.12, c.center().y() - d * 0.22);
    chevron.lineTo(c.center().x() + d * 0.12, c.center().y());
    chevron.lineTo(c.center().x() - d * 0.12, c.center().y() + d * 0.22);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

// Paints from back to front: the body of the drawn kinds, background image, image, highlight
// shade, focus ring. The title is not drawn here, as the label is a subview.
void Button::DrawRect(QPainter& p, Rect b)
{
    unsigned s = State();
    float dim = (s & StateDisabled) && adjustDisabled_ ? 0.5f : 1.0f;
    if (type_ == ButtonType::RoundedRect)
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(160, 160, 170), 1));
        p.setBrush(s & StateHighlighted ? QColor(40, 110, 220) : QColor(255, 255, 255));
        p.drawRoundedRect(b.ToQt().adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    else if (type_ == ButtonType::DetailDisclosure || type_ == ButtonType::InfoDark || type_ == ButtonType::InfoLight ||
             type_ == ButtonType::ContactAdd)
        DrawDisclosureCircle(p, b, s & StateHighlighted);
    Image bg = BackgroundImageForState(s);
    if (!bg.IsNull())
        ImageView::DrawImage(p, bg, b, ContentMode::ScaleToFill, dim);
    Image img = ImageForState(s);
    if (!img.IsNull())
    {
        Size is = img.GetSize();
        Rect content(b.X() + contentInsets_.left + imageInsets_.left, b.Y() + contentInsets_.top + imageInsets_.top,
                     b.Width() - contentInsets_.left - contentInsets_.right - imageInsets_.left - imageInsets_.right,
                     b.Height() - contentInsets_.top - contentInsets_.bottom - imageInsets_.top - imageInsets_.bottom);
        bool hasTitle = !CurrentTitle().empty();
        // With a title the image stands at the left, where LayoutSubviews leaves room for it;
        // alone it is centred, so a 20-wide image in 100 starts at x 40.
        Rect r(hasTitle ? content.X() : content.X() + (content.Width() - is.width) / 2,
               content.Y() + (content.Height() - is.height) / 2, is.width, is.height);
        ImageView::DrawImage(p, img, r, ContentMode::ScaleToFill, dim);
    }
    // The shade is only for buttons with a picture; a plain rounded button shows the press by its
    // fill colour.
    if ((s & StateHighlighted) && adjustHighlighted_ && (!bg.IsNull() || !img.IsNull()))
        p.fillRect(b.ToQt(), QColor(0, 0, 0, 70));
    DrawFocusRing(p);
}

// ---------------------------------------------------------------------------------------------------------
// Switch

Switch::Switch(Rect frame) : Control(Rect(frame.X(), frame.Y(), 79, 27)) {}

// Sends no event, so code can set the switch without setting off its own listeners. The second
// argument is ignored and the change shows at the next repaint.
void Switch::SetOn(bool on, bool)
{
    on_ = on;
    SetNeedsDisplay();
}

void Switch::EndTracking(Point, bool inside)
{
    // The flip happens on release, and only within the slack area; dragging well away first leaves
    // the switch as it was.
    if (!inside)
        return;
    SetOn(!on_, true);
    SendActions(ValueChanged);
}

// Replaces the base's down and up events, so a key press on a switch sends ValueChanged alone.
void Switch::Activate()
{
    SetOn(!on_, true);
    SendActions(ValueChanged);
}

void Switch::DrawRect(QPainter& p, Rect b)
{
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = b.ToQt().adjusted(1, 1, -1, -1);
    float radius = r.height() / 2;
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(on_ ? QColor(0, 127, 234) : QColor(238, 238, 238));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(on_ ? Qt::white : QColor(120, 120, 120));
    QFont f = Font::BoldSystem(15).ToQt();
    p.setFont(f);
    // The text takes the part the knob leaves free. At 79x27 the inner rectangle is 77x25, so the
    // knob is 25 wide and the text gets 52, left of the knob when on and right of it when off.
    QRectF textRect = on_ ? QRectF(r.left(), r.top(), r.width() - r.height(), r.height())
                          : QRectF(r.left() + r.height(), r.top(), r.width() - r.height(), r.height());
    p.drawText(textRect, Qt::AlignCenter, on_ ? "ON" : "OFF");
    QRectF knob = on_ ? QRectF(r.right() - r.height(), r.top(), r.height(), r.height())
                      : QRectF(r.left(), r.top(), r.height(), r.height());
    p.setPen(QPen(QColor(140, 140, 140), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(knob);
    DrawFocusRing(p);
}

// ---------------------------------------------------------------------------------------------------------
// Slider

Slider::Slider(Rect frame) : Control(Rect(frame.X(), frame.Y(), frame.Width(), frame.Height() > 0 ? frame.Height() : 23)) {}

void Slider::SetValue(float v, bool)
{
    // std::clamp needs its lower bound not above the upper one, which the inner max ensures. No
    // event is sent from here; the touch and key paths do that themselves.
    value_ = std::clamp(v, min_, std::max(min_, max_));
    SetNeedsDisplay();
}
void Slider::SetMinimumValue(float v)
{
    min_ = v;
    // The limit just set wins and pushes the other along: with a range of 0 to 10, a minimum of 15
    // makes both 15. Setting the value again then brings it into the new range.
    if (max_ < min_)
        max_ = min_;
    SetValue(value_);
}
void Slider::SetMaximumValue(float v)
{
    max_ = v;
    if (min_ > max_)
        min_ = max_;
    SetValue(value_);
}

Size Slider::ThumbSize() const { return thumb_.IsNull() ? Size{23, 23} : thumb_.GetSize(); }

// The thumb stays wholly inside, so its centre travels from half a thumb to the width less half a
// thumb. With width 123, thumb 23 and the value halfway, that is 11.5 + 100 * 0.5 = 61.5. An empty
// range puts it at the left end.
float Slider::ThumbCenterX() const
{
    float tw = ThumbSize().width;
    float fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    return tw / 2 + (Frame().Width() - tw) * fraction;
}

// The inverse of ThumbCenterX: in the same 123-wide slider, x 36.5 gives (36.5 - 11.5) / 100 =
// 0.25 of the range. Positions past the ends are clamped, and a slider no wider than its thumb
// gives the minimum. An unchanged value sends nothing.
void Slider::SetFromX(float x)
{
    float tw = ThumbSize().width;
    float travel = Frame().Width() - tw;
    float fraction = travel > 0 ? std::clamp((x - tw / 2) / travel, 0.0f, 1.0f) : 0;
    float v = min_ + (max_ - min_) * fraction;
    if (v != value_)
    {
        SetValue(v);
        changedWhileTracking_ = true;
        if (continuous_)
            SendActions(ValueChanged);
    }
}

bool Slider::BeginTracking(Point p)
{
    // Cleared for each press, so EndTracking reports only changes from this drag. A press on the
    // track can send ValueChanged before TouchDown, because Control calls this hook first.
    changedWhileTracking_ = false;
    // A press on the thumb grabs it; a press on the track moves it there.
    if (std::fabs(p.x - ThumbCenterX()) > ThumbSize().width / 2)
        SetFromX(p.x);
    return true;
}

// The thumb's centre goes to the finger; no offset from where the thumb was grabbed is kept.
void Slider::ContinueTracking(Point p) { SetFromX(p.x); }

void Slider::EndTracking(Point, bool)
{
    // A slider that is not continuous reports once, at release, wherever the finger is lifted. A
    // continuous one has already reported each change.
    if (!continuous_ && changedWhileTracking_)
        SendActions(ValueChanged);
}

bool Slider::KeyPressed(QKeyEvent& e)
{
    // A twentieth of the range by default: 0 to 1 moves by 0.05, and 0 to 500 by 25, being too
    // wide for the rule below.
    float step = (max_ - min_) / 20;
    if (max_ - min_ >= 2 && max_ - min_ <= 200 && std::floor(max_) == max_ && std::floor(min_) == min_)
        step = 1; // whole-number ranges (pages) move by one
    float v = value_;
    switch (e.key())
    {
    case Qt::Key_Left:
    case Qt::Key_Down:
        v -= step;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        v += step;
        break;
    case Qt::Key_Home:
        v = min_;
        break;
    case Qt::Key_End:
        v = max_;
        break;
    default:
        return Control::KeyPressed(e);
    }
    v = std::clamp(v, min_, max_);
    // At the end of the range the key is still taken, but no events are sent.
    if (v == value_)
        return true;
    // A key press is a whole drag: down, change, up.
    SendActions(TouchDown);
    // Set between the events, so TouchDown listeners still read the old value and ValueChanged
    // listeners the new one.
    SetValue(v);
    SendActions(ValueChanged);
    SendActions(TouchUpInside);
    return true;
}

void Slider::DrawRect(QPainter& p, Rect b)
{
    p.setRenderHint(QPainter::Antialiasing);
    Size ts = ThumbSize();
    float cy = b.MidY();
    float cx = ThumbCenterX();
    // The track begins and ends half a thumb in from the sides, matching the path of the thumb's
    // centre, so the filled part ends under the thumb at every value.
    QRectF track(ts.width / 2, cy - 4.5, b.Width() - ts.width, 9);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(track, 4.5, 4.5);
    QRectF filled(track.left(), track.top(), cx - track.left(), track.height());
    p.setBrush(QColor(40, 110, 220));
    p.drawRoundedRect(filled, 4.5, 4.5);
    if (!thumb_.IsNull())
        ImageView::DrawImage(p, thumb_, Rect(cx - ts.width / 2, cy - ts.height / 2, ts.width, ts.height), ContentMode::ScaleToFill);
    else
    {
        p.setPen(QPen(QColor(140, 140, 140), 1));
        p.setBrush(IsHighlighted() ? QColor(220, 220, 220) : QColor(252, 252, 252));
        p.drawEllipse(QRectF(cx - ts.width / 2 + 0.5, cy - ts.height / 2 + 0.5, ts.width - 1, ts.height - 1));
    }
    DrawFocusRing(p);
}

} // namespace tb
