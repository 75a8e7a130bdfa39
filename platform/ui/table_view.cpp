/*
 * Scrolls a content view inside a clipping view and builds on that a table that keeps cells just
 * for the rows in sight, and a table that refreshes when pulled down. ReloadData asks the data
 * source for counts and heights and stores them as a TableLayout, which hit tests, scrolling and
 * keys then read. A change of offset ends in DidScroll, where UpdateVisibleCells hands cells that
 * left to a reuse pool and asks for new ones. Selection, focus, press and pending delete live in
 * the table; ApplyCellState copies them to a cell, so a change has to be followed by it.
 */
#include "platform/ui/table_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tb
{

// ---------------------------------------------------------------------------------------------------------
// Scroll view

ScrollView::ScrollView(Rect frame) : View(frame)
{
    SetClipsToBounds(true);
    // Scrolling moves this view: its frame sits at minus the offset, and whatever scrolls is its
    // subview. The bar is a child of the outer widget and stays in place.
    content_ = Make<View>(Rect(0, 0, frame.Width(), frame.Height()));
    content_->SetName("ScrollContent");
    AddSubview(content_);
    bar_ = new QScrollBar(Qt::Vertical, Widget());
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    // Reacts to the user's moves of the bar. While UpdateScrollBar sets the value itself, syncing_
    // is on and the signal is ignored.
    QObject::connect(bar_, &QScrollBar::valueChanged, bar_, [this](int v) {
        if (!syncing_)
            SetContentOffset({offset_.x, static_cast<float>(v)});
    });
}

float ScrollView::MaxOffsetY() const
{
    // Content of 1000 in a viewport of 400 can scroll to 600. Content shorter than the viewport
    // would give a negative end, so the minimum is used and the range is empty; clamp needs an end
    // that is not below the start.
    return std::max(MinOffsetY(), contentSize_.height + inset_.bottom - Bounds().Height());
}

void ScrollView::SetContentSize(Size size)
{
    contentSize_ = size;
    // Setting the same offset again clamps it to the new range, so a list that got shorter isn't
    // left scrolled past its end.
    SetContentOffset(offset_);
    // The content's frame follows its new size also when the offset stays as it was.
    View::PerformWithoutAnimation([this] { ApplyOffset(); });
    UpdateScrollBar();
}

void ScrollView::SetContentInset(EdgeInsets inset)
{
    // The offset is not moved here. A caller that wants the content to follow the new inset sets
    // the offset afterwards, as SetRefreshing does.
    inset_ = inset;
    UpdateScrollBar();
}

void ScrollView::SetContentOffset(Point p, bool animated)
{
    p.y = std::clamp(p.y, MinOffsetY(), MaxOffsetY());
    p.x = 0;
    // Nothing to do when the offset and the content's real position both agree. This return also
    // keeps layout passes, which set the offset again, from reporting a scroll each time.
    if (p == offset_ && content_->Frame().Y() == -p.y)
        return;
    offset_ = p;
    if (animated)
        View::Animate(0.3, [this] { ApplyOffset(); });
    else
        View::PerformWithoutAnimation([this] { ApplyOffset(); });
    UpdateScrollBar();
    // Comes last, so overrides see the new offset. With animation the offset is already at its end
    // value here while the content is still moving towards it.
    DidScroll();
}

void ScrollView::SetOffsetUnclamped(Point p)
{
    // Takes an offset outside the range, for a drag that pulls past the ends. It holds until the
    // next SetContentOffset clamps it, which is what springs the content back when the drag ends.
    offset_ = {0, p.y};
    View::PerformWithoutAnimation([this] { ApplyOffset(); });
    UpdateScrollBar();
    DidScroll();
}

void ScrollView::ApplyOffset()
{
    content_->SetFrame(Rect(-offset_.x, -offset_.y, Bounds().Width(), std::max(contentSize_.height, 0.0f)));
}

void ScrollView::UpdateScrollBar()
{
    // The bar counts in whole numbers. Without the flag, an offset of 10.4 would come back from
    // the bar as 10 and move the content.
    syncing_ = true;
    float min = MinOffsetY(), max = MaxOffsetY();
    // Rounded outwards, so the bar's range covers a fractional end too.
    bar_->setRange(static_cast<int>(std::floor(min)), static_cast<int>(std::ceil(max)));
    bar_->setPageStep(std::max(1, static_cast<int>(Bounds().Height())));
    bar_->setSingleStep(20);
    bar_->setValue(static_cast<int>(std::lround(std::clamp(offset_.y, min, max))));
    bar_->setVisible(scrollEnabled_ && max > min);
    syncing_ = false;
}

void ScrollView::ScrollRectToVisible(Rect r, bool animated)
{
    float top = offset_.y, h = Bounds().Height();
    // Moves as little as needed. With an offset of 100 and a viewport of 400, a row from 480 to
    // 524 gives 524 - 400 = 124; a row already in view leaves the offset alone. The upper edge is
    // tested first, so it wins for a rectangle that sticks out at both ends.
    float y = top;
    if (r.Y() < top + inset_.top)
        y = r.Y() - inset_.top;
    else if (r.MaxY() > top + h - inset_.bottom)
        y = r.MaxY() - h + inset_.bottom;
    SetContentOffset({0, y}, animated);
}

bool ScrollView::WheelScrolled(float, float dy)
{
    if (!scrollEnabled_ || dy == 0)
        return false;
    SetContentOffset({0, offset_.y + dy});
    return true;
}

void ScrollView::LayoutSubviews()
{
    Rect b = Bounds();
    bar_->setGeometry(static_cast<int>(b.Width()) - 10, 0, 10, static_cast<int>(b.Height()));
    bar_->raise();
    // A new size changes the range, so the offset is clamped again; the content is then placed
    // even if the offset stayed, because its width follows the bounds.
    SetContentOffset(offset_);
    View::PerformWithoutAnimation([this] { ApplyOffset(); });
    UpdateScrollBar();
}

// ---------------------------------------------------------------------------------------------------------
// Cells

static const Color kSelectionBlue = Color::RGB255(5, 140, 245);

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    SetBackgroundColor(Color::White());
    contentView_ = Make<View>(Bounds());
    contentView_->SetName("CellContent");
    AddSubview(contentView_);
    imageView_ = Make<ImageView>();
    imageView_->SetContentMode(ContentMode::Center);
    contentView_->AddSubview(imageView_);
    textLabel_ = Make<Label>();
    textLabel_->SetFont(Font::BoldSystem(style == TableViewCellStyle::Value2 ? 12 : 18));
    // The labels take no touches, so a press on the text isn't caught by them and can go to the
    // row.
    textLabel_->SetUserInteractionEnabled(false);
    contentView_->AddSubview(textLabel_);
    if (style != TableViewCellStyle::Default)
    {
        detailTextLabel_ = Make<Label>();
        detailTextLabel_->SetUserInteractionEnabled(false);
        if (style == TableViewCellStyle::Subtitle)
        {
            detailTextLabel_->SetFont(Font::System(14));
            detailTextLabel_->SetTextColor(Color::Grey(0.5f));
        }
        else
        {
            detailTextLabel_->SetFont(style == TableViewCellStyle::Value2 ? Font::BoldSystem(15) : Font::System(17));
            detailTextLabel_->SetTextColor(Color::RGB255(56, 84, 135));
            if (style == TableViewCellStyle::Value1)
                detailTextLabel_->SetTextAlignment(TextAlignment::Right);
        }
        contentView_->AddSubview(detailTextLabel_);
    }
    if (style == TableViewCellStyle::Value2)
    {
        textLabel_->SetTextColor(Color::RGB255(82, 102, 145));
        textLabel_->SetTextAlignment(TextAlignment::Right);
    }
}

