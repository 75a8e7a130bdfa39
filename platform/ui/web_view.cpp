/*
 * Shows HTML held in memory as a page with a URL of its own. A load registers the HTML under a
 * fresh number with the scheme handler, tells the page which URL to accept and then starts the
 * navigation; the handler answers that request from its table and reads sub-resources from disk,
 * from the folders of registered pages. The views share one profile and handler, made on first
 * use, when the application object must exist. PrepareBeforeApplication has to run earlier still,
 * since the scheme must be registered before the profile installs its handler.
 */
#include "platform/ui/web_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QQuickWindow>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <map>
#include <unistd.h>

namespace tb
{
namespace
{

// The html is served from memory, so a page shows even if no file exists at its path. An empty
// folder, one that did not resolve, only means that the page opens no folder for sub-resources.
struct ServedPage
{
    QString path;   // the template's cleaned absolute path
    QString folder; // its folder, cleaned and canonical, ending in "/"
    QByteArray html;
};

// The pages of the live loads, by load number. Sub-resources are served from the folders of these pages.
class PageScheme final : public QWebEngineUrlSchemeHandler
{
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void Add(quint64 load, ServedPage page)
    {
        QMutexLocker lock(&mutex_);
        pages_[load] = std::move(page);
    }
    void Remove(quint64 load)
    {
        QMutexLocker lock(&mutex_);
        pages_.erase(load);
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        const QString raw = url.path(QUrl::FullyDecoded);
        // Tested on the decoded path, so "%2e%2e" counts as "..", and before cleanPath, which
        // would fold "/a/b/../c.js" into "/a/c.js" and hide the step up.
        if (raw.isEmpty() || raw.split('/').contains(QStringLiteral("..")))
            return job->fail(QWebEngineUrlRequestJob::RequestDenied);
        const QString path = QDir::cleanPath(raw);
        const bool isPageRequest = QUrlQuery(url).hasQueryItem(QStringLiteral("load"));

        QMutexLocker lock(&mutex_);
        if (isPageRequest)
        {
            bool ok = false;
            const quint64 load = QUrlQuery(url).queryItemValue(QStringLiteral("load")).toULongLong(&ok);
            // A number that does not parse is treated like an unknown one. The path must match as
            // well, so a load number fetches its own page and no other.
            auto it = ok ? pages_.find(load) : pages_.end();
            if (it == pages_.end() || it->second.path != path)
                return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return Reply(job, "text/html;charset=utf-8", it->second.html);
        }
        // The type follows the requested name, and an unlisted suffix ends the request before the
        // disk is touched.
        const QByteArray type = MimeType(path);
        if (type.isEmpty())
            return job->fail(QWebEngineUrlRequestJob::RequestDenied);
        // Links are resolved before the folder test: with the folder "/app/t/", a "/app/t/a.css"
        // that links to "/srv/a.css" fails the prefix. The result is empty for a file that does
        // not exist.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isFile())
            return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        for (const auto& [load, page] : pages_)
        {
            // An empty folder is skipped because every string starts with the empty one. The
            // closing "/" keeps "/app/t/" from matching "/app/t2/a.js"; files in subfolders do
            // match.
            if (!page.folder.isEmpty() && real.startsWith(page.folder))
            {
                QFile file(real);
                if (!file.open(QIODevice::ReadOnly))
                    return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return Reply(job, type, file.readAll());
            }
        }
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }

  private:
    static QByteArray MimeType(const QString& path)
    {
        static const std::map<QString, QByteArray> types = {
            {"html", "text/html;charset=utf-8"}, {"js", "text/javascript;charset=utf-8"},
            {"css", "text/css;charset=utf-8"},   {"png", "image/png"},
            {"svg", "image/svg+xml"},             {"woff2", "font/woff2"}};
        auto it = types.find(QFileInfo(path).suffix().toLower());
        return it == types.end() ? QByteArray() : it->second;
    }
    static void Reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& body)
    {
        // The job reads the buffer after this returns, so the buffer is the job's child and goes
        // with it. The data is set before open because QBuffer ignores setData while it is open.
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }

    // requestStarted holds it through the lookup and the file read, so no entry goes away while
    // its html or folder is in use.
    QMutex mutex_;
    std::map<quint64, ServedPage> pages_;
};

// Every request that is not for the program's own scheme is blocked (http, https, ws, ftp, file, data, blob).
class Walls final : public QWebEngineUrlRequestInterceptor
{
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.requestUrl().scheme() != QLatin1String(WebView::kScheme))
            info.block(true);
    }
};

