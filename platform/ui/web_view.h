// The web view of the code pages: a QWebEngineView on one off-the-record profile, walled in. Pages come
// only from the program's own URL scheme, whose handler serves the page a view was given at its template's
// own path (with a per-load query, so no earlier page is shown from a cache) and the files beside that
// template (normalised paths, ".." refused); every request of another scheme is blocked, a page accepts only
// its first navigation, and local content may reach neither remote nor file URLs.
#pragma once

#include <QByteArray>
#include <functional>
#include <string>

#include "platform/ui/view.h"

class QWebEngineView;
class QWebEnginePage;

namespace tb
{

class WebView : public View
{
  public:
    // The URL scheme of the pages.
    static constexpr const char* kScheme = "tallowbox-page";

    // Must run before the QApplication is made: registers the scheme, has pages drawn in software (so that
    // no window changes its surface when a page first shows), shares OpenGL contexts, and turns Chromium's
    // sandbox off when running as root (Chromium refuses to start there with it on).
    static void PrepareBeforeApplication();

    explicit WebView(Rect frame = {});
    ~WebView() override;

    // Shows html as the page at templatePath (an absolute file path): its relative references resolve in
    // the template's folder and are served from there.
    void LoadHTMLString(const QByteArray& html, const std::string& templatePath);

    // Whether the last load has finished, and whether it succeeded.
    bool IsLoading() const { return loading_; }
    bool LoadSucceeded() const { return loadOk_; }
    // Runs script in the page; done receives its result turned into text ("undefined" for none).
    void EvaluateJavaScript(const std::string& script, std::function<void(const std::string&)> done);

    QWebEngineView* Engine() const { return engine_; }

  protected:
    void PresentationChanged() override;

  private:
    QWebEngineView* engine_;
    QWebEnginePage* page_;
    quint64 load_ = 0; // the load whose page is registered with the scheme handler
    bool loading_ = false;
    bool loadOk_ = false;
};

} // namespace tb
