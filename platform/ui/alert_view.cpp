/*
 * Runs alerts and action sheets over a window. ModalPanel holds the shared course: Present() lists
 * the panel, lays an overlay over the window, has the subclass build and place its box, and moves
 * the keyboard focus. A button, Escape or, for sheets, a touch outside leads to Press(), which
 * reports the click and starts the dismissal; its completion takes the overlay down, restores the
 * focus and reports the end. AlertView and ActionSheet supply BuildPanel(), Place() and the
 * delegate calls. visible_ and dismissing_ make repeated or nested calls harmless no-ops.
 */
#include "platform/ui/alert_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tb
{

namespace
{
// The list owns its panels, so one stays alive from Present() until its dismissal ends even if the
// caller keeps no reference.
std::vector<std::shared_ptr<ModalPanel>>& ShownList()
{
    static std::vector<std::shared_ptr<ModalPanel>> shown;
    return shown;
}

constexpr double kShowDuration = 0.25;
constexpr double kHideDuration = 0.2;

// The layer under an alert or sheet: dims the window, holds the keyboard and keeps touches from the
// screens below.
class PanelOverlay : public View
{
  public:
    // Weak, because the panel owns its overlay; a strong reference back would keep both alive for
    // good.
    std::weak_ptr<ModalPanel> owner;
    // Present() turns this on for action sheets only; an alert has to be answered by a button or a
    // key.
    bool outsideCancels = false;

    bool KeyPressed(QKeyEvent& e) override
    {
        auto panel = owner.lock();
        if (!panel)
            return false;
        if (e.key() == Qt::Key_Escape)
        {
            panel->Press(panel->CancelButtonIndex());
            return true;
        }
        if (e.key() == Qt::Key_Up || e.key() == Qt::Key_Down || e.key() == Qt::Key_Left || e.key() == Qt::Key_Right)
        {
            // Down and Right pass true, Up and Left false, so both pairs of arrows walk the
            // buttons whether they are stacked or side by side.
            static_cast<ViewWidget*>(Widget())->MoveFocus(e.key() == Qt::Key_Down || e.key() == Qt::Key_Right);
            return true;
        }
        return true; // nothing below answers keys while a panel is up
    }
    void TouchesBegan(const TouchSet&, TouchEvent&) override {}
    void TouchesMoved(const TouchSet&, TouchEvent&) override {}
    void TouchesEnded(const TouchSet& t, TouchEvent&) override
    {
        auto panel = owner.lock();
        if (!panel || !outsideCancels || t.empty() || !panel->PanelView())
            return;
        // Measured in the box's own coordinates, so touches in the gaps between its buttons count
        // as inside and change nothing. Only the release is looked at, and only the first touch of
        // the set.
        Point p = t.front().LocationInView(panel->PanelView().get());
        if (!panel->PanelView()->Bounds().Contains(p))
            panel->Press(panel->CancelButtonIndex());
    }
};

class PanelBox : public View
{
  public:
    QColor fill;
    QColor border;
    float radius = 10;
    void DrawRect(QPainter& p, Rect b) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 2));
        p.setBrush(fill);
        // A pen 2 wide paints 1 to either side of its path, so the path is moved in by 1 to keep
        // the border from being clipped at the view's edge.
        p.drawRoundedRect(b.ToQt().adjusted(1, 1, -1, -1), radius, radius);
    }
};

class PanelButton : public Button
{
  public:
    QColor fill;
    QColor text;
    explicit PanelButton(QColor f, QColor t) : Button(ButtonType::Custom), fill(f), text(t)
    {
        SetTitleColor({static_cast<float>(t.redF()), static_cast<float>(t.greenF()), static_cast<float>(t.blueF()), 1});
        TitleLabel()->SetFont(Font::BoldSystem(17));
    }
    void DrawRect(QPainter& p, Rect b) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        QColor f = IsHighlighted() ? fill.darker(130) : fill;
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.setBrush(f);
        p.drawRoundedRect(b.ToQt().adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // Comes last so that what the base class paints lies on top of the fill.
        Button::DrawRect(p, b);
    }
};
} // namespace

