// The FTP connection editor, offscreen: its rows, the host and port rules of Save, the return-key walk,
// Cancel, appending versus editing in place, the delegate's calls, the cell layout per idiom, and a
// picture of the form.
#include <QImage>
#include <QWidget>
#include <filesystem>

#include "app/ftp/FTP_EditConnectionViewController.h"
#include "platform/services/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/app_fixture.h"

namespace
{
// Counts the calls instead of noting that one came, so a test can check the exact number. The
// count runs on across editors until a test sets it back to 0.
class CountingDelegate : public FTP_EditConnectionProtocol
{
  public:
    void finished() override { ++calls; }
    int calls = 0;
};

// Puts the editor on screen the way each idiom does, and works it through its fields and bar
// buttons. Each Open builds a new root, navigation controller and editor, while the delegate is
// shared by all editors of a test.
class FTPEditor : public AppTest
{
  protected:
    // The editor on a phone, pushed over a root screen, or on a pad, presented as a form sheet.
    std::shared_ptr<FTP_EditConnectionViewController> Open(std::shared_ptr<FTPConnectionInformation> connection,
                                                           tb::InterfaceIdiom idiom = tb::InterfaceIdiom::Phone)
    {
        // Set before the editor is built, so that whatever it reads of the idiom is already right.
        tb::Application::Shared().SetIdiom(idiom);
        root = std::make_shared<tb::ViewController>();
        navigation = std::make_shared<tb::NavigationController>(root);
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        Settle();
        auto editor = std::make_shared<FTP_EditConnectionViewController>();
        // The move leaves the parameter empty, so it must not be used below this line. The
        // connection and the delegate are both handed over before the editor goes on screen.
        editor->setConnectionInformation(std::move(connection));
        editor->setDelegate(delegate);
        if (idiom == tb::InterfaceIdiom::Pad)
        {
            // On a pad the editor is the root of a navigation controller of its own, and the outer
            // one keeps the root screen on top. Tests therefore look for a presented controller on
            // a pad and for the top controller on a phone.
            auto sheet = std::make_shared<tb::NavigationController>(editor);
            sheet->SetModalInPopover(true);
            sheet->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
            sheet->SetModalTransitionStyle(tb::ModalTransitionStyle::FlipHorizontal);
            root->PresentViewController(sheet, true);
        }
        else
            navigation->PushViewController(editor, true);
        Settle();
        return editor;
    }
    // Sets the text directly, without key events. A failed assertion in here leaves this helper
    // only; the calling test goes on.
    static void Type(FTP_EditConnectionViewController& editor, const std::string& label, const std::string& text)
    {
        // Name is the one row of the general section, so every other label is looked up under
        // Connection. A mistyped label finds no field and fails below.
        std::string section = label == "Name" ? FTP_EditConnectionViewController::kGeneralSection
                                              : FTP_EditConnectionViewController::kConnectionSection;
        auto field = editor.textFieldFor(label, section);
        ASSERT_NE(field, nullptr) << label;
        field->SetText(text);
    }
    void Save(FTP_EditConnectionViewController& editor)
    {
        // Goes through the bar button's own action, as a tap would, and then lets the pop or
        // dismissal finish before the test looks at the result.
        editor.GetNavigationItem().rightBarButtonItem->Trigger();
        Settle();
    }

    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<tb::ViewController> root;
    std::shared_ptr<tb::NavigationController> navigation;
};
} // namespace

