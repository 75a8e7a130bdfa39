/*
 * Shows a speech bubble, its arrow on a given point, above the key window's first subview. The
 * showAtPoint forms turn text, strings, images or views into one content view, and all of them end
 * in showAtPointInViewWithContentView(), which finds the top view, calls layout() and runs the
 * opening animation. layout() derives the box and the arrow's side from the arrow point and the
 * content's size, and DrawRect() paints from that stored result. Touches go through tapped(),
 * which reports an item to the delegate or dismisses the bubble. The indicator and result images
 * replace faded items inside the same body, with fitContent() enlarging it and laying the bubble
 * out again when needed.
 */
#include "app/comics/Zorbel.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

const char* const Zorbel::kMeasuredText = "555/555";

namespace
{
// The label of the text bubble shown last.
std::weak_ptr<tb::Label>& rememberedLabel()
{
    // Shared by all bubbles and weak, so it neither keeps a closed bubble's label alive nor
    // dangles after it.
    static std::weak_ptr<tb::Label> label;
    return label;
}

// A list item: a centred label whose selected look is a rounded box of the text colour. An item with an
// image draws it left of the text, the pair centred.
class ItemLabel : public tb::Label
{
  public:
    static constexpr float kImageGap = 8;

    using tb::Label::Label;
    // The fill goes down first so that image and text lie on top of it. With an image, image, gap
    // and text are centred as one block: in a 200 wide rect, a 20 wide image and 72 wide text take
    // 20 + 8 + 72 = 100, so the image starts at x 50 and the text at 78.
    void DrawRect(QPainter& p, tb::Rect rect) override
    {
        if (!fill_.IsClear())
        {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(fill_.ToQt());
            p.drawRoundedRect(rect.ToQt(), Zorbel::kCornerRadius, Zorbel::kCornerRadius);
        }
        if (image_.IsNull())
            return tb::Label::DrawRect(p, rect);
        const tb::Size is = image_.GetSize();
        const float x = std::floor(rect.X() + (rect.Width() - (is.width + kImageGap + textWidth_)) / 2);
        tb::ImageView::DrawImage(p, image_, tb::Rect(x, std::floor(rect.MidY() - is.height / 2), is.width, is.height),
                                 tb::ContentMode::ScaleToFill);
        // The text gets exactly its measured width here, so textWidth_ has to be set together with
        // the image.
        tb::Label::DrawRect(p, tb::Rect(x + is.width + kImageGap, rect.Y(), textWidth_, rect.Height()));
    }
    void Select(tb::Color fill)
    {
        fill_ = fill;
        SetNeedsDisplay();
    }
    void SetImage(const tb::Image& image, float textWidth)
    {
        image_ = image;
        textWidth_ = textWidth;
        SetNeedsDisplay();
    }
    const tb::Image& GetImage() const { return image_; }

  private:
    // Clear means not selected; DrawRect() then paints no box.
    tb::Color fill_ = tb::Color::Clear();
    tb::Image image_;
    float textWidth_ = 0;
};

// Three box blurs of the alpha channel, about a Gaussian blur of the given radius.
void BlurAlpha(QImage& image, int radius)
{
    // Alternates horizontal and vertical passes in place. Only alpha changes, which suits the
    // shadow because its colour is black everywhere. With radius 1, a lone 255 in a row becomes
    // 85, 85, 85 after one horizontal pass.
    const int w = image.width(), h = image.height();
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l)
        {
            // Gives pass() one view of rows and columns: l picks the line, i the pixel on it.
            // Pixels are four bytes wide with alpha at offset 3, so the image has to be 32-bit
            // ARGB on a little-endian machine.
            auto at = [&](int i) -> uchar& {
                return horizontal ? image.scanLine(l)[i * 4 + 3] : image.scanLine(i)[l * 4 + 3];
            };
            // The line is copied first because the results overwrite the pixels that later windows
            // still have to read.
            for (int i = 0; i < n; ++i)
                line[static_cast<size_t>(i)] = at(i);
            // The window's sum for pixel 0. Positions outside the line count as 0, while the
            // divisor stays 2 * radius + 1, so alpha falls off towards the image's edges.
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += i >= 0 && i < n ? line[static_cast<size_t>(i)] : 0;
            for (int i = 0; i < n; ++i)
            {
                at(i) = static_cast<uchar>(sum / (2 * radius + 1));
                // Slides the window one pixel on: the pixel entering on the right is added and the
                // one leaving on the left taken off, so the cost per pixel does not grow with the
                // radius.
                const int out = i - radius, in = i + radius + 1;
                sum += (in < n ? line[static_cast<size_t>(in)] : 0) - (out >= 0 ? line[static_cast<size_t>(out)] : 0);
            }
        }
    };
    for (int k = 0; k < 3; ++k)
    {
        pass(true);
        pass(false);
    }
}
} // namespace

