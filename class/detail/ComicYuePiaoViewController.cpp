#include "class/detail/ComicYuePiaoViewController.h"

#include <algorithm>

#include "class/account/SignInController.h"
#include "class/common/LoadMore.h"
#include "class/service/ServiceWords.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/ModalNavigationController.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/pay/LostSpend.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/ComicYuePiaoService.h"
#include "class/service/SpendLedger.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"

using platform::AttributedString;
using platform::Button;
using platform::Color;
using platform::Font;
using platform::Label;
using platform::Rect;
using platform::Value;

namespace {

std::shared_ptr<User> yuePiaoCurrentUser() {
    return AppGlobalData::shareAppGlobalData()->user();
}
bool yuePiaoLoggedIn() {
    auto user = yuePiaoCurrentUser();
    return user && user->isLogin();
}
bool yuePiaoIsVip() {
    auto user = yuePiaoCurrentUser();
    return user && user->vipUser() == "1";
}

std::string yuePiaoFill(const std::string& format, int64_t n) {
    std::string out = format;
    const auto at = out.find("%ld");
    if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
    return out;
}

// The figure a reply carries under the key, or none when it leaves it out.
std::optional<int64_t> yuePiaoFigure(const Value& returnData, const char* key) {
    if (!returnData.isMap()) return std::nullopt;
    const Value& v = returnData[key];
    if (v.isNumber() || (v.isText() && !v.stringValue().empty())) return v.integerValue();
    return std::nullopt;
}

// The figure the reply carries under the key, else the one the page holds: an answer that leaves a
// figure out (a refusal, a reply of another shape) does not make it 0.
void yuePiaoTakeFigure(int64_t& held, const Value& returnData, const char* key) {
    if (const auto v = yuePiaoFigure(returnData, key)) held = *v;
}

void yuePiaoAlert(const std::string& message, const std::optional<std::string>& title, long tag,
                  const std::optional<std::string>& cancel, const std::optional<std::string>& sure,
                  std::weak_ptr<TqAlertViewDelegate> delegate) {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(message, title, tag, cancel,
                                                                                        sure, std::move(delegate));
}

// A one-button notice that reports to nobody.
void yuePiaoNotice(const std::string& message, const std::string& title) {
    yuePiaoAlert(message, title, 0, std::nullopt, std::string("确定"), {});
}

// A vote whose answer was lost, and what it is judged by.
struct VoteSent {
    Login login;
    std::string comicId;
    std::string comment;
    int64_t count = 0;
    int64_t voteNumBefore = 0;  // how many more the account could cast on the comic as it went
};

// Asks the service for the comic's figures after a vote whose answer was lost, in the vote's login and
// holding its spend open, so that no second vote goes meanwhile. It lives until its reply (held by
// itself), as the vote it settles is heard to its end, whatever screen is on top by then.
class LostVoteAsk : public HttpBaseServiceDelegate, public std::enable_shared_from_this<LostVoteAsk> {
public:
    using Page = ComicYuePiaoViewController;
    LostVoteAsk(VoteSent vote, std::weak_ptr<Page> page) : vote_(std::move(vote)), page_(std::move(page)) {}

