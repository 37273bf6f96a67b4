// The detail page's actions: the bookshelf button and its cloud record, sharing, the full-screen cover
// with saving it, the author's other works, the tickets and the download chooser, the rating prompt and
// the reader closing.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "class/common/Notices.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/Routes.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/service/ShelfCloudRecord.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/ReaderShare.h"
#include "class/service/ShareCallService.h"
#include "class/common/AppServices.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

bool loggedIn() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    return user && user->isLogin();
}

std::shared_ptr<View> hudParent() {
    auto app = AppServices::shared();
    if (app && app->window()) return app->window();
    return Window::keyWindow();
}

// A HUD on the view with a picture and a text, gone after the seconds.
void pictureHUD(const std::shared_ptr<View>& view, const char* picture, const char* text, double seconds) {
    if (!view) return;
    auto hud = ProgressHUD::showHUDAddedTo_animated(view, true);
    hud->setMode(ProgressHUDMode::CustomView);
    auto icon = ImageView::create(Rect(0, 0, 37, 37));
    icon->setImage(Image::named(picture));
    hud->setCustomView(icon);
    hud->setLabelText(text);
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide_afterDelay(true, seconds);
}

void textHUD(const std::string& text) {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, 2);
}

}  // namespace

void ComicHomePageController2::wireActions() {
    std::weak_ptr<ComicHomePageController2> weak = self();
    auto wire = [&](const std::shared_ptr<Button>& button, void (ComicHomePageController2::*action)()) {
        if (!button) return;
        button->addTarget(self(), [weak, action](Control&) {
            if (auto page = weak.lock()) ((*page).*action)();
        }, kControlEventTouchUpInside);
    };
    wire(addCollectionButton, &ComicHomePageController2::addCollectionButtonPressed);
    wire(share_tab_button, &ComicHomePageController2::share_tab_buttonPressed);
    wire(ticket_tab_button, &ComicHomePageController2::ticket_tab_buttonPressed);
    if (coverImage) {
        coverImage->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto page = weak.lock()) page->tapHeaderImageViewMethod();
        }));
    }
    if (comicAuthorLabel) {
        comicAuthorLabel->setUserInteractionEnabled(true);
        comicAuthorLabel->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto page = weak.lock()) page->tapAuthorMethod();
        }));
    }
    kBackToComicHomePage.observe(self(), [weak] {
        if (auto page = weak.lock()) page->checkFiveStarMethod();
    });
    kBackReloadComicHomePage2VC.observe(self(), [weak](const std::optional<std::string>& chapterId) {
        if (auto page = weak.lock()) page->ReadComicVCBackToMe(chapterId);
    });
}

// ===================== Bookshelf =====================

void ComicHomePageController2::addCollectionButtonPressed() {
    if (!comic1_) return;
    const std::string id = comicId_.value_or(std::string());
    if (loggedIn()) {
        bookshelf_ = bookshelfManager_->getBookshelfWithComicId(id);
        bool add = false;
        if (bookshelf_) {
            deleteBookshelf(bookshelf_);
            addCollectionButton->setTitle(kAddCollectionTitle);
        } else {
            add = true;
            if (!addBookshelfWithComic(comic1_)) return;  // not stored: nothing goes to the account
            addCollectionButton->setTitle(kRemoveCollectionTitle);
        }
        const Login login = loginInUse();
        const double now = DateFormat::now();
        const std::string record = shelfRecord(id, add, now);
        // Its reply is not read: the local shelf has already changed. An add the service missed goes
        // with the next whole-shelf sync, as the row is stored; a deletion is kept for it.
        if (!add) {
            SynchronousBookShelfTask::sendShelfDeletes({id}, now, login, false);
            return;
        }
        dispatchGlobal([record, login] { sendShelfRecords(record, login); });
        return;
    }
    if (!dm2_) return;
    if (auto entry = dm2_->inMainGetBookTmpShelfWithComicId(Value(id))) {
        auto record = std::make_shared<Bookshelf1>();
        record->updateTmpInfo(*entry);
        dm2_->inMainDeleteBookTmpShelf(record);
        addCollectionButton->setTitle(kAddCollectionTitle);
    } else if (dm2_->inMainCountShelfEntries(true) < SystemConfig::getMaxBookTmpshelfCapacity()) {
        auto record = std::make_shared<Bookshelf1>();
        record->updateComicInfo(*comic1_);
        dm2_->inMainAddBookTmpShelfWithBookshelfList({record});
        addCollectionButton->setTitle(kRemoveCollectionTitle);
    } else {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("临时书架最多能保存10本图书,登录后可以收藏更多哦!"), std::string("提示"), kTmpShelfFullAlertTag,
            std::string("取消"), std::string("确定"), std::static_pointer_cast<TqAlertViewDelegate>(self()));
    }
}

