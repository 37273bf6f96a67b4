/*
 * Keeps the search history in the user defaults and supplies the search pages with hot keywords
 * and the result page. Saving, reading and clearing share no copy in memory: they meet only in the
 * list stored under kHistoryKey, so a page sees a change once it calls history() again. Both
 * writers synchronize straight after their change.
 */
#include "class/search/SearchSupport.h"

#include <fstream>
#include <sstream>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/search/Kuv_Two_SearchInfoViewController.h"
#include "class/search/SearchServices.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace searchsupport {

std::vector<std::string> history() {
    std::vector<std::string> out;
    const Value list = UserDefaults::standard().arrayForKey(kHistoryKey);
    if (!list.isList()) return out;
    for (const auto& item : list.items()) out.push_back(item.stringValue());
    return out;
}

void clearHistory() {
    auto& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(kHistoryKey);
    defaults.synchronize();
}

std::vector<SearchColorItemInfo> hotKeywords(const HotSearchService& service, const std::optional<HttpError>& error) {
    Value list;
    // The error is tested first, so the reply is consulted only when the request itself went
    // through.
    if (error || !searchReplySucceeded(service.data())) {
        const std::string path = Bundle::pathForResource("HotSearchInfo", "conf");
        std::ifstream in(path, std::ios::binary);
        if (!path.empty() && in) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const Value file = Value::parseJSON(bytes.str());
            // The file has the same nesting as the reply, so one loop below reads both. A file
            // that is absent, unreadable or not a JSON object leaves the list Missing, and the
            // result is empty.
            if (file.isMap()) list = file["data"]["returnData"];
        }
    } else {
        list = service.data()["data"]["returnData"];
    }
    std::vector<SearchColorItemInfo> out;
    if (!list.isList()) return out;
    for (const auto& item : list.items()) {
        SearchColorItemInfo info;
        info.updateInfo(item);
        out.push_back(std::move(info));
    }
    return out;
}

std::shared_ptr<Kuv_Two_SearchInfoViewController> openResultPage(const std::string& text, bool animated,
                                                                   const std::shared_ptr<SearchInfoVCDelegate>& delegate) {
    const Size mode = Screen::mainScreen().currentModeSize();
    // Only an exact 640 by 1136 mode takes the first nib; 750 by 1334, for example, takes the
    // second.
    const char* nib = (mode.width == 640 && mode.height == 1136) ? "Kuv_Two_SearchInfoViewController"
                                                                 : "Kuv_Two_SearchInfoViewController2";
    auto page = Kuv_Two_SearchInfoViewController::initWithNibName_bundle_WithSearchText(nib, text);
    // Set before the push, so the page already has its delegate when it goes on the stack.
    if (delegate) page->setDelegate(delegate);
    auto app = AppServices::shared();
    // Without the app services or this stack the page is still made and returned, just not pushed.
    if (app && app->v11()) app->v11()->pushViewController(page, animated);
    return page;
}

Value recommendOptions() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // An empty user id counts as no id, so no blank "uid" is reported.
    if (user && user->isLogin() && user->userId() && !user->userId()->empty())
        return Value::map({{"uid", *user->userId()}});
    return Value();
}

}  // namespace searchsupport

// Reports the search first, so the report goes out even when the history is full or the text is
// empty. The history is then rebuilt as a new list and written back whole.
void Utility::saveSeachComic(const std::string& text) {
    RecommendSdk::search(text, searchsupport::recommendOptions());
    auto& defaults = UserDefaults::standard();
    const Value stored = defaults.arrayForKey(searchsupport::kHistoryKey);
    // The limit is tested before the text is compared: with 199 entries a new text becomes the
    // 200th, and from then on the stored list stays as it is, even for a text already in it, until
    // the history is cleared.
    if (stored.isList() && stored.size() >= searchsupport::kHistoryLimit) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(searchsupport::kHistoryFullNotice, 2);
        return;
    }
    if (text.empty()) return;
    // The new text goes in front and its older copy is skipped: ["a", "b", "c"] with "b" becomes
    // ["b", "a", "c"].
    Value list = Value::list({Value(text)});
    if (stored.isList())
        for (const auto& item : stored.items())
            if (!(item.isText() && item.text() == text)) list.push(item);
    defaults.setObject(list, searchsupport::kHistoryKey);
    defaults.synchronize();
}
