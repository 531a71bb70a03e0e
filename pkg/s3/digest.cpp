// Hashes and encodings on OpenSSL EVP.
#include "s3/digest.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

namespace s3 {

namespace {

// EVP_Digest reports the real length in `size` (32 for SHA-256, 16 for MD5), and only that many
// bytes of the larger array are returned.
std::string digest(const EVP_MD* md, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    // Only an allocation failure inside OpenSSL can make this fail.
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
        throw std::bad_alloc();
    }
    // The result is raw bytes and may contain NUL, hence the explicit length.
    return {reinterpret_cast<const char*>(out.data()), size};
}

}  // namespace

std::string Sha256(std::string_view data) {
    return digest(EVP_sha256(), data);
}

std::string Sha256Hex(std::string_view data) {
    return HexEncode(Sha256(data));
}

std::string HmacSha256(std::string_view key, std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    // HMAC signals failure by returning null. The key length is passed as int, as the call
    // requires.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &size) == nullptr) {
        throw std::bad_alloc();
    }
    return {reinterpret_cast<const char*>(out.data()), size};
}

std::string Md5Base64(std::string_view data) {
    return Base64Encode(digest(EVP_md5(), data));
}

std::string HexEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Two digits per byte, high nibble first. For example, the byte 0xA5 becomes "a5".
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0f]);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes) {
    // Four output characters for every three input bytes, rounded up. For example, 5 bytes get
    // 4*((5+2)/3) = 8 characters, padding included.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // Keeps exactly the n characters EVP_EncodeBlock reports writing.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace s3
