// The file options screen and the mail composer, offscreen: the actions, the delete confirmation, sharing
// behind "Loading File" (a load that ends after the user left presents nothing), the composer handing the
// message to a recording xdg-email on PATH (a slow one behind the overlay), the saved message read back by
// Python's email package, the attachment's safe name, and clearing the share folders at start.
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/mail/FileOptionsViewController.h"
#include "app/mail/MailComposeViewController.h"
#include "platform/services/codecs.h"
#include "platform/services/temporary_directory.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/viewer_fixture.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace
{

// Stands in for the browser behind the options screen. It records names and does nothing else, so
// a confirmed deletion removes no file.
class SpyBrowser : public FileOptionsProtocol
{
  public:
    void openFile(const std::shared_ptr<BrowserTableEntry>& e) override { opened.push_back(e->name); }
    void deleteFile(const std::shared_ptr<BrowserTableEntry>& e) override { deleted.push_back(e->name); }
    std::vector<std::string> opened, deleted;
};

// Keeps the results in the order they arrive. An empty list means that the composer has not
// reported an end yet.
class ComposerSpy : public MailComposeViewControllerDelegate
{
  public:
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result) override
    {
        results.push_back(result);
    }
    std::vector<MailComposeResult> results;
};

// The permissions decide which actions the options screen offers. The full path gets two leading
// slashes.
std::shared_ptr<BrowserTableEntry> Entry(const std::string& name, bool canDelete, bool canShare, bool folder = false)
{
    auto e = std::make_shared<BrowserTableEntry>();
    e->name = name;
    e->fullPath = "//" + name;
    e->isDirectory = folder;
    e->canDelete = canDelete;
    e->canShare = canShare;
    return e;
}

// Offers two ways in: Open pushes the options screen with a loader the test drives by hand, and
// Compose shows a composer alone. The mail program is replaced through PATH, so tests write
// scripts into bin and put that folder first.
class FileOptionsTest : public ViewerAppTest
{
  protected:
    void SetUp() override
    {
        ViewerAppTest::SetUp();
        // getenv gives null when PATH is unset, which must not reach the string's constructor.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        bin = home.Path() + "/bin";
        fs::create_directories(bin);
        browser = std::make_shared<SpyBrowser>();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so PATH is put back here even when a test
        // stopped early.
        setenv("PATH", savedPath.c_str(), 1);
        ViewerAppTest::TearDown();
    }

    // Shows the options of the entry over a root screen.
    std::shared_ptr<FileOptionsViewController> Open(std::shared_ptr<BrowserTableEntry> entry)
    {
        auto options = std::make_shared<FileOptionsViewController>();
        options->entry = std::move(entry);
        options->delegate = browser;
        // Each Open gets a new loader, so its begins and cancels start afresh. Nothing loads until
        // the test calls progress, finished or failed on it.
        loader = std::make_shared<ManualLoader>();
        options->fileLoader = loader;
        // An empty root lies underneath, so a test can pop the options screen and still have a
        // screen to return to.
        Show(std::make_shared<tb::ViewController>());
        navigation->PushViewController(options, false);
        Advance(1);
        return options;
    }
    // Finds the row by the action's text, since the row depends on the entry: "Share" is row 2
    // after "Open" and "Delete", but row 1 when "Delete" is absent. A missing action fails here
    // and selects nothing.
    void Choose(FileOptionsViewController& options, const std::string& action)
    {
        const auto& actions = options.actions();
        auto at = std::find(actions.begin(), actions.end(), action);
        ASSERT_NE(at, actions.end()) << action;
        options.fileOptionsTableView()->UserSelectRow({0, static_cast<int>(at - actions.begin())});
        Advance(1);
    }
    // The composer presented over the screens (by the outermost container).
    std::shared_ptr<MailComposeViewController> Composer()
    {
        // The composer is presented inside a navigation controller of its own. The result is null
        // when nothing is presented or when something else is on top.
        auto presented = std::dynamic_pointer_cast<tb::NavigationController>(navigation->PresentedViewController());
        return presented ? std::dynamic_pointer_cast<MailComposeViewController>(presented->TopViewController())
                         : nullptr;
    }