// A page that goes only where it was sent: the one navigation the view starts is accepted, nothing else.
class WalledPage final : public QWebEnginePage
{
  public:
    using QWebEnginePage::QWebEnginePage;
    void Expect(const QUrl& url) { expected_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || expected_.isEmpty() || url != expected_)
            return false;
        // Each Expect is good for one navigation: a later reload finds expected_ empty and is
        // refused.
        expected_.clear();
        return true;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

  private:
    QUrl expected_;
};

// Null until Profile() first runs; the profile owns it.
PageScheme* Scheme = nullptr;

QWebEngineProfile* Profile()
{
    static QWebEngineProfile* profile = [] {
        // No storage name: off the record, nothing written to disk.
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setSpellCheckEnabled(false);
        Scheme = new PageScheme(p);
        p->installUrlSchemeHandler(WebView::kScheme, Scheme);
        p->setUrlRequestInterceptor(new Walls(p));
        // Set on the profile, these are the defaults of each page made on it.
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, true); // only our templates are ever loaded
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
        s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        return p;
    }();
    return profile;
}

// Raised before use, so the first load is 1 and a view's load_ of 0 means that it has registered
// nothing.
quint64 NextLoad = 0;

} // namespace

void WebView::PrepareBeforeApplication()
{
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax is a host without a port, which is why LoadHTMLString gives its URLs a host.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Pages are composed by Qt Quick's software renderer. An OpenGL one makes the web view a texture child,
    // which turns its window into an OpenGL window the first time a page shows: the desktop window is
    // destroyed and made again, blank for about a second. A text page needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebView::WebView(Rect frame) : View(frame)
{
    engine_ = new QWebEngineView(Widget());
    page_ = new WalledPage(Profile(), engine_);
    engine_->setPage(page_);
    engine_->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(page_, &QWebEnginePage::loadFinished, engine_, [this](bool ok) {
        loading_ = false;
        loadOk_ = ok;
    });
    engine_->show();
}

WebView::~WebView()
{
    if (Scheme && load_)
        Scheme->Remove(load_);
    // The page is deleted here, not left to its parent engine_, so that no loadFinished can reach
    // the lambda holding this once the WebView is gone.
    engine_->setPage(nullptr);
    delete page_;
}

void WebView::LoadHTMLString(const QByteArray& html, const std::string& templatePath)
{
    Profile();
    // A view keeps one page registered; a late request for the replaced one gets UrlNotFound.
    if (load_)
        Scheme->Remove(load_);
    load_ = ++NextLoad;
    const QString path = QDir::cleanPath(QString::fromStdString(templatePath));
    // Only the folder has its links resolved. If "/app/t" links to "/opt/t", the template
    // "/app/t/a.html" keeps that path but gets the folder "/opt/t/", which is what the handler
    // compares resolved files with.
    QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        folder += '/';
    Scheme->Add(load_, {path, folder, html});

    QUrl url;
    url.setScheme(kScheme);
    url.setHost(QStringLiteral("bundle"));
    url.setPath(path);
    // The third load of "/app/t/a.html" ends in "/app/t/a.html?load=3". A relative "a.css" in it
    // becomes "/app/t/a.css" without the query, so the handler takes it for a file and not a page.
    url.setQuery(QStringLiteral("load=%1").arg(load_));
    loading_ = true;
    loadOk_ = false;
    // Page registered, flags reset and URL expected, all before load: otherwise the handler could
    // miss the page, the result could be overwritten or the navigation refused.
    static_cast<WalledPage*>(page_)->Expect(url);
    page_->load(url);
}

void WebView::EvaluateJavaScript(const std::string& script, std::function<void(const std::string&)> done)
{
    // The result comes later through the callback, not before this returns. A number 3 arrives as
    // "3"; an array or object has no text form in QVariant and arrives as an empty string.
    page_->runJavaScript(QString::fromStdString(script), [done = std::move(done)](const QVariant& v) {
        if (done)
            done(v.isValid() ? v.toString().toStdString() : std::string("undefined"));
    });
}

// The engine widget is a plain child of Widget(), so its size is copied over here.
void WebView::PresentationChanged() { engine_->setGeometry(Widget()->rect()); }

} // namespace tb