    void send(SpendLedger::Hold hold) {
        request_ = ComicYuePiaoService::init();
        request_->setAct("get");
        request_->setComic_id(vote_.comicId);
        request_->setMadeInLogin(vote_.login.generation());
        request_->setLogin(vote_.login);
        request_->holdSpend(std::move(hold));
        self_ = shared_from_this();
        request_->asynchronousRequestWithDelegate(self_);
    }

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<platform::HttpError>& error) override {
        auto keep = std::move(self_);
        if (HttpBaseService::isLoginChanged(error) || !request_->sentForAccountInUse()) {
            // The login that voted has ended: its tickets are not this one's to show.
            Page::lostVoteTold(page_, Page::LostVote::LoginEnded, Value(), vote_.comment);
            return;
        }
        const Value& reply = request_->data();
        const Value& data = reply["data"];
        const Value& figures = data.isMap() ? data["returnData"] : data;
        const auto voteNum = yuePiaoFigure(figures, "voteNum");
        if (error || !request_->acknowledged(reply) || !voteNum) {
            // Still unknown: the vote stays open, and the next attempt to spend asks again.
            SpendLedger::keepUnsettled(request_->spendHold(), [vote = vote_, page = page_](SpendLedger::Hold hold) {
                std::make_shared<LostVoteAsk>(vote, page)->send(std::move(hold));
            });
            Page::lostVoteTold(page_, Page::LostVote::Unknown, Value(), vote_.comment);
            return;
        }
        // The service counts what this account may still cast on the comic: the vote went when that
        // fell by the tickets it carried.
        const bool taken = *voteNum <= vote_.voteNumBefore - vote_.count;
        if (const auto tickets = yuePiaoFigure(figures, "ticketNum")) {
            if (auto user = yuePiaoCurrentUser()) {
                user->setTicket(*tickets);
                AppGlobalData::shareAppGlobalData()->saveUser();
            }
        }
        Page::lostVoteTold(page_, taken ? Page::LostVote::Taken : Page::LostVote::NotTaken, figures, vote_.comment);
    }

private:
    VoteSent vote_;
    std::weak_ptr<Page> page_;
    std::shared_ptr<ComicYuePiaoService> request_;
    std::shared_ptr<LostVoteAsk> self_;
};

}  // namespace

std::shared_ptr<ComicYuePiaoViewController> ComicYuePiaoViewController::initWithComicInfoDTO(
    std::shared_ptr<ComicInfoDTO> dto) {
    auto page = std::make_shared<ComicYuePiaoViewController>();
    page->comicInfoDTO_ = std::move(dto);
    page->yuePiaoNum_ = 1;
    return page;
}

