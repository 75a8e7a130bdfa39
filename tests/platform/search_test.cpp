// Searching a list: typing narrows the results table laid over the screen; Cancel or Esc ends the search.
#include <string>
#include <vector>

#include "platform/ui/search_bar.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui_fixture.h"

namespace
{
// Runs a search from the first keystroke to its end: text typed in the bar reaches the delegate,
// which filters the names that the results table shows. One object is both data source and
// delegate, so filtering and row lookup share the same vector. The results table is on the screen
// while the search is active, and Esc or Cancel ends it.
class Roms : public tb::TableViewDataSource, public tb::SearchDisplayDelegate
{
  public:
    std::vector<std::string> all{"Super Mario.smc", "3D.smc", "Zelda.sfc"}, shown = all;
    int reloads = 0;
    int NumberOfRowsInSection(tb::TableView&, int) override { return static_cast<int>(shown.size()); }
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView&, tb::IndexPath p) override
    {
        auto c = tb::Make<tb::TableViewCell>();
        c->TextLabel()->SetText(shown[static_cast<size_t>(p.row)]);
        return c;
    }
    bool ShouldReloadTableForSearchString(const std::string& text) override
    {
        ++reloads;
        shown.clear();
        // Filters the full list each time, not the last result, so names can come back when the
        // text gets shorter. An empty text matches every name.
        for (auto& n : all)
            if (QString::fromStdString(n).contains(QString::fromStdString(text), Qt::CaseInsensitive))
                shown.push_back(n);
        return true;
    }
};

TEST_F(UiTest, TypingNarrowsTheResultsAndCancelEndsTheSearch)
{
    auto screen = std::make_shared<tb::ViewController>();
    window->SetRootViewController(screen);
    window->MakeKeyAndVisible();
    // Typing goes to the application's focus widget, which needs an active window.
    QApplication::setActiveWindow(window->Widget());
    auto bar = tb::Make<tb::SearchBar>(tb::Rect(0, 0, 320, 44));
    screen->GetView()->AddSubview(bar);
    auto roms = std::make_shared<Roms>();
    auto search = tb::SearchDisplayController::Make(bar, screen.get());
    search->SetResultsDataSource(roms);
    search->SetDelegate(roms);
    bar->LayoutIfNeeded();
    bar->BecomeFirstResponder();
    EXPECT_TRUE(search->IsActive());
    EXPECT_TRUE(bar->ShowsCancelButton());
    EXPECT_EQ(search->ResultsTableView()->Superview(), screen->GetView());
    EXPECT_EQ(search->ResultsTableView()->Frame().Y(), 44);
    QTest::keyClicks(QApplication::focusWidget(), "ario");
    // One call for each character. "a" still matches Super Mario.smc and Zelda.sfc; from "ar" on
    // only the first is left.
    EXPECT_EQ(roms->reloads, 4);
    ASSERT_EQ(search->ResultsTableView()->NumberOfRowsInSection(0), 1);
    EXPECT_EQ(search->ResultsTableView()->CellForRow({0, 0})->TextLabel()->Text(), "Super Mario.smc");
    KeyToFocus(Qt::Key_Escape);
    EXPECT_FALSE(search->IsActive());
    EXPECT_EQ(bar->Text(), "");
    EXPECT_FALSE(search->ResultsTableView()->Superview());
    // The Cancel button does the same.
    bar->BecomeFirstResponder();
    // Starting again on the same bar also shows that a finished search can be reopened.
    ClickCentre(*bar->CancelButton());
    EXPECT_FALSE(search->IsActive());
}

} // namespace