// The background is clear because layout() makes the view as large as the top view; only the box
// painted in DrawRect() should cover what lies below.
Zorbel::Zorbel(tb::Rect frame) : tb::View(frame)
{
    SetBackgroundColor(tb::Color::Clear());
}

Zorbel::~Zorbel() = default;

tb::Font Zorbel::textFont(bool bold) { return tb::Font{"Liberation Sans", kFontSize, bold}; }

tb::Color Zorbel::textColor() { return {0.329f, 0.341f, 0.353f, 1}; }

// ---------------------------------------------------------------------------------------------------------
// Making and showing

namespace
{
// Makes a bubble, shows it with the given operation, then sets its delegate.
template <class Show> std::shared_ptr<Zorbel> Shown(std::weak_ptr<ZorbelDelegate> delegate, Show show)
{
    // The bubble has to be owned by a shared_ptr before show runs, since showing calls
    // shared_from_this().
    auto z = tb::Make<Zorbel>();
    show(*z);
    // The delegate is held weakly, so the caller keeps it alive; a null or expired one is skipped
    // when events are reported.
    z->setDelegate(std::move(delegate));
    return z;
}
} // namespace

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& text,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) { z.showAtPointInViewWithText(point, view, text); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                            const std::string& text, std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate),
                 [&](Zorbel& z) { z.showAtPointInViewWithTitleWithText(point, view, title, text); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::vector<std::string>& strings,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) { z.showAtPointInViewWithStringArray(point, view, strings); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                            const std::vector<std::string>& strings,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate),
                 [&](Zorbel& z) { z.showAtPointInViewWithTitleWithStringArray(point, view, title, strings); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::vector<std::string>& strings,
                                            const std::vector<tb::Image>& images,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) {
        z.showAtPointInViewWithStringArrayWithImageArray(point, view, strings, images);
    });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                            const std::vector<std::string>& strings,
                                            const std::vector<tb::Image>& images,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) {
        z.showAtPointInViewWithTitleWithStringArrayWithImageArray(point, view, title, strings, images);
    });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view,
                                            std::vector<std::shared_ptr<tb::View>> views,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate),
                 [&](Zorbel& z) { z.showAtPointInViewWithViewArray(point, view, std::move(views)); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                            std::vector<std::shared_ptr<tb::View>> views,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) {
        z.showAtPointInViewWithTitleWithViewArray(point, view, title, std::move(views));
    });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, std::shared_ptr<tb::View> contentView,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate),
                 [&](Zorbel& z) { z.showAtPointInViewWithContentView(point, view, std::move(contentView)); });
}

std::shared_ptr<Zorbel> Zorbel::showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                            std::shared_ptr<tb::View> contentView,
                                            std::weak_ptr<ZorbelDelegate> delegate)
{
    return Shown(std::move(delegate), [&](Zorbel& z) {
        z.showAtPointInViewWithTitleWithContentView(point, view, title, std::move(contentView));
    });
}

// Every label made here is an ItemLabel behind the tb::Label type. imageItems() relies on that for
// its static_cast, and tapped() uses it to choose the selected look.
std::shared_ptr<tb::Label> Zorbel::makeLabel(const std::string& text, bool bold, tb::Size size) const
{
    auto label = tb::Make<ItemLabel>(tb::Rect(0, 0, size.width, size.height));
    label->SetBackgroundColor(tb::Color::Clear());
    label->SetUserInteractionEnabled(false);
    label->SetNumberOfLines(0);
    label->SetLineBreakMode(tb::LineBreakMode::WordWrap);
    label->SetFont(textFont(bold));
    label->SetTextAlignment(tb::TextAlignment::Center);
    label->SetTextColor(textColor());
    label->SetText(text);
    return label;
}

namespace
{
tb::Size MeasuringBound()
{
    // Without a screen the width falls back to 320, giving a bound of 280 by 1000; a 1920 wide
    // screen gives 1880.
    float width = 320;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        width = static_cast<float>(screen->geometry().width());
    return {width - 40, 1000};
}
} // namespace

void Zorbel::showAtPointInViewWithText(tb::Point point, tb::View& view, const std::string& text)
{
    // The size comes from kMeasuredText and not from the text, so that updateText() can later
    // change a counter, say from 9/240 to 10/240, without a new layout.
    tb::Size size = textFont().Measure(kMeasuredText, MeasuringBound(), true);
    auto label = makeLabel(text, false, size);
    // Only this untitled single-text form registers its label, so updateText() never reaches
    // titled bubbles or lists.
    rememberedLabel() = label;
    showAtPointInViewWithViewArray(point, view, {label});
}

void Zorbel::showAtPointInViewWithTitleWithText(tb::Point point, tb::View& view, const std::string& title,
                                                const std::string& text)
{
    // Unlike the untitled form, the label is sized for its own text.
    auto label = makeLabel(text, false, textFont().Measure(text, MeasuringBound(), true));
    showAtPointInViewWithTitleWithViewArray(point, view, title, {label});
}