TEST_F(FTPEditor, RowsShowTheConnectionWithTheirTagsKeysAndPlaceholders)
{
    auto c = std::make_shared<FTPConnectionInformation>();
    c->name = "Home";
    c->host = "ftp.example.org";
    c->username = "me";
    c->password = "pw";
    auto editor = Open(c);
    auto& table = *editor->inputTableView();
    // An assertion, because the next lines index both sections.
    ASSERT_EQ(table.NumberOfSections(), 2);
    EXPECT_EQ(table.Layout().sections[0].headerTitle, "General");
    EXPECT_EQ(table.Layout().sections[1].headerTitle, "Connection");
    EXPECT_EQ(table.NumberOfRowsInSection(0), 1);
    EXPECT_EQ(table.NumberOfRowsInSection(1), 4);
    EXPECT_EQ(editor->screenName(), "Edit FTP Connection");
    EXPECT_EQ(editor->GetNavigationItem().rightBarButtonItem->Title(), "Save");
    EXPECT_EQ(editor->GetNavigationItem().leftBarButtonItem->Title(), "Cancel");

    struct Row
    {
        const char* label;
        const char* section;
        const char* value;
        const char* placeholder;
        int tag;
        tb::ReturnKeyType key;
    };
    // The tags run from 0 to 4 across both sections, in the order of the return-key walk. The last
    // row alone has Done. No port is set on the connection, so the 21 in that row is the default
    // of a new one.
    const Row rows[] = {
        {"Name", "General", "Home", "Name", 0, tb::ReturnKeyType::Next},
        {"Host/IP", "Connection", "ftp.example.org", "Host/IP", 1, tb::ReturnKeyType::Next},
        {"Port", "Connection", "21", "21", 2, tb::ReturnKeyType::Next},
        {"User", "Connection", "me", "User", 3, tb::ReturnKeyType::Next},
        {"Password", "Connection", "pw", "Password", 4, tb::ReturnKeyType::Done},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.label);
        auto field = editor->textFieldFor(r.label, r.section);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->Text(), r.value);
        EXPECT_EQ(field->Placeholder(), r.placeholder);
        EXPECT_EQ(field->Tag(), r.tag);
        EXPECT_EQ(field->GetReturnKeyType(), r.key);
        EXPECT_EQ(field->Autocapitalization(), tb::AutocapitalizationType::None);
        EXPECT_EQ(field->Autocorrection(), tb::AutocorrectionType::No);
        // Compares two truth values, so it also fails if a row other than Password hides its text.
        // The next line does the same for the number pad and Port.
        EXPECT_EQ(field->IsSecureTextEntry(), std::string(r.label) == "Password");
        EXPECT_EQ(field->GetKeyboardType() == tb::KeyboardType::NumberPad, std::string(r.label) == "Port");
    }
    // Name exists, but in the other section. The section is part of the lookup, and a wrong pair
    // gives no value instead of an empty text.
    EXPECT_FALSE(editor->stringForTextField("Name", "Connection").has_value());
    // The empty port field shows the placeholder.
    Type(*editor, "Port", "");
    EXPECT_EQ(editor->textFieldFor("Port", "Connection")->Placeholder(), "21");
}

TEST_F(FTPEditor, SaveCleansTheHostAndReadsThePort)
{
    struct HostCase
    {
        std::string typed, saved;
    };
    const HostCase hosts[] = {
        {"http://ftp.x.org/ ", "ftp.x.org"},
        {"https://h/", "https://h"},
        {" /ftp.y.org/\r\n", "ftp.y.org"},
        {"a.http://b", "a.b"},
        {"\thost\t", "\thost\t"},
        {"http:///", ""},
    };
    for (const HostCase& h : hosts)
        EXPECT_EQ(FTP_EditConnectionViewController::cleanHost(h.typed), h.saved) << "[" << h.typed << "]";

    struct PortCase
    {
        std::string typed;
        int saved;
    };
    // Leading white space and a plus sign are accepted, and reading stops at the first character
    // that is not a digit, so "2121x" gives 2121. A result outside 1 to 65535, or no digits at all
    // as in "+" and "- 5", gives 21. The cases 65535 and 65536 sit on either side of the upper
    // limit.
    const PortCase ports[] = {
        {"", 21},     {"0", 21},        {"-5", 21},   {"abc", 21},   {"70000", 21},     {"99999999999", 21},
        {"65536", 21}, {" 2121", 2121}, {"+2121", 2121}, {"2121x", 2121}, {"65535", 65535}, {"1", 1},
        {"\t 990", 990}, {"+", 21},     {"- 5", 21},
    };
    for (const PortCase& p : ports)
        EXPECT_EQ(FTP_EditConnectionViewController::portFromText(p.typed), p.saved) << "[" << p.typed << "]";

    // Through the form itself.
    auto editor = Open(std::make_shared<FTPConnectionInformation>());
    Type(*editor, "Name", "Work");
    Type(*editor, "Host/IP", "http://ftp.x.org/ ");
    // Too large for a 32-bit int. The form has to save 21 for it, which shows that Save applies
    // the same rule as portFromText.
    Type(*editor, "Port", "99999999999");
    Type(*editor, "User", "anna");
    Type(*editor, "Password", "pa ss");
    Save(*editor);
    auto& items = FTPConnectionInformation::connectionItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->name, "Work");
    EXPECT_EQ(items[0]->host, "ftp.x.org");
    EXPECT_EQ(items[0]->port, 21);
    EXPECT_EQ(items[0]->username, "anna");
    EXPECT_EQ(items[0]->password, "pa ss");
    // Finding the password in the store shows that Save also writes the list out, and does not
    // just change it in memory. The space inside the password is kept.
    EXPECT_EQ(secrets->read(items[0]->uuid).text, "pa ss");
}

