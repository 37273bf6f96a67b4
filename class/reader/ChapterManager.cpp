/*
 * Slides a chapter list over a strip or paged reader, loads its rows from the network and decides
 * what a tap on a row may do. The basic-info reply goes through parseData into chapterList_ and on
 * to UpdateChapterInfo, which refreshes the count, the layout and the table. The table callbacks,
 * the order button and the tap handler all work on that one list. A tap ends in an alert or in
 * goToChapter, which closes the panel and asks the reader to jump. Closing runs through
 * mengbanBtnClick, whose timer takes the views off after the slide.
 */
#include "class/reader/ChapterManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/ChapterInfoDTO.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/reader/ReaderHosts.h"
#include "class/service/BuyChapterService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

constexpr double kChapterListSortButtonSide = 30;
const Color kChapterListCurrentRowColor(0.4, 0.549, 0.0039, 1);
const Color kChapterListTapHighlightColor(0.4706, 0.651, 0.0039, 1);

double chapterListSystemVersion() {
    // Reads the leading number only: "8.1.3" gives 8.1, which suits the comparisons with 7 and 8.
    return std::strtod(Device::systemVersion().c_str(), nullptr);
}

// The panel as the nib "ChapterView" makes it: the header with the count line, the order button and
// the line under them, and the chapter table, bound to the owner.
std::vector<std::shared_ptr<View>> chapterListBuildChapterView(const std::shared_ptr<void>& owner) {
    auto panel = View::create(Rect(0, 0, 230, 568));
    panel->setBackgroundColor(Color::white());
    // The label, button, line and table are made without a place of their own; layoutSubView sets
    // their frames once the panel's final width is known.
    auto count = Label::create();
    count->setFont(Font::systemFont(14));
    count->setTextColor(Color::darkGray());
    panel->addSubview(count);
    auto sort = Button::create();
    // The "up" images belong to ascending_ being false, the state the factory starts in;
    // chapterSort swaps both together.
    sort->setBackgroundImage(Image::named("catalogue_sort_up.png"));
    sort->setBackgroundImage(Image::named("catalogue_sort_up_pressed.png"), kControlStateHighlighted);
    panel->addSubview(sort);
    auto line = View::create();
    line->setBackgroundColor(Color::rgb255(220, 220, 220));
    panel->addSubview(line);
    auto table = TableView::initWithFrame_style(Rect(), TableViewStyle::Plain);
    table->setBackgroundColor(Color::white());
    panel->addSubview(table);

    // The cast from void is unchecked: the owner given for this nib must be a ChapterManager or
    // null. Null leaves the table without a data source.
    if (auto manager = std::static_pointer_cast<ChapterManager>(owner)) {
        manager->setDisplayChapterCount(count);
        manager->setSortBtn(sort);
        manager->setSeperatorView(line);
        manager->setCatalogueTableView(table);
        table->setDataSource(manager);
        table->setDelegate(manager);
        // Weak, because the manager owns the button that keeps this handler; a strong pointer
        // would keep both alive for good.
        std::weak_ptr<ChapterManager> weak = manager;
        sort->addTarget(manager, [weak](Control&) {
            if (auto m = weak.lock()) m->chapterSort();
        }, kControlEventTouchUpInside);
    }
    return {panel};
}

const NibRegistration kChapterListRegistration(ChapterManager::kNibName, chapterListBuildChapterView);

}  // namespace

ChapterManager::ChapterManager() = default;

ChapterManager::~ChapterManager() {
    // A request may still be running when the panel goes. The delegate is cleared before the
    // cancel, so nothing the cancel sets off can call back into an object being destroyed. The
    // casts give the three services one common type for the list.
    for (auto service : {std::static_pointer_cast<HttpBaseService>(getComicBasicInfoService_),
                         std::static_pointer_cast<HttpBaseService>(comicBuy_ChapterService_),
                         std::static_pointer_cast<HttpBaseService>(buyService_)}) {
        if (!service) continue;
        service->setDelegate({});
        service->cancelRequest();
    }
}

