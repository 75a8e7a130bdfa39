// The bubble over the window's root view: where its box and arrow go for a tip near the edges, the fixed
// size of the text form, updateText on the bubble shown last, taps inside and outside, dismissing twice,
// the list form's selection, and its pixels.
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
            EXPECT_FLOAT_EQ(box.X(), 10); // the arrow is no longer in the middle of the box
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

} // namespace