ComicYuePiaoViewController::~ComicYuePiaoViewController() {
    if (comicYuePiaoService_) comicYuePiaoService_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ===================== Views =====================

void ComicYuePiaoViewController::loadView() {
    const Rect screen = platform::Screen::mainScreen().bounds();
    auto root = platform::View::create(Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(Color::rgb255(245, 245, 245));
    setView(root);

    // The content panel: the comic, the figures, the ticket buttons, the comment and the actions.
    topView = platform::View::create(Rect(0, 0, 320, 520));
    comicNameLabel = Label::create(Rect(20, 30, 280, 30));
    yuePiaoCountLabel = Label::create(Rect(20, 65, 280, 24));
    descriptionLabel = Label::create(Rect(20, 95, 280, 24));
    std::weak_ptr<ComicYuePiaoViewController> weak;  // wired in viewDidLoad, once the page is shared
    oneYuePiaoBtn = Button::create(Rect(20, 135, 80, 36));
    twoYuePiaoBtn = Button::create(Rect(120, 135, 80, 36));
    threeYuePiaoBtn = Button::create(Rect(220, 135, 80, 36));
    oneYuePiaoBtn->setTitle("1张");
    twoYuePiaoBtn->setTitle("2张");
    threeYuePiaoBtn->setTitle("3张");
    ContentText = platform::TextView::create(Rect(20, 190, 280, 120));
    submitBtn = Button::create(Rect(20, 330, 280, 40));
    submitBtn->setTitle("投票");
    getYuePiaoBtn = Button::create(Rect(20, 385, 130, 30));
    getYuePiaoBtn->setTitle("如何获得月票");
    becomeVipBtn = Button::create(Rect(170, 385, 130, 30));
    becomeVipBtn->setTitle("成为VIP会员");
    // The look of the panel: the ticket buttons outlined until one is chosen, the vote in the
    // application's green, the two links as green text.
    for (const auto& b : {oneYuePiaoBtn, twoYuePiaoBtn, threeYuePiaoBtn}) {
        b->setBackgroundImage(platform::Image::named("ticket_button_normal.png"));
        b->setTitleColor(Color::black());
    }
    const Color green = Color::hex(0x7cad16);
    submitBtn->setBackgroundColor(green);
    submitBtn->setTitleColor(Color::white());
    submitBtn->layer().cornerRadius = 4;
    for (const auto& b : {getYuePiaoBtn, becomeVipBtn}) {
        b->setTitleColor(green);
        b->titleLabel()->setFont(Font::systemFont(14));
    }
    for (const std::shared_ptr<platform::View>& v :
         std::initializer_list<std::shared_ptr<platform::View>>{comicNameLabel, yuePiaoCountLabel, descriptionLabel,
                                                                oneYuePiaoBtn, twoYuePiaoBtn, threeYuePiaoBtn,
                                                                ContentText, submitBtn, getYuePiaoBtn, becomeVipBtn})
        topView->addSubview(v);
    root->addSubview(topView);
}

void ComicYuePiaoViewController::viewDidLoad() {
    platform::Application::sharedApplication().setStatusBarHidden(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<ComicYuePiaoViewController> weak = self();
    center.addObserver(self(), platform::kKeyboardWillShowNotification, [weak](const platform::Notification& n) {
        if (auto page = weak.lock()) page->keyboardWillShow(n);
    });
    center.addObserver(self(), platform::kKeyboardWillHideNotification, [weak](const platform::Notification& n) {
        if (auto page = weak.lock()) page->keyboardWillHide(n);
    });

    // The buttons of the panel.
    auto wire = [&](const std::shared_ptr<Button>& b, void (ComicYuePiaoViewController::*action)()) {
        b->addTarget(self(), [weak, action](platform::Control&) {
            if (auto page = weak.lock()) ((*page).*action)();
        }, platform::kControlEventTouchUpInside);
    };
    wire(oneYuePiaoBtn, &ComicYuePiaoViewController::oneYuePiaoBtnClick);
    wire(twoYuePiaoBtn, &ComicYuePiaoViewController::twoYuePiaoBtnClick);
    wire(threeYuePiaoBtn, &ComicYuePiaoViewController::threeYuePiaoBtnClick);
    wire(submitBtn, &ComicYuePiaoViewController::submitBtnClick);
    wire(becomeVipBtn, &ComicYuePiaoViewController::becomeBtnClick);
    wire(getYuePiaoBtn, &ComicYuePiaoViewController::getYuePiao);
    ContentText->setDelegate(self());

    const Rect screen = platform::Screen::mainScreen().bounds();
    const double w = std::min(screen.size.width, screen.size.height);
    const double h = std::max(screen.size.width, screen.size.height);

    topBarView = TopBarView::initWithFrame(Rect(0, 0, w, 64));
    topBarView->setDelegate(self());
    if (topBarView->title()) topBarView->title()->setText("月票");
    view()->addSubview(topBarView);

    ContentText->layer().cornerRadius = 10;
    ContentText->setClipsToBounds(true);

    scrollView = platform::ScrollView::create(Rect(0, 64, w, h - 64));
    const Rect panel = topView->frame();
    scrollView->setContentSize(platform::Size(w, panel.size.height - 20));
    scrollView->setBounces(false);
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    topView->setFrame(Rect(panel.origin.x, -18, panel.size.width, panel.size.height));
    scrollView->addSubview(topView);
    view()->addSubview(scrollView);

    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
}

void ComicYuePiaoViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    platform::AnalyticsSdk::beginLogPageView(kPageName);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
    refreshYuePiao();
    if (!comicYuePiaoService_) comicYuePiaoService_ = ComicYuePiaoService::init();
    beginRequestData("get");
}

void ComicYuePiaoViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    platform::AnalyticsSdk::endLogPageView(kPageName);
}

// ===================== Requests =====================

void ComicYuePiaoViewController::beginRequestData(const std::string& act) {
    if (!yuePiaoLoggedIn()) {
        yuePiaoAlert("您还有没有登录哦*^_^*", std::nullopt, kLoginToRequestAlertTag, std::string("取消"),
                     std::string("登录"), self());
        return;
    }
    if (!comicYuePiaoService_) comicYuePiaoService_ = ComicYuePiaoService::init();
    // One request at a time: a vote out spends tickets and is heard to its end, neither sent again by a
    // second press nor taken for a "get" whose act replaced its own (its tickets would then go uncounted).
    if (comicYuePiaoService_->runningTransferCount() > 0) return;
    // Nor while a spend's lost answer is asked about (a vote's or another screen's): a second vote is
    // never cast on a guess.
    if (act != "get" && SpendLedger::askAgainAboutOpenSpend()) {
        yuePiaoAlert(SpendLedger::kUnsettledText, std::string("友情提示"), 0, std::nullopt, std::string("确定"), {});
        return;
    }
    comicYuePiaoService_->setAct(act);
    isGet_ = act == "get";
    comicYuePiaoService_->setComic_id(comicInfoDTO_ ? comicInfoDTO_->comicId().value_or(std::string()) : "");
    comicYuePiaoService_->setTicket_content(ContentText ? ContentText->text() : "");
    comicYuePiaoService_->setTicket_num(std::to_string(yuePiaoNum_));
    comicYuePiaoService_->setLogin(loginInUse());
    comicYuePiaoService_->asynchronousRequestWithDelegate(self());
    busyHUDs_.show(kBusyText);
}

void ComicYuePiaoViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<platform::HttpError>& error) {
    busyHUDs_.close();
    if (service != comicYuePiaoService_) return;
    if (HttpBaseService::isSpendOpen(error)) {
        // Another spend's outcome is still asked about: never sent, nothing spent.
        yuePiaoAlert(SpendLedger::kUnsettledText, std::string("友情提示"), 0, std::nullopt, std::string("确定"), {});
        return;
    }
    const Value& reply = comicYuePiaoService_->data();
    // Lost on the way, not a reply at all, an error page, or a code that is no whole number (true, 1.5,
    // "1abc"): the service failed (nothing was refused, so no login is offered), and the figures stay as
    // shown. A vote may have been taken all the same: unless it never reached the service, the service
    // is asked before anything is said.
    const int status = comicYuePiaoService_->statusCode();
    const std::optional<int64_t> code = RecordText::wholeNumberOf(reply["code"]);
    const bool lost = error || !reply.isMap() || !code || status < 200 || status >= 300;
    if (lost && !isGet_ && !lostspend::neverReached(error) && comicYuePiaoService_->sentForAccountInUse()) {
        askAfterLostVote();
        return;
    }
    if (lost && (isGet_ || lostspend::neverReached(error))) {
        yuePiaoAlert(LoadMore::failureText(), std::string("友情提示"), 0, std::nullopt, std::string("确定"),
                     {});
        return;
    }
    const Value& data = reply["data"];
    const Value& returnData = data.isMap() ? data["returnData"] : data;
    if (!comicYuePiaoService_->sentForAccountInUse()) {
        // Asked for an account that has logged out since: its tickets, its votes and its vote's outcome
        // (told, or lost) are its own. The page drops what it showed of that account and asks for the one
        // logged in now (which offers the login when nobody is).
        ticketNum_ = voteNum_ = allowCast_ = 0;
        refreshYuePiao();
        beginRequestData("get");
        return;
    }
    if (*code == 1) {
        // Only an answer that was handled says what the figures are now, and only those it carries.
        takeFigures(returnData);
        // The comment sent goes; one typed while the request was out stays.
        if (ContentText->text() == comicYuePiaoService_->ticket_content()) ContentText->setText("");
        if (!isGet_) {
            if (auto user = yuePiaoCurrentUser()) {
                user->setTicket(ticketNum_);
                AppGlobalData::shareAppGlobalData()->saveUser();
            }
            yuePiaoAlert(yuePiaoFill("投票成功，当前漫画月票总数%ld票", total_count_), std::nullopt,
                         kVotedAlertTag, std::nullopt, std::string("确定"), self());
        }
        return;
    }
    yuePiaoAlert(serviceWords::orElse(reply["msg"], serviceWords::kRefusedText), std::string("友情提示"),
                 kRefusedAlertTag, std::string("取消"), std::string("确定"), self());
}

