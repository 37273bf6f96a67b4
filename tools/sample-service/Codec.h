#pragma once
// Small codecs the service needs: Base64 (standard alphabet with padding), MD5 as lowercase hex, a
// deterministic random sequence and stable hashing of texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sample {

std::string base64Encode(std::string_view bytes);
// Decodes standard Base64; spaces are read as "+" (a form decoder may have turned them into spaces)
// and line breaks are skipped. Nothing when the text is not Base64.
std::optional<std::string> base64Decode(std::string_view text);

std::string md5Hex(std::string_view bytes);

// FNV-1a, for stable keys derived from texts.
uint64_t hashText(std::string_view text, uint64_t seed = 0);

// splitmix64: a tiny, fast deterministic sequence; the catalogue and the fault choice both draw from it.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // Uniform in [lo, hi] (inclusive); lo when hi < lo.
    int64_t range(int64_t lo, int64_t hi);
    // True with probability p.
    bool chance(double p);

private:
    uint64_t state_;
};

uint64_t mix64(uint64_t x);

// The length of the well-formed UTF-8 character at offset i (1 to 4), or 0 when the bytes there are
// not one (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
size_t utf8CharLength(std::string_view text, size_t i);
// The text cut to at most maxBytes without splitting a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// The leading decimal integer of a text ("12abc" is 12, "" and "abc" are the fallback).
int64_t leadingInt(std::string_view text, int64_t fallback = 0);

}  // namespace sample
