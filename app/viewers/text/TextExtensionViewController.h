// What the text viewers share ("txt", "log"): the whole file decoded as strict UTF-8 into the read-only
// text view; a file that is not UTF-8 (or cannot be read) leaves the view empty. The "txt" viewer logs one
// line per file, with the text cut to its first 80 characters: a downloaded file never goes whole into the log.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "app/viewers/ExtensionViewController.h"

namespace tb
{
class TextView;
}

class TextExtensionViewController : public ExtensionViewController
{
  public:
    void ViewDidLoad() override;
    void fileLoaded(const std::string& path) override;

    std::shared_ptr<tb::TextView> textView() const;

    // The whole file as strict UTF-8; none (and the reason in *error) when it cannot be read or is not UTF-8.
    static std::optional<QString> readUtf8File(const std::string& path, std::string* error = nullptr);
    // The same, left as UTF-8 bytes (a leading byte order mark dropped, as the decoding drops it).
    static std::optional<QByteArray> readUtf8Bytes(const std::string& path, std::string* error = nullptr);
    // The first count characters of text (a surrogate pair is never split).
    static QString firstCharacters(const QString& text, int count);

  protected:
    TextExtensionViewController(std::string interfaceName, bool logsText);

  private:
    bool logsText_;
};