void ComicYuePiaoViewController::takeFigures(const Value& returnData) {
    yuePiaoTakeFigure(total_count_, returnData, "total_ticket");
    yuePiaoTakeFigure(rank_, returnData, "rank");
    yuePiaoTakeFigure(voteNum_, returnData, "voteNum");
    yuePiaoTakeFigure(ticketNum_, returnData, "ticketNum");
    yuePiaoTakeFigure(allowCast_, returnData, "allowCast");
    yuePiaoTakeFigure(month_ticket_, returnData, "month_ticket");
    refreshYuePiao();
}

void ComicYuePiaoViewController::askAfterLostVote() {
    busyHUDs_.show(lostspend::kAskingText);
    const auto& vote = *comicYuePiaoService_;
    VoteSent sent{vote.repliedLogin(), vote.comic_id(), vote.ticket_content(),
                  std::atoll(vote.ticket_num().c_str()), voteNum_};
    // The ask holds the vote's spend from here on: it is settled when the service has been heard.
    std::make_shared<LostVoteAsk>(std::move(sent), self())->send(vote.spendHold());
}

void ComicYuePiaoViewController::lostVoteTold(const std::weak_ptr<ComicYuePiaoViewController>& weak,
                                              LostVote outcome, const Value& figures, const std::string& comment) {
    auto page = weak.lock();
    // Only a HUD of the page's own ask: an ask made again from another press showed none.
    if (page && page->busyHUDs_.open() > 0) page->busyHUDs_.close();
    switch (outcome) {
    case LostVote::LoginEnded:
        // The vote was a login's that has ended: the page shows the account in use, asked afresh.
        if (page) {
            page->ticketNum_ = page->voteNum_ = page->allowCast_ = 0;
            page->refreshYuePiao();
            page->beginRequestData("get");
        }
        return;
    case LostVote::Unknown:
        // Never told as a failure: it may have gone. Nothing is cast again until the service is heard.
        yuePiaoAlert(lostspend::kUnknownText, std::string("友情提示"), 0, std::nullopt, std::string("确定"), {});
        return;
    case LostVote::Taken:
    case LostVote::NotTaken: break;
    }
    if (page) {
        page->takeFigures(figures);
        if (outcome == LostVote::Taken && page->ContentText->text() == comment) page->ContentText->setText("");
    }
    if (outcome == LostVote::NotTaken) {
        yuePiaoAlert(yuePiaoFill(kVoteNotTakenText, yuePiaoFigure(figures, "ticketNum").value_or(0)),
                     std::string("友情提示"), 0, std::nullopt, std::string("确定"), {});
        return;
    }
    std::weak_ptr<TqAlertViewDelegate> delegate;
    if (page) delegate = page;
    yuePiaoAlert(yuePiaoFill("投票成功，当前漫画月票总数%ld票", yuePiaoFigure(figures, "total_ticket").value_or(0)),
                 std::nullopt, kVotedAlertTag, std::nullopt, std::string("确定"), delegate);
}

