// The bubble over the window's root view: where its box and arrow go for a tip near the edges, the fixed
// size of the text form, updateText on the bubble shown last, taps inside and outside, dismissing twice,
// the list forms' selection (with and without images), the activity indicator, the result images, and its
// pixels (saved to TB_GRAB_DIR when set, to be looked at).
#include <QImage>
#include <QTest>
#include <cstdlib>

#include "app/comics/Zorbel.h"
#include "tests/app/viewer_fixture.h"

namespace
{

class Listener : public ZorbelDelegate
{
  public:
    void zorbelDidSelectItemAtIndex(Zorbel&, int index) override { selected.push_back(index); }
    void zorbelDidDismiss(Zorbel&) override { ++dismissed; }
    std::vector<int> selected;
    int dismissed = 0;
};

class ZorbelTest : public ViewerAppTest
{
  protected:
    void SetUp() override
    {
        ViewerAppTest::SetUp();
        screen = std::make_shared<tb::ViewController>();
        Show(screen);
        screen->GetView()->SetBackgroundColor(tb::Color::Black());
        listener = std::make_shared<Listener>();
    }
    tb::View& Top() const { return *window->Subviews().front(); }
    // A tap at a point of the top view, as the desktop delivers it.
    static void Tap(Zorbel& z, tb::Point p)
    {
        QTest::mouseClick(z.Widget(), Qt::LeftButton, {}, QPoint(static_cast<int>(p.x), static_cast<int>(p.y)));
    }

    // The window as drawn; saved as TB_GRAB_DIR/name when that is set.
    QImage Grab(const char* name) const
    {
        QImage shot = window->Widget()->grab().toImage();
        if (const char* dir = std::getenv("TB_GRAB_DIR"))
            shot.save(QString::fromStdString(std::string(dir) + "/" + name));
        return shot;
    }
    // A point of a view in the top view's coordinates.
    tb::Point InTop(const tb::View& v, tb::Point p) const { return v.ConvertPointToView(p, &Top()); }
    tb::Point CentreInTop(const tb::View& v) const
    {
        return InTop(v, {v.Frame().Width() / 2, v.Frame().Height() / 2});
    }