void TableViewCell::SetAccessoryType(TableViewCellAccessory a)
{
    accessory_ = a;
    if (a == TableViewCellAccessory::DetailDisclosureButton && !accessoryButton_)
    {
        accessoryButton_ = Make<Button>(ButtonType::DetailDisclosure);
        accessoryButton_->Widget()->setFocusPolicy(Qt::NoFocus);
        // The button belongs to the cell, so its handler holds the cell weakly. The cell must
        // already be held by a shared_ptr when this is called, or the handler finds nothing to
        // report to.
        std::weak_ptr<View> weak = weak_from_this();
        accessoryButton_->AddTarget(TouchUpInside, [weak](Control&, ControlEvent) {
            if (auto self = std::static_pointer_cast<TableViewCell>(weak.lock()); self && self->onAccessory_)
                self->onAccessory_();
        });
        AddSubview(accessoryButton_);
    }
    else if (a != TableViewCellAccessory::DetailDisclosureButton && accessoryButton_)
    {
        accessoryButton_->RemoveFromSuperview();
        accessoryButton_.reset();
    }
    SetNeedsLayout();
    SetNeedsDisplay();
}

void TableViewCell::SetAccessoryView(std::shared_ptr<View> v)
{
    // A custom view takes the place of the accessory type in both layout and drawing, until it is
    // set to null again.
    if (accessoryView_)
        accessoryView_->RemoveFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_)
        AddSubview(accessoryView_);
    SetNeedsLayout();
}

void TableViewCell::SetSelected(bool selected, bool)
{
    selected_ = selected;
    UpdateLabelHighlight();
    SetNeedsDisplay();
}

void TableViewCell::SetHighlighted(bool highlighted, bool)
{
    highlighted_ = highlighted;
    UpdateLabelHighlight();
    SetNeedsDisplay();
}

void TableViewCell::UpdateLabelHighlight()
{
    // A cell with selection style None still records its state but shows none of it, here and in
    // DrawRect.
    bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->SetHighlighted(on);
    if (detailTextLabel_)
        detailTextLabel_->SetHighlighted(on);
}

void TableViewCell::PrepareForReuse()
{
    // Clears the state the table gives a cell. Texts, image and accessory stay as they were, so
    // the data source has to set all of them on a cell it gets from the pool.
    SetSelected(false);
    SetHighlighted(false);
    HideDeleteConfirmation();
}

void TableViewCell::SetEditingState(bool editing, bool editable)
{
    // The control shows when the table is being edited and this row may be; it is made when first
    // needed and dropped when either ends.
    editing_ = editing && editable;
    if (editing_ && !editControl_)
    {
        editControl_ = Make<Button>(ButtonType::Custom, Rect(0, 0, 32, 32));
        // 0x2212 is the minus sign, wider than a hyphen.
        editControl_->SetTitle(QString(QChar(0x2212)).toStdString());
        editControl_->TitleLabel()->SetFont(Font::BoldSystem(20));
        editControl_->SetTitleColor(Color::White());
        editControl_->SetBackgroundColor(Color::RGB255(220, 40, 40));
        std::weak_ptr<View> weak = weak_from_this();
        editControl_->AddTarget(TouchUpInside, [weak](Control&, ControlEvent) {
            if (auto self = std::static_pointer_cast<TableViewCell>(weak.lock()); self && self->onEditControl_)
                self->onEditControl_();
        });
        AddSubview(editControl_);
    }
    else if (!editing_ && editControl_)
    {
        editControl_->RemoveFromSuperview();
        editControl_.reset();
    }
    SetNeedsLayout();
}

void TableViewCell::ShowDeleteConfirmation(const std::string& title, std::function<void()> confirm)
{
    // An earlier button is removed first, so a second call replaces it instead of stacking
    // another.
    HideDeleteConfirmation();
    deleteButton_ = Make<Button>(ButtonType::Custom);
    deleteButton_->SetTitle(title);
    deleteButton_->SetTitleColor(Color::White());
    deleteButton_->SetBackgroundColor(Color::RGB255(205, 30, 30));
    deleteButton_->TitleLabel()->SetFont(Font::BoldSystem(15));
    Size s = deleteButton_->TitleLabel()->GetFont().Measure(title);
    // The width follows the title: a title 60 wide gives 80, a short one gets the minimum of 64.
    // LayoutSubviews keeps this size and sets just the position.
    deleteButton_->SetFrame(Rect(0, 0, std::max(64.0f, s.width + 20), 30));
    deleteButton_->AddTarget(TouchUpInside, [confirm](Control&, ControlEvent) { confirm(); });
    AddSubview(deleteButton_);
    LayoutSubviews();
}

void TableViewCell::HideDeleteConfirmation()
{
    if (deleteButton_)
        deleteButton_->RemoveFromSuperview();
    deleteButton_.reset();
    SetNeedsLayout();
}

void TableViewCell::LayoutSubviews()
{
    Rect b = Bounds();
    // These two edges close in on the content area as controls claim space. In a cell 320 wide,
    // the edit control moves left to 36 and a disclosure arrow moves right to 290, which leaves
    // the content 254.
    float left = 0, right = b.Width();
    if (editControl_)
    {
        editControl_->SetFrame(Rect(6, std::floor((b.Height() - 24) / 2), 24, 24));
        left = 36;
    }
    if (deleteButton_)
    {
        Rect f = deleteButton_->Frame();
        deleteButton_->SetFrame(Rect(b.Width() - f.Width() - 8, std::floor((b.Height() - f.Height()) / 2), f.Width(), f.Height()));
        // The delete button has the right side to itself: the accessories below are hidden while
        // it shows and don't move this edge again.
        right = b.Width() - f.Width() - 16;
    }
    if (accessoryView_)
    {
        Rect f = accessoryView_->Frame();
        accessoryView_->SetFrame(Rect(b.Width() - f.Width() - 10, std::floor((b.Height() - f.Height()) / 2), f.Width(), f.Height()));
        accessoryView_->SetHidden(deleteButton_ != nullptr);
        if (!deleteButton_)
            right = b.Width() - f.Width() - 20;
    }
    else if (accessoryButton_)
    {
        accessoryButton_->SetFrame(Rect(b.Width() - 39, std::floor((b.Height() - 31) / 2), 29, 31));
        accessoryButton_->SetHidden(deleteButton_ != nullptr);
        if (!deleteButton_)
            right = b.Width() - 44;
    }
    else if (accessory_ != TableViewCellAccessory::None && !deleteButton_)
        right = b.Width() - 30;
    contentView_->SetFrame(Rect(left, 0, std::max(0.0f, right - left), b.Height()));

    Rect c = contentView_->Bounds();
    float x = 10;
    const Image& img = imageView_->GetImage();
    if (!img.IsNull())
    {
        Size s = img.GetSize();
        // Both sides are limited to the row's height. An image of 60 x 40 in a row of 44 gets a
        // frame of 44 x 40, and the text starts 10 after it.
        float w = std::min(s.width, c.Height()), h = std::min(s.height, c.Height());
        imageView_->SetFrame(Rect(x, std::floor((c.Height() - h) / 2), w, h));
        x += w + 10;
    }
    else
        imageView_->SetFrame(Rect(0, 0, 0, 0));
    float w = std::max(0.0f, c.Width() - x - 10);
    switch (style_)
    {
    case TableViewCellStyle::Default:
        textLabel_->SetFrame(Rect(x, 0, w, c.Height()));
        break;
    case TableViewCellStyle::Subtitle: {
        // Line heights are estimated from the font sizes. The default 18 and 14 give 23 and 19;
        // together 42, so in a row of 44 the pair starts at 1.
        float th = std::ceil(textLabel_->GetFont().size * 1.25f), dh = std::ceil(detailTextLabel_->GetFont().size * 1.3f);
        float top = std::floor((c.Height() - th - dh) / 2);
        textLabel_->SetFrame(Rect(x, top, w, th));
        detailTextLabel_->SetFrame(Rect(x, top + th, w, dh));
        break;
    }
    case TableViewCellStyle::Value1: {
        // The detail text gets its width first and the title what is left, less a gap of 6. With
        // 280 to share and a detail text measuring 60, the detail takes 62 and the title 212.
        float dw = std::min(w, detailTextLabel_->GetFont().Measure(detailTextLabel_->Text()).width + 2);
        detailTextLabel_->SetFrame(Rect(x + w - dw, 0, dw, c.Height()));
        textLabel_->SetFrame(Rect(x, 0, std::max(0.0f, w - dw - 6), c.Height()));
        break;
    }
    case TableViewCellStyle::Value2:
        // The title column has a fixed width, so the details line up from row to row whatever the
        // titles' lengths.
        textLabel_->SetFrame(Rect(x, 0, 67, c.Height()));
        detailTextLabel_->SetFrame(Rect(x + 73, 0, std::max(0.0f, w - 73), c.Height()));
        break;
    }
}

