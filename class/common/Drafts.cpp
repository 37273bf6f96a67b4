/*
 * Keeps the drafts in one process-wide map under each target's key string. Every operation reaches
 * the map through inThisLogin, which compares the stored login generation with the current one and
 * empties the map on a mismatch, so even a plain read can drop drafts.
 */
#include "class/common/Drafts.h"

#include <map>

#include "class/service/LoginGeneration.h"
#include "platform/foundation/Text.h"

namespace {

struct Kept {
    LoginGeneration login;
    std::map<std::string, std::string> texts;
};

// Every draft kept is of one login; a look made in another drops them all first.
std::map<std::string, std::string>& inThisLogin() {
    static Kept kept;
    const LoginGeneration now = LoginGeneration::current();
    if (!(kept.login == now)) {
        kept.texts.clear();
        kept.login = now;
    }
    return kept.texts;
}

}  // namespace

void Drafts::keep(const DraftTarget& target, const std::string& text) {
    auto& texts = inThisLogin();
    // Only the emptiness test uses the trimmed copy; the text is stored as typed, so sent must be
    // given the same untrimmed text to match it.
    if (platform::text::trim(text).empty()) texts.erase(target.key());
    else texts[target.key()] = text;
}

std::string Drafts::text(const DraftTarget& target) {
    const auto& texts = inThisLogin();
    const auto it = texts.find(target.key());
    return it == texts.end() ? std::string() : it->second;
}

void Drafts::sent(const DraftTarget& target, const std::string& sentText) {
    auto& texts = inThisLogin();
    const auto it = texts.find(target.key());
    if (it != texts.end() && it->second == sentText) texts.erase(it);
}

void Drafts::forget(const DraftTarget& target) { inThisLogin().erase(target.key()); }

void Drafts::resetForTests() { inThisLogin().clear(); }
