// Tables: the layout model, cells made for the rows in sight and reused, selection and the accessory
// button by mouse and keyboard, the index, deletion with its confirmation, pull to refresh (by a drag only).
#include <QWheelEvent>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/table_view.h"
#include "tests/platform/ui_fixture.h"

namespace
{
// Names under first-letter sections, with the letters as the index, as a folder browser shows them.
class Names : public tb::TableViewDataSource, public tb::TableViewDelegate
{
  public:
    // The model behind the table: a header title and its rows for each section. An IndexPath is
    // used as a direct index here without a range check, so the table may ask only for sections
    // and rows that exist when it asks.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    // User actions in the order they reach the delegate or data source, as a verb and a row name.
    // Tests compare the whole list, so an unwanted extra call fails them as surely as a missing
    // one.
    std::vector<std::string> log;
    // Counts cells built from scratch. A dequeued cell leaves it alone, which is how the reuse
    // test tells the two apart.
    int made = 0;
    bool editable = true;

    int NumberOfSections(tb::TableView&) override { return static_cast<int>(sections.size()); }
    int NumberOfRowsInSection(tb::TableView&, int s) override { return static_cast<int>(sections[s].second.size()); }
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& t, tb::IndexPath p) override
    {
        auto cell = t.DequeueReusableCell("FileCell");
        if (!cell)
        {
            ++made;
            cell = tb::Make<tb::TableViewCell>(tb::TableViewCellStyle::Subtitle, "FileCell");
            // Set once at creation, since it is the same for every row and stays with the cell
            // through reuse.
            cell->SetAccessoryType(tb::TableViewCellAccessory::DetailDisclosureButton);
        }
        // Both texts are set on every call, because a dequeued cell may still carry those of the
        // row it served before.
        cell->TextLabel()->SetText(sections[p.section].second[p.row]);
        cell->DetailTextLabel()->SetText("1.00 KB");
        return cell;
    }
    std::optional<std::string> TitleForHeaderInSection(tb::TableView&, int s) override { return sections[s].first; }
    std::vector<std::string> SectionIndexTitles(tb::TableView&) override
    {
        // One title per section in the same order, so index position i stands for section i.
        std::vector<std::string> t;
        for (auto& s : sections)
            t.push_back(s.first);
        return t;
    }
    bool CanEditRow(tb::TableView&, tb::IndexPath) override { return editable; }
    void CommitEditingStyle(tb::TableView& t, tb::TableViewCellEditingStyle, tb::IndexPath p) override
    {
        // Logged before the erase, while the path still leads to the name.
        log.push_back("delete " + sections[p.section].second[p.row]);
        // The model changes before the table is told, so counts asked for during the Delete calls
        // are already the new ones. This reference must not be used after the section itself is
        // erased below.
        auto& rows = sections[p.section].second;
        rows.erase(rows.begin() + p.row);
        if (rows.empty())
        {
            // A section goes with its last row. Deleting Banana at {1, 0} empties B, so section 1
            // is erased and reported as a whole, and C moves up to index 1.
            sections.erase(sections.begin() + p.section);
            t.DeleteSections({p.section}, tb::TableViewRowAnimation::Fade);
        }
        else
            t.DeleteRows({p}, tb::TableViewRowAnimation::Fade);
    }
    void DidSelectRow(tb::TableView& t, tb::IndexPath p) override
    {
        log.push_back("select " + sections[p.section].second[p.row]);
        // Takes the selection back at once, so a table using this delegate has no selected row
        // after a click.
        t.DeselectRow(p, true);
    }
    void AccessoryButtonTapped(tb::TableView&, tb::IndexPath p) override
    {
        log.push_back("accessory " + sections[p.section].second[p.row]);
    }
};

