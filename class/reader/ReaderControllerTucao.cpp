// The readers' editing of their own on-page comments: what the comment editor hands back becomes an
// add, edit or delete request, in picture pixels, and each reply is told with a short notice.
#include <cmath>
#include <limits>

#include "class/common/LoadMore.h"
#include "class/common/Notices.h"
#include "class/comment/TucaoServices.h"
#include "class/comment/TucaoView.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Drafts.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/TucaoDTO.h"
#include "class/model/User.h"
#include "class/reader/ReaderController.h"
#include "class/reader/TuCaoEditManager.h"
#include "class/reader/TuCaoInputView.h"
#include "class/reader/TuCaoMenuView.h"
#include "class/reader/TucaoPlaybackView.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// Picture pixels are whole numbers, the fraction cut off towards zero; what does not fit is refused.
std::optional<int64_t> whole(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int64_t>(std::trunc(v));
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

std::shared_ptr<TucaoDTO> ReaderController::getNewTucaoDTO(const std::shared_ptr<TucaoDTO>& record) {
    if (!record) return nullptr;
    const auto mapping = pictureMapping();
    if (!mapping || !usable(mapping->sx) || !usable(mapping->sy)) {
        popUpNotificationViewWithNotice(kTucaoPictureNotReadyNotice);
        return nullptr;
    }
    double y = double(record->y()) + mapping->yShift;
    if (mapping->yLimit) y = std::clamp(y, 0.0, std::max(0.0, *mapping->yLimit));
    const auto x = whole(double(record->x()) / mapping->sx);
    const auto py = whole(y / mapping->sy);
    const auto w = whole(double(record->width()) / mapping->sx);
    const auto h = whole(double(record->height()) / mapping->sy);
    if (!x || !py || !w || !h) {
        popUpNotificationViewWithNotice(kTucaoPictureNotReadyNotice);
        return nullptr;
    }
    record->setX(*x);
    record->setY(*py);
    record->setWidth(*w);
    record->setHeight(*h);
    return record;
}

ReaderController::Text ReaderController::tucaoPageIdOnScreen() const { return page_ ? page_->pageId() : pageId_; }

void ReaderController::popUpTucaoInputView() {
    showMenuView(true);
    user_ = AppGlobalData::shareAppGlobalData()->user();
    if (!user_ || !user_->isLogin()) {
        if (isStripReader()) {
            presentLogin(std::nullopt);
        } else {
            auto login = SignInController::init();
            login->setSignInControllerState(0);
            login->setDelegate(std::static_pointer_cast<SignInControllerDeleagate>(base()));
            presentViewController(login, true);
        }
        return;
    }
    resetZoomForTucao();
    if (auto old = tucaoInputView_.lock()) old->cancelTucaoInput();
    auto entry = TuCaoInputView::loadFromNib();
    if (!entry) return;
    const Size s = turnedScreenSize();
    entry->setFrame_withMainController_reelReadViewController(Rect(0, 0, s.width, s.height), base());
    view()->addSubview(entry);
    tucaoInputView_ = entry;
    entryOpenedIn_ = LoginGeneration::current();
    // A comment typed for this page earlier in this login and not sent is there again, and what is
    // typed is kept for the page until it is sent.
    const DraftTarget draft = DraftTarget::onPageComment(comicId_.value_or(""), chapterId_.value_or(""),
                                                         tucaoPageIdOnScreen().value_or(""));
    entryDraft_ = draft;
    if (auto field = entry->TucaotextFiled()) {
        field->setText(Drafts::text(draft));
        const LoginGeneration openedIn = entryOpenedIn_;
        field->addTarget(entry, [draft, openedIn](Control& c) {
            if (openedIn.isCurrent()) Drafts::keep(draft, static_cast<TextField&>(c).text());
        }, kControlEventEditingChanged);
        // The field a person is about to type in has the keys from the start.
        field->becomeFirstResponder();
    }
}

void ReaderController::popUPTucaoEditViewWithPoint_tucaoStr(Point point, const std::string& text) {
    // An own comment still in the editor goes back to its place before the new one replaces it.
    if (tucaoEditorShowing()) putBackEditedTucao();
    tucaoEditManager_ = nullptr;
    tucaoEditManager_ = TuCaoEditManager::initWithScreenState_withParentPointer(getCurrentScreenState(), base());
    tucaoEditManager_->setTucaoLocationPoint(point);
    tucaoEditManager_->setTucaoStr(text);
    tucaoEditManager_->setIsPublished(false);
    // Text typed in the entry is the login's that opened it, whatever login is in use when it is placed.
    if (tucaoInputView_.lock()) tucaoEditManager_->setWrittenIn(entryOpenedIn_);
    tucaoEditManager_->showTucaoMenuView();
}

void ReaderController::tucaoMenuNotication(const std::shared_ptr<TucaoView>& view) {
    showTucaoEditViewWithTucaoView(view);
}

void ReaderController::showTucaoEditViewWithTucaoView(const std::shared_ptr<TucaoView>& view) {
    if (!view || !view->tucaoDTO() || !view->isOwnTucao()) return;
    // One edit at a time: an own comment pressed while the editor is up stays where it is.
    if (tucaoEditManager_ && tucaoEditManager_->isShowing()) return;
    resetZoomForTucao();
    // Off the page while it is edited; its old place is kept to put it back.
    editedOriginal_ = std::make_shared<TucaoDTO>(*view->tucaoDTO());
    editedPageId_ = tucaoPageIdOnScreen();
    // The editor works in the reader's screen points.
    Rect onScreen = view->frame();
    auto pageView = tucaoPageView();
    auto parent = view->superview();
    // A comment the timed display has not put up yet is placed on its page first.
    if (!parent && pageView && pageView->setTucaoDisplayFrameWithView(view)) parent = pageView->containView();
    if (parent) {
        const Rect f = view->frame();
        const Point a = parent->convertPoint_toView(f.origin, this->view().get());
        onScreen = Rect(a.x, a.y, f.width(), f.height());
    }
    if (pageView) pageView->deleteTucao(view->tucaoDTO());
    view->removeFromSuperview();
    view->setCurrentViewRect(onScreen);
    tucaoEditManager_ = nullptr;
    tucaoEditManager_ = TuCaoEditManager::initWithScreenState_withParentPointer(getCurrentScreenState(), base());
    tucaoEditManager_->setCurrentTuCaoView(view);
    tucaoEditManager_->setIsPublished(true);
    tucaoEditManager_->showTucaoMenuView();
}

void ReaderController::hideTucaoEditor() {
    if (tucaoEditManager_) tucaoEditManager_->hideEditTuCaoView();
}

bool ReaderController::tucaoEditorShowing() const { return tucaoEditManager_ && tucaoEditManager_->isShowing(); }

void ReaderController::putBackEditedTucao() {
    if (!editedOriginal_) return;
    auto original = editedOriginal_;
    editedOriginal_ = nullptr;
    createTucaoViewWithTucaoDTO(original, editedPageId_);
}

void ReaderController::createTucaoViewWithTucaoDTO(const std::shared_ptr<TucaoDTO>& record, const Text& pageId) {
    if (!record) return;
    const Text onScreen = tucaoPageIdOnScreen();
    // Another page is on screen by now: that page's comments come with it when it is shown again.
    if (!pageId || pageId != onScreen) return;
    // A comment just taken has no author yet: it is the login's in use (the caller checked it sent the
    // comment). One put back keeps its own, so another login's never comes back as this one's.
    if (!record->userId() || record->userId()->empty())
        if (auto user = AppGlobalData::shareAppGlobalData()->user()) record->setUserId(user->userId());
    if (auto pageView = tucaoPageView()) pageView->showNewOrEditedTucao(record);
}

LoginGeneration ReaderController::writtenIn() const {
    return tucaoEditManager_ ? tucaoEditManager_->writtenIn() : LoginGeneration::current();
}

bool ReaderController::tucaoLoginEnded() {
    if (writtenIn().isCurrent()) return false;
    // Told before anything else: the pages of the ended login may be gone from the screen by now, and a
    // comment of that login goes nowhere whatever the page shows.
    popUpNotificationViewWithNotice(kTucaoLoginChangedNotice);
    return true;
}

void ReaderController::publishTucao(const std::shared_ptr<TucaoDTO>& record) {
    // One send at a time: a second confirm while the first is out would post the comment twice.
    if (addTucaoService_) return;
    if (tucaoLoginEnded()) return;
    auto converted = getNewTucaoDTO(record ? std::make_shared<TucaoDTO>(*record) : nullptr);
    if (!converted) return;
    tucaoDTO_ = converted;
    sentDraft_ = entryDraft_;
    sentPageId_ = tucaoPageIdOnScreen();
    addTucaoService_ = AddTucaoService::init();
    addTucaoService_->comicId = comic_ ? comic_->comicId() : comicId_;
    addTucaoService_->objectId = sentPageId_;
    addTucaoService_->content = converted->content();
    addTucaoService_->createTime = DateFormat::now();
    addTucaoService_->x = converted->x();
    addTucaoService_->y = converted->y();
    addTucaoService_->width = converted->width();
    addTucaoService_->height = converted->height();
    addTucaoService_->setMadeInLogin(writtenIn());
    // The editor stays up with the text and its spot until the comment is taken: a failed send is
    // tried again from it.
    addTucaoService_->setLogin(loginInUse());
    addTucaoService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
}

void ReaderController::confirmEdit(const std::shared_ptr<TucaoDTO>& record) {
    const bool ended = tucaoLoginEnded();
    auto converted = ended ? nullptr : getNewTucaoDTO(record ? std::make_shared<TucaoDTO>(*record) : nullptr);
    if (!converted) {
        // With the editor up the comment stays in it for another try; otherwise it goes back.
        if (!tucaoEditorShowing()) putBackEditedTucao();
        return;
    }
    tucaoDTO_ = converted;
    sentPageId_ = editedOriginal_ ? editedPageId_ : (tucaoPageIdOnScreen());
    updateTucaoService_ = UpdateTucaoService::init();
    updateTucaoService_->tucaoId = converted->tucaoId();
    updateTucaoService_->x = converted->x();
    updateTucaoService_->y = converted->y();
    updateTucaoService_->width = converted->width();
    updateTucaoService_->height = converted->height();
    updateTucaoService_->setMadeInLogin(writtenIn());
    updateTucaoService_->setLogin(loginInUse());
    updateTucaoService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
}

void ReaderController::deleteTucao(const std::shared_ptr<TucaoDTO>& record) {
    if (!record) return;
    deleteTucaoService_ = DeleteTucaoService::init();
    deleteTucaoService_->tucaoId = record->tucaoId();
    deleteTucaoService_->comicId = comicId_;
    deleteTucaoService_->setMadeInLogin(writtenIn());
    if (auto pageView = tucaoPageView()) pageView->deleteTucao(record);
    deleteTucaoService_->setLogin(loginInUse());
    deleteTucaoService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
}

void ReaderController::cancelEdit(const std::shared_ptr<TucaoDTO>& record) {
    (void)record;
    // Both readers put the comment back where it was before the edit began.
    putBackEditedTucao();
}

bool ReaderController::tucaoRequestDidFinish(const std::shared_ptr<HttpBaseService>& service,
                                             const std::optional<HttpError>& error) {
    if (auto add = std::dynamic_pointer_cast<AddTucaoService>(service)) {
        if (add != addTucaoService_) return true;  // replaced by a later one
        addTucaoService_ = nullptr;
        if (HttpBaseService::isLoginChanged(error)) {
            popUpNotificationViewWithNotice(kTucaoLoginChangedNotice);
        } else if (error) {
            popUpNotificationViewWithNotice("吐槽发布失败，请检查网络是否通畅!");
        } else if (add->code() == 1) {
            popUpNotificationViewWithNotice("吐槽发布成功!");
            if (sentDraft_ && tucaoDTO_) Drafts::sent(*sentDraft_, tucaoDTO_->content().value_or(""));
            hideTucaoEditor();
            // The page's count takes the comment just sent, and the info line shows it.
            if (page_ && sentPageId_ && page_->pageId() == sentPageId_) {
                page_->setTucaoTotal(page_->tucaoTotal() + 1);
                if (auto line = tucaoInfoLine(); line && line->tucaoNumLabel())
                    line->tucaoNumLabel()->setText(std::to_string(page_->tucaoTotal()));
            }
            // Put on the page as one's own only for the login that sent it: after a logout it is the
            // leaving account's, and comes with the page's comments like anyone else's.
            if (tucaoDTO_ && add->sentForAccountInUse()) {
                tucaoDTO_->setTucaoId(add->tucaoId());
                createTucaoViewWithTucaoDTO(tucaoDTO_, add->objectId);
            }
        } else {
            popUpNotificationViewWithNotice(LoadMore::failureText(add->message()));
        }
        return true;
    }
    if (auto edit = std::dynamic_pointer_cast<UpdateTucaoService>(service)) {
        if (edit != updateTucaoService_) return true;
        updateTucaoService_ = nullptr;
        if (!error && edit->code() == 1) {
            popUpNotificationViewWithNotice("吐槽更新成功!");
            editedOriginal_ = nullptr;
            // Another login's own comment is not this one's to show as its own (the page's comments bring it).
            if (tucaoDTO_ && edit->sentForAccountInUse()) {
                tucaoDTO_->setTucaoId(edit->tucaoId);
                createTucaoViewWithTucaoDTO(tucaoDTO_, sentPageId_);
            }
        } else if (error && tucaoEditorShowing()) {
            // The editor stays up with the comment in it: confirm tries again, return puts it back.
            popUpNotificationViewWithNotice(HttpBaseService::isLoginChanged(error) ? kTucaoLoginChangedNotice
                                                                                  : "吐槽更新失败，请检查网络是否通畅");
            return true;
        } else {
            popUpNotificationViewWithNotice(HttpBaseService::isLoginChanged(error) ? kTucaoLoginChangedNotice
                                            : error ? "吐槽更新失败，请检查网络是否通畅" : LoadMore::failureText(edit->message()));
            putBackEditedTucao();
        }
        hideTucaoEditor();
        return true;
    }
    if (auto del = std::dynamic_pointer_cast<DeleteTucaoService>(service)) {
        if (del != deleteTucaoService_) return true;
        deleteTucaoService_ = nullptr;
        if (!error && del->code() == 1) {
            popUpNotificationViewWithNotice("吐槽删除成功!");
            editedOriginal_ = nullptr;
            // The page's count and its info line lose the comment, as they took one sent.
            if (page_ && editedPageId_ && page_->pageId() == editedPageId_ && page_->tucaoTotal() > 0) {
                page_->setTucaoTotal(page_->tucaoTotal() - 1);
                if (auto line = tucaoInfoLine(); line && line->tucaoNumLabel())
                    line->tucaoNumLabel()->setText(std::to_string(page_->tucaoTotal()));
            }
        } else if (error && tucaoEditorShowing()) {
            popUpNotificationViewWithNotice(HttpBaseService::isLoginChanged(error) ? kTucaoLoginChangedNotice
                                                                                  : "吐槽删除失败，请检查网络是否通畅");
            return true;
        } else {
            popUpNotificationViewWithNotice(HttpBaseService::isLoginChanged(error) ? kTucaoLoginChangedNotice
                                            : error ? "吐槽删除失败，请检查网络是否通畅" : LoadMore::failureText(del->message()));
            putBackEditedTucao();
        }
        hideTucaoEditor();
        return true;
    }
    return false;
}