    // An xdg-email that writes its arguments (NUL-separated) to a file, copies the attachment, and exits so.
    void FakeMailProgram(int exitCode)
    {
        const std::string script = bin + "/xdg-email";
        // The sixth argument is the attachment, after --subject, its text, --body, its text and
        // --attach. Ending each argument with a NUL keeps spaces and line breaks inside it
        // readable.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << home.Path() << "/argv'\n"
                              << "cp \"$6\" '" << home.Path() << "/attached'\n"
                              << "exit " << exitCode << "\n";
        // The temporary stream was closed at the end of its statement, so the script is complete
        // on disk before it becomes executable.
        fs::permissions(script, fs::perms::owner_all);
        // bin comes first, so the fake hides an installed xdg-email. The system folders stay
        // because the script calls cp.
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    }
    std::vector<std::string> RecordedArguments() const
    {
        std::string all = ReadWholeFile(home.Path() + "/argv");
        std::vector<std::string> out;
        // Each NUL ends one argument, so "a\0\0b\0" gives "a", an empty string and "b". Bytes
        // after the last NUL are dropped.
        for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(all.substr(start, end - start));
        return out;
    }
    // A composer shown on its own with the file attached.
    std::shared_ptr<MailComposeViewController> Compose(const std::string& file, const std::string& name,
                                                       std::optional<std::string> type)
    {
        // Every composer of a test reports to the same spy, so results add up over several calls
        // unless the test clears them.
        auto composer = std::make_shared<MailComposeViewController>();
        composer->mailComposeDelegate = spy;
        composer->setSubject("Shared File");
        composer->setMessageBody("File has been shared");
        composer->addAttachment(file, std::move(type), name);
        Show(composer);
        return composer;
    }

    std::string savedPath, bin;
    std::shared_ptr<SpyBrowser> browser;
    std::shared_ptr<ManualLoader> loader;
    std::shared_ptr<ComposerSpy> spy = std::make_shared<ComposerSpy>();
};

} // namespace

TEST_F(FileOptionsTest, ActionsFollowTheEntryAndOpenGoesToTheBrowser)
{
    struct Case
    {
        std::shared_ptr<BrowserTableEntry> entry;
        std::vector<std::string> actions;
    };
    // "Open" is offered in each case, "Delete" follows canDelete and "Share" follows canShare.
    const Case cases[] = {
        {Entry("folder", false, false, true), {"Open"}},
        {Entry("remote.txt", true, true), {"Open", "Delete", "Share"}},
        {Entry("local.txt", false, true), {"Open", "Share"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry->name);
        auto options = Open(c.entry);
        EXPECT_EQ(options->actions(), c.actions);
        EXPECT_EQ(options->screenName(), "File Options");
        auto cell = options->fileOptionsTableView()->CellForRow({0, 0});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->ReuseIdentifier(), "FolderCell");
        EXPECT_EQ(cell->AccessoryType(), tb::TableViewCellAccessory::DisclosureIndicator);
        EXPECT_EQ(cell->TextLabel()->Text(), "Open");
        Choose(*options, "Open");
        EXPECT_EQ(browser->opened.back(), c.entry->name);
    }
}

TEST_F(FileOptionsTest, TheDeleteConfirmationCountsOnlyForItsOwnEntry)
{
    auto options = Open(Entry("a.txt", true, true));
    Choose(*options, "Delete");
    auto alert = std::dynamic_pointer_cast<tb::AlertView>(Top());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Title(), "Delete 'a.txt'?");
    EXPECT_EQ(alert->Message(), "Are you sure that you would like to delete 'a.txt'?");
    EXPECT_EQ(alert->ButtonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->ButtonTitleAtIndex(1), "OK");
    // Button 0 is Cancel: nothing is deleted and the options screen stays on top.
    alert->Press(0);
    Advance(1);
    EXPECT_TRUE(browser->deleted.empty());
    EXPECT_EQ(navigation->TopViewController(), options);

    // An answer to an alert made for another entry is not acted on.
    auto other = tb::AlertView::Make("Delete 'b.txt'?", "", {}, "Cancel", {"OK"});
    // Hands the handler the OK button of an alert titled for b.txt while the screen shows a.txt.
    options->AlertViewClickedButtonAtIndex(*other, 1);
    EXPECT_TRUE(browser->deleted.empty());

    // The entry's own confirmation must still work after the stray answer, and it must delete
    // exactly once.
    Choose(*options, "Delete");
    Top()->Press(1);
    Advance(1);
    EXPECT_EQ(browser->deleted, std::vector<std::string>{"a.txt"});
}

