// A table cell with its label and a borderless text field side by side (the connection editor's rows).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

class UITextFieldTableViewCell : public tb::TableViewCell
{
  public:
    UITextFieldTableViewCell(tb::TableViewCellStyle style, const std::string& reuseIdentifier);

    const std::shared_ptr<tb::TextField>& textField() const { return textField_; }

    // After the platform's layout: the field at x 215, 350 points wide and the label 200 wide on a pad; at
    // x 115, 180 wide and the label 100 wide on a phone.
    void LayoutSubviews() override;

  private:
    std::shared_ptr<tb::TextField> textField_;
};