// Gives the resting frame. With upright bounds of 320 by 568, portrait gives x 90 and width 230.
// Sideways from version 8 on the bounds are turned, 568 by 320, giving x 270 and width 298. Before
// 8 they stay 320 by 568, so height serves as width: x 150, width 418. A missing config counts as
// sideways.
Rect ChapterManager::targetFrame(const Rect& startFrame) {
    const Rect screen = Screen::mainScreen().bounds();
    auto config = UserConfig::shareUserConfigInstance();
    const bool portrait = config && config->isVerticalScreen();
    if (portrait) return Rect(90, 0, screen.width() - 90, screen.height());
    if (chapterListSystemVersion() >= 8) return Rect(270, 0, screen.width() - 270, screen.height());
    (void)startFrame;  // before 8 the reported bounds stay in portrait terms
    return Rect(150, 0, screen.height() - 150, screen.width());
}

// True from just under one day before passTime to just under seven days after it, in whole
// seconds: 86399 is 86400 - 1 and 604799 is 7 * 86400 - 1. With passTime 1000000, a now of 1604799
// is still locked and 1604800 is not. A missing passTime counts as 0. Clamping and saturating keep
// extreme times from overflowing the subtraction.
bool ChapterManager::isUnderSevenDayLock(const std::optional<double>& passTime, double now) {
    const int64_t d = platform::saturatingSub(platform::clampToInt64(std::trunc(now)),
                                              platform::clampToInt64(std::trunc(passTime.value_or(0))));
    return d >= -86399 && d <= 604799;
}

std::shared_ptr<ChapterManager> ChapterManager::initWithFrame_parentPointer_withChapterId_withComicId_withComic(
    const Rect& startFrame, const std::shared_ptr<ViewController>& controller, const Text& chapterId,
    const Text& comicId, const std::shared_ptr<Comic1>& comic) {
    // Built through a shared_ptr before any wiring, since the weak pointers below and
    // weak_from_this in the request need an owner to exist.
    auto m = std::make_shared<ChapterManager>();
    m->comicId_ = comicId;
    m->cpId_ = chapterId;
    m->comic_ = comic;
    if (auto strip = std::dynamic_pointer_cast<StripReaderHost>(controller)) m->reelReadVC_ = strip;
    if (auto paged = std::dynamic_pointer_cast<PagedReaderHost>(controller)) m->readHomeVC_ = paged;
    m->getComicBasicInfoService_ = GetComicBasicInfoService::init();
    // Held for the reader's owners; made for no login, so they can never be sent as a purchase.
    m->comicBuy_ChapterService_ = ComicBuy_ChapterService::init(LoginGeneration());
    m->buyService_ = BuyChapterService::init(LoginGeneration());

    auto parent = controller ? controller->view() : nullptr;
    // Covers the reader's view, or the whole screen when there is no controller; in that case
    // neither mask nor panel is added to a view.
    m->mengbanBtn_ = Button::create(parent ? parent->bounds() : Screen::mainScreen().bounds());
    m->mengbanBtn_->setBackgroundImage(Image::named(kMaskImage));
    std::weak_ptr<ChapterManager> weak = m;
    m->mengbanBtn_->addTarget(m, [weak](Control&) {
        if (auto self = weak.lock()) self->mengbanBtnClick();
    }, kControlEventTouchUpInside);
    m->mengbanBtn_->setPressedByEscape(true);
    // Added before the panel, so the panel lies on top and the mask catches only the taps beside
    // it.
    if (parent) parent->addSubview(m->mengbanBtn_);

    const Rect target = targetFrame(startFrame);
    // Kept separately because the panel still has startFrame when layoutSubView runs. Laying out
    // by the final width puts the contents in place before the slide begins.
    m->panelWidth_ = target.width();
    auto objects = NibRegistry::loadNibNamed(kNibName, m);
    if (!objects.empty()) m->chaperView_ = objects.front();
    if (m->chaperView_) {
        m->chaperView_->setFrame(startFrame);
        m->chaperView_->setTag(kPanelTag);
        if (parent) parent->addSubview(m->chaperView_);
    }
    // The rows first appear in the order of the reply, not sorted. The first press of the order
    // button turns this to true and sorts by lowest index first.
    m->ascending_ = false;
    m->chapterList_.clear();

    // The views and panelWidth_ must be ready before this call, because the reply leads to
    // UpdateChapterInfo, which lays the panel out again. The layout below serves the time until
    // the reply comes.
    m->beginRuquestData();
    m->layoutSubView();
    viewBeginAppearAnimation_withRect_duration(m->chaperView_, target, kOpenSeconds);
    return m;
}

