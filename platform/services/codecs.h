// Digests and text codecs: SHA-1 as lower-case hexadecimal (cache file names), SHA-256 (PKCE), Base64 in its
// standard, MIME-wrapped and URL-safe forms with strict decoding, and UUID texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace tb
{

using Bytes = std::vector<uint8_t>;

// SHA-1 of the text's UTF-8 bytes as 40 lower-case hexadecimal digits.
std::string sha1Hex(std::string_view utf8);
std::string sha1Hex(const QString& text);
// SHA-256 digest (32 bytes) of the bytes.
Bytes sha256(std::string_view bytes);

// Standard alphabet with "=" padding, on one line.
std::string base64Encode(std::string_view bytes);
std::string base64Encode(const Bytes& bytes);
// Standard alphabet wrapped at 76 columns with CRLF between lines (no line break after the last), for MIME.
std::string base64EncodeMime(std::string_view bytes);
std::string base64EncodeMime(const Bytes& bytes);
// URL-safe alphabet ("-" and "_") without padding.
std::string base64UrlEncode(std::string_view bytes);
std::string base64UrlEncode(const Bytes& bytes);

// Strict decoding: none for a character outside the alphabet (line breaks and spaces included), a length
// that is not a multiple of 4, misplaced padding, or unused bits that are not zero.
std::optional<Bytes> base64Decode(std::string_view text);
// Strict decoding of the URL-safe unpadded form: none for padding, a character outside that alphabet, a
// length that leaves one character over, or unused bits that are not zero.
std::optional<Bytes> base64UrlDecode(std::string_view text);

// A new random UUID as 36 upper-case characters grouped 8-4-4-4-12.
std::string uuidString();

} // namespace tb
