/*
 * Creates the text field inside the cell's content view and, on each layout, places it beside the
 * label with fixed measures for pad or phone.
 */
#include "app/ftp/UITextFieldTableViewCell.h"

#include "platform/ui/application.h"

UITextFieldTableViewCell::UITextFieldTableViewCell(tb::TableViewCellStyle style, const std::string& reuseIdentifier)
    : tb::TableViewCell(style, reuseIdentifier)
{
    textField_ = tb::Make<tb::TextField>(tb::Rect(0, 1, 100, 100));
    textField_->SetClearsOnBeginEditing(false);
    textField_->SetBorderStyle(tb::TextBorderStyle::None);
    textField_->SetReturnKeyType(tb::ReturnKeyType::Done);
    ContentView()->AddSubview(textField_);
    SetSelectionStyle(tb::TableViewCellSelectionStyle::None);
}

void UITextFieldTableViewCell::LayoutSubviews()
{
    // Runs first because it may set the label's frame, which is then read and changed in width
    // only; a later call could undo that width.
    tb::TableViewCell::LayoutSubviews();
    const bool pad = tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad;
    tb::Rect label = TextLabel()->Frame();
    if (pad)
    {
        textField_->SetFrame(tb::Rect(215, 10, 350, 35));
        label.size.width = 200;
    }
    else
    {
        textField_->SetFrame(tb::Rect(115, 10, 180, 35));
        label.size.width = 100;
    }
    TextLabel()->SetFrame(label);
    textField_->SetBorderStyle(tb::TextBorderStyle::None);
}
