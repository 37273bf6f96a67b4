/*
 * Lays out the search home page and turns its touches into new pages. Tags tie the parts together:
 * keyword i of jsonArr_ is shown by the button tagged kKeywordTag + i, and that tag leads back to
 * the keyword when the button is touched. The hot-keyword reply fills jsonArr_ and then the
 * buttons, which loadView must have made by then. The field takes no typing here: a touch hands
 * over to the entry page, whose text comes back through backTextViewStr.
 */
#include "class/search/Kuv_Two_SearchViewController2.h"

#include "class/common/Utility.h"
#include "class/store/ShelfSession.h"
#include "class/search/Kuv_Two_DetailSearchViewController.h"
#include "class/search/SearchServices.h"
#include "class/search/SearchSupport.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

using namespace platform;

std::shared_ptr<Kuv_Two_SearchViewController2> Kuv_Two_SearchViewController2::initWithFrame(const Rect& frame) {
    auto page = std::make_shared<Kuv_Two_SearchViewController2>();
    // Asking for the view loads it, and loadView calls shared_from_this, so a shared_ptr must
    // already hold the page here.
    page->view()->setFrame(frame);
    return page;
}

Kuv_Two_SearchViewController2::~Kuv_Two_SearchViewController2() {
    // The request has this page as its delegate, so it is cancelled before the page goes. The
    // service is null when the view never loaded.
    if (hotSearchService_) hotSearchService_->cancelRequest();
}

// The page's interface: the field and its button on top, the keyword grid below a heading. Keyword
// buttons stay hidden until a keyword is given to them.
void Kuv_Two_SearchViewController2::loadView() {
    const double w = 320;
    auto page = View::create(Rect(0, 0, w, 456));
    page->setBackgroundColor(Color::white());
    auto me = self();
    searchTextField_ = TextField::create(Rect(10, 15, w - 85, 34));
    searchTextField_->setBackgroundColor(Color::white(242.0 / 255.0));
    searchTextField_->layer().cornerRadius = 5;
    searchTextField_->setLeftPadding(8);
    searchTextField_->setPlaceholder("输入漫画名、作者或分类");
    searchTextField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    page->addSubview(searchTextField_);

    auto search = Button::create(Rect(w - 70, 15, 60, 34));
    search->setTag(kSearchButtonTag);
    search->setTitle("搜索");
    search->setTitleColor(Color::white());
    search->setBackgroundColor(Color::rgb255(110, 168, 24));
    search->layer().cornerRadius = 5;
    // The page owns its view and so this button; a strong pointer in the handler would close a
    // cycle and keep the page alive.
    search->addTarget(me, [weak = std::weak_ptr(me)](Control&) { if (auto p = weak.lock()) p->pushResultVC(kSearchButtonTag); },
                      kControlEventTouchUpInside);
    page->addSubview(search);

    auto heading = Label::create(Rect(10, 60, 200, 24));
    heading->setText("热门搜索");
    heading->setFont(Font::systemFont(14));
    heading->setTextColor(Color::darkGray());
    page->addSubview(heading);

    // Four columns share what two margins of 10 and three gaps leave: (320 - 20 - 24) / 4 = 69.
    // Button 5 is column 1 of row 1, at x = 10 + 77 = 87 and y = 92 + 42 = 134.
    const double gap = 8, bw = (w - 20 - 3 * gap) / 4, bh = 34;
    for (int i = 0; i < kKeywordButtons; ++i) {
        auto button = Button::create(Rect(10 + (i % 4) * (bw + gap), 92 + (i / 4) * (bh + gap), bw, bh));
        button->setTag(kKeywordTag + i);
        button->layer().cornerRadius = 4;
        button->setHidden(true);
        const long tag = kKeywordTag + i;
        button->addTarget(me, [weak = std::weak_ptr(me), tag](Control&) { if (auto p = weak.lock()) p->pushComic(tag); },
                          kControlEventTouchUpInside);
        page->addSubview(button);
    }
    setView(page);
}