void Zorbel::showAtPointInViewWithStringArray(tb::Point point, tb::View& view, const std::vector<std::string>& strings)
{
    showAtPointInViewWithViewArray(point, view, itemLabels(strings));
}

void Zorbel::showAtPointInViewWithTitleWithStringArray(tb::Point point, tb::View& view, const std::string& title,
                                                       const std::vector<std::string>& strings)
{
    showAtPointInViewWithTitleWithViewArray(point, view, title, itemLabels(strings));
}

void Zorbel::showAtPointInViewWithStringArrayWithImageArray(tb::Point point, tb::View& view,
                                                            const std::vector<std::string>& strings,
                                                            const std::vector<tb::Image>& images)
{
    showAtPointInViewWithViewArray(point, view, imageItems(strings, images));
}

void Zorbel::showAtPointInViewWithTitleWithStringArrayWithImageArray(tb::Point point, tb::View& view,
                                                                     const std::string& title,
                                                                     const std::vector<std::string>& strings,
                                                                     const std::vector<tb::Image>& images)
{
    showAtPointInViewWithTitleWithViewArray(point, view, title, imageItems(strings, images));
}

// Pairs strings and images by index. Surplus images are ignored, and items with no image or a null
// one stay plain text labels.
std::vector<std::shared_ptr<tb::View>> Zorbel::imageItems(const std::vector<std::string>& strings,
                                                          const std::vector<tb::Image>& images) const
{
    std::vector<std::shared_ptr<tb::View>> items = itemLabels(strings);
    for (size_t i = 0; i < items.size() && i < images.size(); ++i)
    {
        if (images[i].IsNull())
            continue;
        // Valid because itemLabels() gets its labels from makeLabel(), which creates ItemLabels.
        auto& item = static_cast<ItemLabel&>(*items[i]);
        const tb::Size text = textFont().Measure(strings[i], MeasuringBound(), true);
        const tb::Size image = images[i].GetSize();
        item.SetImage(images[i], text.width);
        // Widens the item for the image, and stack() later reads this frame. With an inset of 10,
        // a 20 wide image and 72 wide text give 20 + 8 + 72 + 20 = 120.
        item.SetFrame(tb::Rect(0, 0, image.width + ItemLabel::kImageGap + text.width + 2 * kBoxInset,
                               std::max(image.height, text.height) + kBoxInset));
    }
    return items;
}

std::vector<std::shared_ptr<tb::View>> Zorbel::itemLabels(const std::vector<std::string>& strings) const
{
    std::vector<std::shared_ptr<tb::View>> items;
    for (const std::string& s : strings)
    {
        tb::Size size = textFont().Measure(s, MeasuringBound(), true);
        // The extra size is the margin of the selection box around the text: a full inset at
        // either side, half an inset above and below.
        auto label = makeLabel(s, false, {size.width + 2 * kBoxInset, size.height + kBoxInset});
        label->SetUserInteractionEnabled(true);
        label->SetAutoresizingMask(tb::FlexibleWidth); // stretched to the widest item
        items.push_back(label);
    }
    return items;
}

void Zorbel::showAtPointInViewWithViewArray(tb::Point point, tb::View& view,
                                            std::vector<std::shared_ptr<tb::View>> views)
{
    showAtPointInViewWithContentView(point, view, stack(std::move(views)));
}

void Zorbel::showAtPointInViewWithTitleWithViewArray(tb::Point point, tb::View& view, const std::string& title,
                                                     std::vector<std::shared_ptr<tb::View>> views)
{
    // The items stacked as without a title; the title goes over them in the content.
    showAtPointInViewWithTitleWithContentView(point, view, title, stack(std::move(views)));
}

// Piles the views up in a new container, one inset apart, with none after the last. With an inset
// of 10, items of 80 by 20 and 120 by 20 land at y 0 and 30 in a container of 120 by 50. An empty
// list gives a container of size 0 by 0.
std::shared_ptr<tb::View> Zorbel::stack(std::vector<std::shared_ptr<tb::View>> views)
{
    auto container = tb::Make<tb::View>();
    float y = 0, widest = 0;
    for (size_t i = 0; i < views.size(); ++i)
    {
        tb::Rect f = views[i]->Frame();
        views[i]->SetFrame(tb::Rect(0, y, f.Width(), f.Height()));
        y += f.Height();
        if (i + 1 < views.size())
            y += kBoxInset;
        widest = std::max(widest, f.Width());
        container->AddSubview(views[i]);
    }
    // Turned off before the container gets its size; otherwise growing from zero width could also
    // stretch the flexible items that the loop below places by hand.
    container->SetAutoresizesSubviews(false);
    container->SetFrame(tb::Rect(0, 0, widest, y));
    for (auto& v : views)
    {
        tb::Rect f = v->Frame();
        // The widest item is known only now, hence the second loop. Flexible items take the full
        // width so their selection boxes line up, and others are centred: 80 in 120 starts at x
        // 20.
        if (v->AutoresizingMask() == tb::FlexibleWidth)
            v->SetFrame(tb::Rect(0, f.Y(), widest, f.Height()));
        else
            v->SetFrame(tb::Rect(std::floor(widest / 2 - f.Width() / 2), f.Y(), f.Width(), f.Height()));
    }
    // The order given by the caller is kept, because an item's position in this array is the index
    // the delegate receives.
    subviewsArray_ = std::move(views);
    return container;
}