bool ComicHomePageController2::addBookshelfWithComic(const std::shared_ptr<Comic1>& comic) {
    if (bookshelf_) {
        pictureHUD(view(), "warning", "您已收藏过该漫画", 0.8);
        return false;
    }
    if (!comic) return false;
    if (bookshelfManager_->count() >= SystemConfig::getMaxBookshelfCapacity())
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("书架最多保存600部漫画，请先整理书架！"),
                                                           std::string(), {});
    auto entry = std::make_shared<Bookshelf1>();
    entry->comicId = comic->comicId().value_or(std::string());
    entry->comicName = comic->name().value_or(std::string());
    entry->coverUrl = comic->coverUrl().value_or(std::string());
    entry->nameFirstLetter = comic->nameFirstLetter().value_or(std::string());
    entry->isHasUpdate = false;
    entry->updateTime = comic->lastUpdateTime();
    entry->adddateTime = DateFormat::now();
    entry->latestUpdateChapterId = comic->lastUpdateChapterId().value_or(std::string());
    entry->latestUpdateChapterName = comic->lastUpdateChapterName().value_or(std::string());
    entry->latestReadChapterId = "";
    entry->latestReadChapterName = "";
    auto history = dm2_ ? dm2_->inMainGetReadHistoryWithComic(comicId_) : nullptr;
    entry->isNotRead = !(history && history->chapterId() == entry->latestUpdateChapterId);
    const bool stored = bookshelfManager_->addBookshelf(entry);
    // Said only when the comic is on the shelf the user sees.
    if (!stored) return false;
    bookshelf_ = bookshelfManager_->getBookshelfWithComicId(entry->comicId);
    if (!bookshelf_) bookshelf_ = entry;
    pictureHUD(view(), "rightcue", "已成功加入书架", 0.8);
    return true;
}

void ComicHomePageController2::deleteBookshelf(const std::shared_ptr<Bookshelf1>& entry) {
    auto hud = ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setMode(ProgressHUDMode::Text);
    hud->setLabelText("正在取消中....");
    hud->setDimBackground(false);
    std::weak_ptr<ComicHomePageController2> weak = self();
    std::weak_ptr<ProgressHUD> weakHud = hud;
    auto target = entry;  // the argument may be the page's own entry, dropped next
    bookshelf_.reset();
    dispatchAfter(0.5, [weak, weakHud, target] {
        if (auto page = weak.lock()) page->deleteBookshelfComic(target);
        if (auto h = weakHud.lock()) h->hide(true);
    });
}

void ComicHomePageController2::deleteBookshelfComic(const std::shared_ptr<Bookshelf1>& entry) {
    bookshelfManager_->deleteBookshelf(entry);
}

// ===================== Share, tickets, downloads =====================

void ComicHomePageController2::share_tab_buttonPressed() { shareComic(); }

void ComicHomePageController2::shareComic() {
    if (!comic1_) return;
    auto turn = shareTurns_.begin(std::static_pointer_cast<readershare::ShareAnswerListener>(self()), isShareToRead_);
    shareCoverTask_ = readershare::shareComic(self(), comic1_, coverImage ? coverImage->image() : nullptr, turn);
    isInShare_ = true;
}

void ComicHomePageController2::shareAnswered(const ShareResponse& response, bool askedToRead) {
    auto call = readershare::shareFinished(response, askedToRead, view(),
                                           std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
    // A call already out (an earlier share's) keeps its answer's place until it is heard.
    if (call) shareCallService_ = call;
    else closeLumo();
}

void ComicHomePageController2::shareSheetClosed() { isInShare_ = false; }

void ComicHomePageController2::shareCallDidFinish(const std::optional<HttpError>& error) {
    isShareToRead_ = false;
    // An accepted share posts "shareToReadSuccess": the page asks for the comic again and that reply
    // closes the HUD.
    if (!shareCallService_ || readershare::shareCallReply(*shareCallService_, error, view()) !=
                                  readershare::ShareCallOutcome::Accepted)
        closeLumo();
}

void ComicHomePageController2::showShareView() {
    if (appStatus_ && appStatus_->fromAppStore() == 1) return;
    readershare::showShareView(self(), std::static_pointer_cast<ShareViewDelegate>(self()), view()->frame());
}

void ComicHomePageController2::shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>&, int index) {
    if (index == 1) {
        isShareToRead_ = true;
        shareComic();
    } else if (index == 0) {
        becomeVip();
    }
}

