#include "class/more/QmWebViewController.h"

#include "platform/uikit/Screen.h"
#include "platform/uikit/WebView.h"

using namespace platform;

std::shared_ptr<QmWebViewController> QmWebViewController::initWithURL(const std::string& url) {
    auto controller = std::make_shared<QmWebViewController>();
    controller->url_ = url;
    return controller;
}

void QmWebViewController::loadView() {
    auto bounds = Screen::mainScreen().bounds();
    auto root = View::create(bounds);
    root->setBackgroundColor(Color::white());
    webView_ = WebView::create(bounds);
    root->addSubview(webView_);
    setView(root);
    if (!url_.empty()) webView_->loadRequest(URLRequest::requestWithURL(url_));
}
