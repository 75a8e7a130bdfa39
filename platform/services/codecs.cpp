/*
 * Computes digests, Base64 forms and UUID texts by converting between standard types and Qt's byte
 * arrays. The Bytes overloads of the encoders view their data as text and call the string_view
 * ones. Both decoders check the length first, then share DecodeCanonical, which accepts a text
 * only if encoding the result gives it back.
 */
#include "platform/services/codecs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QUuid>

namespace tb
{
namespace
{
QByteArray Raw(std::string_view bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }
// Borrows the vector's memory, so the view must not outlive it or a change to its size.
std::string_view View(const Bytes& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::string Std(const QByteArray& a) { return std::string(a.constData(), static_cast<size_t>(a.size())); }

// Decodes with Qt, refusing what Qt reports, then refuses any text that is not exactly what encoding the
// result gives back (Qt accepts a missing padding and non-zero unused bits).
std::optional<Bytes> DecodeCanonical(std::string_view text, QByteArray::Base64Options options)
{
    QByteArray input = Raw(text);
    auto result = QByteArray::fromBase64Encoding(input, options | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // "QQ==" and "QR==" both hold the byte 0x41, but encoding gives "QQ==", so "QR==" is refused.
    if (result.decoded.toBase64(options) != input)
        return std::nullopt;
    return Bytes(result.decoded.begin(), result.decoded.end());
}
} // namespace

std::string sha1Hex(std::string_view utf8)
{
    return Std(QCryptographicHash::hash(Raw(utf8), QCryptographicHash::Sha1).toHex());
}

std::string sha1Hex(const QString& text)
{
    return Std(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

Bytes sha256(std::string_view bytes)
{
    QByteArray digest = QCryptographicHash::hash(Raw(bytes), QCryptographicHash::Sha256);
    return Bytes(digest.begin(), digest.end());
}

std::string base64Encode(std::string_view bytes) { return Std(Raw(bytes).toBase64()); }
std::string base64Encode(const Bytes& bytes) { return base64Encode(View(bytes)); }

std::string base64EncodeMime(std::string_view bytes)
{
    std::string flat = base64Encode(bytes);
    std::string out;
    // Allows two bytes of line break per 76 characters: 58 input bytes encode to 80 characters,
    // wrapped as 76 + 2 + 4 = 82.
    out.reserve(flat.size() + flat.size() / 76 * 2);
    for (size_t i = 0; i < flat.size(); i += 76)
    {
        // The break goes before every line but the first, so nothing trails the last line and
        // empty input stays empty.
        if (i)
            out += "\r\n";
        out.append(flat, i, 76);
    }
    return out;
}
std::string base64EncodeMime(const Bytes& bytes) { return base64EncodeMime(View(bytes)); }

std::string base64UrlEncode(std::string_view bytes)
{
    return Std(Raw(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
std::string base64UrlEncode(const Bytes& bytes) { return base64UrlEncode(View(bytes)); }

std::optional<Bytes> base64Decode(std::string_view text)
{
    // Empty text passes and decodes to an empty result, not to none.
    if (text.size() % 4 != 0)
        return std::nullopt;
    return DecodeCanonical(text, QByteArray::Base64Encoding);
}

std::optional<Bytes> base64UrlDecode(std::string_view text)
{
    // A single leftover character carries 6 bits, too few for a byte; leftovers of 2 or 3
    // characters give 1 or 2 bytes.
    if (text.size() % 4 == 1 || text.find('=') != std::string_view::npos)
        return std::nullopt;
    return DecodeCanonical(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::string uuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace tb