// Returns 0 also when no reader is left, and mengbanBtnClick then slides the panel to the screen's
// width.
int ChapterManager::screenState() const {
    if (auto strip = reelReadVC()) return strip->getCurrentScreenState();
    if (auto paged = readHomeVC()) return paged->getCurrentScreenState();
    return 0;
}

// ---- Rows ----

void ChapterManager::beginRuquestData() {
    // The loading sign stays up until requestDidFinishWithService_andError closes it, so each
    // request shown here relies on that callback.
    busyHUDs_.show(kLoadingText);
    getComicBasicInfoService_->setComicId(comicId_);
    getComicBasicInfoService_->setLogin(loginInUse());
    // The comic id and login must be set before this call sends the request. The delegate is weak,
    // so a waiting request does not keep a closed panel alive.
    getComicBasicInfoService_->asynchronousRequestWithDelegate(weak_from_this());
}

void ChapterManager::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                          const std::optional<HttpError>& error) {
    // Closed before the error check, so a failed request does not leave the loading sign standing.
    busyHUDs_.close();
    if (error) return;  // the panel stays empty; the mask closes it
    // Checks which service is answering, since only the basic-info reply holds chapter rows.
    if (service == getComicBasicInfoService_) parseData(getComicBasicInfoService_->data());
}

void ChapterManager::parseData(const Value& reply) {
    // Old rows go first, so a reply that cannot be read leaves an empty list and not a stale one.
    chapterList_.clear();
    auto global = AppGlobalData::shareAppGlobalData();
    // Missing global data or a missing status counts as false.
    const bool inReview = global && global->appStatus() && global->appStatus()->fromAppStore() == 1;
    // The comic-detail reply is read one way everywhere; a damaged chapter list gives no rows.
    if (auto comic = Comic1::initWithDetailReply(reply, comicId_, inReview)) {
        for (const auto& chapter : comic->chapterList()) {
            // Null chapters are dropped here, which lets the row, tap and sort code use the list's
            // entries without a null check.
            if (!chapter) continue;
            auto row = ChapterInfoDTO::init();
            row->setIs_view(chapter->is_view());
            row->setChapterId(chapter->chapterId().value_or(std::string()));
            row->setName(chapter->name().value_or(std::string()));
            row->setImageCount(chapter->imageCount());
            row->setImageSize(chapter->imageSize());
            row->setBuyed(chapter->buyed());
            row->setType(chapter->type());
            row->setPrice(chapter->price());
            row->setPass_time(chapter->pass_time());
            // This index is the key chapterSort orders by; the list itself keeps the order of the
            // reply until then.
            row->setChapterIndex(chapter->index());
            chapterList_.push_back(row);
        }
    }
    // Runs even when nothing could be read, so the count line shows 0 and the table drops its old
    // rows.
    UpdateChapterInfo(cpId_);
}

// Also marks which row is drawn as current: cells compare their chapter id with currentChapterId_,
// so the id must be set before the reload.
void ChapterManager::UpdateChapterInfo(const Text& chapterId) {
    currentChapterId_ = chapterId;
    if (displayChapterCount_) {
        char text[64];
        // kCountFormat has to take exactly one unsigned long, which the cast supplies. A longer
        // text is cut at 63 characters, not written past the buffer.
        std::snprintf(text, sizeof text, kCountFormat, static_cast<unsigned long>(chapterList_.size()));
        displayChapterCount_->setText(text);
    }
    layoutSubView();
    if (catalogueTableView_) catalogueTableView_->reloadData();
}

// ---- Table ----

long ChapterManager::tableView_numberOfRowsInSection(TableView& /*tableView*/, long /*section*/) {
    return long(chapterList_.size());
}

double ChapterManager::tableView_heightForRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {
    return kRowHeight;
}

