// The comic update records: up to which chapter the user has seen each comic's updates.
#include "class/service/UtilityBase.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

using platform::UserDefaults;
using platform::Value;

namespace {

// A record's comic id: its text, or a number's decimal text, so that numbers sent by the server match.
std::string comicOf(const Value& record) {
    const Value& v = record["comicID"];
    // A missing id, or one of another type, becomes empty text, so such a record matches only an
    // empty comicId.
    return v.isText() || v.isNumber() ? v.stringValue() : std::string();
}

// Text is turned into a number first, so "12" and 12 compare equal and 9 comes before 10, which a
// text comparison would reverse.
int64_t chapterNumber(const Value& v) { return v.isNumber() ? v.longLongValue() : Value(v.stringValue()).longLongValue(); }

}  // namespace

bool UtilityBase::checkComicUpdateTimeInSandbox(const std::string& comicId) {
    const Value records = UserDefaults::standard().arrayForKey(kUpdateTimeArrKey);
    for (const auto& r : records.items())
        if (comicOf(r) == comicId) return true;
    return false;
}

// With one record of the comic at chapter 12, asking for 13 gives true and for 12 false. A comic
// without a record gives false as soon as another comic has one.
bool UtilityBase::checkComicUpdateTimeChpaterInfoWithComicID_withChpaterID(const std::string& comicId,
                                                                           const std::string& chapterId) {
    const Value records = UserDefaults::standard().arrayForKey(kUpdateTimeArrKey);
    if (records.items().empty()) return true;
    const int64_t chapter = Value(chapterId).longLongValue();
    for (const auto& r : records.items())
        if (comicOf(r) == comicId && chapterNumber(r["chapterID"]) < chapter) return true;
    return false;
}

Value UtilityBase::backComicUpdateTimeInSandbox() { return UserDefaults::standard().arrayForKey(kUpdateTimeArrKey); }

void UtilityBase::removeComicUpdateTimeInSandbox() {
    UserDefaults::standard().removeObjectForKey(kUpdateTimeArrKey);
    UserDefaults::standard().synchronize();
}

void UtilityBase::saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID(const std::string& comicId,
                                                                          const std::string& chapterId) {
    const Value stored = UserDefaults::standard().arrayForKey(kUpdateTimeArrKey);
    const int64_t chapter = Value(chapterId).longLongValue();
    Value list = Value::list();
    // Limits the drop to one record: with 5 and 7 stored for the comic, saving 9 removes 5 and
    // leaves 7 ahead of the new 9.
    bool dropped = false;
    for (const auto& r : stored.items()) {
        if (!dropped && comicOf(r) == comicId && chapterNumber(r["chapterID"]) < chapter) {
            dropped = true;
            continue;
        }
        list.push(r);
    }
    // Appended whatever the loop found, so saving chapter 12 twice leaves two records of 12.
    list.push(Value::map({{"comicID", Value(comicId)}, {"chapterID", Value(chapterId)}}));
    // Replaces the whole stored list, which is why the loop copies the other comics' records too.
    UserDefaults::standard().setObject(list, kUpdateTimeArrKey);
    UserDefaults::standard().synchronize();
}