ModalPanel::~ModalPanel() = default;

// Returns a copy, so a caller can dismiss panels while walking through it, although each finished
// dismissal removes an entry from the list itself.
std::vector<std::shared_ptr<ModalPanel>> ModalPanel::Shown() { return ShownList(); }

int ModalPanel::AddButton(const std::string& title)
{
    // The first button that is neither cancel nor destructive becomes firstOtherIndex. The Make
    // functions add those two special buttons straight to buttons_, because their indexes are not
    // yet set during the add and they would be taken for ordinary ones here.
    int i = buttons_.Add(title);
    if (buttons_.firstOtherIndex < 0 && i != buttons_.cancelIndex && i != buttons_.destructiveIndex)
        buttons_.firstOtherIndex = i;
    return i;
}

std::shared_ptr<Button> ModalPanel::ButtonView(int index) const
{
    // The views exist only while the panel is up with a window; before and after that, as for an
    // index out of range, the result is null.
    return index >= 0 && index < static_cast<int>(buttonViews_.size()) ? buttonViews_[static_cast<size_t>(index)] : nullptr;
}

// Chooses the colours by the button's role, destructive before cancel, and wires its touch to
// Press(). strong is what alerts pass for their ordinary buttons, giving white text on slate;
// sheets get dark text on light grey.
std::shared_ptr<Button> ModalPanel::MakeButton(int index, bool strong)
{
    QColor fill, text = Qt::white;
    if (index == buttons_.destructiveIndex)
        fill = QColor(200, 30, 30);
    else if (index == buttons_.cancelIndex)
        fill = QColor(40, 45, 60);
    else
        fill = strong ? QColor(90, 105, 140) : QColor(235, 235, 238), text = strong ? Qt::white : QColor(30, 30, 30);
    auto b = tb::Make<PanelButton>(fill, text);
    b->SetTitle(buttons_.Title(index));
    // The panel holds its button views, so a strong reference in the target would form a cycle.
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    b->AddTarget(TouchUpInside, [weak, index](Control&, ControlEvent) {
        if (auto self = weak.lock())
            self->Press(index);
    });
    return b;
}

void ModalPanel::Present(View* host)
{
    // Throws if no shared_ptr owns the panel, so panels have to come from the Make functions. A
    // second call while the panel is up does nothing.
    std::shared_ptr<ModalPanel> self = shared_from_this();
    if (visible_)
        return;
    visible_ = true;
    dismissing_ = false;
    ShownList().push_back(self);
    Window* window = host ? host->GetWindow() : nullptr;
    if (!window)
        window = Application::Shared().KeyWindow();
    // overlay_ stays null in this case, which DismissWithClickedButtonIndex() handles in a branch
    // of its own.
    if (!window)
        return; // no window: the panel still answers Press and dismissals
    // Read before the overlay takes the focus, so that the dismissal can hand it back.
    focusBefore_ = window->Widget()->focusWidget();
    auto overlay = tb::Make<PanelOverlay>();
    overlay->owner = self;
    overlay->SetName("PanelOverlay");
    overlay->SetBackgroundColor(Color::Black(0.35f));
    overlay->Widget()->setProperty("tbModal", true);
    overlay->Widget()->setFocusPolicy(Qt::StrongFocus);
    overlay->outsideCancels = dynamic_cast<ActionSheet*>(this) != nullptr;
    window->AddOverlay(overlay);
    overlay_ = overlay;
    Rect area = window->Bounds();
    // A host smaller than the window confines the panel to the host's rectangle: a sheet then
    // rises at the host's lower edge, not the window's.
    if (host && host != window)
        area = host->ConvertRectToView(host->Bounds(), nullptr);
    // BuildPanel() appends to this list, and ButtonView() relies on positions matching the button
    // indexes, so it has to start empty.
    buttonViews_.clear();
    panel_ = BuildPanel(area);
    overlay->AddSubview(panel_);
    // Sets the starting position at once; only the change to the final one is animated. Place()
    // reads panel_, so the box must be built and assigned before this. The blocks refer to area
    // and overlay by reference and therefore must run before Present() returns.
    View::PerformWithoutAnimation([&] {
        Place(area, false);
        overlay->SetAlpha(0);
    });
    View::Animate(kShowDuration, [&] {
        Place(area, true);
        overlay->SetAlpha(1);
    });
    // The safe choice has the focus: the cancel button, else the first.
    int focus = buttons_.cancelIndex >= 0 ? buttons_.cancelIndex : 0;
    // A panel without buttons gives null here. The overlay then takes the focus itself, so that
    // Escape still reaches its KeyPressed().
    if (auto b = ButtonView(focus))
        b->Widget()->setFocus(Qt::OtherFocusReason);
    else
        overlay->Widget()->setFocus(Qt::OtherFocusReason);
}

