/*
 * Builds two plain pages, each laid out once when its view loads. The product page places an icon
 * and two green labels by fixed offsets from the screen width. The notice page gives the area
 * below its top bar to a web view and loads there the address stored by its factory. Both leave
 * through the same animated pop.
 */
#include "class/more/NoticePages.h"

#include "class/common/Utility.h"
#include "class/more/MorePageParts.h"
#include "platform/uikit/Label.h"

using platform::Color;
using platform::Rect;

// Both arguments are ignored; the layout is built in viewDidLoad.
std::shared_ptr<KuvProductViewController> KuvProductViewController::initWithNibName_bundle(const std::string&,
                                                                                           const std::string&) {
    return std::make_shared<KuvProductViewController>();
}

// The 60-point icon is centred by half of the remaining width: on a 320-point screen x is (320 -
// 60) / 2 = 130.
void KuvProductViewController::viewDidLoad() {
    auto v = view();
    const double width = platform::Screen::mainScreen().bounds().size.width;
    v->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    morepages::addTopBar(*this, "蓝蛟阁出品", 0, 45);
    Utility::createImageView_frame_parent_tag(std::string("qnlIPad"), Rect((width - 60) / 2, 80, 60, 60), v, 0);
    const Color green = Utility::colorWithHexString("67c907");
    title1_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string("蓝蛟阁漫画 HD"), Rect(0, 155, width, 26), v,
                                                                               true, 18, 0, green);
    title2_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
        std::string("为平板打造的大屏漫画阅读体验，书架与阅读记录与手机同步。"), Rect(30, 190, width - 60, 44), v, true, 13, 0, green);
}

void KuvProductViewController::backLastPage() { morepages::popAnimated(*this); }

// The address has to be stored before the view loads, because viewDidLoad reads it once.
std::shared_ptr<AfficheViewController> AfficheViewController::initWithStringURL(const std::string& url) {
    auto c = std::make_shared<AfficheViewController>();
    c->url_ = url;
    return c;
}

void AfficheViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    const auto screen = platform::Screen::mainScreen().bounds().size;
    morepages::addTopBar(*this, "公告", 0, 45);
    // The web view starts where the 45-point bar ends and loses that height, so a 568-point screen
    // leaves it 523.
    webView_ = platform::WebView::create(Rect(0, 45, screen.width, screen.height - 45));
    webView_->loadRequest(platform::URLRequest::requestWithURL(url_));
    v->addSubview(webView_);
}

void AfficheViewController::backLastPage() { morepages::popAnimated(*this); }
