/*
 * Builds its label and spinner on first use and places them again at each layout pass, as one
 * centred row. The constructor, the layout and outside callers go through the same two accessors.
 */
#include "app/browsers/UILoadingView.h"

UILoadingView::UILoadingView(tb::Rect frame) : tb::View(frame)
{
    SetBackgroundColor(tb::Color::White());
    label()->SetText("Loading\u2026");
    // Taken from the spinner, so the two match.
    label()->SetTextColor(spinner()->GetColor());
    spinner()->StartAnimating();
    AddSubview(label());
    AddSubview(spinner());
    SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
}

const std::shared_ptr<tb::Label>& UILoadingView::label()
{
    if (!label_)
    {
        label_ = tb::Make<tb::Label>(Bounds());
        label_->SetFont(tb::Font::System(tb::Font::SystemFontSize()));
    }
    return label_;
}

const std::shared_ptr<tb::ActivityIndicator>& UILoadingView::spinner()
{
    if (!spinner_)
        spinner_ = tb::Make<tb::ActivityIndicator>(tb::ActivityIndicatorStyle::Gray);
    return spinner_;
}

void UILoadingView::LayoutSubviews()
{
    tb::Rect bounds = Bounds();
    tb::Size text = label()->GetFont().Measure(label()->Text());
    label()->SetFrame(tb::Rect(0, 0, text.width, text.height));
    tb::Point centre{bounds.MidX(), bounds.MidY()};
    label()->SetCenter(centre);
    spinner()->SetCenter(centre);

    // Both were centred first to get their Y; only X is replaced now. In a width of 320, a spinner
    // of 20 and a label of 80 start at 107.5 and 132.5.
    tb::Rect s = spinner()->Frame();
    tb::Rect l = label()->Frame();
    float spinnerX = bounds.X() + (bounds.Width() - (l.Width() + s.Width() + kGap)) / 2;
    spinner()->SetFrame(tb::Rect(spinnerX, s.Y(), s.Width(), s.Height()));
    label()->SetFrame(tb::Rect(spinnerX + s.Width() + kGap, l.Y(), l.Width(), l.Height()));
}