void Kuv_Two_SearchViewController2::viewDidLoad() {
    searchTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    hotSearchService_ = HotSearchService::init();
    hotSearchService_->num = 16;
    hotSearchService_->setLogin(loginInUse());
    hotSearchService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
    jsonArr_.clear();
}

void Kuv_Two_SearchViewController2::viewWillDisappear(bool animated) {
    if (searchTextField_) searchTextField_->setText("");
    ViewController::viewWillDisappear(animated);
}

void Kuv_Two_SearchViewController2::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                         const std::optional<HttpError>& error) {
    // The null test matters before viewDidLoad: an unset hotSearchService_ would equal a null
    // service and be dereferenced below.
    if (!service || service != hotSearchService_) return;
    auto more = searchsupport::hotKeywords(*hotSearchService_, error);
    jsonArr_.insert(jsonArr_.end(), more.begin(), more.end());
    setHotSearchBtn(jsonArr_);
}

double Kuv_Two_SearchViewController2::keywordFontSize(const std::string& keyword) {
    // Counts UTF-16 units, not bytes: a Chinese keyword of four characters counts 4 and gets size
    // 13, one of six gets 10, one of seven gets 9.
    const size_t n = platform::text::utf16Length(keyword);
    return n >= 7 ? 9 : n >= 5 ? 10 : 13;
}

void Kuv_Two_SearchViewController2::setHotSearchBtn(const std::vector<SearchColorItemInfo>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        // A keyword without a button of its tag is skipped, so a list of 20 fills the 16 buttons
        // and leaves out the last 4.
        auto button = std::dynamic_pointer_cast<Button>(view()->viewWithTag(kKeywordTag + long(i)));
        if (!button) continue;
        const auto& item = list[i];
        // The first three characters are cut off before parsing. The size test guards substr,
        // which throws when the start lies past the end.
        button->setBackgroundColor(Utility::colorWithHexString(item.bgColor.size() > 3 ? item.bgColor.substr(3) : ""));
        button->setTitleColor(Color::white());
        button->setTitle(item.tag);
        button->titleLabel()->setFont(Font::named("TrebuchetMS-Bold", keywordFontSize(item.tag)));
        button->setHidden(false);
    }
}

void Kuv_Two_SearchViewController2::textFieldDidBeginEditing(TextField& tf) {
    // Editing ends before the entry page opens, so the next touch on the field begins editing
    // again and leads back here.
    tf.resignFirstResponder();
    tf.setText("");
    openEntryPage();
}

void Kuv_Two_SearchViewController2::openEntryPage() {
    auto entry = Kuv_Two_DetailSearchViewController::init();
    entry->setDelegate(std::static_pointer_cast<DetailSearchViewDelegate>(self()));
    auto app = AppServices::shared();
    if (app && app->v11()) app->v11()->pushViewController(entry, true);
}

void Kuv_Two_SearchViewController2::pushComic(long tag) {
    const long index = tag - kKeywordTag;
    if (jsonArr_.empty() || index < 0 || index >= long(jsonArr_.size())) return;
    const std::string keyword = jsonArr_[size_t(index)].tag;
    Utility::saveSeachComic(keyword);
    searchsupport::openResultPage(keyword, true);
}

void Kuv_Two_SearchViewController2::pushResultVC(long tag) {
    if (searchTextField_) searchTextField_->resignFirstResponder();
    std::string text;
    // Tested before the keyword range, because tag 1000 would otherwise be read as keyword index
    // 900.
    if (tag == kSearchButtonTag) {
        text = searchTextField_ ? searchTextField_->text() : std::string();
    } else {
        const long index = tag - kKeywordTag;
        if (index < 0 || index >= long(jsonArr_.size())) return;
        text = jsonArr_[size_t(index)].tag;
    }
    if (text.empty()) {
        openEntryPage();
        return;
    }
    searchsupport::openResultPage(text, false);
}

void Kuv_Two_SearchViewController2::backTextViewStr(const std::string& text) {
    if (searchTextField_) searchTextField_->setText(text);
}