void ModalPanel::Press(int index)
{
    if (!visible_ || dismissing_)
        return;
    // Keeps the panel alive while the delegate runs. The delegate may dismiss the panel from
    // within Clicked(); the call after it then finds the dismissal under way and returns. The
    // index is passed on without a range check.
    std::shared_ptr<ModalPanel> self = shared_from_this();
    Clicked(index);
    DismissWithClickedButtonIndex(index, true);
}

void ModalPanel::DismissWithClickedButtonIndex(int index, bool animated)
{
    if (!visible_ || dismissing_)
        return;
    // Set before WillDismiss(), so that a dismissal or press coming from the delegate returns at
    // once. Calling this method directly, without Press(), skips the click report but still gives
    // the other two.
    dismissing_ = true;
    std::shared_ptr<ModalPanel> self = shared_from_this();
    WillDismiss(index);
    // Holding self keeps the panel alive until the fade is over, even after it has left the list
    // of shown panels.
    auto finish = [self, index](bool) {
        // Looked up before the overlay is removed, while the overlay still belongs to the window.
        Window* window = self->overlay_ ? self->overlay_->GetWindow() : nullptr;
        if (self->overlay_)
            self->overlay_->RemoveFromSuperview();
        self->overlay_.reset();
        self->panel_.reset();
        self->buttonViews_.clear();
        self->visible_ = false;
        self->dismissing_ = false;
        auto& shown = ShownList();
        shown.erase(std::remove(shown.begin(), shown.end(), self), shown.end());
        if (window)
            window->FocusTopScreen(self->focusBefore_);
        // Last, when the flags are cleared and the panel is off the list, so the delegate can
        // present this panel or another one from here.
        self->DidDismiss(index);
    };
    if (!overlay_)
    {
        // There is nothing to fade, but the completion still goes through Animate, so the delegate
        // gets the same calls in the same order as with a window.
        View::Animate(animated ? kHideDuration : 0, {}, finish);
        return;
    }
    std::shared_ptr<View> overlay = overlay_;
    View::Animate(animated ? kHideDuration : 0, [&] { overlay->SetAlpha(0); }, finish);
}

// ---------------------------------------------------------------------------------------------------------
// Alerts

std::shared_ptr<AlertView> AlertView::Make(const std::string& title, const std::string& message,
                                           std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancel,
                                           std::vector<std::string> others)
{
    std::shared_ptr<AlertView> a(new AlertView());
    a->title_ = title;
    a->message_ = message;
    a->delegate_ = std::move(delegate);
    // The cancel button takes index 0 when there is one. With "Cancel" and the others "Yes" and
    // "No", the indexes are 0, 1 and 2, and firstOtherIndex is 1.
    if (cancel)
        a->buttons_.cancelIndex = a->buttons_.Add(*cancel);
    for (auto& o : others)
        a->AddButton(o);
    return a;
}

void AlertView::Show() { Present(nullptr); }

