// The spinning activity indicator and the progress overlay laid over a view while something loads: a
// dark rounded box with a spinner (indeterminate) or a filling disc (determinate) and a label.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace tb
{

class Timer;

enum class ActivityIndicatorStyle
{
    WhiteLarge,
    White,
    Gray
};

class ActivityIndicator : public View
{
  public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ~ActivityIndicator() override;
    ActivityIndicatorStyle Style() const { return style_; }
    void SetStyle(ActivityIndicatorStyle style);
    Color GetColor() const;
    void SetColor(Color c);
    void StartAnimating();
    void StopAnimating();
    bool IsAnimating() const { return animating_; }
    bool HidesWhenStopped() const { return hidesWhenStopped_; }
    void SetHidesWhenStopped(bool on);
    int Phase() const { return phase_; }
    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    ActivityIndicatorStyle style_;
    bool customColor_ = false;
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    int phase_ = 0;
    std::shared_ptr<Timer> timer_;
};

enum class ProgressHUDMode
{
    Indeterminate,
    Determinate
};

class ProgressHUD : public View
{
  public:
    // A hidden overlay covering the view; Show makes it appear.
    explicit ProgressHUD(const std::shared_ptr<View>& over);
    ~ProgressHUD() override;
    // Makes an overlay over the view, adds it and shows it.
    static std::shared_ptr<ProgressHUD> ShowAddedTo(const std::shared_ptr<View>& view, bool animated);
    // One with this label and mode, removed from the view when hidden.
    static std::shared_ptr<ProgressHUD> ShowAddedTo(const std::shared_ptr<View>& view,
                                                    const std::string& label, ProgressHUDMode mode,
                                                    bool animated);

    const std::string& LabelText() const { return label_; }
    void SetLabelText(const std::string& text);
    ProgressHUDMode Mode() const { return mode_; }
    void SetMode(ProgressHUDMode mode);
    float Progress() const { return progress_; }
    void SetProgress(float progress);
    bool RemovesFromSuperviewOnHide() const { return removeOnHide_; }
    void SetRemoveFromSuperviewOnHide(bool on) { removeOnHide_ = on; }

    // Shows (fading in over 0.3 s when animated) or hides (fading out, then removed when asked to).
    void Show(bool animated);
    void Hide(bool animated);
    bool IsShowing() const { return showing_; }

    void LayoutSubviews() override;
    void DrawRect(QPainter& painter, Rect rect) override;
    // Touches under the overlay are held back.
    void TouchesBegan(const TouchSet&, TouchEvent&) override {}
    void TouchesMoved(const TouchSet&, TouchEvent&) override {}
    void TouchesEnded(const TouchSet&, TouchEvent&) override {}
    Rect BoxFrame() const;

  private:
    void Done();
    std::string label_;
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    float progress_ = 0;
    bool removeOnHide_ = false;
    bool showing_ = false;
    int generation_ = 0;
    std::shared_ptr<ActivityIndicator> spinner_;
};

} // namespace tb
