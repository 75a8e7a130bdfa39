// Draws every kind of view once through the whole painting path and checks that something was drawn.
// With TB_GALLERY_DIR set, each picture is also written there as a PNG to be looked at.
#include <QDir>
#include <cstdlib>

#include "platform/ui/activity_indicator.h"
#include "platform/ui/image_buffer_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "tests/platform/ui_fixture.h"

namespace
{
// Serves both tables with fixed contents: three sections of 2, 3 and 4 rows, nine in all. The
// index paths used by the test must stay within these counts.
class Rows : public tb::TableViewDataSource
{
  public:
    // Read each time a cell is made, so it has to be set before the table loads its rows.
    tb::TableViewCellStyle style = tb::TableViewCellStyle::Subtitle;
    int NumberOfSections(tb::TableView&) override { return 3; }
    int NumberOfRowsInSection(tb::TableView&, int s) override { return s + 2; }
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView&, tb::IndexPath p) override
    {
        auto c = tb::Make<tb::TableViewCell>(style, "c");
        // Section 1, row 2 gives "Bfile 2"; the letter matches the section's header and its index
        // title.
        c->TextLabel()->SetText(std::string(1, static_cast<char>('A' + p.section)) + "file " + std::to_string(p.row));
        // The detail label is checked for null because the cell's style decides whether there is
        // one.
        if (c->DetailTextLabel())
            c->DetailTextLabel()->SetText("12.50 KB");
        // Rows 0 and 1 get the two disclosure kinds and later rows a checkmark. Section 0 has only
        // two rows, so the checkmark first appears in section 1.
        c->SetAccessoryType(p.row == 0 ? tb::TableViewCellAccessory::DetailDisclosureButton
                                       : p.row == 1 ? tb::TableViewCellAccessory::DisclosureIndicator
                                                    : tb::TableViewCellAccessory::Checkmark);
        c->GetImageView()->SetImage(tb::Image::Named(p.row % 2 ? "file.png" : "folder.png"));
        return c;
    }
    std::optional<std::string> TitleForHeaderInSection(tb::TableView&, int s) override
    {
        return std::string(1, static_cast<char>('A' + s));
    }
    std::optional<std::string> TitleForFooterInSection(tb::TableView&, int s) override
    {
        // Only the first section has a footer, so one table covers sections with and without it.
        if (s == 0)
            return std::string("Scaling the picture to the screen instead of showing it at its own size.");
        return std::nullopt;
    }
    std::vector<std::string> SectionIndexTitles(tb::TableView&) override { return {"A", "B", "C"}; }
    bool CanEditRow(tb::TableView&, tb::IndexPath) override { return true; }
};

class GalleryTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The same size as the controls and HUD host views below, so each of them covers the whole
        // window.
        window->SetFrame(tb::Rect(0, 0, 480, 640));
        window->MakeKeyAndVisible();
    }
    void Shoot(const std::string& name, const tb::View& view)
    {
        Settle();
        QImage img = view.Widget()->grab().toImage();
        // A fatal assertion leaves only this function: the pixel reads below are skipped for a
        // null image, but the calling test goes on to its next picture.
        ASSERT_FALSE(img.isNull()) << name;
        // Something other than one flat colour was drawn.
        QRgb first = img.pixel(0, 0);
        bool varied = false;
        // Every third pixel in both directions is compared with the top left one, and the first
        // difference ends both loops. A 480 by 640 image takes at most 160 x 214 samples; a detail
        // lying wholly between them would go unnoticed.
        for (int y = 0; y < img.height() && !varied; y += 3)
            for (int x = 0; x < img.width() && !varied; x += 3)
                varied = img.pixel(x, y) != first;
        EXPECT_TRUE(varied) << name;
        // Without the variable the check above is all that happens. The name becomes the file
        // name, so two pictures with one name would overwrite each other.
        if (const char* dir = std::getenv("TB_GALLERY_DIR"))
        {
            QDir().mkpath(dir);
            img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
        }
    }
};