std::shared_ptr<TableViewCell> ChapterManager::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) {
    // A new cell gets its four subviews once, each with a tag. A reused cell already has them, so
    // the code further down finds them by tag and sets text, colour and frame again for the row at
    // hand.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, kCellIdentifier);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        auto content = cell->contentView();
        auto name = Label::create();
        name->setTag(kNameLabelTag);
        name->setBackgroundColor(Color::clear());
        content->addSubview(name);
        auto pages = Label::create();
        pages->setTag(kPageCountLabelTag);
        pages->setBackgroundColor(Color::clear());
        content->addSubview(pages);
        auto line = View::create();
        line->setTag(kLineTag);
        content->addSubview(line);
        auto icon = ImageView::create(Rect(1, 15, 16, 16));
        icon->setTag(kMarkIconTag);
        content->addSubview(icon);
    }
    // A row outside the current list gets a cell without new contents, which avoids reading past
    // the end.
    if (indexPath.row < 0 || size_t(indexPath.row) >= chapterList_.size()) return cell;
    const auto& row = chapterList_[size_t(indexPath.row)];

    auto icon = cell->viewWithTagAs<ImageView>(kMarkIconTag);
    auto name = cell->viewWithTagAs<Label>(kNameLabelTag);
    auto pages = cell->viewWithTagAs<Label>(kPageCountLabelTag);
    auto line = cell->viewWithTag(kLineTag);

    if (icon) {
        icon->setFrame(Rect(1, 15, 16, 16));
        // The comic's is_vip value picks the kind of mark, and a missing comic counts as 0, no
        // mark. For 1 and 2 only rows of type 2 are marked: with is_view 1 they get kBoughtImage,
        // otherwise kNotBoughtImage. For 3 the lock depends on time.
        switch (comic_ ? comic_->is_vip() : 0) {
            case 0:
                icon->setHidden(true);
                break;
            case 1:
            case 2:
                if (row->type() == 2) {
                    icon->setHidden(false);
                    icon->setImage(Image::named(row->is_view() == 1 ? kBoughtImage : kNotBoughtImage));
                } else {
                    icon->setHidden(true);
                }
                break;
            case 3:
                // The icon goes by time alone and does not look at the user, so a VIP member sees
                // it too, although the tap handler lets members through.
                if (isUnderSevenDayLock(row->pass_time(), platform::now())) {
                    icon->setHidden(false);
                    icon->setImage(Image::named(kLockedImage));
                } else {
                    icon->setHidden(true);
                }
                break;
            default:
                break;  // left as the reused cell had it
        }
    }

    const bool current = row->chapterId() == currentChapterId_;
    const Color textColor = current ? kChapterListCurrentRowColor : Color::black();
    if (name) {
        const Font font = Font::named("Helvetica", 13);
        // Measured within kNameWidth, so the label is as wide as its text needs, and the page
        // count can follow straight after it.
        const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(row->name(), font,
                                                                                 LineBreakMode::TruncatingTail, kNameWidth);
        name->setFont(font);
        name->setText(row->name().value_or(""));
        name->setTextColor(textColor);
        name->setFrame(Rect(18, (kRowHeight - size.height) / 2, size.width, size.height));
    }
    if (pages) {
        char text[48];
        // An image count of 24 shows as "(24P)".
        std::snprintf(text, sizeof text, "(%ldP)", long(row->imageCount()));
        const Font font = Font::named("Helvetica", 10);
        const Size size =
            Utility::heightForText_withFont_lineBreakMode_withWidth(std::string(text), font, LineBreakMode::TruncatingTail,
                                                                   kPageCountWidth);
        pages->setFont(font);
        pages->setText(text);
        pages->setTextColor(textColor);
        // Relies on the name's frame being set above: a name 100 wide starts at 18 and ends at
        // 118, so the page count starts at 121. Without a name label it takes the name's place at
        // 18.
        const double x = name ? name->frame().maxX() + 3 : 18;
        pages->setFrame(Rect(x, (kRowHeight - size.height) / 2, size.width, size.height));
    }
    if (line) {
        // The line hangs 13 below the name, so it moves down a little when the name is taller.
        const double y = name ? name->frame().maxY() + 13 : kRowHeight - 2;
        line->setFrame(Rect(0, y, tableView.frame().width(), 2));
        line->setBackgroundColor(Color::rgb255(245, 245, 245));
    }
    return cell;
}

