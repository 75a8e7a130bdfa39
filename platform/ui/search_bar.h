// A search bar (a rounded field with a Cancel button while searching) and the search display controller
// that lays a results table over a screen while a search is active. Esc in the field cancels.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"

namespace tb
{

class SearchBar;
class ViewController;

class SearchBarDelegate
{
  public:
    virtual ~SearchBarDelegate() = default;
    virtual void SearchBarTextDidBeginEditing(SearchBar& bar) {}
    virtual void SearchBarTextDidEndEditing(SearchBar& bar) {}
    virtual void SearchBarTextDidChange(SearchBar& bar, const std::string& text) {}
    virtual void SearchBarSearchButtonClicked(SearchBar& bar) {}
    virtual void SearchBarCancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View, public TextFieldDelegate
{
  public:
    explicit SearchBar(Rect frame = {});
    std::string Text() const { return field_->Text(); }
    void SetText(const std::string& text);
    void SetPlaceholder(const std::string& text) { field_->SetPlaceholder(text); }
    bool ShowsCancelButton() const { return showsCancel_; }
    void SetShowsCancelButton(bool on);
    void SetDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<TextField>& Field() const { return field_; }
    const std::shared_ptr<Button>& CancelButton() const { return cancel_; }

    // The Cancel button as the user presses it: the text is cleared and the search ends.
    void PressCancel();

    bool BecomeFirstResponder() override { return field_->BecomeFirstResponder(); }
    bool ResignFirstResponder() override { return field_->ResignFirstResponder(); }
    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;
    bool KeyPressed(QKeyEvent& event) override;

    // The field's delegate.
    void TextFieldDidBeginEditing(TextField&) override;
    void TextFieldDidEndEditing(TextField&) override;
    bool TextFieldShouldReturn(TextField&) override;

  private:
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::weak_ptr<SearchBarDelegate> delegate_;
    bool showsCancel_ = false;
    bool wired_ = false;
};

class SearchDisplayDelegate
{
  public:
    virtual ~SearchDisplayDelegate() = default;
    // True reloads the results table for the new text.
    virtual bool ShouldReloadTableForSearchString(const std::string& text) { return true; }
    virtual void DidBeginSearch() {}
    virtual void DidEndSearch() {}
};

// Lays a results table (with the given data source and delegate) over the contents screen, below the
// search bar, while the search is active.
class SearchDisplayController : public SearchBarDelegate, public std::enable_shared_from_this<SearchDisplayController>
{
  public:
    static std::shared_ptr<SearchDisplayController> Make(std::shared_ptr<SearchBar> bar, ViewController* contents);

    const std::shared_ptr<SearchBar>& Bar() const { return bar_; }
    const std::shared_ptr<TableView>& ResultsTableView() const { return results_; }
    void SetDelegate(std::weak_ptr<SearchDisplayDelegate> d) { delegate_ = std::move(d); }
    void SetResultsDataSource(std::weak_ptr<TableViewDataSource> ds) { results_->SetDataSource(std::move(ds)); }
    void SetResultsDelegate(std::weak_ptr<TableViewDelegate> d) { results_->SetDelegate(std::move(d)); }

    bool IsActive() const { return active_; }
    void SetActive(bool active, bool animated);

    void SearchBarTextDidBeginEditing(SearchBar& bar) override;
    void SearchBarTextDidChange(SearchBar& bar, const std::string& text) override;
    void SearchBarCancelButtonClicked(SearchBar& bar) override;

  private:
    SearchDisplayController() = default;
    std::shared_ptr<SearchBar> bar_;
    ViewController* contents_ = nullptr;
    std::shared_ptr<TableView> results_;
    std::weak_ptr<SearchDisplayDelegate> delegate_;
    bool active_ = false;
};

} // namespace tb