// Wraps title and content in one container, as wide as the wider of the two, and hands that on as
// the bubble's content. The title is no part of subviewsArray_, so tapping it selects nothing.
void Zorbel::showAtPointInViewWithTitleWithContentView(tb::Point point, tb::View& view, const std::string& title,
                                                       std::shared_ptr<tb::View> contentView)
{
    auto label = makeLabel(title, true, textFont(true).Measure(title, MeasuringBound(), true));
    tb::Size inner = contentView->Frame().size;
    tb::Size top = label->Frame().size;
    float width = std::max(inner.width, top.width);
    // The title's band ends 10 below it; the content starts 10 further down.
    float below = top.height + 2 * kBoxInset;
    auto container = tb::Make<tb::View>(tb::Rect(0, 0, width, below + inner.height));
    container->SetAutoresizesSubviews(false);
    label->SetFrame(tb::Rect(std::floor(width / 2 - top.width / 2), 0, top.width, top.height));
    contentView->SetFrame(tb::Rect(std::floor(width / 2 - inner.width / 2), below, inner.width, inner.height));
    container->AddSubview(label);
    container->AddSubview(contentView);
    // Both have to be set before the call below, which takes the whole content as the body when
    // there is no title view.
    titleView_ = label;
    bodyView_ = contentView;
    showAtPointInViewWithContentView(point, view, container);
}

// All forms of showing end here. With no window, or a window without subviews, the content is
// stored but the bubble is not added anywhere, and layoutAtPoint() then does nothing.
void Zorbel::showAtPointInViewWithContentView(tb::Point point, tb::View& view, std::shared_ptr<tb::View> contentView)
{
    contentView_ = std::move(contentView);
    // Without a title, body and content are the same view; fitContent() compares the two to tell
    // the forms apart.
    if (!titleView_)
        bodyView_ = contentView_;
    parentView_ = view.weak_from_this();
    tb::View* top = findTopView();
    topView_ = top ? top->weak_from_this() : std::weak_ptr<tb::View>();
    if (!top)
        return;
    // From here on the arrow point is in the top view's coordinates, which layout(), DrawRect()
    // and boxPath() all work in.
    arrowPoint_ = view.ConvertPointToView(point, top);
    layout();
    AddSubview(contentView_);
    // The bubble goes into the top view and not into the given view, so it can reach beyond that
    // view's edges. shared_from_this() needs a bubble already owned by a shared_ptr.
    top->AddSubview(std::static_pointer_cast<tb::View>(shared_from_this()));
    SetUserInteractionEnabled(true);

    // Weak, so that a pending animation does not keep a released bubble alive.
    std::weak_ptr<tb::View> self = weak_from_this();
    // The small, transparent start is set without animation, so that the animation below has
    // something to grow from. It overshoots to 1.05 and then settles at 1.
    tb::View::PerformWithoutAnimation([this] {
        SetAlpha(0);
        SetScale(0.1f);
    });
    tb::View::Animate(kShowDuration, [this] {
        SetAlpha(1);
        SetScale(1.05f);
    }, [self](bool) {
        if (auto z = self.lock())
            tb::View::Animate(kSettleDuration, [&z] { z->SetScale(1); });
    });
}

