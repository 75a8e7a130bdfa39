/*
 * Reading takes two steps, raw bytes first and a strict decode second, and both public readers
 * share them: one keeps the decoded text, the other uses the decode only as a check and returns
 * the bytes. A failure comes back as an empty optional, with the reason written through the error
 * pointer if one was given. fileLoaded puts the text into the view that ViewDidLoad has set up.
 */
#include "app/viewers/text/TextExtensionViewController.h"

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

namespace
{

std::optional<QByteArray> ReadWhole(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = "The file could not be opened: " + file.errorString().toStdString() + ".";
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading fails, so without this check a partly
    // read file would pass as whole. An empty file is no error and gives empty bytes.
    if (file.error() != QFileDevice::NoError)
    {
        if (error)
            *error = "The file could not be read: " + file.errorString().toStdString() + ".";
        return std::nullopt;
    }
    return bytes;
}

// Strict UTF-8: overlong forms, surrogates, code points past U+10FFFF and cut sequences are refused. A leading
// byte order mark is dropped from the text.
std::optional<QString> DecodeUtf8(const QByteArray& bytes, std::string* error)
{
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would keep it
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding runs on conversion to QString, so hasError() means something only after this
    // assignment.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
    {
        if (error)
            *error = "The file is not UTF-8 text.";
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QString> TextExtensionViewController::readUtf8File(const std::string& path, std::string* error)
{
    std::optional<QByteArray> bytes = ReadWhole(path, error);
    if (!bytes)
        return std::nullopt;
    return DecodeUtf8(*bytes, error);
}

std::optional<QByteArray> TextExtensionViewController::readUtf8Bytes(const std::string& path, std::string* error)
{
    std::optional<QByteArray> bytes = ReadWhole(path, error);
    if (!bytes || !DecodeUtf8(*bytes, error))
        return std::nullopt;
    // The check dropped the mark only from its own QString; these bytes still hold it.
    if (bytes->startsWith("\xef\xbb\xbf"))
        bytes->remove(0, 3);
    return bytes;
}

QString TextExtensionViewController::firstCharacters(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    // Counts UTF-16 units: with count 80 and a high surrogate at index 79, 79 units remain.
    QString cut = text.left(count);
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
    // A success ends in "(null)" in place of an error; a failure has "(null)" in place of the
    // text, then the reason.
    if (logsText_)
        tb::systemLog("TEST: " + (text ? firstCharacters(*text, 80).toStdString() : std::string("(null)")) + ". " +
                      (text ? std::string("(null)") : error));
}
