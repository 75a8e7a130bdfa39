// A table view controller feeds its own table: the first appearance loads the rows, a later one clears
// the selection, and the table answers through the controller's data-source and delegate calls.
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view_controller.h"
#include "tests/platform/ui_fixture.h"

namespace
{
class Names : public tb::TableViewController
{
  public:
    Names() : tb::TableViewController(tb::TableViewStyle::Grouped) {}
    int NumberOfRowsInSection(tb::TableView&, int) override { return rows; }
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView&, tb::IndexPath p) override
    {
        auto c = tb::Make<tb::TableViewCell>();
        c->TextLabel()->SetText("row " + std::to_string(p.row));
        return c;
    }
    void DidSelectRow(tb::TableView&, tb::IndexPath p) override { selected = p.row; }
    int rows = 3;
    int selected = -1;
};

TEST_F(UiTest, TableViewControllerLoadsOnFirstAppearanceAndClearsTheSelectionLater)
{
    auto names = std::make_shared<Names>();
    auto nav = std::make_shared<tb::NavigationController>(names);
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    Settle();
    auto table = names->GetTableView();
    EXPECT_EQ(table->Style(), tb::TableViewStyle::Grouped);
    EXPECT_EQ(names->GetView(), table);
    ASSERT_EQ(table->NumberOfRowsInSection(0), 3);
    EXPECT_EQ(table->CellForRow({0, 2})->TextLabel()->Text(), "row 2");

    table->UserSelectRow({0, 1});
    EXPECT_EQ(names->selected, 1);
    EXPECT_EQ(table->IndexPathForSelectedRow(), (tb::IndexPath{0, 1}));
    names->rows = 5; // not reloaded by a later appearance: the subclass decides when
    nav->PushViewController(std::make_shared<tb::ViewController>(), false);
    nav->PopViewController(false);
    Settle();
    EXPECT_FALSE(table->IndexPathForSelectedRow());
    EXPECT_EQ(table->NumberOfRowsInSection(0), 3);
}

} // namespace