// Prefers the key window and falls back to the first one. Returns null when there is no window or
// it has no subviews.
tb::View* Zorbel::findTopView() const
{
    tb::Window* window = tb::Application::Shared().KeyWindow();
    if (!window && !tb::Application::Shared().Windows().empty())
        window = tb::Application::Shared().Windows().front();
    if (!window || window->Subviews().empty())
        return nullptr;
    return window->Subviews().front().get();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

void Zorbel::layoutAtPoint(tb::Point point, tb::View& view)
{
    // The top view is held weakly; once it is gone, or if none was found when showing, the bubble
    // stays as it is.
    tb::View* top = topView_.lock().get();
    if (!top)
        return;
    parentView_ = view.weak_from_this();
    arrowPoint_ = view.ConvertPointToView(point, top);
    layout();
}

// The duration is ignored: the bubble moves to the new point at once.
void Zorbel::animateRotationToNewPoint(tb::Point point, tb::View& view, double) { layoutAtPoint(point, view); }

// Places the box from arrowPoint_ and the content's current size, so it has to run again whenever
// either changes. The results, boxFrame_ and above_, are what DrawRect() paints from.
void Zorbel::layout()
{
    tb::View* top = topView_.lock().get();
    if (!top || !contentView_)
        return;
    tb::Rect t = top->Bounds();
    tb::Size s = contentView_->Frame().size;
    // An arrow tip less than kArrowHeight + 19 from a side edge is moved to kTipRange from that
    // edge. The stored point itself changes, so later layouts start from the moved one.
    if (arrowPoint_.x + kArrowHeight > t.Width() - 19)
        arrowPoint_.x = t.Width() - kTipRange;
    else if (arrowPoint_.x - kArrowHeight < 19)
        arrowPoint_.x = kTipRange;
    float boxW = s.width + 2 * kBoxInset, boxH = s.height + 2 * kBoxInset;
    // The box is centred on the tip, then pushed inside the margin. With an inset of 10, content
    // 100 wide makes a box of 120; for a tip at x 50 it would start at -10 and is moved to 10,
    // while the arrow stays at 50.
    float boxX = std::floor(arrowPoint_.x - boxW / 2);
    if (boxX < t.X() + kBoxInset)
        boxX = t.X() + kBoxInset;
    else if (boxX + boxW > t.MaxX() - kBoxInset)
        boxX = t.MaxX() - kBoxInset - boxW;
    float boxY;
    // The box goes above the point when there is room, otherwise below it. above_ also decides
    // which edge carries the arrow.
    if (arrowPoint_.y - s.height - kArrowHeight - kRoomAbove < t.Y())
    {
        above_ = false;
        boxY = arrowPoint_.y + kArrowHeight;
    }
    else
    {
        above_ = true;
        boxY = arrowPoint_.y - kArrowHeight - boxH;
    }
    boxFrame_ = tb::Rect(boxX, boxY, boxW, boxH);
    tb::View::PerformWithoutAnimation([&] {
        contentView_->SetFrame(tb::Rect(boxX + kBoxInset, boxY + kBoxInset, s.width, s.height));
        // The anchor is the arrow tip as a fraction of the top view, so the bubble grows out of
        // the tip and shrinks back into it. A tip at 80 in a width of 320 gives 0.25; an empty top
        // view gives 0.5 instead of a division by zero.
        SetAnchorPoint({t.Width() > 0 ? arrowPoint_.x / t.Width() : 0.5f, t.Height() > 0 ? arrowPoint_.y / t.Height() : 0.5f});
        // The bubble covers the whole top view, which is how it also gets the touches beside the
        // box that dismiss it.
        SetFrame(t);
    });
    SetNeedsDisplay();
    SetUserInteractionEnabled(true);
}

// ---------------------------------------------------------------------------------------------------------
// Text, dismissal and taps

void Zorbel::updateText(const std::string& text)
{
    // Changes the text bubble shown last, whichever object this is called on, and does nothing
    // once that label is gone. The label keeps its size, so the text should be no wider than
    // kMeasuredText.
    if (auto label = rememberedLabel().lock())
        label->SetText(text);
}

void Zorbel::dismiss()
{
    // The end of the animation may come after the bubble was released, so the completion goes
    // through a weak pointer and not through this.
    std::weak_ptr<tb::View> self = weak_from_this();
    tb::View::Animate(kDismissDuration, [this] {
        SetAlpha(0.1f);
        SetScale(0.1f);
    }, [self](bool) {
        auto z = std::static_pointer_cast<Zorbel>(self.lock());
        if (!z)
            return;
        // Two overlapping calls each reach this completion. The second finds no superview and
        // stops, and dismissed_ guards the delegate call as well, so the delegate hears of it
        // once.
        const bool wasShown = z->SuperviewPointer() != nullptr;
        z->RemoveFromSuperview();
        if (!wasShown || z->dismissed_)
            return;
        z->dismissed_ = true;
        // The delegate is told after the removal, when the bubble is already out of the view tree.
        if (auto d = z->delegate())
            d->zorbelDidDismiss(*z);
    });
}

void Zorbel::TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent&)
{
    if (!touches.empty())
        tapped(touches.front().LocationInView(this));
}

