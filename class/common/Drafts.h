#pragma once
// What a person typed on a writing screen and has not sent: kept for the session, for the thing it was
// written to (a comic's thread, a comment answered, a page, the feedback), and shown again when that
// writing screen opens for the same thing. A draft is its login's: it is filed under the login
// generation it was typed in, and once another login is in use (a logout and a login, even of the same
// account) every draft of the earlier one is dropped unread, so no draft shows under another login.
// Sending it clears it. Kept in memory only; main thread only.
#include <optional>
#include <string>
#include <utility>

#include "class/service/LoginGeneration.h"

class DraftTarget {
public:
    // A new comment on a comic's thread.
    static DraftTarget comment(const std::string& comicId) { return DraftTarget("comment/" + comicId); }
    // A reply to one comment.
    static DraftTarget reply(const std::string& commentId) { return DraftTarget("reply/" + commentId); }
    // An on-page comment on one page of a chapter.
    static DraftTarget onPageComment(const std::string& comicId, const std::string& chapterId, const std::string& pageId) {
        return DraftTarget("page/" + comicId + "/" + chapterId + "/" + pageId);
    }
    // The feedback form's description, and the feedback conversation's message.
    static DraftTarget feedback() { return DraftTarget("feedback"); }
    static DraftTarget feedbackMessage() { return DraftTarget("feedback-message"); }
    // The feedback form's contact, typed and not yet sent.
    static DraftTarget feedbackContact() { return DraftTarget("feedback-contact"); }

    const std::string& key() const { return key_; }
    friend bool operator==(const DraftTarget&, const DraftTarget&) = default;

private:
    explicit DraftTarget(std::string key) : key_(std::move(key)) {}
    std::string key_;
};

class Drafts {
public:
    // Keeps the text typed for the target in the login in use; a text of only white space forgets it.
    static void keep(const DraftTarget& target, const std::string& text);
    // The draft kept for the target in the login in use; empty when there is none.
    static std::string text(const DraftTarget& target);
    // The text sent for the target went: its draft is cleared unless the person has typed on since
    // (then the draft is what they typed, not what went).
    static void sent(const DraftTarget& target, const std::string& sentText);
    static void forget(const DraftTarget& target);
    static void resetForTests();
};

// What a writing screen shows: the draft of one target, as of one login. A screen left open across a
// login change (in another tab's stack) asks it before it shows its text again.
class DraftShown {
public:
    // Whether the screen must put in the target's draft now: the first time, for another target, or
    // when the text on screen was typed in a login no longer in use.
    bool needsShowing(const DraftTarget& target) const {
        return !target_ || !(*target_ == target) || !shownIn_.isCurrent();
    }
    void shown(const DraftTarget& target) {
        target_ = target;
        shownIn_ = LoginGeneration::current();
    }
    // The target of the text on screen while it is the login's in use.
    std::optional<DraftTarget> current() const { return shownIn_.isCurrent() ? target_ : std::nullopt; }

private:
    std::optional<DraftTarget> target_;
    LoginGeneration shownIn_;
};
