// A view controller whose view is a table that it feeds: it is the table's data source and delegate, and
// subclasses answer the data-source and delegate calls they need. The table is reloaded the first time the
// screen appears, and the selected row is cleared each time it appears again.
#pragma once

#include <memory>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace tb
{

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate
{
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle Style() const { return style_; }
    // The table (the view is loaded on first use).
    std::shared_ptr<TableView> GetTableView();
    bool ClearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void SetClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }

    void LoadView() override;
    void ViewWillAppear(bool animated) override;

    // TableViewDataSource: an empty table unless a subclass says otherwise.
    int NumberOfRowsInSection(TableView& table, int section) override { return 0; }
    std::shared_ptr<TableViewCell> CellForRow(TableView& table, IndexPath path) override { return nullptr; }

  private:
    TableViewStyle style_;
    std::shared_ptr<TableView> table_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

} // namespace tb