// The location is in the bubble's coordinates. The first item containing it is selected, and a
// selection does not close the bubble by itself.
void Zorbel::tapped(tb::Point location)
{
    if (!contentView_)
        return;
    tb::Rect cf = contentView_->Frame();
    tb::Point p{location.x - cf.X(), location.y - cf.Y()};
    for (size_t i = 0; i < subviewsArray_.size(); ++i)
    {
        tb::View& item = *subviewsArray_[i];
        if (item.IsHidden() || item.Alpha() < 0.01f) // faded out for an indicator or an image
            continue;
        // Items may sit in nested containers, below a title for example, so their origin is
        // converted to the content view's coordinates before it is compared with p.
        tb::Point inContent = item.ConvertPointToView({0, 0}, contentView_.get());
        tb::Rect f(inContent.x, inContent.y, item.Frame().Width(), item.Frame().Height());
        if (!f.Contains(p))
            continue;
        if (auto* label = dynamic_cast<tb::Label*>(&item))
        {
            // An ItemLabel draws its own rounded box, while a label supplied by the caller only
            // gets a plain background. The text turns white to stand out from the fill, which has
            // the former text colour.
            if (auto* itemLabel = dynamic_cast<ItemLabel*>(label))
                itemLabel->Select(textColor());
            else
                label->SetBackgroundColor(textColor());
            label->SetTextColor(tb::Color::White());
        }
        if (auto d = delegate())
            d->zorbelDidSelectItemAtIndex(*this, static_cast<int>(i));
        return;
    }
    // Taps on the title or in the gaps between items are ignored. The test uses the content's
    // bounds and not the box, so a tap on the inset around the content also dismisses.
    if (!contentView_->Bounds().Contains(p))
        dismiss();
}

// ---------------------------------------------------------------------------------------------------------
// The activity indicator and the result images

void Zorbel::fadeOutItems(double duration)
{
    // The items are only made transparent, not removed, so the body keeps its size and the item
    // indices stay valid.
    auto items = subviewsArray_;
    tb::View::Animate(duration, [&items] {
        for (auto& item : items)
            item->SetAlpha(0);
    });
}

void Zorbel::setTitleText(const std::string& text)
{
    if (auto label = std::dynamic_pointer_cast<tb::Label>(titleView_))
        label->SetText(text);
}

// Enlarges the body to hold at least the given size, refits the title to its current text and lays
// the bubble out again if something changed. Nothing but the title can get smaller here; an empty
// size therefore only adapts to a new title.
void Zorbel::fitContent(tb::Size need)
{
    if (!contentView_ || !bodyView_)
        return;
    const tb::Size body = bodyView_->Frame().size;
    const tb::Size grown{std::max(body.width, need.width), std::max(body.height, need.height)};
    bool changed = false;
    tb::View::PerformWithoutAnimation([&] {
        if (grown != body)
        {
            // What the body holds keeps its place in the middle.
            const float dx = std::floor((grown.width - body.width) / 2), dy = std::floor((grown.height - body.height) / 2);
            // Autoresizing is off while the frame grows, because the loop below moves the subviews
            // itself; the previous setting is put back. A body going from 60 to 100 wide shifts
            // them by 20.
            const bool autoresizes = bodyView_->AutoresizesSubviews();
            bodyView_->SetAutoresizesSubviews(false);
            bodyView_->SetFrame(tb::Rect(bodyView_->Frame().X(), bodyView_->Frame().Y(), grown.width, grown.height));
            bodyView_->SetAutoresizesSubviews(autoresizes);
            for (auto& v : bodyView_->Subviews())
            {
                tb::Rect f = v->Frame();
                v->SetFrame(tb::Rect(f.X() + dx, f.Y() + dy, f.Width(), f.Height()));
            }
            changed = true;
        }
        // Leaves the lambda only; without a title there is nothing more to arrange, and layout()
        // below still runs if the body grew.
        if (bodyView_ == contentView_)
            return;
        // Title over body, as the titled forms lay them.
        tb::Size title = titleView_ ? titleView_->Frame().size : tb::Size{};
        // Measured afresh because setTitleText() changes the text but not the label's frame.
        if (auto label = std::dynamic_pointer_cast<tb::Label>(titleView_))
            title = textFont(true).Measure(label->Text(), MeasuringBound(), true);
        const tb::Size content = contentView_->Frame().size;
        // The present content width counts too, so a shorter message does not make the bubble
        // narrower.
        const float width = std::max({content.width, title.width, grown.width});
        const float below = title.height + 2 * kBoxInset;
        const tb::Size size{width, std::max(content.height, below + grown.height)};
        if (size == content && (!titleView_ || titleView_->Frame().size == title))
            return;
        contentView_->SetAutoresizesSubviews(false);
        contentView_->SetFrame(tb::Rect(contentView_->Frame().X(), contentView_->Frame().Y(), size.width, size.height));
        if (titleView_)
            titleView_->SetFrame(tb::Rect(std::floor(width / 2 - title.width / 2), 0, title.width, title.height));
        bodyView_->SetFrame(tb::Rect(std::floor(width / 2 - grown.width / 2), below, grown.width, grown.height));
        changed = true;
    });
    // layout() keeps the arrow point and computes the box anew around the larger content.
    if (changed)
        layout();
}

