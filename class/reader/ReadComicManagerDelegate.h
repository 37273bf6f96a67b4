#pragma once
// What a reading controller hears from its data source (ReadComicManager), always on the main thread.
//
// The paged reader acts on the index form of a page delivery and leaves the id form empty; the strip
// reader does the reverse. Both forms are sent for every delivery, index form first.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpResponse.h"

namespace platform {
class Image;
class ViewController;
}  // namespace platform
class Tucao;
class Chapter1;
class Page1;

// Why a load ended without its data. Transport failures keep the transport's (negative) code and text.
struct ReadComicError {
    static constexpr int kNoComic = 1;               // the detail reply held no comic
    static constexpr int kMissingComicFile = 2;      // a finished download without its "comicInfo.txt"
    static constexpr int kMalformedChapterReply = 3; // the chapter reply was not a page list
    static constexpr int kPageLoadFailed = 4;        // a page's picture could not be read
    static constexpr int kNoChapter = 5;             // no chapter to load (empty chapter list, bad index)

    int code = 0;
    std::string message;

    static ReadComicError make(int code, std::string message) { return ReadComicError{code, std::move(message)}; }
    static ReadComicError fromHttp(const platform::HttpError& e) { return ReadComicError{e.code, e.message}; }
};

using TucaoList = std::vector<std::shared_ptr<Tucao>>;
using PageBytes = std::shared_ptr<const std::string>;

// Why the chapter gate refused a chapter (the prompt raised, if any, carries the same tag).
enum class ReadGateRefusal {
    NeedsPurchase = 1000,    // coin chapter, enough coins: the purchase prompt
    NeedsCoins = 2000,       // coin chapter, too few coins: the top-up prompt
    NeedsLogin = 3000,       // coin chapter, not logged in
    NeedsLoginForVip = 5000, // seven-day lock, not logged in
    NeedsVip = 6000,         // seven-day lock, logged in without VIP
    Silent = 0,              // refused without a prompt (store-review rules)
};

class ReadComicManagerDelegate {
public:
    virtual ~ReadComicManagerDelegate() = default;

    // The comic with its chapter list is known (none), or obtaining it failed.
    virtual void comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) = 0;
    // A chapter's page list was set (or the all-chapters mode ended), or the chapter load failed.
    virtual void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) = 0;
    // A page of the window was loaded (bytes, comments or none, decoded picture) or failed (no bytes,
    // no comments). status: the load was a reload after a change of image quality.
    virtual void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
        const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t pageIndex,
        const std::shared_ptr<const platform::Image>& image, bool status) = 0;
    virtual void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(
        const PageBytes& data, const std::optional<TucaoList>& tucao, const std::optional<std::string>& pageId,
        const std::shared_ptr<const platform::Image>& image, bool status) = 0;

    // ---- Queries and optional operations (empty defaults) ----

    // The strip reader answers true: it counts pages over the whole comic and never has a chapter's
    // page list sent twice.
    virtual bool isReelReadController() const { return false; }
    // The pixel size the reader draws a page's picture at, when it knows it before the picture comes (the
    // strip); the page is decoded at that size, so its pixels are drawn one to one. (0, 0): not known.
    virtual std::pair<int, int> pagePictureDrawnPixels(const Page1& page) const {
        (void)page;
        return {0, 0};
    }
    // The reader's own controller: the login and VIP screens of the chapter gate are presented from it.
    virtual std::shared_ptr<platform::ViewController> readerViewController() { return nullptr; }
    // The gate refused a chapter: the reader ends its loading state (overlay, progress, placeholder).
    virtual void chapterLoadDidStopAtGateWithChapterId_refusal(const std::optional<std::string>& chapterId,
                                                                ReadGateRefusal refusal) {
        (void)chapterId;
        (void)refusal;
    }
    // A coin purchase from the gate succeeded: the reader reloads the chapter from its first page.
    virtual void skipeToChapterWithChapterId(const std::optional<std::string>& chapterId) { (void)chapterId; }
};