// ===================== Labels and ticket buttons =====================

void ComicYuePiaoViewController::refreshYuePiao() {
    const std::string rank = std::to_string(rank_), month = std::to_string(month_ticket_);
    AttributedString count("月票榜第 " + rank + " 名    本月收到月票 " + month + " 张");
    count.addFont(Font::systemFont(15), {0, count.length()});
    count.addColor(Color::rgb255(188, 93, 3), {5, rank.size()});
    count.addColor(Color::rgb255(35, 135, 237), {rank.size() + 18, month.size()});
    yuePiaoCountLabel->setAttributedText(count);

    const std::string left = std::to_string(ticketNum_), vote = std::to_string(voteNum_);
    AttributedString description("剩余 " + left + " 张月票, 本月还可以投 " + vote + " 张月票");
    description.addFont(Font::systemFont(14), {0, description.length()});
    description.addColor(Color::rgb255(114, 161, 15), {3, left.size()});
    description.addColor(Color::rgb255(114, 161, 15), {left.size() + 16, vote.size()});
    descriptionLabel->setAttributedText(description);

    comicNameLabel->setText("《" + (comicInfoDTO_ ? comicInfoDTO_->name().value_or(std::string()) : "") + "》");
}

void ComicYuePiaoViewController::initBtnImage() {
    for (const auto& b : {oneYuePiaoBtn, twoYuePiaoBtn, threeYuePiaoBtn}) {
        b->setBackgroundImage(platform::Image::named("ticket_button_normal.png"));
        b->setTitleColor(Color::black());
    }
}

