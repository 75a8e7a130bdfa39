/*
 * Collects one message in a form and ends in one of three ways: handed to the mail program,
 * written to a file, or cancelled. The setters keep their values in pending_, so they work before
 * the view exists; ViewDidLoad() copies them into the controls, and from then on message() reads
 * the edited text back. send() attaches a private copy and returns while the program runs;
 * mailProgramEnded() takes the result. All three endings go through finish(), which tells the
 * delegate once, and finished_ and sending_ stop late or repeated calls.
 */
#include "app/mail/MailComposeViewController.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "platform/services/codecs.h"
#include "platform/services/external_programs.h"
#include "platform/services/system_log.h"
#include "platform/services/temporary_directory.h"
#include "port/folders.h"

namespace
{
// send() names its folders with this and clearSharedAttachments() deletes by it, so both must use
// the same prefix or old folders stay behind.
const char* const kSharePrefix = "share-";

// Trailing slashes are dropped ("/tmp//" gives "/tmp") but a lone "/" is kept. An empty result
// means there is no temporary directory, and callers must test for it.
std::string TemporaryFolder()
{
    std::optional<std::string> tmp = tb::temporaryDirectory();
    if (!tmp)
        return {};
    std::string base = *tmp;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

// An empty file gives an empty string, not none, so it can still be attached.
std::optional<std::string> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// A private copy of the file: a hard link when the file system allows one, else a copy (mode 0600).
bool LinkOrCopy(const std::string& from, const std::string& to)
{
    // A link costs nothing whatever the file's size, and the data stays readable if the original
    // name is removed. It fails across file systems, for instance; then the bytes are copied.
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = folders::CreatePrivateFile(to);
    // When the target cannot be created the loop is skipped, and the shared clean-up below still
    // closes the source.
    bool ok = out >= 0;
    char buffer[65536];
    while (ok)
    {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Zero is the end of the file and a success; a negative count is a read error and
            // fails the whole copy.
            ok = n == 0;
            break;
        }
        // write() may take less than it was given: of 65536 bytes with 40000 written, the next
        // round asks for the remaining 25536.
        for (ssize_t done = 0; ok && done < n;)
        {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    // Closing can report a write error that came late, so its result counts as well.
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    // A partial copy must not be left where it could be attached.
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// Header text on one line: line breaks and other control characters become spaces.
std::string OneLine(const std::string& text)
{
    std::string out;
    // A line break left in would end the header early. The unsigned type matters: as a signed
    // char, UTF-8 bytes from 0x80 up would be negative and count as control characters.
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    return out;
}

bool IsAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// A header value: as it stands when ASCII, else one UTF-8 encoded word.
std::string HeaderText(const std::string& text)
{
    // For example "é" (bytes C3 A9) becomes "=?UTF-8?B?w6k=?=".
    std::string line = OneLine(text);
    return IsAscii(line) ? line : "=?UTF-8?B?" + tb::base64Encode(line) + "?=";
}

// The name as an extended parameter value: UTF-8, every byte outside the attribute characters as %XX.
std::string ExtendedValue(const std::string& name)
{
    static const char* const kHex = "0123456789ABCDEF";
    // The place between the two quotes is for a language tag, left empty here.
    std::string out = "UTF-8''";
    for (unsigned char c : name)
    {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain)
            out += static_cast<char>(c);
        else
        {
            // The high half of the byte comes first: "é 1.txt" gives "UTF-8''%C3%A9%201.txt".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Line ends as CRLF, the canonical form of text in a message.
std::string CanonicalText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
    {
        // The CR of a CRLF pair is skipped because the LF after it writes the whole pair;
        // otherwise "a\r\nb" would get two line ends. A lone CR or LF becomes one CRLF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' || text[i] == '\r')
            out += "\r\n";
        else
            out += text[i];
    }
    return out;
}
} // namespace

MailComposeViewController::MailComposeViewController() : tb::ViewController(kInterfaceName)
{
    SetTitle("New Message");
}

void MailComposeViewController::ViewDidLoad()
{
    tb::ViewController::ViewDidLoad();
    toField_ = Outlet<tb::TextField>("toField");
    subjectField_ = Outlet<tb::TextField>("subjectField");
    bodyView_ = Outlet<tb::TextView>("bodyView");
    attachmentLabel_ = Outlet<tb::Label>("attachmentLabel");
    statusLabel_ = Outlet<tb::Label>("statusLabel");
    saveButton_ = Outlet<tb::Button>("saveButton");
    if (toField_)
    {
        toField_->SetText(pending_.to);
        toField_->SetKeyboardType(tb::KeyboardType::EmailAddress);
        toField_->SetAutocapitalizationType(tb::AutocapitalizationType::None);
    }
    if (subjectField_)
        subjectField_->SetText(pending_.subject);
    if (bodyView_)
        bodyView_->SetText(pending_.body);
    for (const char* name : {"toLabel", "subjectLabel"})
        if (auto label = Outlet<tb::Label>(name))
            label->SetTextColor(tb::Color(0.43f, 0.43f, 0.45f, 1));
    if (attachmentLabel_)
        attachmentLabel_->SetNumberOfLines(2);
    if (statusLabel_)
    {
        statusLabel_->SetNumberOfLines(3);
        statusLabel_->SetTextColor(tb::Color(0.7f, 0.15f, 0.12f, 1));
    }
    // Repeated with the stored values now that the label exists, so that it shows the name and
    // size. Two arguments refer to the very strings being assigned, which is harmless for
    // std::string.
    addAttachment(pending_.attachmentPath, pending_.mimeType, pending_.attachmentName);

    // The form owns its buttons, and they own these handlers: a shared pointer here would keep the
    // form alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto call = [weak](void (MailComposeViewController::*member)()) {
        // Takes and drops whatever arguments the control passes, so one helper serves the button
        // and the bar item.
        return [weak, member](auto&&...) {
            if (auto self = weak.lock())
                (static_cast<MailComposeViewController&>(*self).*member)();
        };
    };
    if (saveButton_)
        saveButton_->AddTarget(tb::TouchUpInside, call(&MailComposeViewController::chooseFileAndSave));
    GetNavigationItem().leftBarButtonItem =
        std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::Cancel, call(&MailComposeViewController::cancel));
    // send() returns a bool, so it does not fit the helper's member type and has its own handler.
    GetNavigationItem().rightBarButtonItem = std::make_shared<tb::BarButtonItem>(
        "Send", tb::BarButtonStyle::Done, [weak](tb::BarButtonItem&) {
            if (auto self = weak.lock())
                static_cast<MailComposeViewController&>(*self).send();
        });
    NavigationItemChanged();
}

void MailComposeViewController::setToRecipient(const std::string& to)
{
    // Both places are written, here and in the next two setters: once the field exists, message()
    // reads the field and ignores the stored text.
    pending_.to = to;
    if (toField_)
        toField_->SetText(to);
}

void MailComposeViewController::setSubject(const std::string& subject)
{
    pending_.subject = subject;
    if (subjectField_)
        subjectField_->SetText(subject);
}

void MailComposeViewController::setMessageBody(const std::string& body)
{
    pending_.body = body;
    if (bodyView_)
        bodyView_->SetText(body);
}

void MailComposeViewController::addAttachment(const std::string& path, std::optional<std::string> mimeType,
                                              const std::string& fileName)
{
    pending_.attachmentPath = path;
    pending_.mimeType = std::move(mimeType);
    pending_.attachmentName = fileName;
    if (attachmentLabel_ && !path.empty())
    {
        struct stat info;
        // A file that cannot be examined is shown as "missing" but stays attached; sending or
        // saving then reports the failure.
        std::string size = stat(path.c_str(), &info) == 0
                               ? AppDelegate::stringFromFileSize(static_cast<uint64_t>(info.st_size))
                               : std::string("missing");
        attachmentLabel_->SetText("Attachment: " + fileName + " (" + size + ")");
    }
}

MailMessage MailComposeViewController::message() const
{
    // The attachment has no editable control, so its path, type and name come from here unchanged.
    MailMessage m = pending_;
    if (toField_)
        m.to = toField_->Text();
    if (subjectField_)
        m.subject = subjectField_->Text();
    if (bodyView_)
        m.body = bodyView_->Text();
    return m;
}

bool MailComposeViewController::savingOffered() const { return saveButton_ && !saveButton_->IsHidden(); }

std::string MailComposeViewController::statusText() const { return statusLabel_ ? statusLabel_->Text() : std::string(); }

void MailComposeViewController::showStatus(const std::string& text, bool offerSaving)
{
    if (statusLabel_)
        statusLabel_->SetText(text);
    // False leaves the button as it is: an offer made earlier survives a later complaint about the
    // address.
    if (saveButton_ && offerSaving)
        saveButton_->SetHidden(false);
}

bool MailComposeViewController::send()
{
    // A second tap during the wait would otherwise start the mail program twice.
    if (finished_ || sending_)
        return false;
    const MailMessage m = message();
    // The address is the last argument: one that begins with "-" would be read as an option.
    std::string to = OneLine(m.to);
    // For a text of spaces only, the search finds nothing and returns the largest size_t; the
    // minimum brings that down to the length, so everything is erased.
    to.erase(0, std::min(to.size(), to.find_first_not_of(' ')));
    while (!to.empty() && to.back() == ' ')
        to.pop_back();
    if (!to.empty() && to.front() == '-')
    {
        showStatus("The address is not valid.", false);
        return false;
    }
    // A failure at each step passes an empty string on, so the one test below covers the
    // directory, the folder and the copy.
    const std::string tmp = TemporaryFolder();
    // A new folder for each send lets files of the same name coexist without renaming them.
    const std::string folder = tmp.empty() ? std::string() : folders::PrivateSubfolder(tmp, kSharePrefix + tb::uuidString());
    const std::string copy = folder.empty() ? std::string() : folder + "/" + safeFileName(m.attachmentName);
    if (copy.empty() || !LinkOrCopy(m.attachmentPath, copy))
    {
        tb::systemLog("The attachment could not be prepared: " + m.attachmentPath);
        // Saving is still worth offering: it reads the original file and needs no temporary
        // folder.
        showStatus("The file could not be attached.", true);
        return false;
    }
    std::vector<std::string> arguments = {"--subject", OneLine(m.subject), "--body", m.body, "--attach", copy};
    if (!to.empty())
        arguments.push_back(to);
    // Set before the program starts, so that the callback is sure to find it set and to clear it.
    sending_ = true;
    progressHUD_ = tb::ProgressHUD::ShowAddedTo(GetView(), kSendingLabel, tb::ProgressHUDMode::Indeterminate, true);
    std::weak_ptr<ViewController> weak = weak_from_this();
    tb::ExternalPrograms::shared().runProgramAsync(kMailProgram, arguments, kMailProgramTimeoutMs,
                                                   [weak](const tb::ProgramResult& result) {
                                                       if (auto self = weak.lock())
                                                           static_cast<MailComposeViewController&>(*self)
                                                               .mailProgramEnded(result);
                                                   });
    // True means only that the send is under way; the outcome arrives in mailProgramEnded().
    return true;
}

void MailComposeViewController::mailProgramEnded(const tb::ProgramResult& result)
{
    // Cleared before the outcome is looked at, so the user can press Send again after a failure.
    sending_ = false;
    if (progressHUD_)
        progressHUD_->Hide(true);
    if (finished_)
        return; // cancelled meanwhile
    // The exit code counts only for a program that started and ran to its own end.
    if (result.started && !result.timedOut && !result.crashed && result.exitCode == 0)
    {
        finish(MailComposeResult::Sent);
        return;
    }
    tb::systemLog("xdg-email did not take the message: " + result.errors);
    showStatus(result.started ? "The mail program could not take the message. You can save it as a file instead."
                              : "No mail program was found. You can save the message as a file instead.",
               true);
}

bool MailComposeViewController::saveMessage(const std::string& path)
{
    if (finished_)
        return false;
    // The underscore is not in the standard Base64 alphabet, so no line of the encoded body or
    // file can be mistaken for this boundary.
    std::optional<std::string> text = messageText(message(), "=_tallowbox_" + tb::uuidString());
    // QSaveFile replaces the target only at commit(): after a failure, an existing file of that
    // name is untouched.
    QSaveFile file(QString::fromStdString(path));
    bool saved = text && file.open(QIODevice::WriteOnly) &&
                 file.write(text->data(), static_cast<qint64>(text->size())) == static_cast<qint64>(text->size()) &&
                 file.commit();
    if (!saved)
    {
        showStatus(text ? "The message could not be saved." : "The file could not be read.", true);
        return false;
    }
    finish(MailComposeResult::Saved);
    return true;
}

void MailComposeViewController::chooseFileAndSave()
{
    QString start = QDir::homePath() + "/Shared File.eml";
    QString path = QFileDialog::getSaveFileName(nullptr, "Save Message", start, "Mail messages (*.eml)");
    // Empty when the user dismissed the dialog; the form then stays open as it was.
    if (!path.isEmpty())
        saveMessage(path.toStdString());
}

// This also works during a send. The mail program is not stopped; its result is ignored when it
// comes.
void MailComposeViewController::cancel() { finish(MailComposeResult::Cancelled); }

void MailComposeViewController::finish(MailComposeResult result)
{
    if (finished_)
        return;
    // Set before the delegate is called, so that a call back into the form from there cannot
    // report a second result.
    finished_ = true;
    if (auto delegate = mailComposeDelegate.lock())
        delegate->mailComposeControllerDidFinish(*this, result);
}

std::string MailComposeViewController::safeFileName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
        out += c == '/' || c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c);
    // Dots are dropped after the replacement: "../a.smc" first becomes ".._a.smc", then "_a.smc".
    // A name of dots only leaves nothing and becomes "attachment".
    size_t start = out.find_first_not_of('.');
    out = start == std::string::npos ? std::string() : out.substr(start);
    return out.empty() ? "attachment" : out;
}