void TableViewCell::DrawRect(QPainter& p, Rect b)
{
    p.setRenderHint(QPainter::Antialiasing);
    bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    QRectF r = b.ToQt();
    QPainterPath shape;
    if (grouped_)
    {
        float rad = 8;
        // The half pixel puts the one-pixel outline on pixel centres, so it is drawn crisp. Inner
        // edges are not inset, so that the outlines of neighbouring rows meet without a gap.
        QRectF g = r.adjusted(0.5, firstInGroup_ ? 0.5 : 0, -0.5, lastInGroup_ ? -0.5 : 0);
        // The outline runs clockwise from the upper left. Corners are rounded just at the ends of
        // the group, so a group of one row is round at all four.
        shape.moveTo(g.left(), g.top() + (firstInGroup_ ? rad : 0));
        if (firstInGroup_)
        {
            shape.quadTo(g.left(), g.top(), g.left() + rad, g.top());
            shape.lineTo(g.right() - rad, g.top());
            shape.quadTo(g.right(), g.top(), g.right(), g.top() + rad);
        }
        else
        {
            shape.lineTo(g.left(), g.top());
            shape.lineTo(g.right(), g.top());
        }
        if (lastInGroup_)
        {
            shape.lineTo(g.right(), g.bottom() - rad);
            shape.quadTo(g.right(), g.bottom(), g.right() - rad, g.bottom());
            shape.lineTo(g.left() + rad, g.bottom());
            shape.quadTo(g.left(), g.bottom(), g.left(), g.bottom() - rad);
        }
        else
        {
            shape.lineTo(g.right(), g.bottom());
            shape.lineTo(g.left(), g.bottom());
        }
        shape.closeSubpath();
    }
    else
        shape.addRect(r);
    if (grouped_)
    {
        // The group's background shows around the rounded corners.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode writes the transparent pixels over what is there; with normal blending this
        // fill would change nothing. The mode is set back before the shape is filled.
        p.fillRect(r, QColor(0, 0, 0, 0));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillPath(shape, Qt::white);
    }
    if (lit)
    {
        QLinearGradient g(0, 0, 0, b.Height());
        if (selectionStyle_ == TableViewCellSelectionStyle::Gray)
        {
            g.setColorAt(0, QColor(190, 190, 190));
            g.setColorAt(1, QColor(150, 150, 150));
        }
        else
        {
            g.setColorAt(0, kSelectionBlue.ToQt());
            g.setColorAt(1, QColor(1, 94, 230));
        }
        p.fillPath(shape, g);
    }
    p.setPen(QPen(QColor(171, 171, 171), 1));
    if (grouped_)
    {
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    else
        p.drawLine(QPointF(0, b.Height() - 0.5), QPointF(b.Width(), b.Height() - 0.5));
    // The right side is free for a drawn mark when neither a delete button nor a custom accessory
    // view occupies it.
    if (!deleteButton_ && !accessoryView_)
    {
        QColor ink = lit ? Qt::white : QColor(128, 128, 128);
        float cx = b.Width() - 20, cy = b.MidY();
        if (accessory_ == TableViewCellAccessory::DisclosureIndicator)
        {
            p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawPolyline(QPolygonF({QPointF(cx - 4, cy - 5), QPointF(cx + 1, cy), QPointF(cx - 4, cy + 5)}));
        }
        else if (accessory_ == TableViewCellAccessory::Checkmark)
        {
            p.setPen(QPen(lit ? Qt::white : QColor(50, 79, 133), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(cx - 7, cy), QPointF(cx - 2, cy + 5), QPointF(cx + 7, cy - 7)}));
        }
    }
    if (focused_)
    {
        p.setPen(QPen(QColor(60, 130, 230, 220), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Layout model

int TableLayout::NumberOfRows(int section) const
{
    if (section < 0 || section >= static_cast<int>(sections.size()))
        return 0;
    return static_cast<int>(sections[section].rowTops.size());
}

Rect TableLayout::RowRect(IndexPath p, float width) const
{
    // A path outside the table gives an empty rectangle; ScrollToRow takes a height of 0 as a sign
    // that there is no such row.
    if (p.section < 0 || p.section >= static_cast<int>(sections.size()) || p.row < 0 || p.row >= NumberOfRows(p.section))
        return {};
    const Section& s = sections[p.section];
    return Rect(0, s.rowTops[p.row], width, s.rowHeights[p.row]);
}

std::optional<IndexPath> TableLayout::RowAt(float y) const
{
    for (size_t si = 0; si < sections.size(); ++si)
    {
        const Section& s = sections[si];
        // A section covers its top but not its bottom, so a point on the border of two belongs to
        // the lower one.
        if (y < s.top || y >= s.bottom)
            continue;
        // Finds the first row that starts below y and steps back one. With tops 22, 66 and 110 and
        // rows of 44, y = 70 finds 110, so the row is 1. A point in the header finds the first row
        // itself and gives none; one in the footer fails the height check below.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), y);
        if (it == s.rowTops.begin())
            return std::nullopt;
        size_t r = static_cast<size_t>(it - s.rowTops.begin()) - 1;
        if (y < s.rowTops[r] + s.rowHeights[r])
            return IndexPath{static_cast<int>(si), static_cast<int>(r)};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<IndexPath> TableLayout::FirstRowBelow(float y) const
{
    for (size_t si = 0; si < sections.size(); ++si)
    {
        const Section& s = sections[si];
        // A row counts while its lower edge is past y, so one cut off by the top of the viewport
        // is still the first. Sections without rows are passed over.
        for (size_t r = 0; r < s.rowTops.size(); ++r)
            if (s.rowTops[r] + s.rowHeights[r] > y)
                return IndexPath{static_cast<int>(si), static_cast<int>(r)};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableLayout::Next(IndexPath p, int step) const
{
    // Steps over empty sections. With 3, 0 and 2 rows, going down from the last row of section 0
    // tries row 3, then row 0 of section 1, and lands on row 0 of section 2; going up from there
    // leads back to row 2 of section 0. At either end of the table the result is none.
    int s = p.section, r = p.row + step;
    while (s >= 0 && s < static_cast<int>(sections.size()))
    {
        if (r >= 0 && r < NumberOfRows(s))
            return IndexPath{s, r};
        s += step > 0 ? 1 : -1;
        if (s < 0 || s >= static_cast<int>(sections.size()))
            break;
        r = step > 0 ? 0 : NumberOfRows(s) - 1;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// The index along the right edge

class TableView::IndexBar : public View
{
  public:
    explicit IndexBar(TableView* table) : table_(table) {}
    std::vector<std::string> titles;
    void DrawRect(QPainter& p, Rect b) override
    {
        if (titles.empty())
            return;
        p.setFont(Font::BoldSystem(12).ToQt());
        p.setPen(QColor(90, 90, 100));
        float step = Step();
        for (size_t i = 0; i < titles.size(); ++i)
            p.drawText(QRectF(0, Top() + step * i, b.Width(), step), Qt::AlignCenter, QString::fromStdString(titles[i]));
    }
    // A press and a slide pick alike, so moving a finger along the index runs through the
    // sections.
    void TouchesBegan(const TouchSet& t, TouchEvent&) override { Pick(t); }
    void TouchesMoved(const TouchSet& t, TouchEvent&) override { Pick(t); }
    void TouchesEnded(const TouchSet&, TouchEvent&) override {}

  private:
    // Titles sit 16 apart until they no longer fit. 26 titles in a height of 400 get 384 / 26,
    // about 14.8 each, and start at 8. The count is taken as at least 1 so that an empty index
    // doesn't divide by zero.
    float Step() const { return std::min(16.0f, (Bounds().Height() - 16) / std::max<size_t>(1, titles.size())); }
    float Top() const { return std::floor((Bounds().Height() - Step() * titles.size()) / 2); }
    void Pick(const TouchSet& t)
    {
        if (t.empty() || titles.empty())
            return;
        float y = t.front().LocationInView(this).y;
        int i = static_cast<int>(std::floor((y - Top()) / Step()));
        // A finger above the first title or below the last picks that end one.
        table_->UserTapIndex(std::clamp(i, 0, static_cast<int>(titles.size()) - 1));
    }
    TableView* table_;
};

// ---------------------------------------------------------------------------------------------------------
// Table view

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style)
{
    Widget()->setFocusPolicy(Qt::StrongFocus);
    // Has to exist before SetStyle, whose ReloadData writes the titles into it.
    indexBar_ = Make<IndexBar>(this);
    indexBar_->SetHidden(true);
    AddSubview(indexBar_);
    SetStyle(style);
}

void TableView::SetStyle(TableViewStyle style)
{
    style_ = style;
    SetBackgroundColor(style == TableViewStyle::Grouped ? Color::RGB255(197, 204, 212) : Color::White());
    ReloadData();
}

void TableView::SetTableHeaderView(std::shared_ptr<View> v)
{
    if (headerView_)
        headerView_->RemoveFromSuperview();
    headerView_ = std::move(v);
    // Placed in the content view, so it scrolls with the rows. Its height shifts the first section
    // down, which is why the layout is rebuilt.
    if (headerView_)
        ContentView()->AddSubview(headerView_);
    ReloadData();
}

void TableView::BuildLayout()
{
    layout_ = {};
    auto ds = DataSource();
    auto d = Delegate();
    bool grouped = style_ == TableViewStyle::Grouped;
    float width = Bounds().Width();
    // One running position goes down through the whole table. In a plain table with a header of 22
    // and three rows of 44, the row tops are 22, 66 and 110, and the footer starts at 154. The
    // tops come out ascending, which RowAt's binary search needs.
    float y = headerView_ ? headerView_->Frame().Height() : 0;
    layout_.headerViewHeight = y;
    // Without a data source, or with a negative count, the table is simply empty.
    int n = ds ? std::max(0, ds->NumberOfSections(*this)) : 0;
    for (int s = 0; s < n; ++s)
    {
        TableLayout::Section sec;
        sec.top = y;
        sec.headerTitle = ds->TitleForHeaderInSection(*this, s);
        // A negative height from the delegate means the default; 0 is a real height and hides the
        // header.
        float hh = d ? d->HeightForHeaderInSection(*this, s) : -1;
        if (hh < 0)
        {
            // Asked just to learn whether there is a view, because that decides the height;
            // PlaceHeaders asks again for the one it shows.
            bool hasView = d && d->ViewForHeaderInSection(*this, s);
            if (grouped)
                hh = sec.headerTitle && !sec.headerTitle->empty() ? 46 : 10;
            else
                hh = (hasView || (sec.headerTitle && !sec.headerTitle->empty())) ? 22 : 0;
        }
        sec.headerHeight = hh;
        y += hh;
        int rows = std::max(0, ds->NumberOfRowsInSection(*this, s));
        for (int r = 0; r < rows; ++r)
        {
            float h = d ? d->HeightForRow(*this, {s, r}) : -1;
            if (h < 0)
                h = rowHeight_;
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(h);
            y += h;
        }
        sec.footerTop = y;
        sec.footerTitle = ds->TitleForFooterInSection(*this, s);
        // By default the footer text is wrapped to the table's width less 40, and its height plus
        // 16 is taken. Since this depends on the width, LayoutSubviews rebuilds the layout when
        // the width changes.
        float fh = d ? d->HeightForFooterInSection(*this, s) : -1;
        if (fh < 0)
        {
            if (sec.footerTitle && !sec.footerTitle->empty())
                fh = Font::System(15).Measure(*sec.footerTitle, {std::max(40.0f, width - 40), 0}, true).height + 16;
            else
                fh = grouped ? 10 : 0;
        }
        sec.footerHeight = fh;
        y += fh;
        sec.bottom = y;
        layout_.sections.push_back(std::move(sec));
    }
    layout_.height = y + (grouped ? 10 : 0);
}

void TableView::ReloadData()
{
    // Cells go back to the pool before new ones are asked for, so the data source can take them
    // again at once. A cell without an identifier can't be found again and is let go.
    for (auto& [path, cell] : visible_)
    {
        cell->RemoveFromSuperview();
        if (!cell->ReuseIdentifier().empty())
            reusable_[cell->ReuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    // These paths refer to the old rows and may now mean different ones, so they are dropped. The
    // focus is kept when its row still exists, so the keyboard user doesn't lose their place.
    selected_.reset();
    deleting_.reset();
    pressed_.reset();
    BuildLayout();
    if (focused_ && (focused_->section >= NumberOfSections() || focused_->row >= NumberOfRowsInSection(focused_->section)))
        focused_.reset();
    auto ds = DataSource();
    // Read before the headers and cells are placed, because both leave room for the index when
    // there are titles.
    indexTitles_ = ds ? ds->SectionIndexTitles(*this) : std::vector<std::string>{};
    indexBar_->titles = indexTitles_;
    indexBar_->SetHidden(indexTitles_.empty());
    indexBar_->SetNeedsDisplay();
    PlaceHeaders();
    SetContentSize({Bounds().Width(), layout_.height});
    // SetContentSize updates the cells just when the offset moves, so this call fills the table
    // when it stayed the same.
    UpdateVisibleCells();
    SetNeedsDisplay();
}

void TableView::PlaceHeaders()
{
    for (auto& v : headerViews_)
        if (v)
            v->RemoveFromSuperview();
    for (auto& v : footerViews_)
        if (v)
            v->RemoveFromSuperview();
    headerViews_.clear();
    footerViews_.clear();
    auto d = Delegate();
    bool grouped = style_ == TableViewStyle::Grouped;
    // An index takes 30 from the right: in a table 320 wide, headers and rows get 290.
    float width = Bounds().Width() - (indexTitles_.empty() ? 0 : 30);
    if (headerView_)
        headerView_->SetFrame(Rect(0, 0, width, headerView_->Frame().Height()));
    for (size_t s = 0; s < layout_.sections.size(); ++s)
    {
        const auto& sec = layout_.sections[s];
        std::shared_ptr<View> header = d ? d->ViewForHeaderInSection(*this, static_cast<int>(s)) : nullptr;
        // A title is used when the delegate gives no view of its own.
        if (!header && sec.headerTitle && !sec.headerTitle->empty() && sec.headerHeight > 0)
        {
            auto label = Make<Label>();
            label->SetText(grouped ? *sec.headerTitle : " " + *sec.headerTitle);
            if (grouped)
            {
                label->SetFont(Font::BoldSystem(17));
                label->SetTextColor(Color::RGB255(76, 86, 108));
                label->SetShadowColor(Color::White());
                label->SetShadowOffset({0, 1});
            }
            else
            {
                label->SetFont(Font::BoldSystem(17));
                label->SetTextColor(Color::White());
                label->SetShadowColor(Color::Black(0.4f));
                label->SetBackgroundColor(Color::RGB255(150, 162, 176));
            }
            header = label;
        }
        if (header)
        {
            float inset = grouped ? 20 : 0;
            // Grouped headers leave air around the text: the default 46 becomes a label 28 high,
            // starting 14 down and inset by 20 on both sides.
            header->SetFrame(Rect(inset, sec.top + (grouped ? 14 : 0), width - 2 * inset, sec.headerHeight - (grouped ? 18 : 0)));
            ContentView()->AddSubview(header);
        }
        // An entry is added even when there is no header, so the position in the list stays the
        // section's number.
        headerViews_.push_back(header);
        std::shared_ptr<View> footer = d ? d->ViewForFooterInSection(*this, static_cast<int>(s)) : nullptr;
        if (!footer && sec.footerTitle && !sec.footerTitle->empty())
        {
            auto label = Make<Label>();
            label->SetText(*sec.footerTitle);
            label->SetFont(Font::System(15));
            label->SetNumberOfLines(0);
            label->SetTextAlignment(TextAlignment::Center);
            label->SetTextColor(Color::RGB255(76, 86, 108));
            label->SetShadowColor(Color::White());
            label->SetShadowOffset({0, 1});
            footer = label;
        }
        if (footer)
        {
            footer->SetFrame(Rect(20, sec.footerTop + 4, width - 40, std::max(0.0f, sec.footerHeight - 8)));
            ContentView()->AddSubview(footer);
        }
        footerViews_.push_back(footer);
    }
}

// Brings one cell in line with the table's state for that path. It works the same for a fresh, a
// recycled and a long visible cell, so callers change the table's field first and then call this.
void TableView::ApplyCellState(TableViewCell& cell, IndexPath p)
{
    bool grouped = style_ == TableViewStyle::Grouped;
    cell.grouped_ = grouped;
    cell.firstInGroup_ = p.row == 0;
    cell.lastInGroup_ = p.row == NumberOfRowsInSection(p.section) - 1;
    // The focus frame shows just while the table has the keyboard, so FocusChanged has to run this
    // again for the visible cells.
    cell.focused_ = focused_ == p && Widget()->hasFocus();
    bool editable = false;
    if (auto ds = DataSource())
        editable = ds->CanEditRow(*this, p);
    cell.SetEditingState(editing_, editable);
    cell.SetSelected(selected_ == p);
    cell.SetHighlighted(pressed_ == p && !dragging_);
    // A button already showing is left alone, since making it anew while the user presses it would
    // lose the press.
    if (deleting_ == p && !cell.ShowingDeleteConfirmation())
    {
        std::string title = "Delete";
        if (auto d = Delegate())
            title = d->TitleForDeleteConfirmationButton(*this, p);
        std::weak_ptr<View> weak = weak_from_this();
        cell.ShowDeleteConfirmation(title, [weak] {
            if (auto t = std::static_pointer_cast<TableView>(weak.lock()))
                t->UserConfirmDelete();
        });
    }
    else if (deleting_ != p && cell.ShowingDeleteConfirmation())
        cell.HideDeleteConfirmation();
    cell.SetNeedsDisplay();
}

void TableView::UpdateVisibleCells()
{
    auto ds = DataSource();
    float top = ContentOffset().y, bottom = top + ViewportHeight();
    float width = Bounds().Width() - (indexTitles_.empty() ? 0 : 30);
    float inset = style_ == TableViewStyle::Grouped ? 10 : 0;
    // Filled section by section and row by row, so it is in order and the binary search below is
    // valid. A row counts as soon as part of it is inside the viewport.
    std::vector<IndexPath> want;
    for (size_t s = 0; s < layout_.sections.size(); ++s)
    {
        const auto& sec = layout_.sections[s];
        if (sec.bottom < top || sec.top > bottom)
            continue;
        for (size_t r = 0; r < sec.rowTops.size(); ++r)
            if (sec.rowTops[r] + sec.rowHeights[r] > top && sec.rowTops[r] < bottom)
                want.push_back({static_cast<int>(s), static_cast<int>(r)});
    }
    // Collected first, because ReleaseCell erases from the map this loop walks through. Releasing
    // before asking for new cells lets a row that scrolled in use the cell of one that scrolled
    // out.
    std::vector<IndexPath> gone;
    for (auto& [p, cell] : visible_)
        if (!std::binary_search(want.begin(), want.end(), p))
            gone.push_back(p);
    for (const IndexPath& p : gone)
        ReleaseCell(p);
    for (const IndexPath& p : want)
    {
        std::shared_ptr<TableViewCell> cell;
        auto it = visible_.find(p);
        bool fresh = it == visible_.end();
        if (!fresh)
            cell = it->second;
        else
        {
            // The data source is asked just for rows that came into view; a null answer is covered
            // by a plain cell, so the rest of the loop has one to work with.
            cell = ds ? ds->CellForRow(*this, p) : nullptr;
            if (!cell)
                cell = Make<TableViewCell>();
            visible_[p] = cell;
            std::weak_ptr<View> weakTable = weak_from_this();
            // The row is looked up when the button is pressed, not stored here, because the cell
            // may stand for another row by then. The cell owns the handler, so a shared pointer to
            // itself would keep it alive for good.
            TableViewCell* raw = cell.get();
            cell->onAccessory_ = [weakTable, raw] {
                auto t = std::static_pointer_cast<TableView>(weakTable.lock());
                if (!t)
                    return;
                if (auto path = t->IndexPathForCell(raw))
                    t->UserTapAccessory(*path);
            };
            cell->onEditControl_ = [weakTable, raw] {
                auto t = std::static_pointer_cast<TableView>(weakTable.lock());
                if (!t)
                    return;
                if (auto path = t->IndexPathForCell(raw))
                    t->UserRequestDelete(*path);
            };
        }
        Rect r = layout_.RowRect(p, width);
        // A recycled cell still has its old frame; within an animation it would slide across the
        // table to its new row.
        View::PerformWithoutAnimation([&] { cell->SetFrame(Rect(inset, r.Y(), width - 2 * inset, r.Height())); });
        ApplyCellState(*cell, p);
        if (fresh)
        {
            ContentView()->AddSubview(cell);
            cell->LayoutIfNeeded();
            // Called last, with frame, state and layout done, so what the delegate changes on the
            // cell is not overwritten by these steps.
            if (auto d = Delegate())
                d->WillDisplayCell(*this, *cell, p);
        }
    }
}

void TableView::ReleaseCell(IndexPath p)
{
    auto it = visible_.find(p);
    if (it == visible_.end())
        return;
    // Holds the cell after its map entry is gone, until it is off the screen and in the pool.
    std::shared_ptr<TableViewCell> cell = it->second;
    visible_.erase(it);
    cell->RemoveFromSuperview();
    if (!cell->ReuseIdentifier().empty())
        reusable_[cell->ReuseIdentifier()].push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& identifier)
{
    auto it = reusable_.find(identifier);
    if (it == reusable_.end() || it->second.empty())
        return nullptr;
    std::shared_ptr<TableViewCell> cell = it->second.back();
    it->second.pop_back();
    // A reused cell starts without selection, highlight or delete button. When the pool has none,
    // the null result tells the data source to make a cell.
    cell->PrepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::CellForRow(IndexPath p) const
{
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::IndexPathForCell(const TableViewCell* cell) const
{
    for (auto& [p, c] : visible_)
        if (c.get() == cell)
            return p;
    return std::nullopt;
}

// The point is relative to the visible area, while the layout counts from the top of the content,
// so the offset is added: y = 30 at an offset of 100 looks up 130.
std::optional<IndexPath> TableView::IndexPathForRowAtPoint(Point p) const { return layout_.RowAt(p.y + ContentOffset().y); }

std::vector<std::shared_ptr<TableViewCell>> TableView::VisibleCells() const
{
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : visible_)
        out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::IndexPathsForVisibleRows() const
{
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_)
        out.push_back(p);
    return out;
}

Rect TableView::RectForRow(IndexPath p) const { return layout_.RowRect(p, Bounds().Width()); }

// These changes are not animated row by row: the paths are unused and the whole table reloads,
// which also clears the selection. The data source must already give the new counts. Between
// BeginUpdates and EndUpdates the reload waits for the end.
void TableView::DeleteRows(const std::vector<IndexPath>&, TableViewRowAnimation) { if (!updateDepth_) ReloadData(); }
void TableView::InsertRows(const std::vector<IndexPath>&, TableViewRowAnimation) { if (!updateDepth_) ReloadData(); }
void TableView::DeleteSections(const std::vector<int>&, TableViewRowAnimation) { if (!updateDepth_) ReloadData(); }
void TableView::InsertSections(const std::vector<int>&, TableViewRowAnimation) { if (!updateDepth_) ReloadData(); }
void TableView::ReloadRows(const std::vector<IndexPath>&, TableViewRowAnimation) { if (!updateDepth_) ReloadData(); }
void TableView::BeginUpdates() { ++updateDepth_; }
void TableView::EndUpdates()
{
    // Pairs may nest, and the outermost one reloads: after two begins the depth goes 2, 1, 0. An
    // end without a begin does nothing.
    if (updateDepth_ > 0 && --updateDepth_ == 0)
        ReloadData();
}

void TableView::SelectRow(std::optional<IndexPath> p, bool animated, TableViewScrollPosition position)
{
    // Selection from code tells the delegate nothing, unlike UserSelectRow.
    if (selected_)
        if (auto c = CellForRow(*selected_))
            c->SetSelected(false, animated);
    selected_ = p;
    if (!p)
        return;
    // Scrolling first brings a distant row into view and so gives it a cell to mark below.
    if (position != TableViewScrollPosition::None)
        ScrollToRow(*p, position, animated);
    if (auto c = CellForRow(*p))
        c->SetSelected(true, animated);
}

void TableView::DeselectRow(IndexPath p, bool animated)
{
    if (selected_ != p)
        return;
    selected_.reset();
    if (auto c = CellForRow(p))
        c->SetSelected(false, animated);
}

void TableView::ScrollToRow(IndexPath p, TableViewScrollPosition position, bool animated)
{
    Rect r = RectForRow(p);
    if (r.Height() <= 0)
        return;
    // For a row from 440 to 484 in a viewport of 400, Top gives 440, Middle 462 - 200 = 262 and
    // Bottom 84. SetContentOffset clamps the result, so rows near an end stop short of the place
    // asked for.
    float h = ViewportHeight(), y = ContentOffset().y;
    switch (position)
    {
    case TableViewScrollPosition::Top:
        y = r.Y();
        break;
    case TableViewScrollPosition::Middle:
        y = r.MidY() - h / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.MaxY() - h;
        break;
    case TableViewScrollPosition::None:
        ScrollRectToVisible(r, animated);
        return;
    }
    SetContentOffset({0, y}, animated);
}

void TableView::ScrollToSection(int section, bool animated)
{
    if (section < 0 || section >= NumberOfSections())
        return;
    SetContentOffset({0, layout_.sections[section].top}, animated);
    // The focus goes along, so the arrow keys carry on from the section jumped to.
    if (NumberOfRowsInSection(section) > 0)
        SetFocused(IndexPath{section, 0});
}

void TableView::SetEditing(bool editing, bool)
{
    editing_ = editing;
    // A pending delete is withdrawn on entering and on leaving editing; applying the state then
    // removes its button and adds or drops the edit controls.
    deleting_.reset();
    for (auto& [p, c] : visible_)
        ApplyCellState(*c, p);
}

void TableView::SetFocused(std::optional<IndexPath> p)
{
    std::optional<IndexPath> old = focused_;
    // Changed before either cell is updated, because ApplyCellState compares with it. The new row
    // is scrolled into view before its cell is looked up, since off-screen rows have none.
    focused_ = p;
    if (old)
        if (auto c = CellForRow(*old))
            ApplyCellState(*c, *old);
    if (p)
    {
        ScrollRectToVisible(RectForRow(*p), false);
        if (auto c = CellForRow(*p))
            ApplyCellState(*c, *p);
    }
}

void TableView::FocusChanged(bool)
{
    for (auto& [p, c] : visible_)
        ApplyCellState(*c, p);
}

void TableView::UserSelectRow(IndexPath p)
{
    if (!allowsSelection_ || editing_ || p.section >= NumberOfSections() || p.row >= NumberOfRowsInSection(p.section))
        return;
    // The delegate may let go of the table in these calls, for example by leaving the screen.
    std::shared_ptr<View> keep = weak_from_this().lock();
    auto d = Delegate();
    // The delegate can refuse with none or name another row, and everything below uses its answer
    // instead of the row touched.
    std::optional<IndexPath> target = d ? d->WillSelectRow(*this, p) : std::optional<IndexPath>(p);
    if (!target)
        return;
    // The old row is reported as deselected before the new one as selected. Choosing the selected
    // row again skips this but still reports DidSelectRow.
    if (selected_ && selected_ != target)
    {
        IndexPath old = *selected_;
        DeselectRow(old, false);
        if (d)
            d->DidDeselectRow(*this, old);
    }
    selected_ = target;
    focused_ = target;
    if (auto c = CellForRow(*target))
        ApplyCellState(*c, *target);
    if (d)
        d->DidSelectRow(*this, *target);
}

void TableView::UserTapAccessory(IndexPath p)
{
    if (auto d = Delegate())
        d->AccessoryButtonTapped(*this, p);
}

void TableView::UserRequestDelete(IndexPath p)
{
    auto ds = DataSource();
    if (!ds || !ds->CanEditRow(*this, p))
        return;
    // A delegate can turn the row down by giving another editing style; without a delegate, a row
    // that may be edited may be deleted.
    if (auto d = Delegate(); d && d->EditingStyleForRow(*this, p) != TableViewCellEditingStyle::Delete)
        return;
    std::optional<IndexPath> old = deleting_;
    // One row at most asks for confirmation, so the previous one gives up its button. Nothing is
    // deleted until UserConfirmDelete.
    deleting_ = p;
    if (old && old != p)
        if (auto c = CellForRow(*old))
            ApplyCellState(*c, *old);
    ScrollRectToVisible(RectForRow(p), false);
    if (auto c = CellForRow(p))
        ApplyCellState(*c, p);
}

void TableView::UserConfirmDelete()
{
    if (!deleting_)
        return;
    IndexPath p = *deleting_;
    // Cleared before the data source is told, because it will usually remove the row and reload,
    // after which the path would mean another row. The local copy carries it on.
    deleting_.reset();
    if (auto c = CellForRow(p))
        ApplyCellState(*c, p);
    std::shared_ptr<View> keep = weak_from_this().lock();
    if (auto ds = DataSource())
        ds->CommitEditingStyle(*this, TableViewCellEditingStyle::Delete, p);
}

void TableView::UserCancelDelete()
{
    if (!deleting_)
        return;
    IndexPath p = *deleting_;
    deleting_.reset();
    if (auto c = CellForRow(p))
        ApplyCellState(*c, p);
}

void TableView::UserTapIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(indexTitles_.size()))
        return;
    auto ds = DataSource();
    // The data source maps a title to its section, as several titles may lead to one. The answer
    // is clamped, and ScrollToSection ignores it when the table has no sections.
    int section = ds ? ds->SectionForSectionIndexTitle(*this, indexTitles_[index], index) : index;
    ScrollToSection(std::clamp(section, 0, std::max(0, NumberOfSections() - 1)), false);
}

void TableView::DidScroll()
{
    // Cells come first, so a delegate that asks for the visible cells gets those of the new
    // offset.
    UpdateVisibleCells();
    if (auto d = Delegate())
        d->DidScroll(*this);
}

void TableView::LayoutSubviews()
{
    float w = Bounds().Width();
    // Footer heights and the header frames depend on the width, so a new width needs a full
    // rebuild. A new height changes just which rows are in view, and the cell update at the end
    // covers that.
    if (ContentSize().width != w)
    {
        BuildLayout();
        PlaceHeaders();
        SetContentSize({w, layout_.height});
    }
    ScrollView::LayoutSubviews();
    indexBar_->SetFrame(Rect(w - 30, 0, 30, Bounds().Height()));
    // Raised again after each layout, so that the index stays over the content and gets the
    // touches along the right edge.
    BringSubviewToFront(indexBar_.get());
    UpdateVisibleCells();
}

void TableView::DrawRect(QPainter& p, Rect b)
{
    if (style_ == TableViewStyle::Grouped)
    {
        // Fine vertical pinstripes, as grouped tables are drawn.
        p.setPen(QColor(203, 210, 218));
        for (float x = 0; x < b.Width(); x += 7)
            p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, b.Height()));
    }
}

void TableView::TouchesBegan(const TouchSet& t, TouchEvent&)
{
    if (t.empty())
        return;
    Widget()->setFocus(Qt::MouseFocusReason);
    Point p = t.front().LocationInView(this);
    touchStart_ = p;
    // The drag is measured from here and not from step to step, so rounding and the slower pull
    // past the ends don't add up.
    offsetAtTouch_ = ContentOffset().y;
    dragging_ = swiped_ = false;
    pressed_ = IndexPathForRowAtPoint(p);
    if (deleting_)
    {
        // A touch anywhere but the confirmation withdraws it.
        UserCancelDelete();
        pressed_.reset();
        // Marks the touch as used up: its later moves and its end do nothing, so withdrawing a
        // delete doesn't also select the row under the finger.
        swiped_ = true;
        return;
    }
    if (pressed_ && allowsSelection_)
        if (auto c = CellForRow(*pressed_))
            ApplyCellState(*c, *pressed_);
}

void TableView::TouchesMoved(const TouchSet& t, TouchEvent&)
{
    if (t.empty() || swiped_)
        return;
    Point p = t.front().LocationInView(this);
    float dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    if (!dragging_)
    {
        // A swipe to the left asks to delete the row. It is tested before the vertical drag, so a
        // move of -35 across and 12 down is a swipe; once a drag has begun, it stays a drag.
        if (pressed_ && dx < -30 && std::fabs(dy) < 20)
        {
            swiped_ = true;
            std::optional<IndexPath> row = pressed_;
            pressed_.reset();
            if (auto c = CellForRow(*row))
                ApplyCellState(*c, *row);
            UserRequestDelete(*row);
            return;
        }
        // The first 10 count as a shaky tap. Beyond that the touch scrolls, and the pressed row
        // loses its highlight and will not be selected.
        if (std::fabs(dy) > 10)
        {
            dragging_ = true;
            if (pressed_)
                if (auto c = CellForRow(*pressed_))
                {
                    IndexPath row = *pressed_;
                    pressed_.reset();
                    ApplyCellState(*c, row);
                }
            pressed_.reset();
        }
    }
    if (dragging_ && IsScrollEnabled())
    {
        // Dragging down lowers the offset. With the content at 0 and a minimum of 0, a finger 80
        // further down gives -80, which the halving turns into -40.
        float y = offsetAtTouch_ - dy;
        // Past the ends the content follows the finger at half the pace.
        if (y < MinOffsetY())
            y = MinOffsetY() + (y - MinOffsetY()) / 2;
        else if (y > MaxOffsetY())
            y = MaxOffsetY() + (y - MaxOffsetY()) / 2;
        SetOffsetUnclamped({0, y});
    }
}

void TableView::TouchesEnded(const TouchSet& t, TouchEvent&)
{
    if (dragging_)
    {
        // Must run before the offset is set below: a subclass reads here how far the content was
        // pulled, and the clamp then wipes that out with an animated return.
        DragEnded();
        dragging_ = false;
        SetContentOffset(ContentOffset(), true);
        return;
    }
    if (swiped_)
        return;
    std::optional<IndexPath> row = pressed_;
    pressed_.reset();
    if (!row)
        return;
    if (auto c = CellForRow(*row))
        ApplyCellState(*c, *row);
    // The finger has to lift on the row it came down on; sliding off the row calls the tap off.
    if (!t.empty() && IndexPathForRowAtPoint(t.front().LocationInView(this)) == row)
        UserSelectRow(*row);
}

void TableView::TouchesCancelled(const TouchSet&, TouchEvent&)
{
    std::optional<IndexPath> row = pressed_;
    pressed_.reset();
    dragging_ = false;
    if (row)
        if (auto c = CellForRow(*row))
            ApplyCellState(*c, *row);
}

bool TableView::KeyPressed(QKeyEvent& e)
{
    auto firstRow = [&]() { return layout_.FirstRowBelow(-1e9f); };
    // Searched from the end, because the last sections may have no rows.
    auto lastRow = [&]() -> std::optional<IndexPath> {
        for (int s = NumberOfSections() - 1; s >= 0; --s)
            if (NumberOfRowsInSection(s) > 0)
                return IndexPath{s, NumberOfRowsInSection(s) - 1};
        return std::nullopt;
    };
    std::optional<IndexPath> at = focused_;
    switch (e.key())
    {
    case Qt::Key_Down:
        // Without a focus, the first press lands on the topmost row in view instead of the start
        // of the table. At the last row Next gives none and the focus stays.
        SetFocused(at ? layout_.Next(*at, 1).value_or(*at) : layout_.FirstRowBelow(ContentOffset().y));
        return true;
    case Qt::Key_Up:
        SetFocused(at ? layout_.Next(*at, -1).value_or(*at) : layout_.FirstRowBelow(ContentOffset().y));
        return true;
    case Qt::Key_Home:
        SetFocused(firstRow());
        return true;
    case Qt::Key_End:
        SetFocused(lastRow());
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        float dir = e.key() == Qt::Key_PageDown ? 1.0f : -1.0f;
        // Scrolls first, then focuses the first row at the clamped offset, so at the end of the
        // table the focus may move by less than a page.
        SetContentOffset({0, ContentOffset().y + dir * ViewportHeight()});
        SetFocused(layout_.FirstRowBelow(ContentOffset().y));
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A pending delete goes first, whichever row has the focus; then Shift+Return stands for a
        // tap on the accessory, and plain Return for a tap on the row.
        if (deleting_)
            UserConfirmDelete();
        else if (at && (e.modifiers() & Qt::ShiftModifier))
            UserTapAccessory(*at);
        else if (at)
            UserSelectRow(*at);
        return at.has_value() || deleting_.has_value();
    case Qt::Key_Right:
        // Right is taken just for a row with a detail button; otherwise it is passed on, so a
        // surrounding view can use it.
        if (at)
            if (auto c = CellForRow(*at); c && c->AccessoryType() == TableViewCellAccessory::DetailDisclosureButton)
            {
                UserTapAccessory(*at);
                return true;
            }
        return false;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The first press asks and the second, with the focus still on that row, confirms. With
        // the focus on another row, the question moves there instead.
        if (deleting_ && deleting_ == at)
            UserConfirmDelete();
        else if (at)
            UserRequestDelete(*at);
        return at.has_value();
    case Qt::Key_Escape:
        if (deleting_)
        {
            UserCancelDelete();
            return true;
        }
        return false;
    default:
        break;
    }
    // A letter or digit jumps to the section whose index title begins with it.
    QString typed = e.text();
    // The first matching title wins. A character that matches none falls through to the base
    // class.
    if (typed.size() == 1 && typed[0].isLetterOrNumber() && !indexTitles_.empty())
    {
        for (size_t i = 0; i < indexTitles_.size(); ++i)
            if (QString::fromStdString(indexTitles_[i]).startsWith(typed, Qt::CaseInsensitive))
            {
                UserTapIndex(static_cast<int>(i));
                return true;
            }
    }
    return ScrollView::KeyPressed(e);
}

// ---------------------------------------------------------------------------------------------------------
// Pull to refresh

class PullRefreshTableView::Area : public View
{
  public:
    explicit Area(bool top) : top_(top)
    {
        // The area takes no touches, so a pull that starts on it isn't caught here.
        SetUserInteractionEnabled(false);
        status = Make<Label>();
        status->SetFont(Font::BoldSystem(13));
        status->SetTextAlignment(TextAlignment::Center);
        AddSubview(status);
        date = Make<Label>();
        date->SetFont(Font::System(12));
        date->SetTextAlignment(TextAlignment::Center);
        AddSubview(date);
        arrow = Make<ImageView>();
        arrow->SetContentMode(ContentMode::ScaleAspectFit);
        AddSubview(arrow);
        spinner = Make<ActivityIndicatorStandIn>();
        AddSubview(spinner);
    }
    void LayoutSubviews() override
    {
        Rect b = Bounds();
        bool hasDate = top_ && !date->Text().empty();
        // With a date, the status moves up to make room for it underneath; without one it is
        // centred in the area.
        status->SetFrame(Rect(0, hasDate ? b.Height() - 48 : b.Height() / 2 - 10, b.Width(), 20));
        date->SetFrame(Rect(0, b.Height() - 30, b.Width(), 18));
        date->SetHidden(!hasDate);
        arrow->SetFrame(Rect(25, b.Height() / 2 - 20, 23, 40));
        spinner->SetFrame(Rect(27, b.Height() / 2 - 10, 20, 20));
    }
    // A small spinner drawn while loading (the activity indicator's look, kept inside this area).
    class ActivityIndicatorStandIn : public View
    {
      public:
        bool on = false;
        void DrawRect(QPainter& p, Rect b) override
        {
            if (!on)
                return;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(120, 120, 120), 2));
            // Qt counts angles in sixteenths of a degree, so this is three quarters of a circle.
            p.drawArc(b.ToQt().adjusted(2, 2, -2, -2), 0, 270 * 16);
        }
    };
    bool top_;
    std::shared_ptr<Label> status, date;
    std::shared_ptr<ImageView> arrow;
    std::shared_ptr<ActivityIndicatorStandIn> spinner;
};

PullRefreshTableView::PullRefreshTableView(Rect frame, TableViewStyle style) : TableView(frame, style)
{
    top_ = Make<Area>(true);
    InsertSubview(top_, 0);
    SetPullTextColor(Color::Grey(0.35f));
    UpdateAreas();
}

void PullRefreshTableView::SetPullArrowImage(const Image& image) { top_->arrow->SetImage(image); }

void PullRefreshTableView::SetPullTextColor(Color c)
{
    top_->status->SetTextColor(c);
    top_->date->SetTextColor(c);
}

void PullRefreshTableView::SetPullBackgroundColor(Color c) { top_->SetBackgroundColor(c); }

void PullRefreshTableView::SetPullLastRefreshDate(std::optional<TimePoint> date)
{
    lastRefresh_ = date;
    UpdateAreas();
}

void PullRefreshTableView::SetRefreshing(bool on)
{
    if (refreshing_ == on)
        return;
    refreshing_ = on;
    EdgeInsets inset = ContentInset();
    // The inset keeps the area in view while loading. It is set before the offset, so that the
    // clamp works with the new range.
    inset.top = on ? kAreaHeight : 0;
    SetContentInset(inset);
    // Ending a refresh brings the content back to 0 if it rests on the area, but a user who has
    // scrolled on to 200 stays there.
    SetContentOffset({0, on ? -kAreaHeight : std::max(0.0f, ContentOffset().y)}, true);
    UpdateAreas();
}

void PullRefreshTableView::TriggerRefresh()
{
    if (refreshing_)
        return;
    // Turned on before the delegate is told, so a refresh that ends at once can turn it off again.
    // It stays on until SetRefreshing(false) is called, and further triggers are ignored until
    // then.
    SetRefreshing(true);
    std::shared_ptr<View> keep = weak_from_this().lock();
    if (auto d = pullDelegate_.lock())
        d->PullTableViewDidTriggerRefresh(*this);
}

std::string PullRefreshTableView::RefreshText() const
{
    if (refreshing_)
        return "Loading...";
    // The dragging check keeps this text from showing while the content springs back.
    if (IsDragging() && ContentOffset().y < -kTriggerDistance)
        return "Release to refresh...";
    return "Pull down to refresh...";
}

void PullRefreshTableView::UpdateAreas()
{
    top_->status->SetText(RefreshText());
    std::string date;
    if (lastRefresh_)
    {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(lastRefresh_->time_since_epoch()).count();
        date = "Last Updated: " +
               QLocale().toString(QDateTime::fromSecsSinceEpoch(secs), QLocale::ShortFormat).toStdString();
    }
    top_->date->SetText(date);
    top_->spinner->on = refreshing_;
    top_->arrow->SetHidden(refreshing_);
    top_->spinner->SetNeedsDisplay();
    // The arrow turns over once a release would trigger.
    top_->arrow->SetScale(1);
    top_->SetNeedsLayout();
}

void PullRefreshTableView::LayoutSubviews()
{
    TableView::LayoutSubviews();
    // Called even when the offset has not changed, because the area's width and place follow the
    // view's bounds.
    DidScroll();
}

void PullRefreshTableView::DidScroll()
{
    TableView::DidScroll();
    // Nothing to place until the constructor has made the area.
    if (!top_)
        return;
    float w = Bounds().Width();
    float y = ContentOffset().y;
    // The area's lower edge follows the content's top: at an offset of -40 it ends at 40, just
    // where the content begins. At 0 or more it lies wholly above the view and is hidden.
    View::PerformWithoutAnimation([&] { top_->SetFrame(Rect(0, -y - kAreaHeight, w, kAreaHeight)); });
    top_->SetHidden(y >= 0);
    UpdateAreas();
}

void PullRefreshTableView::DragEnded()
{
    // Measured from the lowest offset the table may rest at, so what counts is the pull beyond it.
    if (ContentOffset().y < MinOffsetY() - kTriggerDistance)
        TriggerRefresh();
}

bool PullRefreshTableView::KeyPressed(QKeyEvent& e)
{
    if (e.key() == Qt::Key_F5 || (e.key() == Qt::Key_R && (e.modifiers() & Qt::ControlModifier)))
    {
        TriggerRefresh();
        return true;
    }
    return TableView::KeyPressed(e);
}

} // namespace tb