TEST_F(FTPEditor, ReturnWalksTheFieldsAndDoneClosesTheKeyboard)
{
    auto editor = Open(std::make_shared<FTPConnectionInformation>());
    // The same order as the tags. The loop below relies on each entry being followed by the field
    // that Return should reach.
    const std::vector<std::pair<const char*, const char*>> order = {
        {"Name", "General"}, {"Host/IP", "Connection"}, {"Port", "Connection"}, {"User", "Connection"},
        {"Password", "Connection"}};
    auto first = editor->textFieldFor("Name", "General");
    ASSERT_TRUE(first->BecomeFirstResponder());
    // Stops one short of the end: five fields give four steps. Password has no next field and is
    // handled after the loop.
    for (size_t i = 0; i + 1 < order.size(); ++i)
    {
        auto field = editor->textFieldFor(order[i].first, order[i].second);
        ASSERT_TRUE(field->IsFirstResponder()) << order[i].first;
        // Kept to show that the key is used up by the move and does not alter the field's text.
        const std::string before = field->Text();
        KeyToFocus(Qt::Key_Return);
        EXPECT_EQ(field->Text(), before) << "no line break";
        EXPECT_TRUE(editor->textFieldFor(order[i + 1].first, order[i + 1].second)->IsFirstResponder())
            << "after " << order[i].first;
    }
    auto password = editor->textFieldFor("Password", "Connection");
    ASSERT_TRUE(password->IsFirstResponder());
    KeyToFocus(Qt::Key_Return);
    EXPECT_FALSE(password->IsFirstResponder());
    // Checks all five fields, so a walk that wrapped round from Password to Name would fail here.
    for (const auto& [label, section] : order)
        EXPECT_FALSE(editor->textFieldFor(label, section)->IsFirstResponder()) << label;
    EXPECT_EQ(FTPConnectionInformation::connectionItems().size(), 0u) << "Return saves nothing";
}

TEST_F(FTPEditor, CancelAfterTypingLeavesTheConnectionUnchanged)
{
    auto c = Add("Keep", "keep.example", "k", "kpw");
    c->port = 2100;
    // Saved before the editor opens, so that the reload at the end has a stored "Keep" to find.
    FTPConnectionInformation::saveConnectionItems();
    // A copy of the values, since the editor holds the same connection object as this test. The
    // record has no password in it, which is why the password gets a check of its own below.
    const nlohmann::ordered_json before = c->encode();
    auto editor = Open(c);
    Type(*editor, "Name", "Changed");
    Type(*editor, "Host/IP", "other");
    Type(*editor, "Port", "1");
    Type(*editor, "Password", "new");
    editor->GetNavigationItem().leftBarButtonItem->Trigger();
    Settle();
    EXPECT_EQ(c->encode(), before);
    EXPECT_EQ(c->password, "kpw");
    EXPECT_EQ(navigation->TopViewController(), root) << "popped";
    // Reads the stored list again, so a Cancel that restored the object but had already saved the
    // typed name would fail.
    EXPECT_EQ(ReloadAsNewRun()[0]->name, "Keep");
}