std::shared_ptr<View> AlertView::BuildPanel(Rect)
{
    const float width = 284, pad = 16;
    // The namespace is spelled out because plain Make would find AlertView::Make in this class.
    auto box = tb::Make<PanelBox>();
    box->fill = QColor(20, 40, 90, 235);
    box->border = QColor(230, 230, 240);
    box->SetName("AlertPanel");
    float y = pad;
    float inner = width - 2 * pad;
    if (!title_.empty())
    {
        auto t = tb::Make<Label>();
        t->SetFont(Font::BoldSystem(18));
        t->SetTextColor(Color::White());
        t->SetTextAlignment(TextAlignment::Center);
        t->SetNumberOfLines(0);
        t->SetText(title_);
        // Text is measured at the inner width, 284 - 2 * 16 = 252, and y moves down by the
        // resulting height plus a gap, so each part present pushes the next ones down.
        float h = t->GetFont().Measure(title_, {inner, 0}, true).height;
        t->SetFrame(Rect(pad, y, inner, h));
        box->AddSubview(t);
        y += h + 8;
    }
    if (!message_.empty())
    {
        auto m = tb::Make<Label>();
        m->SetFont(Font::System(16));
        m->SetTextColor(Color::White());
        m->SetTextAlignment(TextAlignment::Center);
        m->SetNumberOfLines(0);
        m->SetText(message_);
        float h = m->GetFont().Measure(message_, {inner, 0}, true).height;
        m->SetFrame(Rect(pad, y, inner, h));
        box->AddSubview(m);
        y += h + 12;
    }
    if (accessory_)
    {
        float h = accessory_->Frame().Height();
        // The accessory keeps its own height but is stretched or narrowed to the inner width.
        accessory_->SetFrame(Rect(pad, y, inner, h));
        box->AddSubview(accessory_);
        y += h + 12;
    }
    int n = buttons_.Count();
    // Made in index order whatever their place on screen, since ButtonView() looks them up by
    // index.
    for (int i = 0; i < n; ++i)
        buttonViews_.push_back(MakeButton(i, true));
    // Two buttons stand side by side, the cancel on the left; otherwise they stack, the cancel last.
    if (n == 2)
    {
        float w = (inner - 10) / 2;
        // Each is (252 - 10) / 2 = 121 wide, the left at 16 and the right at 147, ending 16 short
        // of the edge. A cancel at index 1 moves to the left; otherwise index 0 stands there.
        int left = buttons_.cancelIndex == 1 ? 1 : 0;
        buttonViews_[static_cast<size_t>(left)]->SetFrame(Rect(pad, y, w, 44));
        buttonViews_[static_cast<size_t>(1 - left)]->SetFrame(Rect(pad + w + 10, y, w, 44));
        y += 44 + pad;
    }
    else
    {
        // With the cancel at index 0 and two others, the order becomes 1, 2, 0.
        std::vector<int> order;
        for (int i = 0; i < n; ++i)
            if (i != buttons_.cancelIndex)
                order.push_back(i);
        if (buttons_.cancelIndex >= 0)
            order.push_back(buttons_.cancelIndex);
        for (int i : order)
        {
            buttonViews_[static_cast<size_t>(i)]->SetFrame(Rect(pad, y, inner, 44));
            y += 44 + 8;
        }
        // The loop left a gap of 8 under the last button; this widens it to the full 16 of
        // padding.
        y += pad - 8;
    }
    for (auto& b : buttonViews_)
        box->AddSubview(b);
    box->SetFrame(Rect(0, 0, width, y));
    return box;
}

void AlertView::Place(Rect area, bool shown)
{
    Rect f = panel_->Frame();
    float x = std::floor(area.X() + (area.Width() - f.Width()) / 2);
    float y = std::floor(area.Y() + (area.Height() - f.Height()) / 2);
    panel_->SetFrame(Rect(x, y, f.Width(), f.Height()));
    // The alert grows from 0.8 to full size about the centre of the area as it fades in.
    panel_->SetScale(shown ? 1.0f : 0.8f);
}

void AlertView::Clicked(int index)
{
    // With no delegate the report is skipped and the dismissal goes on all the same.
    if (auto d = Delegate())
        d->AlertViewClickedButtonAtIndex(*this, index);
}
void AlertView::WillDismiss(int index)
{
    if (auto d = Delegate())
        d->AlertViewWillDismissWithButtonIndex(*this, index);
}
void AlertView::DidDismiss(int index)
{
    if (auto d = Delegate())
        d->AlertViewDidDismissWithButtonIndex(*this, index);
}