void ComicHomePageController2::becomeVip() {
    auto vip = VipPayViewController2::init();
    vip->setBackType(0);
    vip->setPageState("漫画详情VIP充值");
    if (auto nav = navigationController()) nav->pushViewController(vip, true);
}

void ComicHomePageController2::ticket_tab_buttonPressed() {
    if (auto nav = navigationController()) nav->pushViewController(ComicYuePiaoViewController::initWithComicInfoDTO(comicDTO_), true);
}

// ===================== Cover viewer =====================

void ComicHomePageController2::tapHeaderImageViewMethod() {
    if (!comic1_ || window_) return;
    busyHUDs_.show("");
    const std::string url = comic1_->oriCoverUrl().value_or(std::string());
    std::weak_ptr<ComicHomePageController2> weak = self();
    dispatchGlobal([weak, url] {
        std::string bytes;
        if (!url.empty()) {
            const HttpResult result = HttpClient::sendSync(HttpRequest::get(url));
            if (result.ok() && result.response.status == 200) bytes = result.response.body;
        }
        dispatchMain([weak, bytes] {
            auto page = weak.lock();
            if (!page) return;
            page->closeLumo();
            page->headerImageData_ = bytes;
            auto parent = hudParent();
            if (!parent || !page->coverImage) return;
            const Rect screen = Screen::mainScreen().bounds();
            const Rect from = page->coverImage->convertRect_toView(page->coverImage->bounds(), parent.get());
            auto viewer = View::create(from);
            viewer->setBackgroundColor(Color::black());
            auto picture = ImageView::create(Rect(0, 0, from.size.width, from.size.height));
            picture->setImage(Image::decode(bytes));
            picture->setContentMode(ContentMode::ScaleAspectFit);
            picture->setUserInteractionEnabled(true);
            // A press held long enough to ask about saving is not also the tap that closes the viewer.
            auto held = std::make_shared<bool>(false);
            auto press = LongPressGestureRecognizer::create([weak, held](GestureRecognizer& g) {
                if (g.state() != GestureRecognizerState::Began) return;
                *held = true;
                if (auto p = weak.lock()) p->LongPressTap();
            });
            press->setMinimumPressDuration(1);
            press->setAllowableMovement(100);
            picture->addGestureRecognizer(press);
            // The button lies inside the picture, so a press held on it still reaches the picture's long
            // press (a button beside it, on top, would take every touch); a tap closes.
            auto close = Button::buttonWithType(ButtonType::Custom);
            close->setFrame(picture->bounds());
            close->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
            close->setAccessibilityIdentifier("coverCloseButton");
            close->addTarget(page, [held](Control&) { *held = false; }, kControlEventTouchDown);
            close->addTarget(page, [weak, held](Control&) {
                if (std::exchange(*held, false)) return;
                if (auto p = weak.lock()) p->clickWinBtn();
            }, kControlEventTouchUpInside);
            picture->addSubview(close);
            viewer->addSubview(picture);
            parent->addSubview(viewer);
            page->window_ = viewer;
            View::animateWithDuration(0.5, [viewer, picture, screen] {
                viewer->setFrame(screen);
                picture->setFrame(Rect(10, (screen.size.height - 400) / 2, 300, 400));
            });
        });
    });
}

void ComicHomePageController2::clickWinBtn() {
    if (window_) {
        window_->removeFromSuperview();
        window_->setHidden(true);
    }
    window_.reset();
    headerImageData_.clear();
}

bool ComicHomePageController2::accessibilityPerformEscape() {
    if (!window_) return false;
    clickWinBtn();
    return true;
}

void ComicHomePageController2::LongPressTap() {
    auto prompt = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("是否保存到手机?"), std::string("提示"), kSaveCoverAlertTag, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<TqAlertViewDelegate>(self()));
    // The viewer lies over the page, in front of where prompts go: this one shows in the viewer.
    if (prompt && window_) prompt->showInView(window_);
}

// ===================== Author, rating, reader closed =====================

void ComicHomePageController2::tapAuthorMethod() {
    if (!comic1_) return;
    const std::string author = comic1_->authorName().value_or(std::string());
    auto list = Routes::comicList(author, "author", author, true, true);
    if (auto nav = navigationController(); nav && list) nav->pushViewController(list, true);
}

