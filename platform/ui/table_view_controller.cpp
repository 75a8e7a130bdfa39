/*
 * Builds the table when the view is first asked for and wires the controller to it; loadedOnce_,
 * cleared by each build, decides whether an appearance reloads the table or only drops the
 * selection.
 */
#include "platform/ui/table_view_controller.h"

namespace tb
{

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

std::shared_ptr<TableView> TableViewController::GetTableView()
{
    GetView();
    return table_;
}

void TableViewController::LoadView()
{
    table_ = Make<TableView>(Rect(0, 0, 320, 480), style_);
    table_->SetAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The table keeps both as weak pointers, so neither object holds the other in a cycle.
    std::shared_ptr<ViewController> self = shared_from_this();
    table_->SetDataSource(std::dynamic_pointer_cast<TableViewDataSource>(self));
    table_->SetDelegate(std::dynamic_pointer_cast<TableViewDelegate>(self));
    SetView(table_);
    loadedOnce_ = false; // a view made again (after a memory warning) is loaded again
}

void TableViewController::ViewWillAppear(bool animated)
{
    if (!loadedOnce_)
    {
        loadedOnce_ = true;
        table_->ReloadData();
    }
    else if (clearsSelection_)
    {
        if (auto selected = table_->IndexPathForSelectedRow())
            table_->DeselectRow(*selected, animated);
    }
}

} // namespace tb