// ---------------------------------------------------------------------------------------------------------
// Action sheets

std::shared_ptr<ActionSheet> ActionSheet::Make(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
                                               std::optional<std::string> cancel, std::optional<std::string> destructive,
                                               std::vector<std::string> others)
{
    std::shared_ptr<ActionSheet> s(new ActionSheet());
    // An empty title counts as none, so no label and no gap are laid out for it.
    s->hasTitle_ = title.has_value() && !title->empty();
    s->title_ = title.value_or("");
    s->delegate_ = std::move(delegate);
    // Indexes follow the order on screen: with a destructive button, two others and a cancel they
    // are 0, 1 and 2, and 3, and firstOtherIndex is 1.
    if (destructive)
        s->buttons_.destructiveIndex = s->buttons_.Add(*destructive);
    for (auto& o : others)
        s->AddButton(o);
    if (cancel)
        s->buttons_.cancelIndex = s->buttons_.Add(*cancel);
    return s;
}

void ActionSheet::ShowInView(const std::shared_ptr<View>& view)
{
    host_ = view;
    // A null view is allowed: Present() then uses the key window.
    Present(view.get());
}

std::shared_ptr<View> ActionSheet::BuildPanel(Rect area)
{
    const float pad = 12;
    // Fills the area up to a width of 480; in a wider one Place() centres the sheet.
    float width = std::min(area.Width(), 480.0f);
    auto box = tb::Make<PanelBox>();
    bool black = style_ == ActionSheetStyle::BlackOpaque || style_ == ActionSheetStyle::BlackTranslucent;
    box->fill = black ? QColor(20, 20, 20, style_ == ActionSheetStyle::BlackTranslucent ? 215 : 255) : QColor(70, 85, 110, 240);
    box->border = QColor(0, 0, 0, 120);
    box->radius = 6;
    box->SetName("SheetPanel");
    float y = pad;
    float inner = width - 2 * pad;
    if (hasTitle_)
    {
        auto t = tb::Make<Label>();
        t->SetFont(Font::System(14));
        t->SetTextColor(Color::Grey(0.85f));
        t->SetTextAlignment(TextAlignment::Center);
        t->SetNumberOfLines(0);
        t->SetText(title_);
        float h = t->GetFont().Measure(title_, {inner, 0}, true).height;
        t->SetFrame(Rect(pad, y, inner, h));
        box->AddSubview(t);
        y += h + 10;
    }
    for (int i = 0; i < buttons_.Count(); ++i)
    {
        auto b = MakeButton(i, false);
        // Sets the cancel button apart with a gap of 16 instead of 8.
        if (i == buttons_.cancelIndex)
            y += 8;
        b->SetFrame(Rect(pad, y, inner, 44));
        y += 44 + 8;
        buttonViews_.push_back(b);
        box->AddSubview(b);
    }
    // The last button already left 8 below it, so adding pad - 8 = 4 gives the full 12. One
    // ordinary button and a cancel without a title come to 12 + 52 + 8 + 52 + 4 = 128.
    box->SetFrame(Rect(0, 0, width, y + pad - 8));
    return box;
}

void ActionSheet::Place(Rect area, bool shown)
{
    Rect f = panel_->Frame();
    float x = std::floor(area.X() + (area.Width() - f.Width()) / 2);
    // Hidden, the sheet's top lies on the area's lower edge; shown, its bottom does, so it slides
    // up by its own height. The dismissal doesn't come back here: it only fades the overlay.
    float y = shown ? area.MaxY() - f.Height() : area.MaxY();
    panel_->SetFrame(Rect(x, y, f.Width(), f.Height()));
}

void ActionSheet::Clicked(int index)
{
    if (auto d = Delegate())
        d->ActionSheetClickedButtonAtIndex(*this, index);
}
void ActionSheet::WillDismiss(int index)
{
    if (auto d = Delegate())
        d->ActionSheetWillDismissWithButtonIndex(*this, index);
}
void ActionSheet::DidDismiss(int index)
{
    if (auto d = Delegate())
        d->ActionSheetDidDismissWithButtonIndex(*this, index);
}

} // namespace tb