void Zorbel::showActivityIndicatorWithMessage(const std::string& message)
{
    if (!bodyView_)
        return;
    // The text is set first so that fitContent() measures the new title.
    setTitleText(message);
    fadeOutItems(kItemFadeDuration);
    if (!activityIndicator_)
        activityIndicator_ = tb::Make<tb::ActivityIndicator>(tb::ActivityIndicatorStyle::Gray);
    fitContent({kIndicatorSize, kIndicatorSize});
    // Read after fitContent(), which may have enlarged the body the indicator is centred in.
    const tb::Size body = bodyView_->Frame().size;
    tb::View::PerformWithoutAnimation([&] {
        activityIndicator_->SetFrame(tb::Rect(std::floor(body.width / 2 - kIndicatorSize / 2),
                                              std::floor(body.height / 2 - kIndicatorSize / 2), kIndicatorSize,
                                              kIndicatorSize));
        activityIndicator_->SetAlpha(1);
    });
    bodyView_->AddSubview(activityIndicator_);
    activityIndicator_->StartAnimating();
}

void Zorbel::hideActivityIndicatorWithMessage(const std::string& message)
{
    setTitleText(message);
    fitContent({});
    // The member is emptied at once, so showing an indicator during the fade creates a new one
    // instead of reusing the one about to be removed.
    auto indicator = std::move(activityIndicator_);
    if (!indicator)
        return;
    indicator->SetHidesWhenStopped(false); // it stops where it stands, then fades
    indicator->StopAnimating();
    // The completion holds its own reference, which keeps the indicator alive until it is taken
    // out of the body.
    tb::View::Animate(kIndicatorFadeDuration, [&indicator] { indicator->SetAlpha(0); }, [indicator](bool) {
        indicator->RemoveFromSuperview();
    });
}

void Zorbel::showImageWithMessage(const tb::Image& image, const std::string& message)
{
    if (!bodyView_)
        return;
    fadeOutItems(kItemFadeDuration);
    // Has to come before growResultImage(), whose fitContent() call makes room for the new
    // message.
    setTitleText(message);
    growResultImage(tb::Make<tb::ImageView>(image), kImageGrowDuration, kImageGrowDuration);
}

void Zorbel::showError()
{
    if (!bodyView_)
        return;
    // The same duration serves as the image's delay below, so the image starts to grow when the
    // items have faded out.
    fadeOutItems(kResultDuration);
    auto view = tb::Make<tb::ImageView>(tb::Rect(0, 0, kResultImageSize, kResultImageSize));
    view->SetImage(tb::Image::Named("error"));
    growResultImage(view, kResultDuration, kResultDuration);
}

void Zorbel::showSuccess()
{
    if (!bodyView_)
        return;
    fadeOutItems(kResultDuration);
    auto view = tb::Make<tb::ImageView>(tb::Rect(0, 0, kResultImageSize, kResultImageSize));
    view->SetImage(tb::Image::Named("success"));
    growResultImage(view, kResultDuration, kResultDuration);
}

