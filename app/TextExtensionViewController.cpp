/*
 * Shows a text file in a read-only editor and supplies the strict UTF-8 reader that the source
 * viewer shares. fileLoaded reads the whole file into memory, fills the editor and, when logging
 * is on, writes the start of the text or the error to the system log.
 */
#include "app/TextExtensionViewController.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QStringDecoder>

#include "platform/services/system_log.h"
#include "platform/ui/text_input.h"

TextExtensionViewController::TextExtensionViewController(std::string interfaceName, bool logsText)
    : ExtensionViewController(std::move(interfaceName)), logsText_(logsText)
{
}

std::shared_ptr<tb::TextView> TextExtensionViewController::textView() const { return Outlet<tb::TextView>("textView"); }

void TextExtensionViewController::ViewDidLoad()
{
    ExtensionViewController::ViewDidLoad();
    if (auto view = textView())
    {
        view->SetEditable(false);
        // Large files: no wrapping keeps the layout per block cheap.
        view->Editor()->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
}

// Returns nullopt when opening, reading or decoding fails, while an empty file gives an empty
// string. The error text is written only on failure, and the pointer may be null.
std::optional<QString> TextExtensionViewController::readUtf8File(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = "The file could not be opened: " + file.errorString().toStdString() + ".";
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so without this check a truncated file
    // would pass as complete.
    if (file.error() != QFileDevice::NoError)
    {
        if (error)
            *error = "The file could not be read: " + file.errorString().toStdString() + ".";
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end of the data an error instead of holding it for
    // a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
    {
        if (error)
            *error = "The file is not UTF-8 text.";
        return std::nullopt;
    }
    return text;
}

QString TextExtensionViewController::firstCharacters(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    QString cut = text.left(count);
    // The count is in UTF-16 units, so a cut can split a surrogate pair. With count 80 and a pair
    // in units 80 and 81, the result has 79 units.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

void TextExtensionViewController::fileLoaded(const std::string& path)
{
    std::string error;
    std::optional<QString> text = readUtf8File(path, &error);
    if (auto view = textView())
        view->Editor()->setPlainText(text ? *text : QString());
    if (logsText_)
        tb::systemLog("TEST: " + (text ? firstCharacters(*text, 80).toStdString() : std::string("(null)")) + ". " +
                      (text ? std::string("(null)") : error));
}
