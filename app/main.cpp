// The program's start: the application with its connection list; an argument (a cartridge image, a folder,
// another file, or a URL the program is opened with) is handed over once the list is shown.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <curl/curl.h>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/comics/PageTurnSound.h"
#include "app/ftp/FTPClient.h"
#include "app/mail/MailComposeViewController.h"
#include "platform/net/dropbox_client.h"
#include "platform/archive/archive.h"
#include "platform/media/playback.h"
#include "platform/ui/application.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace
{
int InterruptPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(InterruptPipe[1], &byte, 1);
}

// An interrupt or a termination request quits as closing the window does: a game stops and saves first.
// The signals are caught from the very start (a request that comes while the application is still being made
// waits in the pipe); the application reads them once its event loop runs.
void CatchQuitSignals()
{
    if (pipe(InterruptPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void QuitCleanlyOnSignals(QObject* parent)
{
    if (InterruptPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(InterruptPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        char byte;
        [[maybe_unused]] ssize_t n = read(InterruptPipe[0], &byte, 1);
        notifier->setEnabled(false);
        tb::Application::Shared().Terminate();
    });
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '\0'))
    {
        std::fprintf(stderr, "usage: tallowbox [ROM | FOLDER | FILE | URL]\n"
                             "  ROM     a cartridge image (.smc, .sfc, or a .zip holding one), played at once\n"
                             "  FOLDER  a folder, shown in the file browser\n"
                             "  FILE    another file, shown by the viewer of its extension\n"
                             "  URL     a URL the program is opened with\n");
        return 2;
    }
    CatchQuitSignals();
    curl_global_init(CURL_GLOBAL_DEFAULT); // once, before any thread
    tb::WebView::PrepareBeforeApplication();
    tb::media::PinMediaBackend();          // before the QApplication
    QApplication app(argc, argv);
    tb::archive::ensureUtf8Locale(); // member names are written in the locale's charset
    QApplication::setApplicationName("tallowbox");
    QApplication::setApplicationDisplayName("Tallowbox");
    QuitCleanlyOnSignals(&app);
    // The attachments handed to a mail client in the last run: it has had its time to read them.
    MailComposeViewController::clearSharedAttachments();

    int status;
    {
        AppDelegate::initialize();
        auto delegate = std::make_shared<AppDelegate>();
        tb::Application::Shared().SetDelegate(delegate);
        LaunchOptions options;
        if (argc == 2)
            options.url = argv[1];
        delegate->didFinishLaunchingWithOptions(options);
        status = tb::Application::Shared().Run();
        FTPClient::ShutDown(); // transfers end, sessions say QUIT, the FTP workers are joined
        tb::DropboxClient::ShutDown(); // the Dropbox requests end and their workers are joined
        // A game has stopped (and saved) when the window closed; the screens go before the application.
        delegate->window()->SetRootViewController(nullptr);
        setPageTurnPlayers(nullptr); // the page-turn sounds end their load before the application goes
    }
    return status;
}