// Replaces an earlier result image and centres the new one in the body. The frame it arrives with
// is its final size, so callers set that beforehand. It is no item: tapped() never reports it.
void Zorbel::growResultImage(std::shared_ptr<tb::ImageView> imageView, double delay, double duration)
{
    if (resultImageView_)
        resultImageView_->RemoveFromSuperview();
    resultImageView_ = std::move(imageView);
    const tb::Size size = resultImageView_->Frame().size;
    fitContent(size);
    const tb::Size body = bodyView_->Frame().size;
    auto view = resultImageView_;
    tb::View::PerformWithoutAnimation([&] {
        view->SetFrame(tb::Rect(std::floor(body.width / 2 - size.width / 2), std::floor(body.height / 2 - size.height / 2),
                                size.width, size.height));
        view->SetAlpha(0);
        // Starts at a tenth of the size and invisible, which also hides it during the delay.
        view->SetScale(0.1f);
    });
    bodyView_->AddSubview(view);
    tb::View::Animate(duration, [&view] {
        view->SetAlpha(1);
        view->SetScale(1);
    }, {}, delay);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

QPainterPath Zorbel::boxPath(tb::Rect box, tb::Point tip, bool above)
{
    const qreal l = box.X(), t = box.Y(), r = box.MaxX(), b = box.MaxY();
    const qreal ax = tip.x, ay = tip.y;
    const qreal rad = kCornerRadius, c = kCornerRadius - kCornerControl; // 2.2 from the corner
    const qreal ah = kArrowHeight, ac = kArrowCurve;
    QPainterPath path;
    path.moveTo(l, t + rad);
    path.cubicTo(l, t + c, l + c, t, l + rad, t);
    if (!above)
    {
        path.lineTo(ax - ah, t);
        // The second control point and the end point are both the tip, so the two curves meet in a
        // sharp point.
        path.cubicTo(ax - ac, t, ax, ay, ax, ay);
        path.cubicTo(ax, ay, ax + ac, t, ax + ah, t);
    }
    path.lineTo(r - rad, t);
    path.cubicTo(r - c, t, r, t + c, r, t + rad);
    path.lineTo(r, b - rad);
    path.cubicTo(r, b - c, r - c, b, r - rad, b);
    if (above)
    {
        // The bottom edge runs from right to left, so the arrow's right foot comes first here, the
        // reverse of the top edge.
        path.lineTo(ax + ah, b);
        path.cubicTo(ax + ac, b, ax, ay, ax, ay);
        path.cubicTo(ax, ay, ax - ac, b, ax - ah, b);
    }
    path.lineTo(l + rad, b);
    path.cubicTo(l + c, b, l, b - c, l, b - rad);
    path.closeSubpath();
    return path;
}

void Zorbel::DrawRect(QPainter& p, tb::Rect)
{
    // Nothing is painted before layout() has produced a box.
    if (boxFrame_.Width() <= 0)
        return;
    const QPainterPath path = boxPath(boxFrame_, arrowPoint_, above_);
    p.setRenderHint(QPainter::Antialiasing);

    // The shadow: the outline's alpha blurred offscreen, black at 0.4, one point down.
    const int margin = 8;
    const QRectF outline = path.boundingRect();
    // The margin keeps the blur from being cut off: three passes of radius 1 spread the outline by
    // 3 pixels, well within 8.
    QImage shadow(static_cast<int>(std::ceil(outline.width())) + 2 * margin,
                  static_cast<int>(std::ceil(outline.height())) + 2 * margin, QImage::Format_ARGB32);
    shadow.fill(Qt::transparent);
    {
        QPainter sp(&shadow);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.translate(margin - outline.left(), margin - outline.top());
        sp.fillPath(path, QColor(0, 0, 0, 255));
    }
    BlurAlpha(shadow, 1);
    p.save();
    p.setOpacity(0.4);
    // Takes the margin off again so the shadow lines up with the outline, moved down by one.
    p.drawImage(QPointF(outline.left() - margin, outline.top() - margin + 1), shadow);
    p.restore();

    // The fill.
    const qreal mid = boxFrame_.MidX();
    // The gradient runs over the box and its arrow, so the arrow continues the shading of the edge
    // it grows from.
    const qreal from = !above_ ? boxFrame_.Y() - kArrowHeight : boxFrame_.Y();
    const qreal to = above_ ? boxFrame_.MaxY() + kArrowHeight : boxFrame_.MaxY();
    QLinearGradient fill(mid, from, mid, to);
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.95f));
    fill.setColorAt(1, QColor::fromRgbF(0.98f, 0.98f, 0.98f, 0.95f));
    p.save();
    // The title band below is a plain rectangle; the clip trims it to the rounded corners and the
    // arrow.
    p.setClipPath(path);
    p.fillPath(path, fill);
    if (titleView_)
    {
        const qreal bandTop = !above_ ? boxFrame_.Y() - kArrowHeight : boxFrame_.Y();
        // The content begins one inset inside the box. With an inset of 10, a box at y 100 and a
        // title 20 high, the title spans 110 to 130, the band ends at 140 and the body starts at
        // 150.
        const qreal bandBottom = boxFrame_.Y() + titleView_->Frame().Height() + 2 * kBoxInset;
        QLinearGradient band(mid, bandTop, mid, bandBottom);
        band.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.95f));
        band.setColorAt(1, QColor::fromRgbF(0.93f, 0.93f, 0.93f, 0.95f));
        p.fillRect(QRectF(boxFrame_.X(), bandTop, boxFrame_.Width(), bandBottom - bandTop), band);
        p.setPen(QPen(QColor::fromRgbF(0.741f, 0.741f, 0.741f, 0.5f), 0.5));
        p.drawLine(QPointF(boxFrame_.X(), bandBottom), QPointF(boxFrame_.MaxX(), bandBottom));
    }
    p.restore();

    // While scaled, the content is drawn here from its picture (its own widget cannot scale).
    if (!contentPicture_.isNull() && contentView_ && contentView_->IsHidden())
        p.drawImage(contentView_->Frame().ToQt(), contentPicture_);
}

// Swaps the live content for a picture while the bubble is scaled, and back when the scale returns
// to 1. Before the content has been added to the bubble there is nothing to swap.
void Zorbel::PresentationChanged()
{
    if (!contentView_ || contentView_->SuperviewPointer() != this)
        return;
    // A small tolerance, so that rounding in the animated scale does not leave the picture in
    // place at full size.
    const bool scaled = std::fabs(PresentationScale() - 1) > 1e-4f;
    if (scaled && !contentView_->IsHidden())
    {
        // Grabbed once, when the scaling starts. Changes made to the content while it is hidden
        // show only after the live view is back.
        contentPicture_ = contentView_->Widget()->grab().toImage();
        contentView_->SetHidden(true);
    }
    else if (!scaled && contentView_->IsHidden())
    {
        contentView_->SetHidden(false);
        contentPicture_ = QImage();
    }
}
