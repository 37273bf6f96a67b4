// The in-app web page's browser toolbar and its share sheet.
#include "class/more/QmWebViewController.h"

#include "platform/media/Image.h"
#include "platform/sdk/ActivityViewController.h"
#include "platform/sdk/DocumentInteractionController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/NavigationController.h"

using namespace platform;

namespace {

constexpr const char* kBackImage = "QmWebViewController.bundle/QmWebViewControllerBack";
constexpr const char* kNextImage = "QmWebViewController.bundle/QmWebViewControllerNext";
constexpr double kArrowWidth = 18;

bool isWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// The first web address among the sheet's items.
std::string webAddressIn(const Value& items) {
    // Items are tried in sheet order and the first match wins. When none matches, the empty string
    // returned is what makes the activities decline.
    for (size_t i = 0; i < items.size(); ++i)
        if (const std::string url = items[i].stringValue(); isWebAddress(url)) return url;
    return {};
}

// Opens the sheet's web address in another application; what differs is the address it opens.
class OpenAddressActivity : public Activity {
public:
    OpenAddressActivity(std::string type, std::string title) : type_(std::move(type)), title_(std::move(title)) {}
    std::string activityType() const override { return type_; }
    std::string activityTitle() const override { return title_; }
    // Asks about the address that would really be opened, not the shared one, so the Chrome entry
    // depends on whether something on the device accepts Chrome's scheme.
    bool canPerformWithActivityItems(const Value& items) const override {
        const std::string url = webAddressIn(items);
        return !url.empty() && Application::sharedApplication().canOpenURL(addressToOpen(url));
    }
    // Must run before performActivity, which gets no items of its own and opens whatever was kept
    // here; with nothing kept it does nothing.
    void prepareWithActivityItems(const Value& items) override { url_ = webAddressIn(items); }
    void performActivity() override {
        if (!url_.empty()) Application::sharedApplication().openURL(addressToOpen(url_));
    }

protected:
    virtual std::string addressToOpen(const std::string& url) const { return url; }

private:
    std::string type_, title_, url_;
};

// Chrome takes a web address under its own schemes: "googlechrome" for http, "googlechromes" for https.
class OpenInChromeActivity : public OpenAddressActivity {
public:
    OpenInChromeActivity() : OpenAddressActivity(QmWebViewController::kOpenInChromeActivity, "在 Chrome 中打开") {}

protected:
    std::string addressToOpen(const std::string& url) const override {
        const bool secure = url.rfind("https:", 0) == 0;
        return (secure ? "googlechromes" : "googlechrome") + url.substr(url.find(':'));
    }
};

}  // namespace

namespace {

// A toolbar button's action: the page's operation, while the page lives.
BarButtonItem::Action sendTo(QmWebViewController& page, void (QmWebViewController::*operation)()) {
    // The page holds its toolbar items and each item holds its action, so a strong pointer here
    // would form a cycle and keep the page alive. The page must already be owned by a shared_ptr
    // when an item is first asked for.
    std::weak_ptr<QmWebViewController> weak = std::static_pointer_cast<QmWebViewController>(page.shared_from_this());
    return [weak, operation](BarButtonItem&) {
        if (auto s = weak.lock()) ((*s).*operation)();
    };
}

std::shared_ptr<BarButtonItem> arrow(const char* image, BarButtonItem::Action action) {
    auto item = BarButtonItem::initWithImage_style_target_action(Image::named(image), BarButtonItemStyle::Plain, std::move(action));
    item->setWidth(kArrowWidth);
    return item;
}

}  // namespace

// The item is cached because updateToolbarItems asks for it twice, once to set its enabled state
// and once to place it; both calls must reach the same object.
std::shared_ptr<BarButtonItem> QmWebViewController::backBarButtonItem() {
    if (!backItem_) backItem_ = arrow(kBackImage, sendTo(*this, &QmWebViewController::goBackTapped));
    return backItem_;
}

std::shared_ptr<BarButtonItem> QmWebViewController::forwardBarButtonItem() {
    if (!forwardItem_) forwardItem_ = arrow(kNextImage, sendTo(*this, &QmWebViewController::goForwardTapped));
    return forwardItem_;
}

