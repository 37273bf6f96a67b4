#pragma once
// Regular expressions in the platform's (ICU) syntax. Ranges are in UTF-16 code units of the
// searched text, as the platform reports them. A pattern that does not compile gives an invalid
// Regex whose queries answer "no match"; nothing throws.
//
// A Regex is immutable after construction and may be shared between threads; each query makes its
// own matcher.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Text.h"

namespace platform {

class Regex {
public:
    // Option bits, with the platform's raw values so that stored option numbers (such as 9) work.
    enum Option : unsigned {
        None = 0,
        CaseInsensitive = 1,
        AllowCommentsAndWhitespace = 2,
        IgnoreMetacharacters = 4,
        DotMatchesLineSeparators = 8,
        AnchorsMatchLines = 16,
        UseUnixLineSeparators = 32,
        UseUnicodeWordBoundaries = 64,
    };

    struct Match {
        TextRange range;                  // the whole match
        std::vector<TextRange> groups;    // index 0 is the whole match; a group that took no part is not found
        std::vector<std::string> texts;   // the text of each group ("" when it took no part)
        const std::string& text() const { return texts.front(); }
        std::string group(size_t i) const { return i < texts.size() ? texts[i] : std::string(); }
    };

    Regex() = default;  // invalid
    explicit Regex(std::string_view pattern, unsigned options = None);

    bool isValid() const { return impl_ != nullptr; }
    const std::string& pattern() const { return pattern_; }
    const std::string& errorText() const { return error_; }  // why the pattern did not compile

    // True when the whole text matches (as a "MATCHES" predicate tests).
    bool matches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    size_t numberOfMatches(std::string_view text) const;
    // Replaces every match by the template, where $0..$9 (and ${n}) stand for groups and a backslash
    // escapes the next character. An invalid regex answers the text unchanged.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
    std::string pattern_;
    std::string error_;
};

}  // namespace platform
