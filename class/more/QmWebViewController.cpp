#include "class/more/QmWebViewController.h"

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

std::shared_ptr<QmWebViewController> QmWebViewController::initWithURL(const std::string& url) {
    return initWithURLRequest(URLRequest::requestWithURL(url));
}

std::shared_ptr<QmWebViewController> QmWebViewController::initWithURLRequest(const URLRequest& request) {
    auto controller = std::make_shared<QmWebViewController>();
    controller->request_ = request;
    return controller;
}

void QmWebViewController::loadView() {
    auto bounds = Screen::mainScreen().bounds();
    auto root = View::create(bounds);
    root->setBackgroundColor(Color::white());
    topBar_ = TopBarView::initWithFrame(Rect(0, 0, bounds.size.width, kTopBarHeight));
    topBar_->setDelegate(std::dynamic_pointer_cast<QmWebViewController>(shared_from_this()));
    if (auto option = topBar_->optionBtn()) {
        option->setTitle(optionTitle_);
        option->setHidden(optionTitle_.empty());
    }
    webView_ = WebView::create(Rect(0, kTopBarHeight, bounds.size.width, bounds.size.height - kTopBarHeight));
    root->addSubview(webView_);
    root->addSubview(topBar_);
    setView(root);
    if (loadsOnLoad() && !request_.url.empty()) webView_->loadRequest(request_);
}

void QmWebViewController::setOptionBtnTitle(const std::string& title) {
    optionTitle_ = title;
    if (topBar_ && topBar_->optionBtn()) {
        topBar_->optionBtn()->setTitle(title);
        topBar_->optionBtn()->setHidden(title.empty());
    }
}

void QmWebViewController::loadRequest(const URLRequest& request) {
    request_ = request;
    if (!webView_) return;
    webView_->stopLoading();
    webView_->loadRequest(request);
}

void QmWebViewController::backLastPage() {
    if (auto nav = navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(true);
    } else if (presentingViewController()) {
        dismissViewControllerAnimated(true);
    }
}
