#include "class/service/GetChapterInfoService.h"

#include "class/service/UtilityBase.h"
#include "class/model/Page1.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"

using platform::Value;

namespace {

Value parseMap(const std::string& bytes) {
    // No null rewrite here: a cached or fresh chapter reply is read with its nulls.
    Value reply = Value::parseJSON(bytes);
    return reply.isMap() ? reply : Value();
}

}  // namespace

Value GetChapterInfoService::parameter() {
    return Value::map({{"chapter_id", chapterId_.value_or(std::string())}, {"imgtype", "1"}});
}

bool GetChapterInfoService::isCacheableReply(std::string_view bytes) { return isCacheableParsedReply(Value::parseJSON(bytes)); }

bool GetChapterInfoService::isCacheableParsedReply(const Value& reply) {
    const Value& state = reply["data"]["stateCode"];
    bool success = false;
    if (state.isInt()) success = state.longLongValue() == 1;
    else if (state.isReal()) success = state.doubleValue() == 1.0;
    else if (state.isText()) success = state.text() == "1";
    if (!success) return false;
    // The copy answers ahead of the network for a week: a success whose pages cannot be read (no list,
    // a damaged entry, none at all) must not take the place of a chapter that shows.
    const auto pages = Page1::pageListWithChapterReply(reply);
    return pages && !pages->empty();
}

bool GetChapterInfoService::isCacheExist(const std::string& path) { return UtilityBase::isFileExist(path); }

std::optional<std::string> GetChapterInfoService::readCache() {
    // Both ids come from replies: the checked join keeps the read inside the comic's cache folder.
    cachePath_ = UtilityBase::chapterJsonCacheFileWithComicID_chapterID(comicId_.value_or(std::string()),
                                                                        chapterId_.value_or(std::string()))
                     .value_or(std::string());
    if (cachePath_.empty() || !isCacheExist(cachePath_) || platform::files::isDirectory(cachePath_))
        return std::nullopt;
    return platform::files::read(cachePath_);
}

void GetChapterInfoService::sendAsynRequestAndCacheWithDelegate_isRefresh(std::weak_ptr<HttpBaseServiceDelegate> delegate,
                                                                          bool refresh) {
    requestDelegate_ = std::move(delegate);
    auto owner = requestDelegate_.lock();
    if (auto cached = readCache(); cached && owner) {
        returnData_ = std::move(*cached);
        parseResponseString(platform::text::isValidUtf8(returnData_) ? returnData_ : std::string());
        isReturnFinish_ = true;
        // Told at once, before this returns: the reader shows a cached chapter without a turn of the loop.
        owner->requestDidFinishWithService_andError(std::static_pointer_cast<HttpBaseService>(shared_from_this()),
                                                    std::nullopt);
        if (!refresh) return;
    }
    auto self = std::dynamic_pointer_cast<GetChapterInfoService>(shared_from_this());
    asynchronousRequestWithDelegate(std::weak_ptr<HttpBaseServiceDelegate>(
        std::static_pointer_cast<HttpBaseServiceDelegate>(self)));
}

void GetChapterInfoService::sendSynRequestAndCacheIsRefresh(bool refresh) {
    (void)refresh;  // a readable cache always answers
    if (auto cached = readCache()) {
        returnData_ = std::move(*cached);
        parseResponseString(platform::text::isValidUtf8(returnData_) ? returnData_ : std::string());
        return;
    }
    synchronousRequest();
}

void GetChapterInfoService::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                 const std::optional<platform::HttpError>& error) {
    (void)service;
    if (isReturnFinish_) return;  // the owner heard from the cache already: once per send
    auto owner = requestDelegate_.lock();
    if (!owner) return;
    // Held for the call: the owner may drop its last reference to this request while it is told.
    auto self = shared_from_this();
    owner->requestDidFinishWithService_andError(self, error);
}

bool GetChapterInfoService::handleResponseData(const std::string& bytes) {
    returnData_ = bytes;
    // Parsed once; the parsed form also decides the cache (the parser refuses what is not UTF-8, so a
    // body the check skips could not have been cached either).
    parseResponseString(platform::text::isValidUtf8(bytes) ? bytes : std::string());
    // Only a successful reply is kept: an error reply or error page would otherwise be answered from
    // the cache for a week, ahead of the network. Only one for the account logged in: the pages of a
    // chapter bought by an account that has logged out since are not kept for the next one.
    if (isCacheableParsedReply(chapterData_) && sentForAccountInUse()) saveDataToCache(bytes);
    return true;
}

void GetChapterInfoService::saveDataToCache(const std::string& bytes) {
    // The generation of now: a removal made before the write runs (after a purchase) wins over it.
    platform::dispatchGlobal([comicId = comicId_.value_or(std::string()), chapterId = chapterId_.value_or(std::string()),
                              bytes, generation = UtilityBase::chapterJsonCacheGeneration()] {
        // Write failures are ignored: the chapter is simply fetched again next time.
        UtilityBase::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comicId, chapterId, bytes, generation);
    });
}

void GetChapterInfoService::parseResponseString(const std::string& text) { chapterData_ = parseMap(text); }
