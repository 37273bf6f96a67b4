/*
 * Compiles and runs regular expressions with ICU. The constructor compiles the pattern once and
 * sets impl_ only on success, so a null impl_ marks an invalid Regex and each query tests it
 * first. A query converts its text to an ICU string, makes a matcher over it and turns the results
 * back into UTF-8 texts with UTF-16 ranges. When ICU reports a failure, queries answer no match
 * and replaceAll returns the text unchanged.
 */
#include "platform/foundation/Regex.h"

#include <unicode/regex.h>

#include "platform/foundation/IcuText.h"

namespace platform {

struct Regex::Impl {
    // Matchers refer to this pattern rather than copy it, so it must outlive them; impl_ keeps it
    // for the length of a query.
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

using icutext::toUnicode;
using icutext::toUtf8;

// Translates the option bits one by one; unknown bits are ignored. Options 9 (1 + 8) gives
// case-insensitive matching with a dot that also matches line ends.
uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & Regex::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & Regex::IgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & Regex::DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & Regex::AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & Regex::UseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & Regex::UseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

// Call only after a successful find() on `m`, with the same `input` the matcher searches, since
// its offsets index that string.
Regex::Match makeMatch(icu::RegexMatcher& m, const icu::UnicodeString& input) {
    Regex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    int32_t groups = m.groupCount();
    // groupCount() leaves out group 0, the whole match, hence the extra place.
    match.groups.reserve(static_cast<size_t>(groups) + 1);
    match.texts.reserve(static_cast<size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        // ICU calls do nothing when handed a failed status, so without this reset one group's
        // error would spread to the later ones.
        status = U_ZERO_ERROR;
        int32_t start = m.start(g, status);
        int32_t end = m.end(g, status);
        // A group that took no part has start -1. It still gets an entry so that indexes stay
        // aligned: (a)|(b) on "b" leaves group 1 empty and puts "b" in group 2.
        if (U_FAILURE(status) || start < 0) {
            match.groups.push_back(TextRange{});
            match.texts.emplace_back();
            continue;
        }
        // TextRange holds a start and a length: start 3 and end 7 become {3, 4}.
        match.groups.push_back(TextRange{static_cast<size_t>(start), static_cast<size_t>(end - start)});
        match.texts.push_back(toUtf8(input.tempSubStringBetween(start, end)));
    }
    match.range = match.groups.front();
    return match;
}

// The template language: "$" followed by a digit (or "{") names a group and a backslash escapes the
// next character; any other "$" is taken literally.
icu::UnicodeString replacementFor(std::string_view templ) {
    std::string fixed;
    fixed.reserve(templ.size() + 4);
    for (size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c == '\\') {
            // The escaped pair is copied whole, so the "$" in "\$1" is not examined again as the
            // start of a group.
            fixed += c;
            if (i + 1 < templ.size()) fixed += templ[++i];
            else fixed += '\\';  // a trailing backslash stands for itself
            continue;
        }
        if (c == '$') {
            // ICU rejects a "$" that names no group, so such a one gets a backslash: "$1 $x"
            // becomes "$1 \$x". A "$" at the very end is escaped too.
            bool group = i + 1 < templ.size() && ((templ[i + 1] >= '0' && templ[i + 1] <= '9') || templ[i + 1] == '{');
            if (!group) fixed += '\\';
        }
        fixed += c;
    }
    return toUnicode(fixed);
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned options) : pattern_(pattern) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicode(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        error_ = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
        return;
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    impl_ = std::move(impl);
}

bool Regex::matches(std::string_view text) const {
    if (!impl_) return false;
    // The matcher keeps a reference to this string, so it must be a named local that outlives the
    // matcher, here and in the other queries.
    icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return false;
    // Needs the whole text to match: the pattern "ab" fails on "abc" here, while firstMatch finds
    // it.
    UBool whole = m->matches(status);
    return U_SUCCESS(status) && whole;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    if (!impl_) return std::nullopt;
    icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return std::nullopt;
    if (!m->find()) return std::nullopt;
    return makeMatch(*m, input);
}

// Each find() resumes after the previous match, so matches do not overlap: "aa" in "aaaa" gives
// {0, 2} and {2, 2}. ICU steps forward after an empty match, so the loop ends.
std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    if (!impl_) return out;
    icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return out;
    while (m->find()) out.push_back(makeMatch(*m, input));
    return out;
}

size_t Regex::numberOfMatches(std::string_view text) const {
    if (!impl_) return 0;
    icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return 0;
    // Counts without building Match values, which saves converting each group's text.
    size_t n = 0;
    while (m->find()) ++n;
    return n;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    if (!impl_) return std::string(text);
    icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return std::string(text);
    icu::UnicodeString replacement = replacementFor(replacementTemplate);
    // With the pattern (\w+)@(\w+) and the template "$2 at $1", "ann@home" becomes "home at ann".
    icu::UnicodeString result = m->replaceAll(replacement, status);
    // Reached, for example, when a match is replaced by a template naming a group the pattern
    // lacks, such as $3 with one group.
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(result);
}

}  // namespace platform