class TableTest : public UiTest
{
  protected:
    void SetUp() override
    {
        // The base set-up comes first: it makes the window that the table is added to below.
        UiTest::SetUp();
        names = std::make_shared<Names>();
        // With C to Z below this gives 26 sections and 2 + 1 + 24 * 3 = 75 rows. B's single row
        // lets tests cross a section in one step or empty it with one deletion; the last row is
        // {25, 2}, "Z3".
        names->sections = {{"A", {"apple", "avocado"}}, {"B", {"Banana"}}};
        for (char c = 'C'; c <= 'Z'; ++c)
            names->sections.push_back({std::string(1, c), {std::string(1, c) + "1", std::string(1, c) + "2", std::string(1, c) + "3"}});
        table = tb::Make<tb::TableView>(tb::Rect(0, 0, 320, 460));
        table->SetDataSource(names);
        table->SetDelegate(names);
        window->AddSubview(table);
        window->MakeKeyAndVisible();
        table->ReloadData();
        table->LayoutIfNeeded();
    }
    // The centre of a row on the table's surface.
    tb::Point RowPoint(tb::IndexPath p) const
    {
        tb::Rect r = table->RectForRow(p);
        // RectForRow is in content coordinates, so the scroll offset is taken off to get a point
        // on the visible surface. Take the point anew after a scroll or a deletion. The x lies 60
        // points left of the middle: 100 on a row 320 wide.
        return {r.MidX() - 60, r.MidY() - table->ContentOffset().y};
    }
    std::shared_ptr<Names> names;
    std::shared_ptr<tb::TableView> table;
};

TEST(TableLayout, PlainAndGroupedPositions)
{
    auto names = std::make_shared<Names>();
    names->sections = {{"A", {"a1", "a2"}}, {"B", {"b1"}}};
    struct Case
    {
        tb::TableViewStyle style;
        // Tops in content points, with 44-point rows. The second section starts after two rows: 22
        // + 88 + 22 = 132 when plain, 46 + 88 + 10 + 46 = 190 when grouped.
        float firstRowTop, secondSectionFirstRowTop;
    };
    // Plain: a 22-point header over each section. Grouped: a 46-point titled header and a 10-point gap
    // below each section.
    for (const Case& c : {Case{tb::TableViewStyle::Plain, 22, 22 + 88 + 22}, Case{tb::TableViewStyle::Grouped, 46, 46 + 88 + 10 + 46}})
    {
        auto t = tb::Make<tb::TableView>(tb::Rect(0, 0, 320, 460), c.style);
        t->SetDataSource(names);
        t->ReloadData();
        EXPECT_EQ(t->NumberOfSections(), 2);
        EXPECT_EQ(t->NumberOfRowsInSection(0), 2);
        // A section out of range counts as zero rows. The table has to answer this itself, since
        // Names would index past its two sections.
        EXPECT_EQ(t->NumberOfRowsInSection(5), 0);
        EXPECT_EQ(t->RectForRow({0, 0}).Y(), c.firstRowTop);
        EXPECT_EQ(t->RectForRow({1, 0}).Y(), c.secondSectionFirstRowTop);
        // 50 points below the first row's top is past its 44 points, so the second row is hit:
        // plain y 72 lies in 66 to 110.
        EXPECT_EQ(t->Layout().RowAt(c.firstRowTop + 50), (tb::IndexPath{0, 1}));
        EXPECT_FALSE(t->Layout().RowAt(1)); // a header is no row
        // Stepping passes over the header between sections, and past the last row it gives nothing
        // instead of wrapping round.
        EXPECT_EQ(t->Layout().Next({0, 1}, 1), (tb::IndexPath{1, 0}));
        EXPECT_FALSE(t->Layout().Next({1, 0}, 1));
        EXPECT_EQ(t->Layout().Next({1, 0}, -1), (tb::IndexPath{0, 1}));
    }
}

TEST(TableLayout, NoDataSourceOrNoSectionsGivesAnEmptyTable)
{
    auto t = tb::Make<tb::TableView>(tb::Rect(0, 0, 320, 460));
    t->ReloadData();
    EXPECT_EQ(t->NumberOfSections(), 0);
    auto names = std::make_shared<Names>();
    // Names starts with no sections, so this second reload asks a real data source and must end as
    // empty as the one without any.
    t->SetDataSource(names);
    t->ReloadData();
    EXPECT_EQ(t->NumberOfSections(), 0);
    EXPECT_TRUE(t->VisibleCells().empty());
    EXPECT_EQ(t->ContentSize().height, 0);
}

