/*
 * Tracks the page being loaded and whether the list has ended. A pull asks mayLoadNext, then calls
 * startNextPage; the reply goes to pageArrived or pageFailed.
 */
#include "class/common/LoadMore.h"

#include "class/common/AppServices.h"
#include "class/common/Utility.h"
#include "class/service/ServiceWords.h"

int64_t LoadMore::startFirstPage() {
    nextPage_ = 1;
    ended_ = false;
    underWay_ = 1;
    return 1;
}

bool LoadMore::mayLoadNext() {
    // Tested before the network, so a pull that would load nothing anyway shows no notice.
    if (underWay_ || ended_) return false;
    if (!Utility::isExistenceNetwork()) {
        showNotice(kNoNetworkText);
        return false;
    }
    return true;
}

int64_t LoadMore::startNextPage() {
    underWay_ = nextPage_;
    return nextPage_;
}

bool LoadMore::pageArrived(int64_t page, bool last) {
    // An empty underWay_ equals no page number, so a second reply for the same page is refused
    // too.
    if (underWay_ != page) return false;
    underWay_.reset();
    nextPage_ = page + 1;
    ended_ = last;
    return true;
}

bool LoadMore::pageFailed(int64_t page) {
    if (underWay_ != page) return false;
    underWay_.reset();
    nextPage_ = page;
    return true;
}

std::string LoadMore::failureText() {
    return Utility::isExistenceNetwork() ? kServerFailedText : kNoNetworkText;
}

std::string LoadMore::failureText(const std::string& serviceText) {
    return serviceWords::orElse(serviceText, failureText());
}

void LoadMore::showFailure() { showNotice(failureText()); }

void LoadMore::showNotice(const std::string& text) {
    // Without a running shell the notice is dropped.
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, kNoticeSeconds);
}