// Shows the tap, remembers the chosen row in chapterInfoCopy_ and chapterId_, then either raises
// one alert and returns, leaving the panel open, or falls through to goToChapter.
void ChapterManager::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= chapterList_.size()) return;
    if (auto cell = tableView.cellForRowAtIndexPath(ip)) {
        cell->contentView()->setBackgroundColor(Color::clear());
        cell->textLabel()->setBackgroundColor(Color::clear());
        auto highlight = View::create(Rect(0, 0, cell->frame().width(), cell->frame().height()));
        highlight->setBackgroundColor(kChapterListTapHighlightColor);
        cell->setSelectedBackgroundView(highlight);
        // The selection style is None, so the highlight is cleared by this timer. The weak pointer
        // lets the cell go if the table drops it first.
        std::weak_ptr<TableViewCell> weakCell = cell;
        Timer::scheduled(kHighlightSeconds, false, [weakCell](Timer&) {
            if (auto c = weakCell.lock()) {
                c->setSelectedBackgroundView(nullptr);
                c->setBackgroundColor(Color::white());
            }
        });
    }

    // Copies the shared_ptr, not a reference into the list, so the row stays valid even if
    // chapterList_ is rebuilt while this method runs.
    const auto row = chapterList_[size_t(ip.row)];
    chapterInfoCopy_ = row;
    chapterId_ = row->chapterId();

    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global ? global->user() : nullptr;
    // No global data or no user counts as logged out.
    const bool loggedIn = user && user->isLogin();
    const int64_t vip = comic_ ? comic_->is_vip() : 0;
    auto self = weak_from_this();

    // Only rows with is_view 0 are held back. For a comic with vip 1 and a row of type 2, buyed -1
    // gives the detail-page alert and buyed 0 gives that alert or the login prompt; another buyed
    // value opens the chapter.
    if (row->is_view() == 0) {
        if ((vip == 1 || vip == 2) && row->type() == 2) {
            if (row->buyed() == -1) {
                Utility::requestAlertMessage_withTtle_withDelegate(kBuyOnDetailPageText, kPromptTitle, self);
                return;
            }
            if (row->buyed() == 0) {
                if (loggedIn) {
                    // Records 0 when the user's coins cover the price and 2 when they do not. The
                    // alert text is the same either way.
                    buyComicOrBuyVipType_ = row->price().affordableWith(user->userCoin()) ? 0 : 2;
                    Utility::requestAlertMessage_withTtle_withDelegate(kBuyOnDetailPageText, kPromptTitle, self);
                } else {
                    // The tag is what lets alertView_clickedButtonAtIndex tell this prompt from
                    // the plain alerts, which carry no action.
                    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                        kLoginFirstText, kPromptTitle, kLoginPromptTag, kCancelTitle, kLoginTitle, self);
                }
                return;
            }
        } else if (vip == 3) {
            // A user without a vipUser value does not equal "1" and so is no member, and neither
            // is anyone logged out.
            const bool vipMember = loggedIn && user->vipUser() == std::optional<std::string>("1");
            // A chapter whose pass_time was three days ago has a difference of 259200 seconds,
            // within the limit, so a non-member gets the alert and a member goes on to the
            // chapter.
            if (isUnderSevenDayLock(row->pass_time(), platform::now()) && !vipMember) {
                Utility::requestAlertMessage_withTtle_withDelegate(kVipOnlyText, kPromptTitle, self);
                return;
            }
        }
    }
    goToChapter(row->chapterId());
}

void ChapterManager::goToChapter(const Text& chapterId) {
    // The panel starts closing before the reader is asked to jump. The strip reader is tried
    // first; if neither reader is alive, closing is all that happens.
    mengbanBtnClick();
    if (auto strip = reelReadVC())
        strip->skipeToChapterWithChapterId(chapterId);
    else if (auto paged = readHomeVC())
        paged->skipeToChapterWithChapterId(chapterId);
}

void ChapterManager::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Answers to the other alerts are ignored here, so the panel stays open after them. For the
    // login prompt the panel closes whichever button was pressed, and button 1 goes on to the
    // login.
    if (alert.tag() != kLoginPromptTag) return;
    mengbanBtnClick();
    // The paged reader has no login of its own here: its prompt only closes the panel.
    if (buttonIndex == 1)
        if (auto strip = reelReadVC()) strip->loginMethod();
}

// ---- Order, closing, layout ----