TEST_F(TableTest, OnlyRowsInSightHaveCellsAndScrollingReusesThem)
{
    size_t visible = table->VisibleCells().size();
    EXPECT_GT(visible, 5u);
    EXPECT_LT(visible, 12u); // 460 points of 44-point rows and headers
    int madeBefore = names->made;
    table->SetContentOffset({0, table->MaxOffsetY()});
    // The jump replaces every row in sight, so without reuse a whole screenful would be made. Two
    // extra are allowed because the number of rows that fit varies with where the headers fall.
    EXPECT_LE(names->made, madeBefore + 2);
    auto last = table->CellForRow({25, 2});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->TextLabel()->Text(), "Z3");
    EXPECT_FALSE(table->CellForRow({0, 0}));
}

TEST_F(TableTest, ClickSelectsARowAndTheAccessoryButtonIsItsOwnTarget)
{
    Click(*table, RowPoint({0, 1}));
    auto cell = table->CellForRow({1, 0});
    ASSERT_TRUE(cell && cell->AccessoryButton());
    ClickCentre(*cell->AccessoryButton());
    // Comparing the whole log also shows that the accessory click did not select Banana as well.
    EXPECT_EQ(names->log, (std::vector<std::string>{"select avocado", "accessory Banana"}));
    EXPECT_FALSE(table->IndexPathForSelectedRow()); // the delegate deselected it
}

