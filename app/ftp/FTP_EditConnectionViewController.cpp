/*
 * Runs the form for one FTP connection, from building its rows to writing them back. ViewDidLoad
 * sets up the table and calls createCells, which copies the connection's values into text fields;
 * from then on those fields hold the typed text, and the table methods hand out the same cells.
 * onDone reads the fields, tidies host and port, stores the connection in the shared list and
 * leaves through onCancel. On a phone, keyboard notifications shorten and restore the table.
 */
#include "app/ftp/FTP_EditConnectionViewController.h"

#include <algorithm>
#include <any>

#include "platform/services/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace
{
// ViewWillAppear clears this, so a value left set by an earlier editor cannot stop the next one
// from shortening its table.
bool KeyboardShownFlag = false;

// The pointer form of any_cast matches the exact type and gives null instead of throwing, so float
// and double are tried in turn. A missing key or another type, such as int, gives 0, which leaves
// the table's height unchanged.
float BeginFrameHeight(const tb::Notification& n)
{
    auto it = n.userInfo.find("beginFrameHeight");
    if (it == n.userInfo.end())
        return 0;
    if (const auto* f = std::any_cast<float>(&it->second))
        return *f;
    if (const auto* d = std::any_cast<double>(&it->second))
        return static_cast<float>(*d);
    return 0;
}

bool IsPad() { return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad; }
} // namespace

FTP_EditConnectionViewController::FTP_EditConnectionViewController() : tb::TrackedViewController(kInterfaceName) {}

FTP_EditConnectionViewController::~FTP_EditConnectionViewController()
{
    tb::NotificationCenter::Default().RemoveObserver(this);
}

// Turns a section number into the key of editCells_, which doubles as the header text. createCells
// files no rows under the text for other numbers, so their row count is 0.
std::string FTP_EditConnectionViewController::SectionTitle(int section)
{
    switch (section)
    {
    case 0:
        return kGeneralSection;
    case 1:
        return kConnectionSection;
    default:
        return {};
    }
}

void FTP_EditConnectionViewController::ViewDidLoad()
{
    tb::TrackedViewController::ViewDidLoad();
    setScreenName("Edit FTP Connection");
    // The buttons hang on this controller's own navigation item, so a strong capture would make a
    // cycle and the screen would never be freed.
    std::weak_ptr<FTP_EditConnectionViewController> weak =
        std::static_pointer_cast<FTP_EditConnectionViewController>(shared_from_this());
    GetNavigationItem().rightBarButtonItem =
        std::make_shared<tb::BarButtonItem>("Save", tb::BarButtonStyle::Plain, [weak](tb::BarButtonItem&) {
            if (auto self = weak.lock())
                self->onDone();
        });
    GetNavigationItem().leftBarButtonItem =
        std::make_shared<tb::BarButtonItem>("Cancel", tb::BarButtonStyle::Plain, [weak](tb::BarButtonItem&) {
            if (auto self = weak.lock())
                self->onCancel();
        });
    NavigationItemChanged();

    inputTableView_ = Outlet<tb::TableView>("inputTableView");
    if (!inputTableView_)
    {
        // Without the interface file the form still works: a table filling the view.
        inputTableView_ = tb::Make<tb::TableView>(GetView()->Bounds(), tb::TableViewStyle::Grouped);
        inputTableView_->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
        GetView()->AddSubview(inputTableView_);
    }
    std::shared_ptr<FTP_EditConnectionViewController> self = std::static_pointer_cast<FTP_EditConnectionViewController>(shared_from_this());
    inputTableView_->SetDataSource(std::static_pointer_cast<tb::TableViewDataSource>(self));
    inputTableView_->SetDelegate(std::static_pointer_cast<tb::TableViewDelegate>(self));
    // The cells must exist before the reload, since the row counts and cells are read straight
    // from editCells_.
    createCells();
    inputTableView_->ReloadData();
}

// Builds the rows afresh from the connection, so a second call drops whatever was typed and not
// saved. The tags run 0 to 4 in screen order because TextFieldShouldReturn moves to tag + 1. Each
// field takes the controller as delegate through shared_from_this, so this cannot run in the
// constructor.
void FTP_EditConnectionViewController::createCells()
{
    if (!connectionInformation_)
        connectionInformation_ = std::make_shared<FTPConnectionInformation>();
    const FTPConnectionInformation& c = *connectionInformation_;
    editCells_.clear();
    editCells_[kGeneralSection] = {createTextFieldCell("Name", c.name, "Name", 0, tb::ReturnKeyType::Next)};
    auto port = createTextFieldCell("Port", std::to_string(c.port), "21", 2, tb::ReturnKeyType::Next);
    port->textField()->SetKeyboardType(tb::KeyboardType::NumberPad);
    auto password = createTextFieldCell("Password", c.password, "Password", 4, tb::ReturnKeyType::Done);
    password->textField()->SetSecureTextEntry(true);
    editCells_[kConnectionSection] = {
        createTextFieldCell("Host/IP", c.host, "Host/IP", 1, tb::ReturnKeyType::Next),
        port,
        createTextFieldCell("User", c.username, "User", 3, tb::ReturnKeyType::Next),
        password,
    };
}