std::shared_ptr<BarButtonItem> QmWebViewController::refreshBarButtonItem() {
    if (!refreshItem_)
        refreshItem_ = BarButtonItem::initWithBarButtonSystemItem_target_action(
            BarButtonSystemItem::Refresh, sendTo(*this, &QmWebViewController::reloadTapped));
    return refreshItem_;
}

std::shared_ptr<BarButtonItem> QmWebViewController::stopBarButtonItem() {
    if (!stopItem_)
        stopItem_ = BarButtonItem::initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Stop,
                                                                            sendTo(*this, &QmWebViewController::stopTapped));
    return stopItem_;
}

std::shared_ptr<BarButtonItem> QmWebViewController::actionBarButtonItem() {
    if (!actionItem_) {
        std::weak_ptr<QmWebViewController> weak = std::static_pointer_cast<QmWebViewController>(shared_from_this());
        // Written out instead of using sendTo, because actionButtonTapped takes the tapped item
        // and so does not fit sendTo's argument-free operation.
        actionItem_ = BarButtonItem::initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Action, [weak](BarButtonItem& sender) {
            if (auto s = weak.lock()) s->actionButtonTapped(sender);
        });
    }
    return actionItem_;
}

// Rebuilds the whole row from the web view's present state, so it has to be called again whenever
// loading or history changes. Before the web view exists, both arrows are disabled and the reload
// button is shown.
void QmWebViewController::updateToolbarItems() {
    const bool loading = webView_ && webView_->isLoading();
    backBarButtonItem()->setEnabled(webView_ && webView_->canGoBack());
    forwardBarButtonItem()->setEnabled(webView_ && webView_->canGoForward());
    // Spacers are made anew on every update, unlike the five real buttons, which are reused.
    auto space = [](BarButtonSystemItem kind) { return BarButtonItem::initWithBarButtonSystemItem_target_action(kind); };
    auto edge = [&] {
        auto fixed = space(BarButtonSystemItem::FixedSpace);
        fixed->setWidth(0);
        return fixed;
    };
    // The flexible spaces spread the four visible buttons evenly between the two zero-width edges.
    // Stop and reload share one slot, so the row has nine entries whichever of them is shown.
    toolbarItems_ = {edge(),
                     backBarButtonItem(),
                     space(BarButtonSystemItem::FlexibleSpace),
                     forwardBarButtonItem(),
                     space(BarButtonSystemItem::FlexibleSpace),
                     loading ? stopBarButtonItem() : refreshBarButtonItem(),
                     space(BarButtonSystemItem::FlexibleSpace),
                     actionBarButtonItem(),
                     edge()};
}

void QmWebViewController::goBackTapped() {
    if (webView_) webView_->goBack();
}

void QmWebViewController::goForwardTapped() {
    if (webView_) webView_->goForward();
}

void QmWebViewController::reloadTapped() {
    if (webView_) webView_->reload();
}

void QmWebViewController::stopTapped() {
    if (webView_) webView_->stopLoading();
    // Chooses the stop or reload slot again straight after the stop instead of waiting for an
    // event from the web view.
    updateToolbarItems();
}

void QmWebViewController::actionButtonTapped(BarButtonItem&) {
    // Prefers the address the web view is on now, which may differ from the page's own after the
    // reader has followed links. The page's request is the fallback before loading, and with no
    // address at all there is nothing to share.
    std::string url = webView_ ? webView_->request().url : std::string();
    if (url.empty()) url = request_.url;
    if (url.empty()) return;
    if (url.rfind("file:///", 0) == 0) {
        // Held in a member because the system does not keep this controller alive while its menu
        // is showing; a local would be destroyed on return.
        documentController_ = DocumentInteractionController::interactionControllerWithURL(url);
        documentController_->presentOptionsMenuFromRect_inView_animated(view()->bounds(), view(), true);
        return;
    }
    // The address is the only item. If it is not a web address, both custom activities turn it
    // down in canPerformWithActivityItems.
    auto sheet = ActivityViewController::initWithActivityItems_applicationActivities(
        Value::list({Value(url)}),
        {std::make_shared<OpenAddressActivity>(kOpenInBrowserActivity, "在浏览器中打开"), std::make_shared<OpenInChromeActivity>()});
    presentViewController(sheet, true);
}

// Leaves a page that was pushed; without a navigation controller it does nothing. A presented page
// is left through doneButtonTapped instead.
void QmWebViewController::doBack() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void QmWebViewController::doneButtonTapped() { dismissViewControllerAnimated(true); }
