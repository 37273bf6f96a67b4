#pragma once
// The search requests: the hot keywords, the type-ahead suggestions and the result pages. Each keeps
// its reply in `data` when it is a JSON object (Missing otherwise); the owner reads it on the main
// thread in its delegate call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

// A search request whose reply is kept whole in `data` when it is a JSON object (Missing otherwise).
class SearchMapService : public BaseWebService {
public:
    int kuvHttpMethod() override { return kHttpGet; }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};

// GET "v3/app/ios/phone/search/hotkeywords" with "num".
class HotSearchService : public SearchMapService {
public:
    static std::shared_ptr<HotSearchService> init() { return std::make_shared<HotSearchService>(); }
    ~HotSearchService() override;

    std::string path() override { return "v3/app/ios/phone/search/hotkeywords"; }
    platform::Value parameter() override;

    int32_t num = 0;
};

// GET "v3/app/ios/phone/search/relative?inputText=1" with "type" and "inputText": the path carries its
// own "?inputText=1", so the address holds two "?" and the typed text arrives as the last item.
class RecommendInfoService : public SearchMapService {
public:
    static std::shared_ptr<RecommendInfoService> init() { return std::make_shared<RecommendInfoService>(); }
    ~RecommendInfoService() override;

    std::string path() override { return "v3/app/ios/phone/search/relative?inputText=1"; }
    platform::Value parameter() override;

    int32_t type = 0;
    std::string inputText;
};

// GET "v3/app/ios/phone/search/rslist" with "page" and "q"; the service sends 30 comics a page.
class ResultSearchService : public SearchMapService {
public:
    static constexpr int kPageSize = 30;
    static std::shared_ptr<ResultSearchService> init() { return std::make_shared<ResultSearchService>(); }
    ~ResultSearchService() override;

    std::string path() override { return "v3/app/ios/phone/search/rslist"; }
    platform::Value parameter() override;

    int32_t page = 1;
    std::string q;
};

// The message of a successful search reply.
bool searchReplySucceeded(const platform::Value& data);

class SearchComicDTO;

// The older page's hot keyword: "tag" and "search_num".
struct CloudTag {
    std::string name;
    std::string searchCount;
};

// GET "ios/phone/hot_keywords.php" with "num"; the keywords are the reply's "data" list.
class GetCloudTagService : public BaseWebService {
public:
    static std::shared_ptr<GetCloudTagService> init() { return std::make_shared<GetCloudTagService>(); }
    ~GetCloudTagService() override;
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/hot_keywords.php"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

    int64_t num = 15;
    std::vector<CloudTag> tagList;
};

// GET "ios/phone/search.php" with "q", "page" and "from"; one page of SearchComicDTO rows and a total.
class GetComicWithKeyword : public BaseWebService {
public:
    static std::shared_ptr<GetComicWithKeyword> init() { return std::make_shared<GetComicWithKeyword>(); }
    ~GetComicWithKeyword() override;
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/search.php"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

    std::string searchKey;
    int64_t page = 0;
    int64_t totolCount = 0;
    const std::vector<std::shared_ptr<SearchComicDTO>>& comicSearchList() const { return comicSearchList_; }
    // Whether the reply carried a result list at all (an error page or a broken reply does not).
    bool replyHadList() const { return replyHadList_; }

private:
    std::vector<std::shared_ptr<SearchComicDTO>> comicSearchList_;
    bool replyHadList_ = false;
};

// GET "v3/app/ios/phone/search/recommend" with "type" and "inputText": the editor's push list.
class EditorPushService : public SearchMapService {
public:
    static std::shared_ptr<EditorPushService> init() { return std::make_shared<EditorPushService>(); }
    ~EditorPushService() override;
    std::string path() override { return "v3/app/ios/phone/search/recommend"; }
    platform::Value parameter() override {
        return platform::Value::map({{"type", int64_t(type)}, {"inputText", inputText}});
    }

    int32_t type = 0;
    std::string inputText;
};