TEST_F(FileOptionsTest, SharingLoadsBehindTheOverlayThenPresentsTheComposer)
{
    // The cached file's name differs from the entry's on purpose, so the checks below can tell
    // which of the two reaches the message.
    const std::string file = home.WriteFile("cache/3f7a_1234.pdf", "%PDF-1.4 fake");
    auto options = Open(Entry("report.pdf", true, true));
    Choose(*options, "Share");
    auto sheet = std::dynamic_pointer_cast<tb::ActionSheet>(Top());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Title(), "How would you like to share this file?");
    EXPECT_EQ(sheet->Tag(), FileOptionsViewController::kShareSheetTag);
    EXPECT_EQ(sheet->Style(), tb::ActionSheetStyle::BlackOpaque);
    EXPECT_EQ(sheet->ButtonTitleAtIndex(0), "Email");
    EXPECT_EQ(sheet->ButtonTitleAtIndex(1), "Cancel");
    // Cancel is button 1 on this sheet, while on the delete alert it is button 0.
    sheet->Press(1);
    Advance(1);
    EXPECT_EQ(loader->begins, 0) << "Cancel loads nothing";

    Choose(*options, "Share");
    Top()->Press(0);
    // A short step is enough to start the load. It stays pending until the test calls finished, so
    // the overlay can be examined meanwhile.
    Advance(0.1);
    EXPECT_EQ(loader->begins, 1);
    auto hud = options->progressHUD();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->LabelText(), "Loading File");
    EXPECT_EQ(hud->Mode(), tb::ProgressHUDMode::Determinate);
    EXPECT_TRUE(hud->IsShowing());
    // Progress is held between 0 and 1: 0.25 passes through, -1 shows as 0 and 2 shows as 1.
    for (auto [given, shown] : {std::pair{0.25f, 0.25f}, {-1.0f, 0.0f}, {2.0f, 1.0f}})
    {
        loader->progress(given);
        EXPECT_EQ(hud->Progress(), shown) << given;
    }
    loader->finished(file);
    Advance(1);
    EXPECT_FALSE(hud->IsShowing());
    auto composer = Composer();
    ASSERT_NE(composer, nullptr);
    MailMessage m = composer->message();
    EXPECT_EQ(m.to, "");
    EXPECT_EQ(m.subject, "Shared File");
    EXPECT_EQ(m.body, "File has been shared");
    EXPECT_EQ(m.attachmentPath, file);
    EXPECT_EQ(m.attachmentName, "report.pdf"); // the entry's name, not the cache file's
    EXPECT_EQ(m.mimeType, std::optional<std::string>("application/pdf"));

    composer->cancel();
    Advance(1);
    EXPECT_EQ(navigation->PresentedViewController(), nullptr) << "dismissed whatever the result";
    EXPECT_EQ(navigation->TopViewController(), options);
}

TEST_F(FileOptionsTest, ALoadThatEndsAfterTheUserLeftPresentsNothing)
{
    const std::string file = home.WriteFile("cache/x.pdf", "x");
    struct Case
    {
        bool keepScreen; // the screen still exists (held elsewhere) but is no longer shown
        bool fails;
    };
    // Covers a destroyed screen whose load succeeds, then a screen that is kept but hidden, with a
    // load that succeeds and one that fails.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}})
    {
        SCOPED_TRACE(std::to_string(c.keepScreen) + std::to_string(c.fails));
        auto options = Open(Entry("report.pdf", true, true));
        Choose(*options, "Share");
        Top()->Press(0);
        Advance(1);
        // Watches the screen without keeping it alive. The fixture still holds the loader with its
        // pending callbacks, so expiry shows that those callbacks do not own the screen.
        std::weak_ptr<FileOptionsViewController> weak = options;
        navigation->PopViewController(false);
        Advance(1);
        if (!c.keepScreen)
            options.reset();
        EXPECT_EQ(weak.expired(), !c.keepScreen);
        EXPECT_EQ(loader->cancels, 0) << "leaving does not cancel the share's load";
        // The late answer arrives after the screen was popped, and in the first case after it was
        // destroyed, so the callbacks must cope with both.
        if (c.fails)
            loader->failed("gone");
        else
            loader->finished(file);
        Advance(1);
        EXPECT_EQ(navigation->PresentedViewController(), nullptr);
        EXPECT_TRUE(Alerts().empty());
        // Nothing covers the top screen, neither a composer nor a panel.
        EXPECT_EQ(navigation->VisibleViewController(), navigation->TopViewController());
    }
}

