#pragma once
// The chapter request of the reader: GET "v3/app/ios/phone/comic/chapter" for one chapter's page list,
// with a file cache of the replies (Utility's chapter reply cache, one directory per comic, one file per
// chapter) that answers first, so that a chapter opened again shows at once and reads without a network.
//
// The owner is told once per send: from the cache when there is one, else from the network. With
// refresh the network is still asked after a cache answer; its reply then only refreshes returnData,
// chapterData and the cache file. Only a reply whose "data"."stateCode" is 1 is written to the cache,
// so an error reply or an error page never hides the network behind the cache, and only while the
// account it was asked for is still the one logged in (the cache is dropped when an account ends).
//
// One object serves one chapter and one send (isReturnFinish is never reset). Main thread, except the
// blocking sendSynRequestAndCacheIsRefresh, which runs on the caller's thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "class/service/BaseWebService.h"
#include "class/service/HttpBaseServiceDelegate.h"

class GetChapterInfoService : public BaseWebService, public HttpBaseServiceDelegate {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<GetChapterInfoService> init() { return std::make_shared<GetChapterInfoService>(); }

    // Answers from the cache when the chapter file can be read and a delegate is given (before this
    // returns), and then asks the network only when refresh is true; without a cache it asks the
    // network, and the delegate hears the outcome on the main thread.
    void sendAsynRequestAndCacheWithDelegate_isRefresh(std::weak_ptr<HttpBaseServiceDelegate> delegate, bool refresh);
    // A blocking twin: the cache file when it can be read (refresh is not used), else a blocking send.
    void sendSynRequestAndCacheIsRefresh(bool refresh);

    // Its own completion: forwards to requestDelegate unless the owner was answered from the cache.
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    // Keeps the reply bytes, caches them when they are a successful reply and parses them as sent
    // (nulls stay nulls).
    bool handleResponseData(const std::string& bytes) override;
    // Writes the bytes to this chapter's cache file on a global queue.
    void saveDataToCache(const std::string& bytes);
    static bool isCacheExist(const std::string& path);
    // The JSON map into chapterData, else none.
    void parseResponseString(const std::string& text) override;

    // Whether reply bytes may be cached: JSON whose top level is a map with "data"."stateCode" 1 and a
    // page list that reads whole and holds at least one page.
    static bool isCacheableReply(std::string_view bytes);
    // The same check on a reply already parsed.
    static bool isCacheableParsedReply(const platform::Value& reply);

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comic/chapter"; }
    // "chapter_id" = chapterId, "imgtype" = "1" (whatever imgtype holds).
    platform::Value parameter() override;

    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    // Names the cache directory; not sent.
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& imgtype() const { return imgtype_; }
    void setImgtype(Text v) { imgtype_ = std::move(v); }
    // The parsed reply (a map) or Missing.
    const platform::Value& chapterData() const { return chapterData_; }
    void setChapterData(platform::Value v) { chapterData_ = std::move(v); }
    // The raw reply bytes last used, from the cache or the network.
    const std::string& returnData() const { return returnData_; }
    std::shared_ptr<HttpBaseServiceDelegate> requestDelegate() const { return requestDelegate_.lock(); }
    void setRequestDelegate(std::weak_ptr<HttpBaseServiceDelegate> v) { requestDelegate_ = std::move(v); }
    // The chapter's cache file, set at each send ("" when no cache directory could be made).
    const std::string& cachePath() const { return cachePath_; }
    bool isReturnFinish() const { return isReturnFinish_; }

private:
    // Sets cachePath; answers the bytes of the cache file when it exists and can be read.
    std::optional<std::string> readCache();

    Text chapterId_;
    Text comicId_;
    Text imgtype_;
    platform::Value chapterData_;
    std::string returnData_;
    std::weak_ptr<HttpBaseServiceDelegate> requestDelegate_;
    std::string cachePath_;
    bool isReturnFinish_ = false;
};
