// Hashes and encodings the S3 client needs (SHA-256, HMAC-SHA-256, MD5, hex, base64), on OpenSSL EVP.
#pragma once

#include <string>
#include <string_view>

namespace s3 {

// Raw SHA-256 digest (32 bytes) of `data`.
[[nodiscard]] std::string Sha256(std::string_view data);
// SHA-256 of `data` in lower-case hexadecimal, as S3 wants it in X-Amz-Content-Sha256.
[[nodiscard]] std::string Sha256Hex(std::string_view data);
// Raw HMAC-SHA-256 (32 bytes) of `data` under `key`.
[[nodiscard]] std::string HmacSha256(std::string_view key, std::string_view data);
// Base64 of the raw MD5 digest of `data`, the form of a Content-Md5 header.
[[nodiscard]] std::string Md5Base64(std::string_view data);

[[nodiscard]] std::string HexEncode(std::string_view bytes);
[[nodiscard]] std::string Base64Encode(std::string_view bytes);

// SHA-256 of the empty payload, in hexadecimal.
inline constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace s3