std::shared_ptr<UITextFieldTableViewCell> FTP_EditConnectionViewController::createTextFieldCell(
    const std::string& label, const std::string& value, const std::string& placeholder, int tag,
    tb::ReturnKeyType returnKey)
{
    auto cell = std::make_shared<UITextFieldTableViewCell>(tb::TableViewCellStyle::Default, kCellIdentifier);
    cell->TextLabel()->SetText(label);
    const std::shared_ptr<tb::TextField>& field = cell->textField();
    field->SetBorderStyle(tb::TextBorderStyle::None);
    field->SetDelegate(std::dynamic_pointer_cast<tb::TextFieldDelegate>(shared_from_this()));
    field->SetText(value);
    field->SetPlaceholder(placeholder);
    field->SetTag(tag);
    field->SetAutocapitalizationType(tb::AutocapitalizationType::None);
    field->SetAutocorrectionType(tb::AutocorrectionType::No);
    field->SetReturnKeyType(returnKey);
    return cell;
}

// The label is the lookup key: onDone asks for the same words that createCells writes, so both
// must change together, or Save would find no field and fall back to an empty text.
std::shared_ptr<tb::TextField> FTP_EditConnectionViewController::textFieldFor(const std::string& label,
                                                                             const std::string& section) const
{
    auto it = editCells_.find(section);
    if (it == editCells_.end())
        return nullptr;
    for (const auto& cell : it->second)
        if (cell->TextLabel()->Text() == label)
            return cell->textField();
    return nullptr;
}

std::optional<std::string> FTP_EditConnectionViewController::stringForTextField(const std::string& label,
                                                                               const std::string& section) const
{
    std::shared_ptr<tb::TextField> field = textFieldFor(label, section);
    if (!field)
        return std::nullopt;
    return field->Text();
}

std::string FTP_EditConnectionViewController::cleanHost(const std::string& text)
{
    // One pass over the text, as a replacement of every occurrence does.
    static const std::string scheme = "http://";
    std::string host;
    for (size_t at = 0; at < text.size();)
    {
        if (text.compare(at, scheme.size(), scheme) == 0)
        {
            at += scheme.size();
            continue;
        }
        host.push_back(text[at++]);
    }
    static const std::string trimmed = "/ \r\n";
    size_t first = host.find_first_not_of(trimmed);
    if (first == std::string::npos)
        return {};
    size_t last = host.find_last_not_of(trimmed);
    return host.substr(first, last - first + 1);
}

// Parsing stops at the first character that is no digit, so " 2121x" gives 2121; "70000", "-5" and
// "abc" give the default port.
int FTP_EditConnectionViewController::portFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Digits beyond the largest port only need to be known as too large.
    long long value = 0;
    // The cap applies after each digit, so a step never exceeds 1000000 * 10 + 9 and a long run of
    // digits cannot overflow; the capped value stays above 65535 and is refused below.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000LL);
    if (negative || value <= 0 || value > 65535)
        return FTPConnectionInformation::kDefaultPort;
    return static_cast<int>(value);
}

// Needs a connection, which createCells supplies when none was set. The values go into the
// connection object itself, so other holders of the same pointer see them at once.
void FTP_EditConnectionViewController::onDone()
{
    std::string portText = stringForTextField("Port", kConnectionSection).value_or("");
    FTPConnectionInformation& c = *connectionInformation_;
    c.name = stringForTextField("Name", kGeneralSection).value_or("");
    c.host = cleanHost(stringForTextField("Host/IP", kConnectionSection).value_or(""));
    c.port = portFromText(portText);
    c.username = stringForTextField("User", kConnectionSection).value_or("");
    c.password = stringForTextField("Password", kConnectionSection).value_or("");

    FTPConnectionInformation::List& items = FTPConnectionInformation::connectionItems();
    // Pointers are compared, not contents: a connection opened from the list is found and not
    // added twice, while a new one with the same host as another still gets its own entry.
    if (std::find(items.begin(), items.end(), connectionInformation_) == items.end())
        items.push_back(connectionInformation_);
    FTPConnectionInformation::saveConnectionItems();

    if (auto d = delegate())
        d->finished();
    onCancel();
}

void FTP_EditConnectionViewController::onCancel()
{
    // Keeps the controller alive to the end of the method, since the delegate's reaction or the
    // pop may drop the last other reference.
    std::shared_ptr<tb::ViewController> keep = shared_from_this();
    if (auto d = delegate())
        d->finished();
    if (PresentingViewController())
        DismissViewController(true);
    else if (tb::NavigationController* nav = GetNavigationController())
        nav->PopViewController(true);
}

bool FTP_EditConnectionViewController::keyboardShown() { return KeyboardShownFlag; }

