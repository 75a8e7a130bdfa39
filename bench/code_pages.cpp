// Time for the code viewer's page to show a large JSON file: the page filled from its template (escaped as
// UTF-8 bytes), served by the program's own scheme, parsed by Chromium into the text area, and turned into
// the editor, until the load has finished and the editor holds the whole file. One Chromium for the run,
// on the offscreen platform without a GPU.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "app/viewers/text/SourceExtensionViewController.h"
#include "platform/ui/web_view.h"

namespace
{

// A log-like JSON array of about the given size.
QByteArray LogJson(size_t bytes)
{
    std::string json = "[";
    for (int i = 0; json.size() < bytes; i++)
        json += (i ? ",\n" : "") + std::string("{\"time\":\"2026-12-16T23:") + std::to_string(10 + i % 50) +
                ":00\",\"level\":\"info\",\"n\":" + std::to_string(i) + ",\"msg\":\"request <b> & 'c' served\"}";
    json += "]";
    return QByteArray::fromStdString(json);
}

// Runs the event loop until done holds or a minute has passed.
bool Spin(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > 60000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void BM_JsonPage(benchmark::State& state)
{
    const std::string templatePath = std::string(TB_RESOURCES) + "/CodeMirror/jsonViewer.html";
    const QByteArray json = LogJson(size_t(state.range(0)) * 1024 * 1024);
    tb::WebView view(tb::Rect(0, 0, 1024, 768));
    view.Widget()->resize(1024, 768);
    view.Widget()->show();
    for (auto _ : state)
    {
        std::optional<QByteArray> html = SourceExtensionViewController::fillTemplate(templatePath, json);
        view.LoadHTMLString(*html, templatePath);
        bool shown = Spin([&] { return !view.IsLoading(); });
        auto length = std::make_shared<std::optional<std::string>>();
        view.EvaluateJavaScript("window.editor ? String(window.editor.getValue().length) : 'none'",
                                [length](const std::string& r) { *length = r; });
        shown = shown && Spin([&] { return length->has_value(); });
        if (!shown || !view.LoadSucceeded() || **length != std::to_string(json.size()))
        {
            state.SkipWithError("the page did not show the whole file");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}
BENCHMARK(BM_JsonPage)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").c_str(), 1);
    tb::WebView::PrepareBeforeApplication();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