void ComicYuePiaoViewController::chooseTickets(int64_t n, const std::shared_ptr<Button>& button) {
    if (voteNum_ < n) {
        yuePiaoNotice(yuePiaoFill("本书还剩%ld张月票可以投递", voteNum_), "提示");
        return;
    }
    initBtnImage();
    button->setBackgroundImage(platform::Image::named("ticket_button_selected.png"));
    button->setTitleColor(Color::white());
    yuePiaoNum_ = n;
}

void ComicYuePiaoViewController::oneYuePiaoBtnClick() { chooseTickets(1, oneYuePiaoBtn); }
void ComicYuePiaoViewController::twoYuePiaoBtnClick() { chooseTickets(2, twoYuePiaoBtn); }
void ComicYuePiaoViewController::threeYuePiaoBtnClick() { chooseTickets(3, threeYuePiaoBtn); }

// ===================== Voting =====================

bool ComicYuePiaoViewController::textViewContent() const {
    const size_t n = platform::text::utf16Length(ContentText ? ContentText->text() : "");
    return n == 0 || (n >= 6 && n <= 300);
}

void ComicYuePiaoViewController::submitBtnClick() {
    if (!Utility::isExistenceNetwork()) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("网络断开，检查网络", 2);
    } else if (!yuePiaoLoggedIn()) {
        yuePiaoAlert("登录后才知道有没有剩余的月票呀", std::string("友情提示"), kLoginAlertTag,
                     std::string("取消"), std::string("登录"), self());
    } else if (ticketNum_ == 0 && yuePiaoIsVip()) {
        yuePiaoAlert("没有剩余月票了，下月自动发放", std::string("友情提示"), 0, std::nullopt,
                     std::string("确定"), self());
    } else if (ticketNum_ == 0) {
        yuePiaoAlert("没有剩余的月票啦", std::string("友情提示"), kNoTicketAlertTag, std::string("取消"),
                     std::string("我要月票"), self());
    } else if (ticketNum_ < yuePiaoNum_) {
        yuePiaoAlert(yuePiaoFill("这个月只剩%ld张月票了，要投票吗?", ticketNum_), std::string("友情提示"),
                     kFewTicketsAlertTag, std::string("取消"), std::string("确定"), self());
    } else if (voteNum_ < yuePiaoNum_ && voteNum_ == 0) {
        yuePiaoNotice("本书的月票已经投完啦,下个月在投吧^_^", "提示");
    } else if (voteNum_ < yuePiaoNum_) {
        yuePiaoAlert(
            yuePiaoFill("每月每部漫画最多投递3张月票，这个月还可以为这部漫画投%ld张，要投票吗?", voteNum_),
            std::string("友情提示"), kVoteLimitAlertTag, std::string("取消"), std::string("确定"), self());
    } else if (textViewContent()) {
        beginRequestData("cast");
    } else {
        yuePiaoNotice(kCommentLengthText, "友情提示");
    }
}

void ComicYuePiaoViewController::castAfterConfirm(int64_t count) {
    if (!textViewContent()) {
        yuePiaoNotice(kCommentLengthText, "友情提示");
        return;
    }
    yuePiaoNum_ = count;
    beginRequestData("cast");
}

void ComicYuePiaoViewController::alertView_clickedButtonAtIndex(TqAlertView& alertView, long buttonIndex) {
    const long tag = alertView.tag();
    if (tag == kVotedAlertTag) {
        backLastPage();
        return;
    }
    if (tag == kLoginToRequestAlertTag && buttonIndex != 1) {
        backLastPage();
        return;
    }
    if (buttonIndex != 1) return;
    switch (tag) {
    case kLoginToRequestAlertTag: {
        auto signIn = SignInController::init();
        signIn->setSignInControllerState(0);
        signIn->setPreviousPageType(8);
        if (auto nav = navigationController()) nav->pushViewController(signIn, true);
        break;
    }
    case kLoginAlertTag:
    case kRefusedAlertTag: {
        auto signIn = SignInController::init();
        signIn->setSignInControllerState(0);
        presentViewController(signIn, true);
        break;
    }
    case kNoTicketAlertTag: showCustomAlert(); break;
    case kFewTicketsAlertTag: castAfterConfirm(ticketNum_); break;
    case kVoteLimitAlertTag: castAfterConfirm(voteNum_); break;
    default: break;
    }
}

// ===================== Help dialog =====================

