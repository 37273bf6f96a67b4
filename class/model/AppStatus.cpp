/*
 * Keeps the application's status record in memory and moves it to and from a keyed archive. One
 * mutex guards all the fields: the accessors take it for a single field, while copying, encoding
 * and decoding hold it across the whole record. A new field has to be added to the assignment
 * operator, the accessor list and both coder methods, or it is lost on a copy or a restart.
 */
#include "class/model/AppStatus.h"

#include "class/model/RecordText.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<AppStatus> AppStatus::init() { return std::make_shared<AppStatus>(); }

std::shared_ptr<AppStatus> AppStatus::initWithDefaults() {
    // The fields not set below keep the values of a bare record, such as rankVersion 0, isSort
    // false and no deviceToken.
    auto status = init();
    status->appOpenCount_ = 0;
    status->appHelpBookshelfCount_ = 0;
    status->appHelpCommentCount_ = 0;
    status->appHelpFirstPageCount_ = 0;
    status->showComicGuideCount_ = 0;
    status->fromAppStore_ = 1;
    status->bookshelfUpdateTime_ = platform::now();
    status->readStatus_ = 1;
    std::string id = platform::Device::persistentIdentifier();
    // An empty identifier is not stored, so deviceId stays none and callers can tell that there is
    // no identifier.
    if (!id.empty()) status->deviceId_ = id;
    status->sign_ = "0";
    return status;
}

// A mutex can't be copied, so the new record gets its own and takes the values through the
// assignment operator, which locks the source.
AppStatus::AppStatus(const AppStatus& other) : platform::Codable() { *this = other; }

AppStatus& AppStatus::operator=(const AppStatus& other) {
    // Must come before the lock: on self-assignment both arguments would be the same non-recursive
    // mutex, locked twice by one thread.
    if (this == &other) return *this;
    // Takes both mutexes with deadlock avoidance, so a = b on one thread and b = a on another
    // can't block each other for good.
    std::scoped_lock lock(mutex_, other.mutex_);
    appOpenCount_ = other.appOpenCount_;
    appHelpBookshelfCount_ = other.appHelpBookshelfCount_;
    appHelpFirstPageCount_ = other.appHelpFirstPageCount_;
    appHelpCommentCount_ = other.appHelpCommentCount_;
    bookshelfUpdateTime_ = other.bookshelfUpdateTime_;
    deviceId_ = other.deviceId_;
    fromAppStore_ = other.fromAppStore_;
    showComicGuideCount_ = other.showComicGuideCount_;
    rankVersion_ = other.rankVersion_;
    auto_update_ = other.auto_update_;
    sign_ = other.sign_;
    isSort_ = other.isSort_;
    readStatus_ = other.readStatus_;
    is_month_ = other.is_month_;
    deviceToken_ = other.deviceToken_;
    return *this;
}

// Generates a locked getter and setter for a field. The getter returns a copy, so no reference
// outlives the lock. Each call locks separately, so a read followed by a set is not atomic: two
// threads that both read 4 and both store 5 lose one count.
#define STATUS_ACCESSORS(Type, field, Setter)           \
    Type AppStatus::field() const {                     \
        std::lock_guard lock(mutex_);                   \
        return field##_;                                \
    }                                                   \
    void AppStatus::Setter(Type v) {                    \
        std::lock_guard lock(mutex_);                   \
        field##_ = std::move(v);                        \
    }

STATUS_ACCESSORS(int64_t, appOpenCount, setAppOpenCount)
STATUS_ACCESSORS(int64_t, appHelpBookshelfCount, setAppHelpBookshelfCount)
STATUS_ACCESSORS(int64_t, appHelpFirstPageCount, setAppHelpFirstPageCount)
STATUS_ACCESSORS(int64_t, appHelpCommentCount, setAppHelpCommentCount)
STATUS_ACCESSORS(std::optional<double>, bookshelfUpdateTime, setBookshelfUpdateTime)
STATUS_ACCESSORS(AppStatus::Text, deviceId, setDeviceId)
STATUS_ACCESSORS(int64_t, fromAppStore, setFromAppStore)
STATUS_ACCESSORS(int64_t, showComicGuideCount, setShowComicGuideCount)
STATUS_ACCESSORS(int64_t, rankVersion, setRankVersion)
STATUS_ACCESSORS(int64_t, auto_update, setAuto_update)
STATUS_ACCESSORS(AppStatus::Text, sign, setSign)
STATUS_ACCESSORS(bool, isSort, setIsSort)
STATUS_ACCESSORS(int64_t, readStatus, setReadStatus)
STATUS_ACCESSORS(int64_t, is_month, setIs_month)
STATUS_ACCESSORS(AppStatus::Text, deviceToken, setDeviceToken)

#undef STATUS_ACCESSORS

void AppStatus::encodeWithCoder(platform::Coder& coder) const {
    // Reads the fields directly, since calling an accessor here would lock the same mutex again.
    // The key texts must match those in initWithCoder, or the value is not found on loading.
    std::lock_guard lock(mutex_);
    coder.encodeInt64(appOpenCount_, "appOpenCount");
    coder.encodeInt64(appHelpBookshelfCount_, "appHelpBookshelfCount");
    coder.encodeInt64(appHelpFirstPageCount_, "appHelpFirstPageCount");
    coder.encodeInt64(appHelpCommentCount_, "appHelpCommentCount");
    coder.encodeDate(bookshelfUpdateTime_, "bookshelfUpdateTime");
    coder.encodeText(deviceId_, "deviceId");
    coder.encodeInt64(fromAppStore_, "fromAppStore");
    coder.encodeInt64(showComicGuideCount_, "showComicGuideCount");
    coder.encodeInt64(rankVersion_, "rankVersion");
    coder.encodeInt64(auto_update_, "auto_update");
    coder.encodeText(sign_, "sign");
    coder.encodeBool(isSort_, "isSort");
    coder.encodeInt64(readStatus_, "readStatus");
    coder.encodeInt64(is_month_, "is_month");
    coder.encodeText(deviceToken_, "deviceToken");
}

void AppStatus::initWithCoder(const platform::Coder& coder) {
    // Held for the whole load, so no accessor sees a half-loaded record. Every field is
    // overwritten, so defaults set earlier don't survive: an archive without "readStatus" gives 0,
    // not the 1 of initWithDefaults.
    std::lock_guard lock(mutex_);
    appOpenCount_ = coder.decodeInt64("appOpenCount");
    appHelpBookshelfCount_ = coder.decodeInt64("appHelpBookshelfCount");
    appHelpFirstPageCount_ = coder.decodeInt64("appHelpFirstPageCount");
    appHelpCommentCount_ = coder.decodeInt64("appHelpCommentCount");
    bookshelfUpdateTime_ = coder.decodeDate("bookshelfUpdateTime");
    deviceId_ = RecordText::decodeText(coder, "deviceId");
    fromAppStore_ = coder.decodeInt64("fromAppStore");
    showComicGuideCount_ = coder.decodeInt64("showComicGuideCount");
    rankVersion_ = coder.decodeInt64("rankVersion");
    auto_update_ = coder.decodeInt64("auto_update");
    // The version check stores "sign" as the server sent it, a number as often as a text.
    sign_ = RecordText::decodeText(coder, "sign");
    isSort_ = coder.decodeBool("isSort");
    readStatus_ = coder.decodeInt64("readStatus");
    is_month_ = coder.decodeInt64("is_month");
    deviceToken_ = RecordText::decodeText(coder, "deviceToken");
}