void ComicHomePageController2::checkFiveStarMethod() {
    auto app = AppServices::shared();
    // Without a start time (no launch ran) the time since the start is unknown: no prompt.
    if (!app || app->intoTime() <= 0 || !Utility::cilckShowFiveStarAlert(app->intoTime())) return;
    if (appStatus_ && appStatus_->fromAppStore() == 1) return;
    showFiveStarPromptWhenQuiet();
}

void ComicHomePageController2::showFiveStarPromptWhenQuiet() {
    // The prompt comes as the reader closes, when the person may already be tapping the page: it waits
    // until this page is on top and in place (no screen sliding over or off it) and no tap is under way
    // or just made, so it takes no tap meant for the page beneath. A reader left with a key leaves no
    // tap behind: the page that has just come in place is what the person aims at next, so it waits as
    // long after the page settled as after a tap.
    const double since = secondsSinceLastTouch();
    const double settled = secondsSinceScreenTransitionEnded();
    // The screen a person sees (a reader presented over the page by the tabs covers it).
    const bool onTop = isViewLoaded() && topScreenController() == self();
    if (!onTop || screenTransitionUnderway() || touchUnderway() || (since >= 0 && since < kFiveStarQuietSeconds) ||
        (settled >= 0 && settled < kFiveStarQuietSeconds)) {
        std::weak_ptr<ComicHomePageController2> weak = self();
        dispatchAfter(kFiveStarRetrySeconds, [weak] {
            if (auto page = weak.lock()) page->showFiveStarPromptWhenQuiet();
        });
        return;
    }
    // Spent when it shows, not when it was decided: a page left before the quiet moment keeps it for
    // the next reading, and a second wait (two readers closed in a row) finds it shown by the first.
    auto app = AppServices::shared();
    if (!app || !Utility::cilckShowFiveStarAlert(app->intoTime())) return;
    Utility::noteFiveStarAlertShown();
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("亲,蹂躏伦家那么久了,留个五星好评吧"), std::string("提示"), kFiveStarAlertTag, std::string("下次再评"),
        std::string("五星好评"), std::static_pointer_cast<TqAlertViewDelegate>(self()));
}

void ComicHomePageController2::ReadComicVCBackToMe(const std::optional<std::string>& chapterId) {
    if (chapterId) chapterID_ = *chapterId;
    // The reader's place goes to the store through its queue: until it is there, the page shown again
    // at once would read no place and offer to begin instead of to continue. Once the queue has passed
    // the reader's saves (queued before this notice), the stored place is the one offered.
    if (chapterId && !chapterId->empty() && *chapterId != "0") noteReaderPlace(*chapterId);
    if (tableView) tableView->reloadData();
}

void ComicHomePageController2::noteReaderPlace(const std::string& chapterId) {
    placeLeftByReader_ = chapterId;
    const uint64_t note = ++placeNotes_;
    auto queue = dm2_ ? dm2_->backgroundTaskQueue() : nullptr;
    if (!queue) return;
    std::weak_ptr<ComicHomePageController2> weak = self();
    queue->addOperationWithBlock([weak, note] {
        dispatchMain([weak, note] {
            auto page = weak.lock();
            if (!page || page->placeNotes_ != note) return;  // a later reader's note stands
            page->placeLeftByReader_.clear();
            page->showReadingPlace();
            if (page->tableView) page->tableView->reloadData();
        });
    });
}

bool ComicHomePageController2::actionPromptAnswered(long tag, long buttonIndex) {
    switch (tag) {
    case kSaveCoverAlertTag: {
        if (buttonIndex != 1) return true;
        std::weak_ptr<ComicHomePageController2> weak = self();
        // The outcome is told once the library has answered.
        PhotoLibrary::writeImageDataToSavedPhotosAlbum(headerImageData_, [weak](bool ok, const std::string&) {
            if (auto page = weak.lock()) page->clickWinBtn();
            textHUD(ok ? "保存成功" : "保存失败");
        });
        return true;
    }
    case kTmpShelfFullAlertTag:
        if (buttonIndex == 1) {
            auto login = SignInController::init();
            login->setSignInControllerState(0);
            login->setPreviousPageType(9);
            if (auto nav = navigationController()) nav->pushViewController(login, true);
        }
        return true;
    case kFiveStarAlertTag:
        if (buttonIndex == 1) Application::sharedApplication().openURL(AppServices::appStorePageURL());
        return true;
    default: return false;
    }
}