// Takes the keyboard's height off the table: 416 points less 216 leaves 200. The flag lets a
// repeated show pass without shortening again.
void FTP_EditConnectionViewController::keyboardWillShow(float beginFrameHeight)
{
    if (KeyboardShownFlag || !inputTableView_)
        return;
    std::shared_ptr<tb::TableView> table = inputTableView_;
    tb::View::Animate(kKeyboardAnimationSeconds, [table, beginFrameHeight] {
        tb::Rect f = table->Frame();
        f.size.height -= beginFrameHeight;
        table->SetFrame(f);
    });
    KeyboardShownFlag = true;
}

// Gives the height back, 200 plus 216 making 416 again, so show and hide must carry the same
// height for the frame to return to where it began.
void FTP_EditConnectionViewController::keyboardWillHide(float beginFrameHeight)
{
    if (!inputTableView_)
        return;
    std::shared_ptr<tb::TableView> table = inputTableView_;
    tb::View::Animate(kKeyboardAnimationSeconds, [table, beginFrameHeight] {
        tb::Rect f = table->Frame();
        f.size.height += beginFrameHeight;
        table->SetFrame(f);
    });
    KeyboardShownFlag = false;
}

void FTP_EditConnectionViewController::ViewWillAppear(bool animated)
{
    tb::TrackedViewController::ViewWillAppear(animated);
    if (!IsPad())
    {
        std::weak_ptr<FTP_EditConnectionViewController> weak =
            std::static_pointer_cast<FTP_EditConnectionViewController>(shared_from_this());
        const void* window = GetView()->GetWindow();
        auto& center = tb::NotificationCenter::Default();
        // Clearing first keeps one registration of each kind when the screen appears again; two
        // hide handlers would add the keyboard's height twice.
        center.RemoveObserver(this);
        center.AddObserver(
            this, kKeyboardWillShowNotification,
            [weak](const tb::Notification& n) {
                if (auto self = weak.lock())
                    self->keyboardWillShow(BeginFrameHeight(n));
            },
            window);
        center.AddObserver(
            this, kKeyboardWillHideNotification,
            [weak](const tb::Notification& n) {
                if (auto self = weak.lock())
                    self->keyboardWillHide(BeginFrameHeight(n));
            },
            window);
    }
    KeyboardShownFlag = false;
    if (inputTableView_)
        inputTableView_->SetContentSize(tb::Size{320, 345});
}

void FTP_EditConnectionViewController::ViewWillDisappear(bool animated)
{
    tb::TrackedViewController::ViewWillDisappear(animated);
    tb::NotificationCenter::Default().RemoveObserver(this);
    if (auto d = delegate())
        d->finished();
}

bool FTP_EditConnectionViewController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    return IsPad() || o != tb::InterfaceOrientation::PortraitUpsideDown;
}

int FTP_EditConnectionViewController::NumberOfSections(tb::TableView&) { return 2; }

int FTP_EditConnectionViewController::NumberOfRowsInSection(tb::TableView&, int section)
{
    auto it = editCells_.find(SectionTitle(section));
    return it == editCells_.end() ? 0 : static_cast<int>(it->second.size());
}

// Hands out the prebuilt cells rather than dequeued ones, because the fields in them hold the
// unsaved text until onDone reads it.
std::shared_ptr<tb::TableViewCell> FTP_EditConnectionViewController::CellForRow(tb::TableView&, tb::IndexPath path)
{
    auto it = editCells_.find(SectionTitle(path.section));
    if (it == editCells_.end() || path.row < 0 || path.row >= static_cast<int>(it->second.size()))
        return nullptr;
    return it->second[static_cast<size_t>(path.row)];
}

std::optional<std::string> FTP_EditConnectionViewController::TitleForHeaderInSection(tb::TableView&, int section)
{
    return SectionTitle(section);
}

void FTP_EditConnectionViewController::TextFieldDidBeginEditing(tb::TextField& field)
{
    if (!inputTableView_)
        return;
    // The field sits in the cell's content view, so the cell is two levels up. The checked cast
    // yields null for a field placed elsewhere, and then nothing scrolls.
    tb::View* content = field.SuperviewPointer();
    auto* cell = dynamic_cast<tb::TableViewCell*>(content ? content->SuperviewPointer() : nullptr);
    if (!cell)
        return;
    if (std::optional<tb::IndexPath> path = inputTableView_->IndexPathForCell(cell))
        inputTableView_->ScrollToRow(*path, tb::TableViewScrollPosition::Top, true);
}

// Next moves from tag to tag, for example from Host/IP at 1 to Port at 2; if no view carries the
// next tag, the focus stays. Password has a Done key and gives up the focus.
bool FTP_EditConnectionViewController::TextFieldShouldReturn(tb::TextField& field)
{
    if (field.GetReturnKeyType() == tb::ReturnKeyType::Next && inputTableView_)
    {
        if (std::shared_ptr<tb::View> next = inputTableView_->ViewWithTag(field.Tag() + 1))
            next->BecomeFirstResponder();
    }
    else
        field.ResignFirstResponder();
    return false;
}
