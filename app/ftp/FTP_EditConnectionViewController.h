// The form that adds or edits a saved FTP server: a name in section "General"; host, port, user name and
// password in section "Connection". The typed values reach the connection only on Save, which also appends a
// new connection to the saved list and saves it; Cancel leaves the connection as it was. Pushed on a phone,
// presented as a form sheet on a pad.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ftp/FTPConnectionInformation.h"
#include "app/ftp/FTP_EditConnectionProtocol.h"
#include "app/ftp/UITextFieldTableViewCell.h"
#include "platform/services/tracker.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

class FTP_EditConnectionViewController : public tb::TrackedViewController,
                                         public tb::TableViewDataSource,
                                         public tb::TableViewDelegate,
                                         public tb::TextFieldDelegate
{
  public:
    static constexpr const char* kInterfaceName = "FTP_EditConnectionViewController";
    static constexpr const char* kCellIdentifier = "FTP Client Cell Identifier";
    static constexpr const char* kGeneralSection = "General";
    static constexpr const char* kConnectionSection = "Connection";
    // The on-screen keyboard's notifications (a phone's; the desktop never posts them). userInfo
    // "beginFrameHeight" (float) is the height of the keyboard's starting frame.
    static constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShow";
    static constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHide";
    static constexpr double kKeyboardAnimationSeconds = 0.3;

    FTP_EditConnectionViewController();
    ~FTP_EditConnectionViewController() override;

    const std::shared_ptr<FTPConnectionInformation>& connectionInformation() const { return connectionInformation_; }
    void setConnectionInformation(std::shared_ptr<FTPConnectionInformation> c) { connectionInformation_ = std::move(c); }
    std::shared_ptr<FTP_EditConnectionProtocol> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FTP_EditConnectionProtocol> d) { delegate_ = std::move(d); }

    const std::shared_ptr<tb::TableView>& inputTableView() const { return inputTableView_; }
    const std::map<std::string, std::vector<std::shared_ptr<UITextFieldTableViewCell>>>& editCells() const
    {
        return editCells_;
    }

    void createCells();
    std::shared_ptr<UITextFieldTableViewCell> createTextFieldCell(const std::string& label, const std::string& value,
                                                                  const std::string& placeholder, int tag,
                                                                  tb::ReturnKeyType returnKey);
    // The text of the field whose label is `label` in that section; none when there is no such cell.
    std::optional<std::string> stringForTextField(const std::string& label, const std::string& section) const;
    // The field of that label in that section (tests and focus); null when absent.
    std::shared_ptr<tb::TextField> textFieldFor(const std::string& label, const std::string& section) const;

    // Save: writes the form into the connection, appends it when new, saves the list, tells the delegate,
    // then leaves as Cancel does.
    void onDone();
    // Cancel: tells the delegate and leaves (dismissed on a pad, popped on a phone).
    void onCancel();

    // The text rules of Save.
    static std::string cleanHost(const std::string& text);
    // Leading blanks, an optional sign, leading digits (no digits: 0); 0 or less, or above 65535, gives 21.
    static int portFromText(const std::string& text);

    // Whether the table is shortened for the keyboard (shared by every editor).
    static bool keyboardShown();
    void keyboardWillShow(float beginFrameHeight);
    void keyboardWillHide(float beginFrameHeight);

    // tb::ViewController
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // tb::TableViewDataSource and tb::TableViewDelegate
    int NumberOfSections(tb::TableView& table) override;
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    std::optional<std::string> TitleForHeaderInSection(tb::TableView& table, int section) override;

    // tb::TextFieldDelegate
    void TextFieldDidBeginEditing(tb::TextField& field) override;
    bool TextFieldShouldReturn(tb::TextField& field) override;

  private:
    static std::string SectionTitle(int section);

    std::shared_ptr<tb::TableView> inputTableView_;
    std::map<std::string, std::vector<std::shared_ptr<UITextFieldTableViewCell>>> editCells_;
    std::shared_ptr<FTPConnectionInformation> connectionInformation_;
    std::weak_ptr<FTP_EditConnectionProtocol> delegate_;
};