std::optional<std::string> MailComposeViewController::messageText(const MailMessage& m, const std::string& boundary)
{
    // Read before anything is built; the whole file is held in memory, and its encoded form as
    // well.
    std::optional<std::string> bytes = ReadWhole(m.attachmentPath);
    if (!bytes)
        return std::nullopt;
    const std::string crlf = "\r\n";
    std::ostringstream out;
    out << "MIME-Version: 1.0" << crlf;
    out << "Date: " << QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString() << crlf;
    if (!OneLine(m.to).empty())
        out << "To: " << OneLine(m.to) << crlf;
    out << "Subject: " << HeaderText(m.subject) << crlf;
    out << "Content-Type: multipart/mixed; boundary=\"" << boundary << "\"" << crlf;
    // Text before the first boundary is skipped by MIME readers and seen only in programs that do
    // not know the format.
    out << crlf << "This is a message in MIME format." << crlf;
    out << crlf << "--" << boundary << crlf;
    out << "Content-Type: text/plain; charset=UTF-8" << crlf;
    out << "Content-Transfer-Encoding: base64" << crlf << crlf;
    out << tb::base64EncodeMime(CanonicalText(m.body)) << crlf;
    out << crlf << "--" << boundary << crlf;
    // A part without a type would be read as text.
    out << "Content-Type: " << OneLine(m.mimeType.value_or("application/octet-stream")) << crlf;
    out << "Content-Transfer-Encoding: base64" << crlf;
    out << "Content-Disposition: attachment; filename*=" << ExtendedValue(m.attachmentName) << crlf << crlf;
    // The file's bytes are encoded untouched: converting line ends, as for the body, would damage
    // binary data.
    out << tb::base64EncodeMime(*bytes) << crlf;
    // The two dashes at the end mark the last boundary; without them the message would look cut
    // off.
    out << "--" << boundary << "--" << crlf;
    return out.str();
}

void MailComposeViewController::clearSharedAttachments()
{
    namespace fs = std::filesystem;
    const std::string tmp = TemporaryFolder();
    if (tmp.empty())
        return;
    std::error_code error;
    for (fs::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        // is_directory() follows links, so a link to a folder needs the second test to be left
        // alone.
        if (name.rfind(kSharePrefix, 0) != 0 || !it->is_directory(error) || it->is_symlink(error))
            continue;
        // A separate error code, so that one folder that cannot be removed does not end the loop.
        std::error_code removed;
        fs::remove_all(it->path(), removed);
        if (removed)
            tb::systemLog("Cannot remove " + it->path().string() + ": " + removed.message());
    }
}
