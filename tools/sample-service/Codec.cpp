/*
 * Turns bytes to and from Base64, computes MD5 digests and seeded hashes, draws pseudo-random
 * numbers, and reads UTF-8 and integers out of raw text. The functions work from their arguments
 * alone; the one thing carried from call to call is the state of an Rng, so equal states give
 * equal draws as long as the calls come in the same order. mix64 is a single step of that
 * generator, and hashText uses it to spread the seed. Bad input is reported by value: nullopt, a
 * length of 0 or the caller's fallback.
 */
#include "Codec.h"

#include <array>
#include <cstring>

namespace sample {

namespace {
// A character's position is its value, so the order must match the offsets in base64Value: 'a' at
// 26, '0' at 52.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Accepts the standard and the URL-safe alphabet, even mixed in one text. Gives -1 for anything
// else; padding and line breaks are dealt with by the decoder.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    // A space counts as a plus, since form decoding turns "+" into a space.
    if (c == '+' || c == ' ' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter: where char is signed, a byte from 0x80 up would otherwise spread its
        // sign over the higher bits.
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    // One or two bytes are left over. "A" becomes "QQ==" and "AB" becomes "QUI=".
    if (i < bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Padding is optional: "QQ" and "QQ==" both give "A". Leftover bits short of a byte are dropped,
// and an empty text decodes to an empty string, not nullopt.
std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        int v = base64Value(c);
        if (v < 0) return std::nullopt;
        // Bits already written out are not cleared; they move up and off the top. At most 6 unread
        // bits wait here, so 32 are enough.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}

// MD5 (RFC 1321).
std::string md5Hex(std::string_view bytes) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string msg(bytes);
    uint64_t bitLen = uint64_t(bytes.size()) * 8;
    // Padding: one 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 bytes, low byte
    // first. A 3-byte input fills one block, while a 56-byte one needs two.
    msg.push_back(char(0x80));
    while (msg.size() % 64 != 56) msg.push_back(0);
    for (int i = 0; i < 8; ++i) msg.push_back(char((bitLen >> (8 * i)) & 0xff));
    auto rotl = [](uint32_t x, int c) { return (x << c) | (x >> (32 - c)); };
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + off + 4 * i);
            // Puts the words together byte by byte, low byte first, so the digest does not depend
            // on the machine's byte order.
            w[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
            else { f = c ^ (b | ~d); g = (7 * i) % 16; }
            // d is saved first, since the shifts below overwrite it before a can take it. b is
            // computed last and still uses the old a.
            uint32_t tmp = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + w[g], r[i]);
            a = tmp;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint32_t v : h) {
        // Each word is written low byte first, giving 32 lowercase hex digits in all.
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = (v >> (8 * i)) & 0xff;
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

// Xors in each byte and then multiplies, so the order of the bytes counts. An empty text gives the
// start value, which still depends on the seed.
uint64_t hashText(std::string_view text, uint64_t seed) {
    uint64_t h = 1469598103934665603ull ^ mix64(seed);
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t mix64(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Returns what mix64 gives for the state before the call. The state moves by a fixed odd step, so
// it passes through all 2^64 values before it repeats.
uint64_t Rng::next() {
    state_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int64_t Rng::range(int64_t lo, int64_t hi) {
    // An empty or one-value range returns without a draw, so the numbers that follow are the same
    // as if the call had not been made.
    if (hi <= lo) return lo;
    // Both ends are included: range(3, 7) has a span of 5 and adds 0 to 4 to 3.
    uint64_t span = uint64_t(hi - lo) + 1;
    return lo + int64_t(next() % span);
}

bool Rng::chance(double p) {
    // The top 53 bits, as many as a double holds exactly, become a number from 0 up to but not
    // including 1. So p = 0 never succeeds and p = 1 always does, and each uses up one draw.
    return double(next() >> 11) * (1.0 / 9007199254740992.0) < p;
}

// The byte length of the character at i, or 0 at the end of the text or where the bytes are not
// valid UTF-8. A caller stepping by the result must handle 0, or it would stay in place.
size_t utf8CharLength(std::string_view text, size_t i) {
    if (i >= text.size()) return 0;
    const auto at = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = at(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // 0xc0 and 0xc1 could only begin overlong forms, and bytes above 0xf4 only values past
    // 0x10ffff, so neither is taken as a lead byte.
    if (b >= 0xc2 && b <= 0xdf) n = 2, cp = b & 0x1f;
    else if (b >= 0xe0 && b <= 0xef) n = 3, cp = b & 0x0f;
    else if (b >= 0xf0 && b <= 0xf4) n = 4, cp = b & 0x07;
    else return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (at(i + k) & 0x3f);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. E0 80 80 fails as 0 is
    // below 0x800; E4 B8 AD gives 0x4E2D and passes.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte left out. With three-byte characters and a limit of 4, byte 4 is
    // a continuation, so the end moves back to 3 and one whole character stays.
    size_t end = maxBytes;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (uint8_t(text[end]) & 0xc0) == 0x80) --end;
    // A view into the caller's text, not a copy, so that text must outlive it.
    return text.substr(0, end);
}

// Reads an optional sign and digits after spaces or tabs and ignores what follows, so "12abc"
// gives 12. The fallback is returned when no digit is found, as for "" or "-".
int64_t leadingInt(std::string_view text, int64_t fallback) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return fallback;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v > (INT64_MAX - 9) / 10) break;  // saturate instead of overflowing
        v = v * 10 + (text[i] - '0');
    }
    return neg ? -v : v;
}

}  // namespace sample