void ChapterManager::chapterSort() {
    // Flips the flag first, so images and sort both follow the new order: true shows the "down"
    // images and the lowest index first.
    ascending_ = !ascending_;
    if (sortBtn_) {
        const char* normal = ascending_ ? "catalogue_sort_down.png" : "catalogue_sort_up.png";
        const char* pressed = ascending_ ? "catalogue_sort_down_pressed.png" : "catalogue_sort_up_pressed.png";
        sortBtn_->setBackgroundImage(Image::named(normal));
        sortBtn_->setBackgroundImage(Image::named(pressed), kControlStateHighlighted);
    }
    const bool up = ascending_;
    // Chapters with equal indexes keep their present order. Both directions use a strict
    // comparison; negating one to get the other would call equal items smaller than each other,
    // which the sort does not allow.
    std::stable_sort(chapterList_.begin(), chapterList_.end(),
                     [up](const std::shared_ptr<ChapterInfoDTO>& a, const std::shared_ptr<ChapterInfoDTO>& b) {
                         return up ? a->chapterIndex() < b->chapterIndex() : a->chapterIndex() > b->chapterIndex();
                     });
    if (catalogueTableView_) catalogueTableView_->reloadData();
}

void ChapterManager::mengbanBtnClick() {
    // Disabling the mask stops a second press from starting another close during the slide.
    if (mengbanBtn_) mengbanBtn_->setEnabled(false);
    if (chaperView_) {
        const Rect screen = Screen::mainScreen().bounds();
        // State 0 slides the panel to the right edge of the reported screen; other states use the
        // fixed kClosedLandscapeX. The width shrinks to 0 and the height stays.
        const double x = screenState() == 0 ? screen.width() : kClosedLandscapeX;
        viewBeginAppearAnimation_withRect_duration(chaperView_, Rect(x, 0, 0, chaperView_->frame().height()),
                                                   kCloseSeconds);
    }
    // The timer carries the mask and the panel; they go once the panel is out of sight.
    std::weak_ptr<ChapterManager> weak = weak_from_this();
    std::shared_ptr<View> mask = mengbanBtn_, panel = chaperView_;
    Timer::scheduled(kRemoveSeconds, false, [weak, mask, panel](Timer& timer) {
        // If the manager is still there, the normal removal runs. If it has been freed during the
        // slide, the captured copies still allow the mask and panel to be taken off, so no dead
        // mask is left over the reader.
        if (auto self = weak.lock()) {
            self->OnTimer(timer);
            return;
        }
        if (mask) mask->removeFromSuperview();
        if (panel) panel->removeFromSuperview();
        timer.invalidate();
    });
}

void ChapterManager::OnTimer(Timer& timer) {
    if (mengbanBtn_) mengbanBtn_->removeFromSuperview();
    if (chaperView_) chaperView_->removeFromSuperview();
    timer.invalidate();
}

// Sets frames outright and adds no offsets, so it can run again after each reply. With width 230
// on version 7 or later, top is 5: the button sits at x 190, the count runs from 12 to 182, the
// line is at y 39 and the table starts at y 40.
void ChapterManager::layoutSubView() {
    if (!chaperView_) return;
    const double w = panelWidth_;
    const double top = chapterListSystemVersion() >= 7 ? 5 : 0;
    if (sortBtn_)
        sortBtn_->setFrame(Rect(w - kChapterListSortButtonSide - 10, top, kChapterListSortButtonSide,
                                kChapterListSortButtonSide));
    if (displayChapterCount_)
        displayChapterCount_->setFrame(
            Rect(12, top, w - kChapterListSortButtonSide - 30, kChapterListSortButtonSide));
    if (seperatorView_) seperatorView_->setFrame(Rect(0, top + kChapterListSortButtonSide + 4, w, 1));
    if (catalogueTableView_) {
        const double y = top + kChapterListSortButtonSide + 5;
        // A panel lower than the header would give a negative height, so it is held at 0. At a
        // height of 568 the table gets 528.
        const double h = std::max(0.0, chaperView_->frame().height() - y);
        catalogueTableView_->setFrame(Rect(0, y, w, h));
    }
}

void ChapterManager::viewBeginAppearAnimation_withRect_duration(const std::shared_ptr<View>& view, const Rect& frame,
                                                                double duration) {
    if (!view) return;
    // The block holds its own copies of the view and the frame, so it stays valid however late it
    // is run.
    View::animateWithDuration(duration, [view, frame] { view->setFrame(frame); });
}