TEST_F(FTPEditor, NewConnectionIsAppendedAndAnEditedOneChangedInPlace)
{
    for (tb::InterfaceIdiom idiom : {tb::InterfaceIdiom::Phone, tb::InterfaceIdiom::Pad})
    {
        SCOPED_TRACE(idiom == tb::InterfaceIdiom::Pad ? "pad" : "phone");
        // Both rounds run in one fixture, so the list and the delegate's count are set back by
        // hand. Without this the pad round would start with the phone round's connections.
        FTPConnectionInformation::connectionItems().clear();
        auto first = Add("First", "one", "u", "p");
        FTPConnectionInformation::saveConnectionItems();
        delegate->calls = 0;

        auto editor = Open(std::make_shared<FTPConnectionInformation>(), idiom);
        if (idiom == tb::InterfaceIdiom::Pad)
            EXPECT_NE(navigation->PresentedViewController(), nullptr);
        else
            EXPECT_EQ(navigation->TopViewController(), editor);
        Type(*editor, "Name", "Second");
        Type(*editor, "Host/IP", "two");
        Save(*editor);
        auto& items = FTPConnectionInformation::connectionItems();
        ASSERT_EQ(items.size(), 2u);
        // Compares pointers, not contents: appending must leave the existing object in its place.
        EXPECT_EQ(items[0], first);
        EXPECT_EQ(items[1]->name, "Second");
        // One Save makes three finished() calls, so a delegate has to cope with being called more
        // than once for the same editor.
        EXPECT_EQ(delegate->calls, 3) << "save, cancel and disappearance";
        if (idiom == tb::InterfaceIdiom::Pad)
            EXPECT_EQ(navigation->PresentedViewController(), nullptr) << "dismissed";
        else
            EXPECT_EQ(navigation->TopViewController(), root) << "popped";

        // Hands over the very object that is in the list. Saving must recognise it and change it,
        // where the new connection above was appended.
        editor = Open(first, idiom);
        Type(*editor, "Name", "First renamed");
        Save(*editor);
        ASSERT_EQ(items.size(), 2u) << "no duplicate";
        // Still the same object after the edit, so others that hold this pointer see the new name.
        EXPECT_EQ(items[0], first);
        EXPECT_EQ(first->name, "First renamed");
        // A saved connection keeps the flags the form has no rows for.
        EXPECT_TRUE(items[1]->rememberPassword);
        EXPECT_FALSE(items[1]->passive);
        EXPECT_FALSE(items[1]->isAnonymous);
        auto& reloaded = ReloadAsNewRun();
        ASSERT_EQ(reloaded.size(), 2u);
        EXPECT_EQ(reloaded[0]->name, "First renamed");
        EXPECT_EQ(reloaded[1]->name, "Second");
    }
}

TEST_F(FTPEditor, CellsFollowTheIdiomsFrames)
{
    for (tb::InterfaceIdiom idiom : {tb::InterfaceIdiom::Phone, tb::InterfaceIdiom::Pad})
    {
        const bool pad = idiom == tb::InterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        auto editor = Open(std::make_shared<FTPConnectionInformation>(), idiom);
        // The first cell of this section is the Host/IP row. A section title that is not a key
        // makes at() throw.
        auto cell = editor->editCells().at("Connection")[0];
        // The frames are set by the layout pass, so they are read after it.
        cell->LayoutIfNeeded();
        // In both idioms the field starts 15 to the right of the label's width: 200 + 15 = 215 on
        // a pad and 100 + 15 = 115 on a phone.
        EXPECT_EQ(cell->textField()->Frame(), pad ? tb::Rect(215, 10, 350, 35) : tb::Rect(115, 10, 180, 35));
        EXPECT_EQ(cell->TextLabel()->Frame().Width(), pad ? 200 : 100);
        EXPECT_EQ(cell->SelectionStyle(), tb::TableViewCellSelectionStyle::None);
        EXPECT_EQ(cell->ReuseIdentifier(), "FTP Client Cell Identifier");
        // This flag belongs to the class and not to one editor, so a value left over from an
        // earlier editor would show up here.
        EXPECT_FALSE(FTP_EditConnectionViewController::keyboardShown());
        // Closes this editor before the next round replaces the window's root controller.
        editor->onCancel();
        Settle();
    }
}

