/*
 * Picks a fault for each request and fills reply bodies with hostile values. next() numbers the
 * request, lets the seed and that number decide whether it is hit, and takes the kind from a
 * second counter. hostileBody() uses none of that state and edits a copy of the body. waitSlow()
 * and stop() share a flag under a mutex, so stopping ends the waits in progress.
 */
#include "Faults.h"

#include <chrono>
#include <cstdio>
#include <iterator>

#include "Codec.h"

namespace sample {

const char* faultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None: return "none";
    case FaultKind::Slow: return "slow";
    case FaultKind::Drop: return "drop";
    case FaultKind::HtmlError: return "html";
    case FaultKind::BadJson: return "json";
    case FaultKind::Hostile: return "hostile";
    }
    return "none";
}

Faults::Faults(uint64_t seed, double rate, int slowMs)
    : seed_(seed), rate_(rate < 0 ? 0 : rate > 1 ? 1 : rate), slowMs_(slowMs < 0 ? 0 : slowMs) {}

FaultKind Faults::next() {
    uint64_t n = requests_.fetch_add(1);
    FaultKind kind = FaultKind::None;
    if (rate_ > 0) {
        // A fresh generator for each request, seeded from its number, keeps the draw independent
        // of what other threads drew before.
        Rng rng(mix64(seed_ ^ 0xfa017ull) ^ mix64(n));
        // Adding 1 skips None: hit 0 gives Slow (1), hit 4 Hostile (5), hit 5 Slow again.
        if (rng.chance(rate_)) kind = FaultKind(1 + hits_.fetch_add(1) % (kFaultKinds - 1));
    }
    counts_[int(kind)].fetch_add(1);
    return kind;
}

namespace {

// Ids that would climb out of a folder, take a folder's own file's name, count as several or hide.
const char* const kHostileIds[] = {"../../../../etc", "chapterInfo", "comicInfo.txt", "1,2,3", ".hidden", "a/b", ".."};
const char* const kHostileLinks[] = {"file:///etc/hostname", "FILE:///etc/passwd", " file:///etc/hostname",
                                     "javascript:alert(1)", "data:text/html,<title>x</title>"};
const char* const kIdKeys[] = {"comic_id", "chapter_id", "image_id", "comicId", "chapterId"};
const char* const kLinkKeys[] = {"wapUrl", "url"};
const char* const kTextKeys[] = {"content", "description", "name", "comic_desc"};

// One endless word: the n-th is plain letters, then combining marks, wide letters, emoji, and tabs
// between letters.
std::string endlessWord(uint64_t n) {
    static const char* const units[] = {"A", "\xcc\x81", "\xe6\xbc\xab", "\xf0\x9f\x91\xa8", "\tx"};
    const char* unit = units[n % std::size(units)];
    // Whole units are appended, so no character is cut; units of 1 to 4 bytes all end at exactly
    // 3000.
    std::string out;
    while (out.size() < 3000) out += unit;  // long past any row, short enough for a monkey run
    return out;
}

// Where the JSON value starting at `at` ends (a text, number, literal); npos for a list or map.
size_t valueEnd(const std::string& s, size_t at) {
    if (at >= s.size()) return std::string::npos;
    if (s[at] == '"') {
        for (size_t i = at + 1; i < s.size(); ++i) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // text.
            if (s[i] == '\\') ++i;
            else if (s[i] == '"') return i + 1;
        }
        return std::string::npos;
    }
    if (s[at] == '{' || s[at] == '[') return std::string::npos;
    size_t i = at;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

void replaceValues(std::string& body, const char* key, const std::string& value) {
    // The opening quote keeps "name" from matching inside "comic_name". The value must follow the
    // colon directly, as Json::dumpTo() writes it.
    const std::string needle = std::string("\"") + key + "\":";
    std::string quoted = "\"";
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
            continue;
        }
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    for (size_t at = body.find(needle); at != std::string::npos; at = body.find(needle, at)) {
        size_t start = at + needle.size();
        size_t end = valueEnd(body, start);
        if (end == std::string::npos) {
            // A list or map stays, but the search goes on inside it, so nested keys are still
            // replaced.
            at = start;
            continue;
        }
        body.replace(start, end - start, quoted);
        // Going on behind the new value keeps the inserted text out of the search.
        at = start + quoted.size();
    }
}

}  // namespace

std::string hostileBody(const std::string& body, const std::string& contentType, uint64_t n) {
    std::string out = body;
    if (contentType.find("json") != std::string::npos) {
        // Each table wraps at its own length: n = 8 takes id 1 of 7, link 3 of 5 and word unit 3
        // of 5.
        for (const char* key : kIdKeys) replaceValues(out, key, kHostileIds[n % std::size(kHostileIds)]);
        for (const char* key : kLinkKeys) replaceValues(out, key, kHostileLinks[n % std::size(kHostileLinks)]);
        for (const char* key : kTextKeys) replaceValues(out, key, endlessWord(n));
    } else if (contentType.find("html") != std::string::npos) {
        std::string links;
        for (const char* link : kHostileLinks) links += std::string("<a href=\"") + link + "\">x</a>";
        links += "<script>location.href='file:///etc/hostname'</script>";
        size_t end = out.rfind("</body>");
        out.insert(end == std::string::npos ? out.size() : end, links);
    }
    return out;
}

void Faults::waitSlow() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is tested before sleeping, so a call after stop() returns at once, and a spurious
    // wake-up does not shorten the delay.
    stopped_.wait_for(lock, std::chrono::milliseconds(slowMs_), [&] { return stopping_; });
}

void Faults::stop() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

}  // namespace sample
