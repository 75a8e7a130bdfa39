// The "Loading…" overlay a browser lays over its screen while a listing is on its way: a white view with a
// gray spinner and the label, centred together as one row.
#pragma once

#include <memory>

#include "platform/ui/activity_indicator.h"
#include "platform/ui/controls.h"

class UILoadingView : public tb::View
{
  public:
    // The gap between the spinner and the label.
    static constexpr float kGap = 5;

    explicit UILoadingView(tb::Rect frame);

    const std::shared_ptr<tb::Label>& label();
    const std::shared_ptr<tb::ActivityIndicator>& spinner();

    void LayoutSubviews() override;

  private:
    std::shared_ptr<tb::Label> label_;
    std::shared_ptr<tb::ActivityIndicator> spinner_;
};
