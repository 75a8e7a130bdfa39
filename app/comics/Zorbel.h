// The bubble: a rounded, nearly white box with an arrow whose tip points at a spot, laid over the window's
// root view. It grows out of the tip when shown and shrinks back into it when dismissed. It holds a text,
// a title over a text, stacked views, a list of texts (with or without images) to pick from, or one content
// view; later its items can give way to a spinning activity indicator or a result image ("error",
// "success"). The text form measures the fixed text "555/555", so that a page counter keeps one size, and
// remembers its label for updateText. A tap outside the box dismisses it; a tap on an item tells the
// delegate (a label item takes the selected look).
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/activity_indicator.h"
#include "platform/ui/controls.h"
#include "platform/ui/image.h"

class Zorbel;

class ZorbelDelegate
{
  public:
    virtual ~ZorbelDelegate() = default;
    virtual void zorbelDidSelectItemAtIndex(Zorbel& zorbel, int index) {}
    virtual void zorbelDidDismiss(Zorbel& zorbel) {}
};

class Zorbel : public tb::View
{
  public:
    static constexpr float kBoxInset = 10;
    static constexpr float kArrowHeight = 12;
    static constexpr float kArrowCurve = 6;
    static constexpr float kCornerRadius = 4;
    static constexpr float kCornerControl = 1.8f; // a corner's control points lie this far from its ends
    static constexpr float kTipRange = 31;
    static constexpr float kRoomAbove = 50;       // besides the arrow
    static constexpr float kFontSize = 16;
    static constexpr double kShowDuration = 0.2;
    static constexpr double kSettleDuration = 0.08;
    static constexpr double kDismissDuration = 0.3;
    static constexpr float kIndicatorSize = 20;
    static constexpr float kResultImageSize = 40;  // the "error" and "success" images
    static constexpr double kItemFadeDuration = 0.2;   // items giving way to the indicator or an image
    static constexpr double kIndicatorFadeDuration = 0.1;
    static constexpr double kImageGrowDuration = 0.2;  // after as long a delay
    static constexpr double kResultDuration = 0.1;     // error and success: fade, delay and growth
    static const char* const kMeasuredText;       // "555/555"

    explicit Zorbel(tb::Rect frame = {});
    ~Zorbel() override;

