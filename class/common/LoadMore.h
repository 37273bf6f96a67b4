#pragma once
// The paging of a list that loads page by page: the page a pull-up asks for next, the page under way,
// and the end once a page says there is no more. Every paging list keeps one, so they all follow the
// same rules:
// - only a page whose rows arrived moves the list on: a failed page is asked again by the next pull,
//   so no page of rows is ever skipped;
// - one page at a time: a reply is matched to the page it answers, a reply of a page no longer under
//   way (a pull-down started page 1 meanwhile) counts for nothing;
// - without a network nothing is sent, the user is told, and nothing is left loading: the caller ends
//   its pull at once;
// - a failure is shown to the user (`showFailure`), never only swallowed.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>

class LoadMore {
public:
    static constexpr const char* kNoNetworkText = "网络死掉了，请揉捏客户端或刷新重试";
    static constexpr const char* kServerFailedText = "请求服务器失败，请检查网络设置";
    static constexpr int64_t kNoticeSeconds = 2;

    // Page 1 goes out (a first load or a pull-down): the list starts over, whatever was under way.
    int64_t startFirstPage();
    // Whether a pull-up may ask for the next page now: not while a page is under way or after the end,
    // and not without a network (then the user is told). Nothing is sent when it answers false.
    bool mayLoadNext();
    // The next page goes out; answers its number.
    int64_t startNextPage();
    // The page's rows arrived; with `last` the list has ended. Answers false (and changes nothing) for
    // a page that is not the one under way.
    bool pageArrived(int64_t page, bool last = false);
    // The page did not arrive: the next pull asks for it again. Answers false for a page not under way.
    bool pageFailed(int64_t page);
    // The page under way went without a reply (cancelled); nothing moves.
    void dropPageUnderWay() { underWay_.reset(); }
    // The list's end is lifted (a pull-down), or set without a page (a reply that said so).
    void setEnded(bool ended) { ended_ = ended; }

    int64_t nextPage() const { return nextPage_; }
    // The last page whose rows arrived; 0 before any.
    int64_t lastArrivedPage() const { return nextPage_ - 1; }
    std::optional<int64_t> pageUnderWay() const { return underWay_; }
    bool isLoading() const { return underWay_.has_value(); }
    bool ended() const { return ended_; }

    // What a failed load tells the user: the network is gone, or the service failed.
    static std::string failureText();
    // The service's own words for a failure when it sent some, else failureText().
    static std::string failureText(const std::string& serviceText);
    // Tells it with the application's timed notice.
    static void showFailure();
    static void showNotice(const std::string& text);

private:
    int64_t nextPage_ = 1;
    std::optional<int64_t> underWay_;
    bool ended_ = false;
};
