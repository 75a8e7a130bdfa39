// Scroll views and table views.
//
// A table view asks its data source for sections, rows, cells, header, footer and index titles, and
// tells its delegate of selections, accessory-button taps and row heights. The layout (where every
// header, row and footer lies) is a model of its own, worked out on ReloadData without drawing; cells are
// made only for the rows in sight and reused by identifier. Plain and grouped styles; the index along
// the right edge scrolls to a section; a row is deleted by a leftward swipe, by the editing control, or
// with the Delete key, each showing a "Delete" confirmation first.
//
// Keyboard: Up and Down (Page Up/Down, Home, End) move the focused row, Enter selects it, Right or
// Shift+Enter taps its accessory button, Delete asks to delete it (Enter or Delete again confirms, Esc
// withdraws), a letter jumps to the section whose index title begins with it.
#pragma once

#include <QScrollBar>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace tb
{

struct IndexPath
{
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

class ScrollView : public View
{
  public:
    explicit ScrollView(Rect frame = {});

    // Subviews that scroll go into the content view (content coordinates).
    const std::shared_ptr<View>& ContentView() const { return content_; }
    Size ContentSize() const { return contentSize_; }
    void SetContentSize(Size size);
    Point ContentOffset() const { return offset_; }
    void SetContentOffset(Point offset, bool animated = false);
    EdgeInsets ContentInset() const { return inset_; }
    void SetContentInset(EdgeInsets inset);
    bool IsScrollEnabled() const { return scrollEnabled_; }
    void SetScrollEnabled(bool on) { scrollEnabled_ = on; }
    // Makes the rectangle (content coordinates) visible, scrolling as little as possible.
    void ScrollRectToVisible(Rect rect, bool animated);
    // The offsets the content may rest at.
    float MinOffsetY() const { return -inset_.top; }
    float MaxOffsetY() const;

    bool WheelScrolled(float dx, float dy) override;
    void LayoutSubviews() override;

  protected:
    // The offset changed (by any means); subclasses place what depends on it.
    virtual void DidScroll() {}
    void SetOffsetUnclamped(Point offset);
    float ViewportHeight() const { return Bounds().Height(); }

  private:
    void ApplyOffset();
    void UpdateScrollBar();
    std::shared_ptr<View> content_;
    QScrollBar* bar_;
    Size contentSize_;
    Point offset_;
    EdgeInsets inset_;
    bool scrollEnabled_ = true;
    bool syncing_ = false;
};

enum class TableViewStyle
{
    Plain,
    Grouped
};

enum class TableViewCellStyle
{
    Default,
    Value1,   // the detail text on the right
    Value2,   // a small blue label on the left, the detail text after it
    Subtitle, // the detail text under the text
};

enum class TableViewCellAccessory
{
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark
};

enum class TableViewCellSelectionStyle
{
    None,
    Blue,
    Gray
};

enum class TableViewCellEditingStyle
{
    None,
    Delete,
    Insert
};

enum class TableViewScrollPosition
{
    None,
    Top,
    Middle,
    Bottom
};

enum class TableViewRowAnimation
{
    Fade,
    Right,
    Left,
    Top,
    Bottom,
    None,
    Middle
};

class TableView;

class TableViewCell : public View
{
  public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    TableViewCellStyle Style() const { return style_; }
    const std::string& ReuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& ContentView() const { return contentView_; }
    const std::shared_ptr<Label>& TextLabel() const { return textLabel_; }
    // None for the default style.
    const std::shared_ptr<Label>& DetailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& GetImageView() const { return imageView_; }

    TableViewCellAccessory AccessoryType() const { return accessory_; }
    void SetAccessoryType(TableViewCellAccessory a);
    const std::shared_ptr<View>& AccessoryView() const { return accessoryView_; }
    void SetAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle SelectionStyle() const { return selectionStyle_; }
    void SetSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool IsSelected() const { return selected_; }
    virtual void SetSelected(bool selected, bool animated = false);
    bool IsHighlighted() const { return highlighted_; }
    virtual void SetHighlighted(bool highlighted, bool animated = false);
    bool IsEditing() const { return editing_; }
    bool ShowingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    // The accessory button of the detail-disclosure accessory (null otherwise).
    std::shared_ptr<Button> AccessoryButton() const { return accessoryButton_; }
    std::shared_ptr<Button> DeleteConfirmationButton() const { return deleteButton_; }

    // Called before a cell is handed out again by DequeueReusableCell.
    virtual void PrepareForReuse();
    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    friend class TableView;
    void SetEditingState(bool editing, bool editable);
    void ShowDeleteConfirmation(const std::string& title, std::function<void()> confirm);
    void HideDeleteConfirmation();
    void UpdateLabelHighlight();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessory accessory_ = TableViewCellAccessory::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<Button> accessoryButton_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Button> editControl_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false, highlighted_ = false, editing_ = false, focused_ = false;
    bool grouped_ = false, firstInGroup_ = false, lastInGroup_ = false;
    std::function<void()> onAccessory_, onEditControl_;
};

class TableViewDataSource
{
  public:
    virtual ~TableViewDataSource() = default;
    virtual int NumberOfSections(TableView& table) { return 1; }
    virtual int NumberOfRowsInSection(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> CellForRow(TableView& table, IndexPath path) = 0;
    virtual std::optional<std::string> TitleForHeaderInSection(TableView& table, int section) { return std::nullopt; }
    virtual std::optional<std::string> TitleForFooterInSection(TableView& table, int section) { return std::nullopt; }
    virtual std::vector<std::string> SectionIndexTitles(TableView& table) { return {}; }
    // The section an index title leads to (the index's position by default).
    virtual int SectionForSectionIndexTitle(TableView& table, const std::string& title, int index) { return index; }
    // Rows may be deleted only where this says so (no row by default).
    virtual bool CanEditRow(TableView& table, IndexPath path) { return false; }
    virtual void CommitEditingStyle(TableView& table, TableViewCellEditingStyle style, IndexPath path) {}
};

class TableViewDelegate
{
  public:
    virtual ~TableViewDelegate() = default;
    // Negative: the table's own height.
    virtual float HeightForRow(TableView& table, IndexPath path) { return -1; }
    virtual float HeightForHeaderInSection(TableView& table, int section) { return -1; }
    virtual float HeightForFooterInSection(TableView& table, int section) { return -1; }
    virtual std::shared_ptr<View> ViewForHeaderInSection(TableView& table, int section) { return nullptr; }
    virtual std::shared_ptr<View> ViewForFooterInSection(TableView& table, int section) { return nullptr; }
    // Return another row to select it instead, or nullopt to refuse.
    virtual std::optional<IndexPath> WillSelectRow(TableView& table, IndexPath path) { return path; }
    virtual void DidSelectRow(TableView& table, IndexPath path) {}
    virtual void DidDeselectRow(TableView& table, IndexPath path) {}
    virtual void AccessoryButtonTapped(TableView& table, IndexPath path) {}
    virtual TableViewCellEditingStyle EditingStyleForRow(TableView& table, IndexPath path)
    {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string TitleForDeleteConfirmationButton(TableView& table, IndexPath path) { return "Delete"; }
    virtual void WillDisplayCell(TableView& table, TableViewCell& cell, IndexPath path) {}
    virtual void DidScroll(TableView& table) {}
};

// Where the parts of a table lie, in content coordinates.
struct TableLayout
{
    struct Section
    {
        float top = 0;
        float headerHeight = 0;
        std::optional<std::string> headerTitle;
        std::vector<float> rowTops, rowHeights;
        float footerTop = 0, footerHeight = 0;
        std::optional<std::string> footerTitle;
        float bottom = 0;
    };
    std::vector<Section> sections;
    float headerViewHeight = 0;
    float height = 0;

    int NumberOfRows(int section) const;
    Rect RowRect(IndexPath path, float width) const;
    // The row at a y of the content; nullopt over headers, footers and gaps.
    std::optional<IndexPath> RowAt(float y) const;
    // The first row whose bottom lies below y (the first visible row for a scroll offset y).
    std::optional<IndexPath> FirstRowBelow(float y) const;
    std::optional<IndexPath> Next(IndexPath path, int step) const; // +1 / -1 through all sections
};

class TableView : public ScrollView
{
  public:
    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle Style() const { return style_; }
    void SetStyle(TableViewStyle style);
    void SetDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    void SetDelegate(std::weak_ptr<TableViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TableViewDataSource> DataSource() const { return dataSource_.lock(); }
    std::shared_ptr<TableViewDelegate> Delegate() const { return delegate_.lock(); }

    float RowHeight() const { return rowHeight_; }
    void SetRowHeight(float h) { rowHeight_ = h; }
    bool AllowsSelection() const { return allowsSelection_; }
    void SetAllowsSelection(bool on) { allowsSelection_ = on; }
    // A view above the first section (scrolls with the rows).
    void SetTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& TableHeaderView() const { return headerView_; }

    // Asks the data source for everything again; selection is cleared.
    void ReloadData();
    // The data source has changed already; the table follows (without animation).
    void DeleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void InsertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void DeleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void InsertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    void ReloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void BeginUpdates();
    void EndUpdates();

    int NumberOfSections() const { return static_cast<int>(layout_.sections.size()); }
    int NumberOfRowsInSection(int section) const { return layout_.NumberOfRows(section); }
    const TableLayout& Layout() const { return layout_; }
    const std::vector<std::string>& SectionIndexTitles() const { return indexTitles_; }

    // A free cell of that identifier, reset with PrepareForReuse; null when none is free.
    std::shared_ptr<TableViewCell> DequeueReusableCell(const std::string& identifier);
    std::shared_ptr<TableViewCell> CellForRow(IndexPath path) const; // visible rows only
    std::optional<IndexPath> IndexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> IndexPathForRowAtPoint(Point p) const; // in the table's coordinates
    std::vector<std::shared_ptr<TableViewCell>> VisibleCells() const;
    std::vector<IndexPath> IndexPathsForVisibleRows() const;
    Rect RectForRow(IndexPath path) const; // content coordinates

    std::optional<IndexPath> IndexPathForSelectedRow() const { return selected_; }
    void SelectRow(std::optional<IndexPath> path, bool animated, TableViewScrollPosition position);
    void DeselectRow(IndexPath path, bool animated);
    void ScrollToRow(IndexPath path, TableViewScrollPosition position, bool animated);
    // Scrolls so that the section's header is at the top (the index does this).
    void ScrollToSection(int section, bool animated);

    bool IsEditing() const { return editing_; }
    void SetEditing(bool editing, bool animated);

    // What the user does, also reachable from tests and the keyboard.
    void UserSelectRow(IndexPath path);
    void UserTapAccessory(IndexPath path);
    void UserRequestDelete(IndexPath path);
    void UserConfirmDelete();
    void UserCancelDelete();
    void UserTapIndex(int index);
    std::optional<IndexPath> FocusedRow() const { return focused_; }
    std::optional<IndexPath> RowShowingDeleteConfirmation() const { return deleting_; }

    void LayoutSubviews() override;
    void TouchesBegan(const TouchSet& touches, TouchEvent& event) override;
    void TouchesMoved(const TouchSet& touches, TouchEvent& event) override;
    void TouchesEnded(const TouchSet& touches, TouchEvent& event) override;
    void TouchesCancelled(const TouchSet& touches, TouchEvent& event) override;
    bool KeyPressed(QKeyEvent& event) override;
    bool CanBecomeFirstResponder() const override { return true; }
    void DrawRect(QPainter& painter, Rect rect) override;

  protected:
    void DidScroll() override;
    // A touch drag let go (the offset is still where the finger left it), for pull-to-refresh.
    virtual void DragEnded() {}
    void FocusChanged(bool focused) override;

  private:
    class IndexBar;
    void BuildLayout();
    void UpdateVisibleCells();
    void ReleaseCell(IndexPath path);
    void SetFocused(std::optional<IndexPath> path);
    void ApplyCellState(TableViewCell& cell, IndexPath path);
    void PlaceHeaders();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    float rowHeight_ = 44;
    bool allowsSelection_ = true;
    bool editing_ = false;
    int updateDepth_ = 0;
    TableLayout layout_;
    std::vector<std::string> indexTitles_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusable_;
    std::vector<std::shared_ptr<View>> headerViews_, footerViews_;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<IndexBar> indexBar_;
    std::optional<IndexPath> selected_, focused_, deleting_, pressed_;
    Point touchStart_;
    float offsetAtTouch_ = 0;
    bool dragging_ = false, swiped_ = false;

  protected:
    bool IsDragging() const { return dragging_; }
};

class PullRefreshTableView;

class PullTableViewDelegate
{
  public:
    virtual ~PullTableViewDelegate() = default;
    virtual void PullTableViewDidTriggerRefresh(PullRefreshTableView& table) {}
};

// A table with a refresh area above the first row, shown only while a touch drag pulls the rows down past the
// top or while refreshing: a drag let go past the trigger distance, or F5, refreshes. The wheel only scrolls.
class PullRefreshTableView : public TableView
{
  public:
    static constexpr float kTriggerDistance = 65;
    static constexpr float kAreaHeight = 60;

    explicit PullRefreshTableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);

    void SetPullDelegate(std::weak_ptr<PullTableViewDelegate> d) { pullDelegate_ = std::move(d); }
    void SetPullArrowImage(const Image& image);
    void SetPullTextColor(Color c);
    void SetPullBackgroundColor(Color c);
    using TimePoint = std::chrono::system_clock::time_point;
    std::optional<TimePoint> PullLastRefreshDate() const { return lastRefresh_; }
    void SetPullLastRefreshDate(std::optional<TimePoint> date);
    bool IsRefreshing() const { return refreshing_; }
    void SetRefreshing(bool on);

    // What pulling does once it passes the trigger distance.
    void TriggerRefresh();
    // The text the area shows now (tests).
    std::string RefreshText() const;

    bool KeyPressed(QKeyEvent& event) override;
    void LayoutSubviews() override;

  protected:
    void DidScroll() override;
    void DragEnded() override;

  private:
    class Area;
    void UpdateAreas();
    std::weak_ptr<PullTableViewDelegate> pullDelegate_;
    std::shared_ptr<Area> top_;
    std::optional<TimePoint> lastRefresh_;
    bool refreshing_ = false;
};

} // namespace tb
