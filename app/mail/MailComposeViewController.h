// The mail composer: a form with To, Subject, the body as plain text and one attached file. Send hands the
// message to the desktop's mail client through xdg-email (an argument vector, never a shell), attaching a
// private copy of the file named as the user knows it, in "<tmp>/share-<UUID>/"; those folders are cleared at
// the next start, because the mail client may read the attachment after xdg-email has returned. The form
// waits for xdg-email behind the loading overlay, without holding the main thread. When no mail client takes
// the message, the form offers to save it as a MIME message file instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/external_programs.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/controls.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view_controller.h"

class MailComposeViewController;

enum class MailComposeResult
{
    Cancelled,
    Saved,
    Sent,
    Failed
};

class MailComposeViewControllerDelegate
{
  public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The form is done with; the presenter dismisses it.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result) = 0;
};

// What the composer sends or saves.
struct MailMessage
{
    std::string to;
    std::string subject;
    std::string body;                    // plain text
    std::string attachmentPath;          // the local file
    std::string attachmentName;          // the name the recipient sees
    std::optional<std::string> mimeType; // none: sent as application/octet-stream
};

class MailComposeViewController : public tb::ViewController
{
  public:
    static constexpr const char* kInterfaceName = "MailComposeViewController";
    static constexpr const char* kMailProgram = "xdg-email";
    static constexpr int kMailProgramTimeoutMs = 30000;
    static constexpr const char* kSendingLabel = "Opening Mail";

    MailComposeViewController();

    std::weak_ptr<MailComposeViewControllerDelegate> mailComposeDelegate;

    void setToRecipient(const std::string& to);
    void setSubject(const std::string& subject);
    void setMessageBody(const std::string& body);
    // The file to attach, the MIME type (none when the system knows none) and the attachment's name.
    void addAttachment(const std::string& path, std::optional<std::string> mimeType, const std::string& fileName);

    // The message as the form now holds it.
    MailMessage message() const;

    // Hands the message to the mail client behind the overlay: false when it cannot start (the form says why),
    // else later finishes with Sent when the client took it, or offers "Save Message…".
    bool send();
    // Whether a send waits for the mail program.
    bool sending() const { return sending_; }
    // The overlay of the last send (none before one).
    const std::shared_ptr<tb::ProgressHUD>& progressHUD() const { return progressHUD_; }
    // Writes the message as a MIME message file; finishes with Saved on success.
    bool saveMessage(const std::string& path);
    void cancel();

    // Whether the form offers "Save Message…" (after a send that no mail client took).
    bool savingOffered() const;
    std::string statusText() const;

    void ViewDidLoad() override;

    // The attachment's name made safe as one file name: "/" and control characters replaced by "_", leading
    // dots dropped; "attachment" when nothing is left.
    static std::string safeFileName(const std::string& name);
    // The message in RFC 5322 form: multipart/mixed with the plain-text body and the file in Base64; none when
    // the file cannot be read.
    static std::optional<std::string> messageText(const MailMessage& message, const std::string& boundary);
    // Removes the "share-*" folders of earlier runs from the temporary directory (at start).
    static void clearSharedAttachments();

  private:
    void finish(MailComposeResult result);
    void mailProgramEnded(const tb::ProgramResult& result);
    void showStatus(const std::string& text, bool offerSaving);
    void chooseFileAndSave();

    MailMessage pending_;
    std::shared_ptr<tb::TextField> toField_, subjectField_;
    std::shared_ptr<tb::TextView> bodyView_;
    std::shared_ptr<tb::Label> attachmentLabel_, statusLabel_;
    std::shared_ptr<tb::Button> saveButton_;
    std::shared_ptr<tb::ProgressHUD> progressHUD_;
    bool finished_ = false;
    bool sending_ = false;
};
