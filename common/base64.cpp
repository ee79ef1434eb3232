/*
 * Base64 in the standard alphabet. encode hands the work to OpenSSL's EVP_EncodeBlock in pieces;
 * decode walks the text itself against a 256-entry table and checks each rule strictly.
 */
#include "common/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

namespace brisvane::base64 {
namespace {

constexpr std::uint8_t kInvalid = 0xff;

// Built at compile time: every byte maps to kInvalid except the 64 alphabet characters, which map
// to their 6-bit values.
constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kInvalid;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return t;
}

constexpr auto kTable = makeTable();

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    if (bytes.empty()) return out;
    out.resize(4 * ((bytes.size() + 2) / 3) + 1); // EVP_EncodeBlock adds a NUL
    // EVP_EncodeBlock takes an int length; answers here are far below that,
    // but larger inputs are encoded piecewise in whole groups all the same.
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    // A multiple of three, so only the last piece can end in padding and the pieces join into one
    // valid text.
    constexpr std::size_t kStep = 3 * (1u << 20);
    while (in_pos < bytes.size()) {
        std::size_t n = std::min(kStep, bytes.size() - in_pos);
        int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + out_pos),
                                      reinterpret_cast<const unsigned char*>(bytes.data() + in_pos),
                                      static_cast<int>(n));
        in_pos += n;
        out_pos += static_cast<std::size_t>(written);
    }
    // EVP_EncodeBlock's count leaves out its NUL, so this drops it. For example, 4 input bytes
    // reserve 9 characters and keep 8.
    out.resize(out_pos);
    return out;
}

Result<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return fail(Error::InvalidBase64);
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') {
        pad = 1;
        if (text[text.size() - 2] == '=') pad = 2;
    }
    std::string out;
    try {
        out.reserve(text.size() / 4 * 3);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    const std::size_t data_len = text.size() - pad;
    std::uint32_t acc = 0;
    std::size_t bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') return fail(Error::InvalidBase64); // padding inside the text
        std::uint8_t v = kTable[c];
        if (v == kInvalid) return fail(Error::Base64DecodeError);
        // Each character adds 6 bits, and a byte is emitted once 8 are held. For "TQ==", T (19)
        // and Q (16) give acc 1232 with 12 bits, which emits 1232 >> 4 = 77 and leaves 4 bits, all
        // zero. Older bits shift off the top of acc unused.
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // What padding drops must be zero, so every text has one decoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return fail(Error::InvalidBase64);
    return out;
}

} // namespace brisvane::base64