void ComicYuePiaoViewController::showCustomAlert() {
    std::weak_ptr<ComicYuePiaoViewController> weak = self();
    auto alertView = platform::CustomAlertView::init();
    alertView->setTag(kHelpDialogTag);
    alertView->setUseMotionEffects(true);
    alertView->setDelegate(self());
    alertView->setContainerView(Utility::createYuePiaoAlertViewWithTarget_withAction(
        shared_from_this(), [weak](platform::Control&) {
            if (auto page = weak.lock()) page->clostAlert();
        }));
    if (!yuePiaoLoggedIn())
        alertView->setButtonTitles({"成为VIP会员"});
    else
        alertView->setButtonTitles({yuePiaoIsVip() ? "联系客服" : "成为vip会员"});
    alertView->show();
}

void ComicYuePiaoViewController::customAlertViewButtonTouchUpInside_clickedButtonAtIndex(
    platform::CustomAlertView& alertView, long) {
    if (!yuePiaoLoggedIn()) {
        yuePiaoAlert("登录之后才知道有木有月票呀~", std::string("提示"), kLoginAlertTag, std::string("取消"),
                     std::string("登录"), self());
    } else if (yuePiaoIsVip()) {
        // The number is configuration: nothing is dialled when none is set.
        if (const std::string phone = SystemConfig::getServicePhone(); !phone.empty())
            platform::Application::sharedApplication().openURL("tel://" + phone);
    } else if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() != 1) {
        auto vip = VipPayViewController2::init();
        vip->setBackType(0);
        vip->setPageState(kVipPageState);
        if (auto nav = navigationController()) nav->pushViewController(vip, true);
    }
    alertView.close();
}

void ComicYuePiaoViewController::clostAlert() {
    auto app = AppServices::shared();
    std::shared_ptr<platform::View> window = app ? app->window() : nullptr;
    if (!window) window = platform::Window::keyWindow();
    if (!window) return;
    for (const auto& v : window->subviews())
        if (auto a = std::dynamic_pointer_cast<platform::CustomAlertView>(v); a && a->tag() == kHelpDialogTag) {
            a->close();
            return;
        }
}

// ===================== Keyboard and comment =====================

void ComicYuePiaoViewController::keyboardWillShow(const platform::Notification& note) {
    const Rect* end = note.info<Rect>(platform::kKeyboardFrameEndUserInfoKey);
    const double* duration = note.info<double>(platform::kKeyboardAnimationDurationUserInfoKey);
    const double lift = end ? end->size.height : 0;
    std::weak_ptr<ComicYuePiaoViewController> weak = self();
    platform::View::animateWithDuration(duration ? *duration : 0.25, [weak, lift] {
        auto page = weak.lock();
        if (!page) return;
        Rect f = page->view()->frame();
        page->view()->setFrame(Rect(f.origin.x, -lift, f.size.width, f.size.height));
    });
}

void ComicYuePiaoViewController::keyboardWillHide(const platform::Notification& note) {
    const double* duration = note.info<double>(platform::kKeyboardAnimationDurationUserInfoKey);
    std::weak_ptr<ComicYuePiaoViewController> weak = self();
    platform::View::animateWithDuration(duration ? *duration : 0.25, [weak] {
        auto page = weak.lock();
        if (!page) return;
        Rect f = page->view()->frame();
        page->view()->setFrame(Rect(0, 0, f.size.width, f.size.height));
    });
}

bool ComicYuePiaoViewController::textView_shouldChangeTextInRange_replacementText(platform::TextView& tv,
                                                                                  platform::TextRange,
                                                                                  const std::string& text) {
    if (text == "\n") {
        tv.resignFirstResponder();
        return false;
    }
    return true;
}

void ComicYuePiaoViewController::textViewDidEndEditing(platform::TextView& tv) { tv.resignFirstResponder(); }

void ComicYuePiaoViewController::closeKeyboard() {
    if (ContentText) ContentText->resignFirstResponder();
}

// ===================== Leaving =====================

void ComicYuePiaoViewController::backLastPage() {
    auto nav = navigationController();
    if (nav && !std::dynamic_pointer_cast<ModalNavigationController>(nav))
        nav->popViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}