TEST_F(TableTest, KeyboardMovesSelectsAndOpensTheAccessory)
{
    table->BecomeFirstResponder();
    Key(*table, Qt::Key_Down); // the first row in sight
    Key(*table, Qt::Key_Down);
    Key(*table, Qt::Key_Down); // across into section B
    // Three presses go {0, 0}, {0, 1}, {1, 0}: the first one only places the focus, and the header
    // of B is no stop.
    EXPECT_EQ(table->FocusedRow(), (tb::IndexPath{1, 0}));
    Key(*table, Qt::Key_Return);
    // Right opens the accessory of the focused row, as Shift+Return does below after Up has moved
    // the focus back to avocado.
    Key(*table, Qt::Key_Right);
    Key(*table, Qt::Key_Up);
    Key(*table, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(names->log, (std::vector<std::string>{"select Banana", "accessory Banana", "accessory avocado"}));
    Key(*table, Qt::Key_End);
    EXPECT_EQ(table->FocusedRow(), (tb::IndexPath{25, 2}));
    EXPECT_TRUE(table->CellForRow({25, 2})); // scrolled into sight
}

TEST_F(TableTest, TheIndexScrollsToItsSection)
{
    ASSERT_EQ(table->SectionIndexTitles().size(), 26u);
    table->UserTapIndex(12); // "M"
    // The section's top is its header, not its first row. The sections tried here lie far enough
    // from the end for the offset to reach their tops; one of the last would be held back by the
    // maximum offset.
    EXPECT_EQ(table->ContentOffset().y, table->Layout().sections[12].top);
    EXPECT_TRUE(table->CellForRow({12, 0}));
    // Typing a letter does the same.
    table->BecomeFirstResponder();
    Key(*table, Qt::Key_B);
    EXPECT_EQ(table->ContentOffset().y, table->Layout().sections[1].top);
    // A click on the index bar: its first title sits at its top.
    auto bar = table->Subviews().back();
    // The bar is found as the table's last subview, so this test depends on nothing being added
    // after it.
    ASSERT_FALSE(bar->IsHidden());
    // The 26 titles take 16 points each, 416 in all, centred in the bar. In a bar 460 high they
    // start at 22, so D's slot starts at 22 + 48 = 70 and the click lands in its middle, at 78.
    float titleTop = std::floor((bar->Bounds().Height() - 16 * 26) / 2);
    Click(*bar, {15, titleTop + 16 * 3 + 8}); // "D"
    EXPECT_EQ(table->ContentOffset().y, table->Layout().sections[3].top);
}

TEST_F(TableTest, DeletingAsksForConfirmationFirst)
{
    // Delete key: the confirmation shows; Esc withdraws it; Delete twice deletes.
    table->BecomeFirstResponder();
    Key(*table, Qt::Key_Down);
    Key(*table, Qt::Key_Delete);
    EXPECT_EQ(table->RowShowingDeleteConfirmation(), (tb::IndexPath{0, 0}));
    EXPECT_TRUE(table->CellForRow({0, 0})->ShowingDeleteConfirmation());
    Key(*table, Qt::Key_Escape);
    EXPECT_FALSE(table->RowShowingDeleteConfirmation());
    EXPECT_TRUE(names->log.empty());
    // The focus is still on apple after Esc, but the request was withdrawn, so this press asks
    // again and the next one confirms.
    Key(*table, Qt::Key_Delete);
    Key(*table, Qt::Key_Delete);
    EXPECT_EQ(names->log, (std::vector<std::string>{"delete apple"}));
    EXPECT_EQ(table->NumberOfRowsInSection(0), 1);

    // A leftward swipe over a row, then the confirmation button.
    tb::Point p = RowPoint({1, 0});
    QTest::mousePress(table->Widget(), Qt::LeftButton, {}, QPoint(static_cast<int>(p.x), static_cast<int>(p.y)));
    // 60 points left and 2 down: clearly sideways, so the table takes it as a swipe and not as a
    // scroll.
    QTest::mouseMove(table->Widget(), QPoint(static_cast<int>(p.x) - 60, static_cast<int>(p.y) + 2));
    QTest::mouseRelease(table->Widget(), Qt::LeftButton, {}, QPoint(static_cast<int>(p.x) - 60, static_cast<int>(p.y) + 2));
    auto cell = table->CellForRow({1, 0});
    ASSERT_TRUE(cell && cell->ShowingDeleteConfirmation());
    EXPECT_EQ(names->log.size(), 1u); // the swipe alone deletes nothing
    ClickCentre(*cell->DeleteConfirmationButton());
    EXPECT_EQ(names->log.back(), "delete Banana");
    // The section went with its last row.
    EXPECT_EQ(table->NumberOfSections(), 25);
    EXPECT_EQ(table->SectionIndexTitles()[1], "C");
}

TEST_F(TableTest, RowsThatCannotBeEditedOfferNoDeletion)
{
    names->editable = false;
    // Reloaded so that nothing the table may have asked while rows were editable can count.
    table->ReloadData();
    table->UserRequestDelete({0, 0});
    EXPECT_FALSE(table->RowShowingDeleteConfirmation());
}

TEST_F(TableTest, DraggingScrollsInsteadOfSelecting)
{
    tb::Point p = RowPoint({2, 0});
    QTest::mousePress(table->Widget(), Qt::LeftButton, {}, QPoint(static_cast<int>(p.x), static_cast<int>(p.y)));
    QTest::mouseMove(table->Widget(), QPoint(static_cast<int>(p.x), static_cast<int>(p.y) - 100));
    QTest::mouseRelease(table->Widget(), Qt::LeftButton, {}, QPoint(static_cast<int>(p.x), static_cast<int>(p.y) - 100));
    EXPECT_TRUE(names->log.empty());
    // The content follows the pointer one to one: 100 points up gives an offset of 100. The empty
    // log shows that the release did not select the row pressed.
    EXPECT_EQ(table->ContentOffset().y, 100);
}

class Puller : public tb::PullTableViewDelegate
{
  public:
    int refreshes = 0;
    // Just counts and never ends the refresh, so the table stays refreshing until the test calls
    // SetRefreshing(false).
    void PullTableViewDidTriggerRefresh(tb::PullRefreshTableView&) override { ++refreshes; }
};

// A pull-to-refresh table of the names in the window, laid out, telling the puller.
std::shared_ptr<tb::PullRefreshTableView> ShowPullTable(tb::Window& window, const std::shared_ptr<Names>& names,
                                                        const std::shared_ptr<Puller>& puller)
{
    auto pull = tb::Make<tb::PullRefreshTableView>(tb::Rect(0, 0, 320, 460));
    pull->SetDataSource(names);
    pull->SetPullDelegate(puller);
    window.AddSubview(pull);
    pull->ReloadData();
    pull->LayoutIfNeeded();
    return pull;
}

TEST_F(TableTest, PullingPastTheTopRefreshesUntilTold)
{
    auto puller = std::make_shared<Puller>();
    auto pull = ShowPullTable(*window, names, puller);
    EXPECT_EQ(pull->RefreshText(), "Pull down to refresh...");
    // A drag of 100 points moves the content 50 (half pace past the end): not yet far enough.
    QTest::mousePress(pull->Widget(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(pull->Widget(), QPoint(100, 200));
    EXPECT_EQ(pull->ContentOffset().y, -50);
    // 160 points from the press, at half pace, pulls the content 80 down. That is past the trigger
    // distance, but the refresh starts on release, not here.
    QTest::mouseMove(pull->Widget(), QPoint(100, 260));
    EXPECT_EQ(pull->RefreshText(), "Release to refresh...");
    QTest::mouseRelease(pull->Widget(), Qt::LeftButton, {}, QPoint(100, 260));
    EXPECT_EQ(puller->refreshes, 1);
    EXPECT_TRUE(pull->IsRefreshing());
    EXPECT_EQ(pull->RefreshText(), "Loading...");
    Settle();
    // While refreshing the content rests one area height below the top, which keeps the loading
    // text in sight; Settle gives the move there time to end.
    EXPECT_EQ(pull->ContentOffset().y, -tb::PullRefreshTableView::kAreaHeight);
    // Pulling again while refreshing does not trigger twice; F5 neither.
    pull->BecomeFirstResponder();
    Key(*pull, Qt::Key_F5);
    EXPECT_EQ(puller->refreshes, 1);
    pull->SetRefreshing(false);
    Settle();
    EXPECT_EQ(pull->ContentOffset().y, 0);
    Key(*pull, Qt::Key_F5);
    EXPECT_EQ(puller->refreshes, 2);
    pull->SetRefreshing(false);
}

// A wheel turn as the desktop sends it: notches up (positive) or down (negative).
void Wheel(const tb::View& view, int notches)
{
    const QPointF at(100, 100);
    // 120 is Qt's angle delta for one notch of an ordinary wheel. The pixel delta is left null and
    // there is no scroll phase, unlike the events of a touchpad.
    QWheelEvent e(at, view.Widget()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.Widget(), &e);
}

// The pull texts in sight.
std::vector<std::string> PullTexts(const tb::View& view)
{
    std::vector<std::string> found;
    // The words match "Pull down to refresh...", "Release to refresh..." and "Loading...", and no
    // row name used here. Hidden labels are already left out by ShownTexts, so a text that is set
    // but not shown does not count.
    for (const std::string& text : ShownTexts(view))
        if (text.find("refresh") != std::string::npos || text.find("load") != std::string::npos ||
            text.find("Load") != std::string::npos)
            found.push_back(text);
    return found;
}

TEST_F(TableTest, TheWheelOnlyScrollsAndAShortListShowsNothingBelowItsRows)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    } cases[] = {
        {"short", {{"A", {"apple", "avocado"}}}},
        {"long", names->sections},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        names->sections = c.sections;
        auto puller = std::make_shared<Puller>();
        auto pull = ShowPullTable(*window, names, puller);
        EXPECT_EQ(PullTexts(*pull), std::vector<std::string>{});
        // Far past the bottom, then far past the top, a notch at a time.
        for (int notches : {-1, 1})
            for (int i = 0; i < 60; ++i)
            {
                Wheel(*pull, notches);
                pull->LayoutIfNeeded();
                // Checked after every notch, so a text that shows for a moment on the way is
                // caught too; the message gives the direction and step.
                EXPECT_EQ(PullTexts(*pull), std::vector<std::string>{}) << notches << " x " << i;
            }
        // Turning on past the top stops at 0 and never leaves the content pulled down, which is
        // what a drag would do.
        EXPECT_EQ(pull->ContentOffset().y, 0);
        Settle();
        // Counted after Settle, so a refresh triggered with a delay would show as well.
        EXPECT_EQ(puller->refreshes, 0);
        EXPECT_FALSE(pull->IsRefreshing());
        EXPECT_EQ(PullTexts(*pull), std::vector<std::string>{});
        // The window would otherwise keep this table as a subview while the next case adds its
        // own.
        pull->RemoveFromSuperview();
    }
}

} // namespace