TEST_F(FileOptionsTest, AFailedLoadHidesTheOverlayAndSaysSo)
{
    auto options = Open(Entry("report.pdf", true, true));
    Choose(*options, "Share");
    Top()->Press(0);
    Advance(1);
    // The loader's reason does not reach the user; the alert expected below has a fixed text.
    loader->failed("550 No such file");
    Advance(1);
    EXPECT_FALSE(options->progressHUD()->IsShowing());
    EXPECT_EQ(Alerts(), (std::vector<std::pair<std::string, std::string>>{
                            {"Error Loading Files", "There was an error loading your files."}}));
    EXPECT_EQ(navigation->PresentedViewController(), nullptr);
}

TEST_F(FileOptionsTest, SendHandsXdgEmailAPrivateCopyNamedAsTheEntry)
{
    // The name holds a space, an apostrophe and an accented letter in UTF-8. It must arrive as one
    // argument and as the copy's exact file name.
    const std::string name = "Report \xC3\xA9's.pdf";
    std::string bytes;
    // The low byte of i * 31 takes all 256 values, zero included, so a copy that treated the
    // content as text would differ.
    for (int i = 0; i < 5000; i++)
        bytes += static_cast<char>(i * 31);
    const std::string file = home.WriteFile("cache/3f7a_5000.pdf", bytes);
    FakeMailProgram(0);
    auto composer = Compose(file, name, "application/pdf");
    composer->setToRecipient("anna@example.org");
    // True means only that the sending has started. The result reaches the spy once the program
    // has ended.
    ASSERT_TRUE(composer->send());
    ASSERT_TRUE(PumpUntil([&] { return !composer->sending(); }));
    EXPECT_EQ(spy->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    std::vector<std::string> argv = RecordedArguments();
    // Six arguments up to and including the attachment's path, then the address.
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 5),
              (std::vector<std::string>{"--subject", "Shared File", "--body", "File has been shared", "--attach"}));
    EXPECT_EQ(argv[6], "anna@example.org");
    const fs::path copy = argv[5];
    EXPECT_EQ(copy.filename().string(), name);
    // The temporary directory's path ends in a slash and parent_path drops it, so it is added
    // back. The copy lies exactly one folder below that directory.
    EXPECT_EQ(copy.parent_path().parent_path().string() + "/", *tb::temporaryDirectory());
    // The prefix matters: clearSharedAttachments finds old copies by it.
    EXPECT_EQ(copy.parent_path().filename().string().rfind("share-", 0), 0u);
    // This is what the program could read while it ran. The next check reads the copy itself after
    // the program has ended.
    EXPECT_EQ(ReadWholeFile(home.Path() + "/attached"), bytes);
    EXPECT_EQ(ReadWholeFile(copy.string()), bytes) << "kept for the mail client until the next start";
    struct stat info;
    ASSERT_EQ(stat(copy.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Without an address, none is passed; an address that reads as an option is refused.
    FakeMailProgram(0);
    auto second = Compose(file, "a.pdf", std::nullopt);
    // The leading dashes would make xdg-email take the address for an option. The refusal is
    // immediate: send returns false, a status text explains it and the spy gets no result.
    second->setToRecipient("--utf8");
    EXPECT_FALSE(second->send());
    EXPECT_FALSE(second->statusText().empty());
    second->setToRecipient("");
    ASSERT_TRUE(second->send());
    ASSERT_TRUE(PumpUntil([&] { return !second->sending(); }));
    // One result from the first composer and one from this one; the refused attempt added none.
    EXPECT_EQ(spy->results.size(), 2u);
    EXPECT_EQ(RecordedArguments().size(), 6u);
}

TEST_F(FileOptionsTest, WithoutAMailClientTheMessageIsSavedAsAMimeFile)
{
    // An independent parser judges the saved file. It reports the first attachment's name, type
    // and hash, and counts the defects in the message and its parts, of which there must be none.
    const std::string parse = home.WriteFile("parse.py", R"(import email, email.policy, hashlib, json, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
att = next(m.iter_attachments())
print(json.dumps({'subject': str(m['subject']), 'body': m.get_body(preferencelist=('plain',)).get_content(),
                  'multipart': m.get_content_type(), 'filename': att.get_filename(), 'type': att.get_content_type(),
                  'sha1': hashlib.sha1(att.get_payload(decode=True)).hexdigest(),
                  'defects': len(m.defects) + sum(len(p.defects) for p in m.walk())}))
)");
    std::string bytes;
    for (int i = 0; i < 4096; i++)
        bytes += static_cast<char>(i ^ (i >> 3));
    const std::string file = home.WriteFile("cache/3f7a_4096.bin", bytes);
    struct Case
    {
        int mailProgram; // -1: none on PATH, else its exit status
        std::string name;
        std::optional<std::string> type;
        std::string expectedType;
    };
    // The first case finds no mail program. The second has one that exits with 3 and an unknown
    // extension without a given type, which falls back to application/octet-stream. The third name
    // tries to break out of its quotes and to start a Bcc header on a new line.
    const Case cases[] = {
        {-1, "report.pdf", "application/pdf", "application/pdf"},
        {3, "report.qqq", std::nullopt, "application/octet-stream"},
        {-1, "Report \xC3\xA9's \"x\"\r\nBcc: a@b.pdf", "application/pdf", "application/pdf"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        spy->results.clear();
        if (c.mailProgram < 0)
        {
            // An earlier case may have left its script here. PATH then names just this folder, so
            // an installed xdg-email is not found either.
            fs::remove(bin + "/xdg-email");
            setenv("PATH", bin.c_str(), 1);
        }
        else
            FakeMailProgram(c.mailProgram);
        auto composer = Compose(file, c.name, c.type);
        EXPECT_FALSE(composer->savingOffered());
        // send returns true even when no program exists. The failure shows later, when
        // savingOffered turns true.
        EXPECT_TRUE(composer->send());
        EXPECT_TRUE(PumpUntil([&] { return composer->savingOffered(); }));
        EXPECT_TRUE(spy->results.empty()) << "the form stays for the user to save or cancel";
        const std::string saved = home.Path() + "/message" + std::to_string(n++) + ".eml";
        ASSERT_TRUE(composer->saveMessage(saved));
        // Saving ends the composer with its own result, distinct from Sent.
        EXPECT_EQ(spy->results, std::vector<MailComposeResult>{MailComposeResult::Saved});
        setenv("PATH", savedPath.c_str(), 1);
        ToolResult parsed = RunTool("/usr/bin/python3", {parse, saved});
        ASSERT_EQ(parsed.status, 0) << parsed.err;
        nlohmann::json j = nlohmann::json::parse(parsed.out);
        EXPECT_EQ(j["subject"], "Shared File");
        EXPECT_EQ(j["body"], "File has been shared");
        EXPECT_EQ(j["multipart"], "multipart/mixed");
        // The whole name must survive, quotes and line break included: it is encoded in the
        // message, not shortened or replaced as safeFileName would do.
        EXPECT_EQ(j["filename"], c.name);
        EXPECT_EQ(j["type"], c.expectedType);
        EXPECT_EQ(j["sha1"], tb::sha1Hex(bytes));
        EXPECT_EQ(j["defects"], 0);
        // No line of the headers comes from the name.
        EXPECT_EQ(ReadWholeFile(saved).find("Bcc:"), std::string::npos);
    }
}

TEST_F(FileOptionsTest, AttachmentNamesBecomeOneSafeFileName)
{
    // Slashes and control characters each become "_", leading dots are dropped, and an empty
    // result becomes "attachment". "../../etc/passwd" first turns into ".._.._etc_passwd" and then
    // loses its two leading dots. Spaces, apostrophes and UTF-8 letters stay.
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"a/b.txt", "a_b.txt"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {".hidden", "hidden"},
        {"...", "attachment"},
        {"", "attachment"},
        {"tab\there\r\n.txt", "tab_here__.txt"},
        {"Report \xC3\xA9's.pdf", "Report \xC3\xA9's.pdf"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(MailComposeViewController::safeFileName(name), safe) << name;
}

TEST_F(FileOptionsTest, ShareFoldersOfEarlierRunsAreClearedAtStart)
{
    // The files below are written through the home's "cache/tmp", which is this same directory,
    // and are checked through this path, which ends in a slash.
    const std::string tmp = *tb::temporaryDirectory();
    home.WriteFile("cache/tmp/share-1/a.pdf", "a");
    home.WriteFile("cache/tmp/share-2/deep/b.pdf", "b");
    home.WriteFile("cache/tmp/FTP/kept.pdf", "k");
    home.WriteFile("cache/tmp/share-file", "a file, not a share folder");
    home.WriteFile("outside/precious.txt", "p");
    // The link's name matches the prefix but it points outside. Clearing must not follow it and
    // delete what lies there.
    fs::create_directory_symlink(home.Path() + "/outside", tmp + "share-link");
    MailComposeViewController::clearSharedAttachments();
    EXPECT_FALSE(fs::exists(tmp + "share-1"));
    EXPECT_FALSE(fs::exists(tmp + "share-2"));
    EXPECT_TRUE(fs::exists(tmp + "FTP/kept.pdf"));
    EXPECT_TRUE(fs::exists(tmp + "share-file"));
    EXPECT_TRUE(fs::exists(home.Path() + "/outside/precious.txt"));
}

TEST_F(FileOptionsTest, PictureOfTheComposer)
{
    const std::string file = home.WriteFile("cache/x.pdf", std::string(123456, 'x'));
    // A fixed size keeps the pictures alike from run to run. They are saved for people to look at
    // and are not compared with anything.
    window->SetFrame(tb::Rect(0, 0, 320, 480));
    auto composer = Compose(file, "Report \xC3\xA9's.pdf", "application/pdf");
    Advance(1);
    QImage picture = window->Widget()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    fs::create_directories("app-pictures");
    ASSERT_TRUE(picture.save("app-pictures/mail-composer.png"));
    // No mail client: the form offers to save the message.
    setenv("PATH", bin.c_str(), 1);
    // No script was written in this test, so bin is empty and the send ends in the offer to save.
    EXPECT_TRUE(composer->send());
    EXPECT_TRUE(PumpUntil([&] { return composer->savingOffered(); }));
    Advance(1);
    ASSERT_TRUE(window->Widget()->grab().toImage().save("app-pictures/mail-composer-save.png"));
}

// A mail program that takes its time (as xdg-email does while it looks for a mail client): the form shows the
// loading overlay at once and the main thread runs on until the program has answered.
TEST_F(FileOptionsTest, SendWaitsForTheMailProgramBehindTheOverlay)
{
    const std::string file = home.WriteFile("cache/x.pdf", "%PDF-1.4 fake");
    // Two files keep the script and the test in step: the script creates the first when it runs,
    // then waits for the test to create the second.
    const std::string started = home.Path() + "/started", release = home.Path() + "/release";
    struct Case
    {
        int exitCode;
        bool sent;
    } cases[] = {{0, true}, {3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exitCode);
        // Files left from the previous case would end both waits at once, and the overlay would be
        // checked too early or not at all.
        fs::remove(started);
        fs::remove(release);
        spy->results.clear();
        const std::string script = bin + "/xdg-email";
        // The script gives up after 400 rounds of 0.05 s, about 20 s, so a test that fails before
        // releasing it leaves no process waiting forever.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "touch '" << started << "'\n"
                              << "i=0\n"
                              << "while [ ! -e '" << release << "' ] && [ $i -lt 400 ]; do\n"
                              << "  sleep 0.05; i=$((i+1))\n"
                              << "done\n"
                              << "exit " << c.exitCode << "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        window->SetFrame(tb::Rect(0, 0, 320, 480));
        auto composer = Compose(file, "report.pdf", "application/pdf");
        ASSERT_TRUE(composer->send());
        // From here the program is known to be running and held, so the checks that follow see a
        // send in progress.
        ASSERT_TRUE(PumpUntil([&] { return fs::exists(started); }));
        Advance(1);
        auto hud = composer->progressHUD();
        ASSERT_NE(hud, nullptr);
        EXPECT_TRUE(hud->IsShowing());
        EXPECT_EQ(hud->LabelText(), "Opening Mail");
        EXPECT_TRUE(composer->sending());
        EXPECT_TRUE(spy->results.empty());
        if (c.sent)
        {
            fs::create_directories("app-pictures");
            ASSERT_TRUE(window->Widget()->grab().toImage().save("app-pictures/mail-composer-sending.png"));
        }
        EXPECT_FALSE(composer->send()) << "one send at a time";
        // Creating the empty file lets the script go on to its exit status.
        std::ofstream(release) << "";
        ASSERT_TRUE(PumpUntil([&] { return !composer->sending(); }));
        Advance(1);
        EXPECT_FALSE(hud->IsShowing());
        // A failing program reports no result; the composer stays open and offers to save instead.
        EXPECT_EQ(spy->results, c.sent ? std::vector<MailComposeResult>{MailComposeResult::Sent}
                                       : std::vector<MailComposeResult>{});
        EXPECT_EQ(composer->savingOffered(), !c.sent);
    }
}