TEST_F(FTPEditor, KeyboardNotificationsShortenTheTableOnAPhoneOnly)
{
    auto editor = Open(std::make_shared<FTPConnectionInformation>());
    // Taken before the first notification, because the later checks are relative to the full
    // height.
    const float height = editor->inputTableView()->Frame().Height();
    tb::Notification show{FTP_EditConnectionViewController::kKeyboardWillShowNotification, window.get(), {}};
    show.userInfo["beginFrameHeight"] = 216.0f;
    tb::NotificationCenter::Default().Post(show);
    tb::NotificationCenter::Default().Post(show); // shown already: nothing more
    Settle();
    // The table has lost 216 once. If the second notification had counted too, the height would be
    // less by 432.
    EXPECT_EQ(editor->inputTableView()->Frame().Height(), height - 216);
    EXPECT_TRUE(FTP_EditConnectionViewController::keyboardShown());
    tb::Notification hide{FTP_EditConnectionViewController::kKeyboardWillHideNotification, window.get(), {}};
    hide.userInfo["beginFrameHeight"] = 216.0f;
    // Carries the same 216 as the show, so the table must return to exactly the height it started
    // with.
    tb::NotificationCenter::Default().Post(hide);
    Settle();
    EXPECT_EQ(editor->inputTableView()->Frame().Height(), height);
    EXPECT_FALSE(FTP_EditConnectionViewController::keyboardShown());
    editor->onCancel();
    Settle();

    // The hide above has cleared the shared flag. Were it still set, the next show would be
    // ignored as a repeat, and the unchanged height would say nothing about the pad.
    auto padEditor = Open(std::make_shared<FTPConnectionInformation>(), tb::InterfaceIdiom::Pad);
    const float padHeight = padEditor->inputTableView()->Frame().Height();
    tb::NotificationCenter::Default().Post(show);
    Settle();
    EXPECT_EQ(padEditor->inputTableView()->Frame().Height(), padHeight);
}

// No pixels are compared. The test makes pictures for a person to look at, and fails if one comes
// out empty or cannot be written.
TEST_F(FTPEditor, PictureOfTheForm)
{
    auto c = std::make_shared<FTPConnectionInformation>();
    c->name = "Mirror";
    c->host = "ftp.example.org";
    c->username = "anonymous";
    c->password = "secret";
    // Sized before the editor opens, so the form is laid out for this width from the start.
    window->SetFrame(tb::Rect(0, 0, 320, 480));
    auto editor = Open(c);
    // Emptied so that the picture shows the placeholder in the port field.
    Type(*editor, "Port", "");
    Settle();
    QImage picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The path is relative to the working directory. A folder that already exists is no error, and
    // without the folder the save below would fail.
    std::filesystem::create_directories("app-pictures");
    ASSERT_TRUE(picture.save("app-pictures/ftp-editor.png"));

    // The desktop's idiom: a form sheet over the window.
    window->SetFrame(tb::Rect(0, 0, 1024, 768));
    // The emptied port was not saved, so this editor starts again from the connection's 21 and the
    // second picture shows a value there, not the placeholder.
    editor = Open(c, tb::InterfaceIdiom::Pad);
    picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save("app-pictures/ftp-editor-sheet.png"));
}