    std::shared_ptr<tb::ViewController> screen;
    std::shared_ptr<Listener> listener;
};

TEST_F(ZorbelTest, TheBoxAndArrowAreKeptInsideTheTopView)
{
    const float w = Top().Bounds().Width();
    tb::View& view = *screen->GetView();
    const tb::Point origin = view.ConvertPointToView({0, 0}, &Top());
    struct Row
    {
        const char* what;
        tb::Point point; // in the screen's view
        float tipX;      // in the top view
        bool above;
    } rows[] = {
        {"near the left edge: the tip is raised to 31", {5, 600}, 31, true},
        {"near the right edge: the tip is lowered", {w - 3, 600}, w - 31, true},
        {"in the middle", {w / 2, 600}, w / 2 + origin.x, true},
        {"near the top: the box goes below", {w / 2, 20}, w / 2 + origin.x, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto z = Zorbel::showAtPoint(row.point, view, "1/9", listener);
        Advance(1);
        ASSERT_EQ(z->topView(), &Top());
        EXPECT_EQ(z->Frame(), Top().Bounds());
        EXPECT_FLOAT_EQ(z->arrowPoint().x, row.tipX);
        EXPECT_FLOAT_EQ(z->arrowPoint().y, row.point.y + origin.y);
        EXPECT_EQ(z->above(), row.above);
        const tb::Rect box = z->boxFrame();
        EXPECT_GE(box.X(), Zorbel::kBoxInset);
        EXPECT_LE(box.MaxX(), w - Zorbel::kBoxInset);
        if (row.above)
            EXPECT_FLOAT_EQ(box.MaxY(), z->arrowPoint().y - Zorbel::kArrowHeight);
        else
            EXPECT_FLOAT_EQ(box.Y(), z->arrowPoint().y + Zorbel::kArrowHeight);
        if (row.tipX == 31)
        {
            EXPECT_FLOAT_EQ(box.X(), 10); // the arrow is no longer in the middle of the box
        }
        EXPECT_EQ(z->contentView()->Frame().origin, (tb::Point{box.X() + 10, box.Y() + 10}));
        z->RemoveFromSuperview();
    }
}

TEST_F(ZorbelTest, TheTextFormKeepsOneSizeAndUpdatesTheBubbleShownLast)
{
    tb::View& view = *screen->GetView();
    auto small = Zorbel::showAtPoint({300, 600}, view, "1/9", {});
    auto large = Zorbel::showAtPoint({300, 600}, view, "555/555", {});
    Advance(1);
    EXPECT_EQ(small->boxFrame(), large->boxFrame());
    const tb::Size measured = Zorbel::textFont().Measure("555/555");
    EXPECT_EQ(small->boxFrame().size, (tb::Size{measured.width + 20, measured.height + 20}));

    auto first = std::dynamic_pointer_cast<tb::Label>(small->subviewsArray().front());
    auto second = std::dynamic_pointer_cast<tb::Label>(large->subviewsArray().front());
    const tb::Rect before = second->Frame();
    Zorbel::updateText("42/555");
    EXPECT_EQ(first->Text(), "1/9");
    EXPECT_EQ(second->Text(), "42/555");
    EXPECT_EQ(second->Frame(), before); // not laid out again
    EXPECT_EQ(second->GetFont().family, "Liberation Sans");
    EXPECT_EQ(second->GetFont().size, 16);
}

TEST_F(ZorbelTest, TapsOutsideDismissOnceAndTapsOnAnItemSelectIt)
{
    tb::View& view = *screen->GetView();
    auto z = Zorbel::showAtPoint({300, 600}, view, "3/12", listener);
    Advance(1);
    auto label = std::dynamic_pointer_cast<tb::Label>(z->subviewsArray().front());
    // On the label: the selected look, the delegate told, the bubble stays.
    const tb::Rect content = z->contentView()->Frame();
    Tap(*z, {content.MidX(), content.MidY()});
    EXPECT_EQ(listener->selected, (std::vector<int>{0}));
    EXPECT_EQ(label->TextColor(), tb::Color::White());
    EXPECT_EQ(z->SuperviewPointer(), &Top());
    // Outside the box: it shrinks into the tip, then leaves.
    Tap(*z, {20, 20});
    Advance(Zorbel::kDismissDuration / 2);
    EXPECT_EQ(z->SuperviewPointer(), &Top());
    EXPECT_LT(z->PresentationScale(), 1);
    Advance(1);
    EXPECT_EQ(z->SuperviewPointer(), nullptr);
    EXPECT_EQ(listener->dismissed, 1);
    // A second dismissal changes nothing.
    z->dismiss();
    Advance(1);
    EXPECT_EQ(z->SuperviewPointer(), nullptr);
    EXPECT_EQ(listener->dismissed, 1);
    EXPECT_EQ(Top().Subviews().back().get() == z.get(), false);
}

TEST_F(ZorbelTest, TheListFormReportsTheItemTappedAndTheTitleFormsStack)
{
    tb::View& view = *screen->GetView();
    auto list = Zorbel::showAtPoint({300, 700}, view, std::vector<std::string>{"Open", "A longer choice", "Cut"},
                                    listener);
    Advance(1);
    ASSERT_EQ(list->subviewsArray().size(), 3u);
    // Items stretched to the widest, 10 apart.
    const tb::Rect a = list->subviewsArray()[0]->Frame(), b = list->subviewsArray()[1]->Frame();
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(b.Y(), a.MaxY() + 10);
    tb::Point second = list->subviewsArray()[1]->ConvertPointToView({b.Width() / 2, b.Height() / 2}, &Top());
    Tap(*list, second);
    EXPECT_EQ(listener->selected, (std::vector<int>{1}));
    // Inside the content, between items: nothing.
    tb::Point gap = list->contentView()->ConvertPointToView({a.Width() / 2, a.MaxY() + 5}, &Top());
    Tap(*list, gap);
    Advance(1);
    EXPECT_EQ(list->SuperviewPointer(), &Top());
    EXPECT_EQ(listener->dismissed, 0);
    list->RemoveFromSuperview();

    auto titled = Zorbel::showAtPoint({300, 700}, view, "Title", "Some text", listener);
    Advance(1);
    ASSERT_TRUE(titled->titleView());
    EXPECT_TRUE(std::dynamic_pointer_cast<tb::Label>(titled->titleView())->GetFont().bold);
    tb::Point titleBottom = titled->titleView()->ConvertPointToView({0, titled->titleView()->Frame().Height()}, &Top());
    tb::Point textTop = titled->subviewsArray().front()->ConvertPointToView({0, 0}, &Top());
    EXPECT_GE(textTop.y, titleBottom.y + 10);
}

TEST_F(ZorbelTest, TheBoxAndArrowAreFilledAndGrowOutOfTheTip)
{
    tb::View& view = *screen->GetView();
    auto z = Zorbel::showAtPoint({300, 600}, view, "7/12", {});
    // Growing: small about the tip, content drawn by the bubble.
    Advance(0.05);
    EXPECT_LT(z->PresentationScale(), 1);
    EXPECT_TRUE(z->contentView()->IsHidden());
    Advance(1);
    EXPECT_FLOAT_EQ(z->PresentationScale(), 1);
    EXPECT_FALSE(z->contentView()->IsHidden());

    QImage shot = window->Widget()->grab().toImage();
    const tb::Point tip = z->arrowPoint();
    const tb::Rect box = z->boxFrame();
    if (const char* dir = std::getenv("TB_GRAB_DIR"))
        shot.save(QString::fromStdString(std::string(dir) + "/bubble.png"));
    auto light = [&](float x, float y) {
        QColor c = shot.pixelColor(static_cast<int>(x), static_cast<int>(y));
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    EXPECT_TRUE(light(tip.x, tip.y - 6));        // in the arrow, halfway to its apex
    EXPECT_TRUE(light(box.MidX(), box.Y() + 1)); // the top of the box
    EXPECT_TRUE(light(box.MidX() - 20, box.MaxY() - 1)); // the bottom, beside the arrow
    EXPECT_FALSE(light(tip.x, tip.y + 3));       // below the tip: the screen
    EXPECT_FALSE(light(box.X() - 4, box.MidY())); // left of the box
    // The shadow darkens below the box a little less than black... the screen is black: nothing to see, so
    // check it over white.
    screen->GetView()->SetBackgroundColor(tb::Color::White());
    QImage onWhite = window->Widget()->grab().toImage();
    QColor under = onWhite.pixelColor(static_cast<int>(box.X() + 20), static_cast<int>(box.MaxY() + 1));
    EXPECT_LT(under.red(), 250);
    EXPECT_GT(under.red(), 120);
}

TEST_F(ZorbelTest, ImageItemsShowTheirImagesAndReportTheItemTapped)
{
    tb::View& view = *screen->GetView();
    const tb::Image error = tb::Image::Named("error"), success = tb::Image::Named("success");
    ASSERT_FALSE(error.IsNull());
    ASSERT_FALSE(success.IsNull());
    auto plain = Zorbel::showAtPoint({300, 700}, view, std::vector<std::string>{"Delete", "Keep"}, listener);
    auto z = Zorbel::showAtPoint({300, 700}, view, std::vector<std::string>{"Delete", "Keep", "No picture"},
                                 std::vector<tb::Image>{error, success}, listener);
    Advance(1);
    ASSERT_EQ(z->subviewsArray().size(), 3u);
    // Each item is as wide as its image and text need; all are stretched to the widest, 10 apart.
    const tb::Rect first = z->subviewsArray()[0]->Frame(), second = z->subviewsArray()[1]->Frame();
    EXPECT_EQ(first.Width(), second.Width());
    EXPECT_EQ(second.Y(), first.MaxY() + 10);
    EXPECT_GE(first.Height(), error.GetSize().height);
    EXPECT_GT(z->contentView()->Frame().Width(), plain->contentView()->Frame().Width());
    plain->RemoveFromSuperview();

    QImage shot = Grab("bubble-image-items.png");
    // The first item's image: red left of its text; the second's green.
    auto dominant = [&](const tb::View& item) {
        const tb::Point p = InTop(item, {0, item.Frame().Height() / 2});
        int red = 0, green = 0;
        for (int x = static_cast<int>(p.x); x < static_cast<int>(p.x + item.Frame().Width()); ++x)
        {
            const QColor c = shot.pixelColor(x, static_cast<int>(p.y));
            red += c.red() > 170 && c.green() < 110;
            green += c.green() > 130 && c.red() < 110;
        }
        return std::pair{red, green};
    };
    EXPECT_GT(dominant(*z->subviewsArray()[0]).first, 10);
    EXPECT_EQ(dominant(*z->subviewsArray()[0]).second, 0);
    EXPECT_GT(dominant(*z->subviewsArray()[1]).second, 10);
    EXPECT_EQ(dominant(*z->subviewsArray()[2]), (std::pair{0, 0}));

    Tap(*z, CentreInTop(*z->subviewsArray()[1]));
    EXPECT_EQ(listener->selected, (std::vector<int>{1}));
    EXPECT_EQ(std::dynamic_pointer_cast<tb::Label>(z->subviewsArray()[1])->TextColor(), tb::Color::White());
    z->RemoveFromSuperview();

    // Under a title: the title over the image items.
    auto titled = Zorbel::showAtPoint({300, 700}, view, "Choose", std::vector<std::string>{"Delete", "Keep"},
                                      std::vector<tb::Image>{error, success}, listener);
    Advance(1);
    ASSERT_TRUE(titled->titleView());
    EXPECT_EQ(std::dynamic_pointer_cast<tb::Label>(titled->titleView())->Text(), "Choose");
    EXPECT_GE(InTop(*titled->subviewsArray()[0], {0, 0}).y,
              InTop(*titled->titleView(), {0, titled->titleView()->Frame().Height()}).y + 10);
}

TEST_F(ZorbelTest, TheActivityIndicatorTakesTheItemsPlaceAndFadesWhenHidden)
{
    tb::View& view = *screen->GetView();
    auto z = Zorbel::showAtPoint({300, 700}, view, "Share", std::vector<std::string>{"Mail", "Copy"}, listener);
    Advance(1);
    const tb::Rect box = z->boxFrame();
    auto title = std::dynamic_pointer_cast<tb::Label>(z->titleView());
    ASSERT_TRUE(title);

    z->showActivityIndicatorWithMessage("Sending...");
    EXPECT_EQ(title->Text(), "Sending...");
    auto indicator = z->activityIndicator();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->IsAnimating());
    EXPECT_FALSE(indicator->IsHidden());
    EXPECT_EQ(indicator->Style(), tb::ActivityIndicatorStyle::Gray);
    EXPECT_EQ(indicator->Frame().size, (tb::Size{20, 20}));
    // Centred where the items were, inside the box.
    const tb::Rect items = z->subviewsArray()[0]->SuperviewPointer()->ConvertRectToView(
        z->subviewsArray()[0]->SuperviewPointer()->Bounds(), &Top());
    const tb::Point centre = CentreInTop(*indicator);
    EXPECT_NEAR(centre.x, items.MidX(), 1);
    EXPECT_NEAR(centre.y, items.MidY(), 1);
    EXPECT_TRUE(z->boxFrame().Contains(centre));
    EXPECT_GE(z->boxFrame().Width(), box.Width());
    // The items fade out in 0.2 s, and no longer take taps.
    Advance(0.1);
    for (auto& item : z->subviewsArray())
    {
        EXPECT_GT(item->PresentationAlpha(), 0);
        EXPECT_LT(item->PresentationAlpha(), 1);
    }
    Advance(0.15);
    for (auto& item : z->subviewsArray())
        EXPECT_EQ(item->PresentationAlpha(), 0);
    Advance(0.5);
    Grab("bubble-activity.png");
    Tap(*z, CentreInTop(*z->subviewsArray()[0]));
    EXPECT_TRUE(listener->selected.empty());
    EXPECT_EQ(z->SuperviewPointer(), &Top());

    z->hideActivityIndicatorWithMessage("Sent");
    EXPECT_EQ(title->Text(), "Sent");
    EXPECT_FALSE(z->activityIndicator());
    EXPECT_FALSE(indicator->IsAnimating());
    EXPECT_FALSE(indicator->IsHidden()); // it stops where it stands, then fades
    Advance(0.05);
    EXPECT_GT(indicator->PresentationAlpha(), 0);
    EXPECT_LT(indicator->PresentationAlpha(), 1);
    Advance(0.2);
    EXPECT_EQ(indicator->SuperviewPointer(), nullptr);
    Grab("bubble-activity-hidden.png");
}

TEST_F(ZorbelTest, AnImageWithAMessageGrowsInAfterTheItemsFade)
{
    tb::View& view = *screen->GetView();
    auto z = Zorbel::showAtPoint({300, 700}, view, "Saving", "The state of slot 1", listener);
    Advance(1);
    const tb::Image image = tb::Image::Named("19-gear");
    ASSERT_FALSE(image.IsNull());
    z->showImageWithMessage(image, "Saved");
    EXPECT_EQ(std::dynamic_pointer_cast<tb::Label>(z->titleView())->Text(), "Saved");
    auto shown = z->resultImageView();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Frame().size, image.GetSize());
    // Waits 0.2 s small and clear while the items fade, then grows to full in 0.2 s.
    Advance(0.15);
    EXPECT_FLOAT_EQ(shown->PresentationScale(), 0.1f);
    EXPECT_FLOAT_EQ(shown->PresentationAlpha(), 0);
    EXPECT_LT(z->subviewsArray()[0]->PresentationAlpha(), 1);
    Advance(0.15);
    EXPECT_GT(shown->PresentationScale(), 0.1f);
    EXPECT_LT(shown->PresentationScale(), 1);
    Advance(0.2);
    EXPECT_FLOAT_EQ(shown->PresentationScale(), 1);
    EXPECT_FLOAT_EQ(shown->PresentationAlpha(), 1);
    EXPECT_EQ(z->subviewsArray()[0]->PresentationAlpha(), 0);
    const tb::Rect text = z->subviewsArray()[0]->ConvertRectToView(z->subviewsArray()[0]->Bounds(), &Top());
    EXPECT_NEAR(CentreInTop(*shown).x, text.MidX(), 1);
    EXPECT_NEAR(CentreInTop(*shown).y, text.MidY(), 1);
}

TEST_F(ZorbelTest, ErrorAndSuccessShowTheirImagesInTheTextBubble)
{
    tb::View& view = *screen->GetView();
    struct Row
    {
        const char* name;
        void (Zorbel::*show)();
        bool red;
    } rows[] = {{"error", &Zorbel::showError, true}, {"success", &Zorbel::showSuccess, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto z = Zorbel::showAtPoint({300, 600}, view, "12/40", listener);
        Advance(1);
        const tb::Point tip = z->arrowPoint();
        ((*z).*row.show)();
        auto shown = z->resultImageView();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Frame().size, (tb::Size{40, 40}));
        EXPECT_EQ(shown->GetImage().ToQt(), tb::Image::Named(row.name).ToQt());
        // The one-line text bubble grows to hold the image; the tip stays.
        EXPECT_GE(z->boxFrame().Height(), 40 + 20);
        EXPECT_EQ(z->arrowPoint(), tip);
        EXPECT_FLOAT_EQ(z->boxFrame().MaxY(), tip.y - Zorbel::kArrowHeight);
        // 0.1 s fade of the text, 0.1 s wait, 0.1 s growth.
        Advance(0.05);
        EXPECT_FLOAT_EQ(shown->PresentationScale(), 0.1f);
        EXPECT_LT(z->subviewsArray()[0]->PresentationAlpha(), 1);
        Advance(0.1);
        EXPECT_GT(shown->PresentationScale(), 0.1f);
        EXPECT_LT(shown->PresentationScale(), 1);
        Advance(0.1);
        EXPECT_FLOAT_EQ(shown->PresentationScale(), 1);
        EXPECT_EQ(z->subviewsArray()[0]->PresentationAlpha(), 0);

        const tb::Point centre = CentreInTop(*shown);
        EXPECT_NEAR(centre.x, z->contentView()->Frame().MidX(), 1);
        EXPECT_NEAR(centre.y, z->contentView()->Frame().MidY(), 1);
        const QImage shot = Grab((std::string("bubble-") + row.name + ".png").c_str());
        const QColor c = shot.pixelColor(static_cast<int>(centre.x) - 12, static_cast<int>(centre.y));
        const bool red = c.red() > 170 && c.green() < 110, green = c.green() > 130 && c.red() < 110;
        EXPECT_TRUE(row.red ? red : green) << c.name().toStdString();
        z->RemoveFromSuperview();
    }
}

TEST_F(ZorbelTest, AnimateRotationMovesTheTipAsLayoutDoes)
{
    tb::View& view = *screen->GetView();
    auto moved = Zorbel::showAtPoint({300, 600}, view, "1/9", {});
    auto laidOut = Zorbel::showAtPoint({300, 600}, view, "1/9", {});
    Advance(1);
    moved->animateRotationToNewPoint({5, 30}, view, 0.4);
    laidOut->layoutAtPoint({5, 30}, view);
    EXPECT_EQ(moved->arrowPoint(), laidOut->arrowPoint());
    EXPECT_EQ(moved->boxFrame(), laidOut->boxFrame());
    EXPECT_FALSE(moved->above()); // near the top: the box opens below the tip
    EXPECT_FLOAT_EQ(moved->arrowPoint().x, Zorbel::kTipRange);
}

} // namespace
