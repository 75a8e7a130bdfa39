/*
 * Puts a text field and a Cancel button in a bar, and runs a results table over a screen while a
 * search is on. The bar turns the field's editing events and the Cancel press into calls on its
 * delegate. The display controller is such a delegate: the start of editing activates it, text
 * changes reload the table, and Cancel deactivates it. The bar connects to its own field in the
 * first layout after it is held by a shared_ptr, so events before that don't reach the delegate.
 */
#include "platform/ui/search_bar.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "platform/ui/view_controller.h"

namespace tb
{

// A frame without height gets the standard 44, so a bar made with just a position and width is
// usable.
SearchBar::SearchBar(Rect frame) : View(frame.Height() > 0 ? frame : Rect(frame.X(), frame.Y(), frame.Width(), 44))
{
    field_ = Make<TextField>();
    field_->SetBorderStyle(TextBorderStyle::RoundedRect);
    field_->SetPlaceholder("Search");
    field_->SetReturnKeyType(ReturnKeyType::Search);
    field_->SetAutocorrectionType(AutocorrectionType::No);
    field_->SetAutocapitalizationType(AutocapitalizationType::None);
    AddSubview(field_);
    cancel_ = Make<Button>(ButtonType::RoundedRect);
    cancel_->SetTitle("Cancel");
    cancel_->SetHidden(true);
    AddSubview(cancel_);
}

void SearchBar::SetText(const std::string& text)
{
    // Text set from code is reported to the delegate as typed text is, so an active search follows
    // it.
    field_->SetText(text);
    if (auto d = delegate_.lock())
        d->SearchBarTextDidChange(*this, text);
}

void SearchBar::SetShowsCancelButton(bool on)
{
    showsCancel_ = on;
    cancel_->SetHidden(!on);
    SetNeedsLayout();
    LayoutIfNeeded();
}

void SearchBar::PressCancel()
{
    // A delegate may drop its last reference to the bar in these calls; this one keeps it alive to
    // the end.
    std::shared_ptr<View> keep = weak_from_this().lock();
    field_->SetText("");
    field_->ResignFirstResponder();
    if (auto d = delegate_.lock())
    {
        // The empty text is reported before the cancel, while the search is still active, so the
        // display controller can reload for it before it closes.
        d->SearchBarTextDidChange(*this, "");
        d->SearchBarCancelButtonClicked(*this);
    }
}

void SearchBar::LayoutSubviews()
{
    // weak_from_this() is empty inside the constructor, so the wiring waits for a layout; the flag
    // keeps the targets from being added twice.
    if (!wired_ && !weak_from_this().expired())
    {
        // The field reports to the bar once the bar is shared.
        wired_ = true;
        field_->SetDelegate(std::static_pointer_cast<SearchBar>(shared_from_this()));
        // The bar owns the field and the button, and they own these handlers; a strong pointer
        // here would be a cycle that keeps the bar alive.
        std::weak_ptr<View> weak = weak_from_this();
        field_->AddTarget(EditingChanged, [weak](Control& c, ControlEvent) {
            auto self = std::static_pointer_cast<SearchBar>(weak.lock());
            if (!self)
                return;
            if (auto d = self->delegate_.lock())
                d->SearchBarTextDidChange(*self, static_cast<TextField&>(c).Text());
        });
        cancel_->AddTarget(TouchUpInside, [weak](Control&, ControlEvent) {
            if (auto self = std::static_pointer_cast<SearchBar>(weak.lock()))
                self->PressCancel();
        });
    }
    Rect b = Bounds();
    float cancelW = showsCancel_ ? 70 : 0;
    // With Cancel shown in a bar 320 wide, the field gets 320 - 14 - 77 = 229 and ends at 236; the
    // button starts at 243, leaving a gap of 7.
    field_->SetFrame(Rect(7, 7, b.Width() - 14 - (showsCancel_ ? cancelW + 7 : 0), b.Height() - 14));
    cancel_->SetFrame(Rect(b.Width() - 7 - cancelW, 7, cancelW, b.Height() - 14));
}

void SearchBar::DrawRect(QPainter& p, Rect b)
{
    QLinearGradient g(0, 0, 0, b.Height());
    g.setColorAt(0, QColor(205, 212, 220));
    g.setColorAt(1, QColor(166, 178, 191));
    p.fillRect(b.ToQt(), g);
}

bool SearchBar::KeyPressed(QKeyEvent& e)
{
    if (e.key() == Qt::Key_Escape)
    {
        PressCancel();
        return true;
    }
    return View::KeyPressed(e);
}

void SearchBar::TextFieldDidBeginEditing(TextField&)
{
    if (auto d = delegate_.lock())
        d->SearchBarTextDidBeginEditing(*this);
}

void SearchBar::TextFieldDidEndEditing(TextField&)
{
    if (auto d = delegate_.lock())
        d->SearchBarTextDidEndEditing(*this);
}

bool SearchBar::TextFieldShouldReturn(TextField&)
{
    if (auto d = delegate_.lock())
        d->SearchBarSearchButtonClicked(*this);
    field_->ResignFirstResponder();
    return false;
}

// ---------------------------------------------------------------------------------------------------------

std::shared_ptr<SearchDisplayController> SearchDisplayController::Make(std::shared_ptr<SearchBar> bar, ViewController* contents)
{
    std::shared_ptr<SearchDisplayController> s(new SearchDisplayController());
    s->bar_ = std::move(bar);
    s->contents_ = contents;
    s->results_ = tb::Make<TableView>();
    s->results_->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The bar keeps a weak pointer, so the caller must hold the returned controller or the search
    // stops reacting. The contents pointer is not owned and has to outlive the controller's use of
    // it.
    s->bar_->SetDelegate(s);
    return s;
}

void SearchDisplayController::SetActive(bool active, bool)
{
    if (active == active_)
        return;
    // Set before anything is called, so a delegate or the field calling back with the same state
    // returns at the check above.
    active_ = active;
    bar_->SetShowsCancelButton(active);
    std::shared_ptr<View> host = contents_ ? contents_->GetView() : nullptr;
    if (active)
    {
        if (host)
        {
            Rect bar = bar_->ConvertRectToView(bar_->Bounds(), host.get());
            Rect b = host->Bounds();
            // The table starts at the bar's lower edge in the host's coordinates: a bar ending at
            // 44 in a host 480 high leaves 436. A bar scrolled off the top gives 0, and the table
            // fills the host.
            float top = std::max(0.0f, bar.MaxY());
            results_->SetFrame(Rect(0, top, b.Width(), std::max(0.0f, b.Height() - top)));
            host->AddSubview(results_);
        }
        results_->ReloadData();
        if (auto d = delegate_.lock())
            d->DidBeginSearch();
    }
    else
    {
        results_->RemoveFromSuperview();
        if (auto d = delegate_.lock())
            d->DidEndSearch();
    }
}

void SearchDisplayController::SearchBarTextDidBeginEditing(SearchBar&) { SetActive(true, true); }

void SearchDisplayController::SearchBarTextDidChange(SearchBar&, const std::string& text)
{
    if (!active_)
        return;
    auto d = delegate_.lock();
    // Without a delegate the table reloads on each change; a delegate that returns false takes
    // over the reload itself, for instance when its results come later.
    if (!d || d->ShouldReloadTableForSearchString(text))
        results_->ReloadData();
}

void SearchDisplayController::SearchBarCancelButtonClicked(SearchBar&) { SetActive(false, true); }

} // namespace tb