    // Makes a bubble, shows it, sets its delegate and returns it.
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& text,
                                               std::weak_ptr<ZorbelDelegate> delegate = {});
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                               const std::string& text, std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view,
                                               const std::vector<std::string>& strings,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                               const std::vector<std::string>& strings,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view,
                                               const std::vector<std::string>& strings,
                                               const std::vector<tb::Image>& images,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                               const std::vector<std::string>& strings,
                                               const std::vector<tb::Image>& images,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view,
                                               std::vector<std::shared_ptr<tb::View>> views,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                               std::vector<std::shared_ptr<tb::View>> views,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view,
                                               std::shared_ptr<tb::View> contentView,
                                               std::weak_ptr<ZorbelDelegate> delegate);
    static std::shared_ptr<Zorbel> showAtPoint(tb::Point point, tb::View& view, const std::string& title,
                                               std::shared_ptr<tb::View> contentView,
                                               std::weak_ptr<ZorbelDelegate> delegate);

    // The show operations: the point is in the given view's coordinates.
    void showAtPointInViewWithText(tb::Point point, tb::View& view, const std::string& text);
    void showAtPointInViewWithTitleWithText(tb::Point point, tb::View& view, const std::string& title,
                                            const std::string& text);
    void showAtPointInViewWithViewArray(tb::Point point, tb::View& view, std::vector<std::shared_ptr<tb::View>> views);
    void showAtPointInViewWithTitleWithViewArray(tb::Point point, tb::View& view, const std::string& title,
                                                 std::vector<std::shared_ptr<tb::View>> views);
    void showAtPointInViewWithStringArray(tb::Point point, tb::View& view, const std::vector<std::string>& strings);
    void showAtPointInViewWithTitleWithStringArray(tb::Point point, tb::View& view, const std::string& title,
                                                   const std::vector<std::string>& strings);
    // One item per string with its image (a null or missing image: the text alone).
    void showAtPointInViewWithStringArrayWithImageArray(tb::Point point, tb::View& view,
                                                        const std::vector<std::string>& strings,
                                                        const std::vector<tb::Image>& images);
    void showAtPointInViewWithTitleWithStringArrayWithImageArray(tb::Point point, tb::View& view,
                                                                 const std::string& title,
                                                                 const std::vector<std::string>& strings,
                                                                 const std::vector<tb::Image>& images);
    void showAtPointInViewWithContentView(tb::Point point, tb::View& view, std::shared_ptr<tb::View> contentView);
    void showAtPointInViewWithTitleWithContentView(tb::Point point, tb::View& view, const std::string& title,
                                                   std::shared_ptr<tb::View> contentView);

    // Sets the text of the label of the text bubble shown last, while that bubble exists. Nothing is laid
    // out again.
    static void updateText(const std::string& text);
    // Moves the bubble so that its tip points at the spot (in the given view's coordinates).
    void layoutAtPoint(tb::Point point, tb::View& view);
    // The same as layoutAtPoint; the duration is not used.
    void animateRotationToNewPoint(tb::Point point, tb::View& view, double duration);
    // Shrinks into the tip, then leaves the top view and tells the delegate (once).
    void dismiss();

    // The items fade out and a small grey spinner starts in their place; the title (a label) takes the
    // message.
    void showActivityIndicatorWithMessage(const std::string& message);
    // The title takes the message; the spinner stops and fades out.
    void hideActivityIndicatorWithMessage(const std::string& message);
    // The items fade out; the title takes the message; the image grows in their place after a moment.
    void showImageWithMessage(const tb::Image& image, const std::string& message);
    // The items fade out; the bundle's "error" or "success" image (40 by 40) grows in their place.
    void showError();
    void showSuccess();

    tb::Rect boxFrame() const { return boxFrame_; }
    tb::Point arrowPoint() const { return arrowPoint_; }
    bool above() const { return above_; }
    const std::vector<std::shared_ptr<tb::View>>& subviewsArray() const { return subviewsArray_; }
    void setSubviewsArray(std::vector<std::shared_ptr<tb::View>> views) { subviewsArray_ = std::move(views); }
    const std::shared_ptr<tb::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<tb::View> view) { contentView_ = std::move(view); }
    const std::shared_ptr<tb::View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<tb::View> view) { titleView_ = std::move(view); }
    const std::shared_ptr<tb::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }
    // The image shown by showImageWithMessage, showError or showSuccess, if any.
    const std::shared_ptr<tb::ImageView>& resultImageView() const { return resultImageView_; }
    std::shared_ptr<ZorbelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZorbelDelegate> d) { delegate_ = std::move(d); }
    bool showDividerRects() const { return showDividerRects_; }
    tb::View* topView() const { return topView_.lock().get(); }

    // The label font (Liberation Sans at 16 pixels; bold for titles) and the text colour.
    static tb::Font textFont(bool bold = false);
    static tb::Color textColor();
    // The box and arrow outline for a box, a tip and a side.
    static QPainterPath boxPath(tb::Rect box, tb::Point tip, bool above);

    void DrawRect(QPainter& painter, tb::Rect rect) override;
    void TouchesEnded(const tb::TouchSet& touches, tb::TouchEvent& event) override;
    // Reacts to a tap at a point of the bubble (its coordinates are the top view's).
    void tapped(tb::Point location);

  protected:
    void PresentationChanged() override;

  private:
    std::shared_ptr<tb::Label> makeLabel(const std::string& text, bool bold, tb::Size size) const;
    // The selectable labels of a list of texts.
    std::vector<std::shared_ptr<tb::View>> itemLabels(const std::vector<std::string>& strings) const;
    // Image items: the image left of its text, the pair centred in the item.
    std::vector<std::shared_ptr<tb::View>> imageItems(const std::vector<std::string>& strings,
                                                      const std::vector<tb::Image>& images) const;
    // Stacks the views into one container (10 apart, centred or stretched) and keeps them as the items.
    std::shared_ptr<tb::View> stack(std::vector<std::shared_ptr<tb::View>> views);
    void layout();
    void fadeOutItems(double duration);
    void setTitleText(const std::string& text);
    // Grows the part of the content below the title (never shrinks it) to hold a view of this size, and the
    // content to hold the title's text; lays the bubble out again when either changed.
    void fitContent(tb::Size body);
    // Puts the image view centred in the body; it grows in from scale 0.1 and alpha 0 after the delay.
    void growResultImage(std::shared_ptr<tb::ImageView> imageView, double delay, double duration);
    tb::View* findTopView() const;

    tb::Rect boxFrame_;
    tb::Point arrowPoint_;
    bool above_ = true;
    std::weak_ptr<ZorbelDelegate> delegate_;
    std::weak_ptr<tb::View> parentView_;
    std::weak_ptr<tb::View> topView_;
    std::vector<std::shared_ptr<tb::View>> subviewsArray_;
    std::shared_ptr<tb::View> contentView_;
    std::shared_ptr<tb::View> titleView_;
    std::shared_ptr<tb::View> bodyView_; // the content below the title (the content itself without one)
    std::shared_ptr<tb::ActivityIndicator> activityIndicator_;
    std::shared_ptr<tb::ImageView> resultImageView_;
    bool showDividerRects_ = false;
    bool dismissed_ = false;
    QImage contentPicture_; // the content drawn by the bubble while it is scaled
};