// All pictures share one window, with the navigation controller as its root throughout. Each
// overlay is therefore taken away or closed after its picture, or it would show up in later ones
// of the whole window.
TEST_F(GalleryTest, EveryKindOfView)
{
    auto rows = std::make_shared<Rows>();
    auto root = std::make_shared<tb::ViewController>();
    root->SetTitle("Connections");
    auto nav = std::make_shared<tb::NavigationController>(root);
    root->GetNavigationItem().rightBarButtonItem = std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::Add, nullptr);
    window->SetRootViewController(nav);
    auto table = tb::Make<tb::TableView>(root->GetView()->Bounds());
    // The table takes the root view's bounds as they are now; the flexible width and height let it
    // follow if that view is resized later.
    table->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
    table->SetDataSource(rows);
    root->GetView()->AddSubview(table);
    table->ReloadData();
    // The second row of section B. The delete request below goes to the first row of section C;
    // both rows exist, and CanEditRow allows editing.
    table->SelectRow(tb::IndexPath{1, 1}, false, tb::TableViewScrollPosition::None);
    table->UserRequestDelete({2, 0});
    Shoot("plain-table-navigation", *window);

    auto second = std::make_shared<tb::ViewController>();
    second->SetTitle("Settings");
    auto grouped = tb::Make<tb::TableView>(second->GetView()->Bounds(), tb::TableViewStyle::Grouped);
    grouped->SetAutoresizingMask(tb::FlexibleWidth | tb::FlexibleHeight);
    // A separate data source, because style belongs to the object: changing it on the first one
    // would also change the cells the plain table makes from then on.
    auto valueRows = std::make_shared<Rows>();
    valueRows->style = tb::TableViewCellStyle::Value1;
    grouped->SetDataSource(valueRows);
    second->GetView()->AddSubview(grouped);
    second->SetToolbarItems({std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::FlexibleSpace, nullptr),
                             std::make_shared<tb::BarButtonItem>("Done", tb::BarButtonStyle::Done, nullptr)});
    // Neither the push nor the toolbar is animated. The run loop's clock is manual here, so an
    // animation would not finish by itself before the picture.
    nav->PushViewController(second, false);
    nav->SetToolbarHidden(false, false);
    grouped->ReloadData();
    Shoot("grouped-table-back-toolbar", *window);

    auto controls = tb::Make<tb::View>(tb::Rect(0, 0, 480, 640));
    controls->SetBackgroundColor(tb::Color::RGB255(195, 198, 205));
    float y = 10;
    // Stacks the views downwards: y is captured by reference and moves on by the height plus 10.
    // The label sits at 10, the rounded button at 44, the pill at 91. The toolbar, last of the
    // thirteen, ends at 559, inside the height of 640; new controls have 81 left.
    auto add = [&](std::shared_ptr<tb::View> v, float h, float w = 300) {
        v->SetFrame(tb::Rect(10, y, w, h));
        controls->AddSubview(v);
        y += h + 10;
    };
    auto label = tb::Make<tb::Label>();
    label->SetText("Label with a shadow");
    label->SetShadowColor(tb::Color::White());
    label->SetShadowOffset({0, 1});
    add(label, 24);
    auto rounded = tb::Make<tb::Button>(tb::ButtonType::RoundedRect);
    rounded->SetTitle("Rounded button");
    add(rounded, 37, 200);
    auto pill = tb::Make<tb::Button>(tb::ButtonType::Custom);
    pill->SetTitle("Start");
    pill->SetBackgroundColor(tb::Color::Grey(0.3f));
    pill->TitleLabel()->SetFont(tb::Font::System(10));
    pill->SetTitleColor(tb::Color::White(0.75f));
    add(pill, 24, 44);
    auto disclosure = tb::Make<tb::Button>(tb::ButtonType::DetailDisclosure);
    add(disclosure, 31, 29);
    auto sw = tb::Make<tb::Switch>();
    sw->SetOn(true);
    add(sw, 27, 79);
    auto slider = tb::Make<tb::Slider>();
    // The maximum is raised before the value goes in, so that 3 is not held against the default
    // range.
    slider->SetMaximumValue(10);
    slider->SetValue(3);
    add(slider, 23, 300);
    auto field = tb::Make<tb::TextField>();
    field->SetBorderStyle(tb::TextBorderStyle::RoundedRect);
    field->SetPlaceholder("Host/IP");
    add(field, 31);
    auto secure = tb::Make<tb::TextField>();
    secure->SetBorderStyle(tb::TextBorderStyle::Line);
    secure->SetSecureTextEntry(true);
    secure->SetText("password");
    add(secure, 31);
    auto text = tb::Make<tb::TextView>();
    text->SetText("A text view\nwith two lines of text.");
    add(text, 60);
    auto image = tb::Make<tb::ImageView>(tb::Image::Named("folder.png"));
    image->SetContentMode(tb::ContentMode::ScaleAspectFit);
    add(image, 40, 60);
    auto spinner = tb::Make<tb::ActivityIndicator>(tb::ActivityIndicatorStyle::Gray);
    spinner->StartAnimating();
    add(spinner, 20, 20);
    auto big = tb::Make<tb::ActivityIndicator>(tb::ActivityIndicatorStyle::WhiteLarge);
    big->SetColor(tb::Color::RGB255(63, 32, 127));
    big->StartAnimating();
    add(big, 37, 37);
    auto toolbar = tb::Make<tb::Toolbar>();
    // This slider has a frame of its own because it goes into a toolbar item and not through add.
    auto thumbSlider = tb::Make<tb::Slider>(tb::Rect(0, 0, 300, 23));
    toolbar->SetItems({std::make_shared<tb::BarButtonItem>(thumbSlider)});
    add(toolbar, 44, 460);
    window->AddSubview(controls);
    Shoot("controls", *controls);
    // The later pictures of the window would otherwise have this panel in them.
    controls->RemoveFromSuperview();

    auto hudHost = tb::Make<tb::View>(tb::Rect(0, 0, 480, 640));
    hudHost->SetBackgroundColor(tb::Color::White());
    window->AddSubview(hudHost);
    auto hud = tb::ProgressHUD::ShowAddedTo(hudHost, false);
    hud->SetLabelText("Connecting");
    Shoot("progress-indeterminate", *hudHost);
    // The same HUD is switched over, so the second picture also covers a change of mode while it
    // is shown.
    hud->SetMode(tb::ProgressHUDMode::Determinate);
    hud->SetLabelText("Loading File");
    hud->SetProgress(0.4f);
    Shoot("progress-determinate", *hudHost);
    hudHost->RemoveFromSuperview();

    auto alert = tb::AlertView::Make("Delete 'report.pdf'?", "Are you sure that you would like to delete 'report.pdf'?", {},
                                     "Cancel", {"OK"});
    alert->Show();
    Shoot("alert", *window);
    // Closes the alert, so that it does not appear in the action sheet's picture.
    alert->Press(0);
    auto sheet = tb::ActionSheet::Make(std::nullopt, {}, "Back to Game", "Exit Game", {"Reset", "Load State", "Save State", "Settings"});
    sheet->SetStyle(tb::ActionSheetStyle::BlackOpaque);
    sheet->ShowInView(window);
    Shoot("action-sheet", *window);
    // Six titles were handed to Make, so 5 is the last valid index. The sheet has to be gone
    // before the form is presented.
    sheet->Press(5);
    Settle();

    auto form = std::make_shared<tb::NavigationController>(std::make_shared<tb::ViewController>());
    form->TopViewController()->SetTitle("Settings");
    form->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    // The presenter is the controller on top of the navigation stack, and the presentation style
    // is set before this call since it decides how the form appears.
    second->PresentViewController(form, false);
    Shoot("form-sheet", *window);
    form->DismissViewController(false);

    // A 256 x 224 picture of colour bars, enlarged to the view.
    std::vector<uint16_t> buf(512 * 478);
    for (int yy = 0; yy < 224; ++yy)
        for (int x = 0; x < 256; ++x)
        {
            // Eight bars of 32 pixels, numbered 0 to 7; x = 160 to 191 is bar 5.
            int bar = x / 32;
            // Rows are 512 elements apart although only 256 are filled; the rest of the buffer
            // stays zero. The three bits of the bar number each fill one 5-bit field: bar 5 sets
            // the high and the low one, 31744 + 31 = 31775, and bar 0 is all zero.
            buf[static_cast<size_t>(yy) * 512 + static_cast<size_t>(x)] =
                static_cast<uint16_t>(((bar & 4) ? 31 << 10 : 0) | ((bar & 2) ? 31 << 5 : 0) | ((bar & 1) ? 31 : 0));
        }
    auto screen = tb::Make<tb::ImageBufferView>(tb::Rect(0, 0, 480, 420));
    // The last argument is the row length in bytes: 512 elements of 2 bytes make 1024.
    screen->SetImageBuffer(buf.data(), 512, 478, 1024);
    // Limits the picture to the filled corner. The view enlarges it by the same factor both ways:
    // 480 / 256 and 420 / 224 are both 1.875.
    screen->SetShownSize(256, 224);
    window->AddSubview(screen);
    Shoot("screen-layer", *screen);
}

} // namespace
