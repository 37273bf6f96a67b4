/*
 * Slides a bookmark list over a reading controller's view and turns a chosen row into a jump.
 * Opening lays down the mask, picks the resting place, loads the nib, whose builder hands its
 * views back through the manager's setters, then gives the table its filter and order before the
 * fetch and starts the slide. A row tap comes back as a notice to didSelectBookMarkTB, which
 * starts the close and passes the bookmark to whichever reading controller is still alive. The
 * mask's enabled flag marks an open panel: once off, further notices and closing calls are
 * ignored.
 */
#include "class/reader/BookmarkManager.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cstdlib>

#include "class/common/UserConfig.h"
#include "class/model/BookMarkDTO.h"
#include "class/reader/BookMarkCoreDataTableView.h"
#include "class/reader/ReaderHosts.h"
#include "class/reader/ReadingMenuHost.h"
#include "class/store/Bookmark.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

constexpr double kSortButtonSide = 30;
constexpr double kHeaderHeight = 40;
const Color kChosenRowColor = Color::rgb255(120, 166, 1);

// strtod stops at the second dot, so "8.1.2" reads as 8.1, which is enough for the comparisons
// with whole major versions below.
double systemVersion() { return std::strtod(Device::systemVersion().c_str(), nullptr); }

// The panel as the nib "BookmarkView" makes it: the header label, the order button, the line under
// them, and the bookmark table (tag 100), bound to the owner.
std::vector<std::shared_ptr<View>> buildBookmarkView(const std::shared_ptr<void>& owner) {
    const double width = 230, height = 568;
    auto panel = View::create(Rect(0, 0, width, height));
    panel->setBackgroundColor(Color::white());
    auto header = Label::create(Rect(10, 0, 120, kHeaderHeight));
    header->setText(BookmarkManager::kHeaderText);
    header->setFont(Font::systemFont(14));
    header->setTextColor(Color::darkGray());
    panel->addSubview(header);
    auto sort = Button::create(Rect(width - 10 - kSortButtonSide, 5, kSortButtonSide, kSortButtonSide));
    sort->setBackgroundImage(Image::named("catalogue_sort_down.png"));
    sort->setBackgroundImage(Image::named("catalogue_sort_down_pressed"), kControlStateHighlighted);
    panel->addSubview(sort);
    auto line = View::create(Rect(0, kHeaderHeight, width, 1));
    line->setBackgroundColor(Color::rgb255(220, 220, 220));
    panel->addSubview(line);
    // The table takes what the header and the line leave: y 41 and 568 - 40 - 1 = 527 high.
    // layoutSubView later moves it from there.
    auto table = BookMarkCoreDataTableView::initFromNib(Rect(0, kHeaderHeight + 1, width, height - kHeaderHeight - 1));
    table->setBackgroundColor(Color::white());
    panel->addSubview(table);

    // The cast from void is unchecked, so whoever loads this nib must pass a BookmarkManager or
    // null. With null the panel is still built, but nothing is bound to it.
    if (auto manager = std::static_pointer_cast<BookmarkManager>(owner)) {
        manager->setBendiLabel(header);
        manager->setSortBtn(sort);
        manager->setSeperatorView(line);
        manager->setBookmarkTableView(table);
        // The manager owns the button and the button keeps this handler, so a strong pointer here
        // would make a cycle and the manager would not be freed.
        std::weak_ptr<BookmarkManager> weak = manager;
        sort->addTarget(manager, [weak](Control&) {
            if (auto m = weak.lock()) m->chapterSort();
        }, kControlEventTouchUpInside);
    }
    return {panel};
}

// Registered while the program's statics are set up, so the factory below can load the panel by
// name without calling the builder itself.
const NibRegistration kRegistration(BookmarkManager::kNibName, buildBookmarkView);

}  // namespace

BookmarkManager::BookmarkManager() = default;

BookmarkManager::~BookmarkManager() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<BookmarkManager> BookmarkManager::initWithFrame_parentPointer_withComicID(
    const Rect& startFrame, const std::shared_ptr<ViewController>& parent, const Text& comicId) {
    // The wiring is done here and not in the constructor because the weak pointers, and
    // shared_from_this later, need an object that a shared_ptr already owns.
    auto m = std::make_shared<BookmarkManager>();
    m->comicId_ = comicId;
    auto parentView = parent ? parent->view() : nullptr;

    m->mengbanBtn_ = Button::create();
    m->mengbanBtn_->setBackgroundImage(Image::named(kMaskImage));
    std::weak_ptr<BookmarkManager> weak = m;
    m->mengbanBtn_->addTarget(m, [weak](Control&) {
        if (auto self = weak.lock()) self->mengbanBtnClick();
    }, kControlEventTouchUpInside);
    m->mengbanBtn_->setPressedByEscape(true);
    // The mask goes in before the panel, so the panel lies above it and only taps beside the panel
    // reach the mask.
    if (parentView) parentView->addSubview(m->mengbanBtn_);

    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    const double L = std::max(W, H), S = std::min(W, H);
    auto config = UserConfig::shareUserConfigInstance();
    Rect target;
    // The start frame sits at the right edge of the screen as the user holds it, so an x other
    // than the reported width means the bounds are not turned. With bounds of 320 by 568 and x
    // 568, the mask becomes 568 by 320 and the panel rests at x 150, 418 wide. The comparison is
    // exact, so the caller must take x from these same bounds.
    if (startFrame.x() != W) {
        // Sideways while the system still reports upright bounds.
        m->geometry_ = Geometry::LandscapeUprightBounds;
        m->mengbanBtn_->setFrame(Rect(0, 0, L, S));
        target = Rect(150, 0, L - 150, S);
    } else if (config && !config->isVerticalScreen() && systemVersion() >= 8) {
        m->geometry_ = Geometry::LandscapeTurnedBounds;
        m->mengbanBtn_->setFrame(Rect(0, 0, W, H));
        // Fitted to the screen: from x 250 to the right edge.
        target = Rect(250, 0, W - 250, H);
    } else {
        // Also taken for a sideways screen when there is no config or the system is older than 8.
        // On a screen 320 wide the panel gets 320 - 90 = 230, the width the nib was built with.
        m->geometry_ = Geometry::Portrait;
        m->mengbanBtn_->setFrame(Rect(0, 0, W, H));
        target = Rect(90, 0, W - 90, H);
    }

    // The builder runs inside this call and sets the table, order button, line and label on m, so
    // the code below can rely on them when the load succeeds.
    auto objects = NibRegistry::loadNibNamed(kNibName, m);
    if (!objects.empty()) m->mybookmarkView_ = objects.front();
    m->pm_ = PersistenceManager::sharePersistenceManagerObj();
    m->dm_ = m->pm_ ? m->pm_->databaseManager2() : nullptr;
    if (m->mybookmarkView_) {
        m->mybookmarkView_->setFrame(startFrame);
        // Looks the table up by its tag only if the builder did not bind one.
        if (!m->bookmarkTableView_)
            m->bookmarkTableView_ = m->mybookmarkView_->viewWithTagAs<BookMarkCoreDataTableView>(BookMarkCoreDataTableView::kTag);
    }
    if (auto table = m->bookmarkTableView_) {
        table->setComicID(comicId);
        // Filter and order must be set before createFetchTableViewInfomation below, which fetches
        // with them. A missing comic id is compared as null.
        table->setPredicate(Predicate::equal("comicId", comicId ? Value(*comicId) : Value(nullptr)));
        table->setSortArray({SortDescriptor("addBookmarkTime", true)});
        // Without a database manager, or when it returns no list, the table gets an empty one, the
        // same as for a comic with no bookmarks.
        std::optional<DatabaseManager2::BookmarkList> marks;
        if (m->dm_) marks = m->dm_->getBookmarkWithComic(comicId);
        table->setDataArr(marks.value_or(DatabaseManager2::BookmarkList{}));
    }
    if (parentView && m->mybookmarkView_) parentView->addSubview(m->mybookmarkView_);
    if (m->bookmarkTableView_) m->bookmarkTableView_->createFetchTableViewInfomation();

    m->mybookmarkList_.clear();
    // 0 stands for oldest first and must agree with the ascending descriptor above and the "down"
    // images from the builder, or the first press of the order button would not change the order.
    m->bookmarkType_ = 0;
    // At most one of the two pointers is set, the paged host being tried first. With neither, a
    // chosen row just closes the panel.
    if (std::dynamic_pointer_cast<PagedReaderHost>(parent)) m->readHomeController_ = parent;
    else if (std::dynamic_pointer_cast<StripReaderHost>(parent)) m->reelReadVC_ = parent;

    kDidSelectBookMarkTB.observe(m, [weak](const IndexPath& ip) {
        auto self = weak.lock();
        // A panel already closing (its mask off) leaves the choice to the panel now open.
        if (self && self->mengbanBtn_ && self->mengbanBtn_->isEnabled()) self->didSelectBookMarkTB(ip);
    });

    // Needs the bound views and the chosen geometry, so it comes after both. The slide starts
    // last, once everything inside the panel is in place.
    m->layoutSubView();
    viewBeginAppearAnimation_withRect_duration(m->mybookmarkView_, target, kOpenSeconds);
    return m;
}

void BookmarkManager::viewBeginAppearAnimation_withRect_duration(const std::shared_ptr<View>& view, const Rect& frame,
                                                                 double duration) {
    if (!view) return;
    View::animateWithDuration(duration, [&] { view->setFrame(frame); });
}

// Meant to run once per panel, because the line, label and table are moved by an offset: a second
// run would push them down by another 15. The order button's position is set outright instead.
void BookmarkManager::layoutSubView() {
    const double c = systemVersion() >= 7 ? 15 : 0;  // room for the status bar
    const Rect screen = Screen::mainScreen().bounds();
    const double L = std::max(screen.width(), screen.height());
    if (sortBtn_) {
        Rect f = sortBtn_->frame();
        if (geometry_ == Geometry::LandscapeUprightBounds) {
            // Puts the button's right edge on the panel's: with L 568 and a button 30 wide, x is
            // 388 in a panel 418 wide.
            f.origin.x = L - 150 - f.width();
            if (seperatorView_) {
                Rect s = seperatorView_->frame();
                s.size.width = L - 150;
                seperatorView_->setFrame(s);
            }
        } else if (geometry_ == Geometry::LandscapeTurnedBounds) {
            // The panel starts at x 250, so 260 leaves 10 points at the right: on a screen 568
            // wide, x is 278 and the button ends at 308 of 318. In portrait the builder's x is
            // kept.
            f.origin.x = screen.width() - 260 - f.width();
        }
        f.origin.y = c;
        sortBtn_->setFrame(f);
    }
    for (const std::shared_ptr<View>& v : {seperatorView_, std::static_pointer_cast<View>(bendiLabel_)}) {
        if (!v) continue;
        Rect f = v->frame();
        f.origin.y += c;
        v->setFrame(f);
    }
    if (bookmarkTableView_) {
        Rect f = bookmarkTableView_->frame();
        f.origin.y += c;
        // The height loses what y gains, so the bottom edge stays put: y 41 and height 527 become
        // 56 and 512.
        f.size.height -= c;
        bookmarkTableView_->setFrame(f);
    }
}

// ---- Order ----

void BookmarkManager::bookmarkSort() {
    // bookmarkType_ names the order now shown, so 1 (newest first) goes back to 0 and anything
    // else goes to 1. The first press after opening therefore gives newest first and the "up"
    // images.
    if (bookmarkType_ == 1) {
        bookmarkType_ = 0;
        sortBookmarkAntitone();
        if (sortBtn_) {
            sortBtn_->setBackgroundImage(Image::named("catalogue_sort_down.png"));
            sortBtn_->setBackgroundImage(Image::named("catalogue_sort_down_pressed"), kControlStateHighlighted);
        }
    } else {
        bookmarkType_ = 1;
        sortBookmarkPositive();
        if (sortBtn_) {
            sortBtn_->setBackgroundImage(Image::named("catalogue_sort_up.png"));
            sortBtn_->setBackgroundImage(Image::named("catalogue_sort_up_pressed"), kControlStateHighlighted);
        }
    }
}

void BookmarkManager::sortBookmarkPositive() { resort(false); }
void BookmarkManager::sortBookmarkAntitone() { resort(true); }

void BookmarkManager::resort(bool ascending) {
    if (!dm_ || !bookmarkTableView_) return;
    // Asks the store again instead of using the list taken at opening, since rows may have been
    // deleted meanwhile. With none left the table is not fetched again and keeps what it shows.
    auto marks = dm_->getBookmarkWithComic(comicId_);
    if (!marks || marks->empty()) return;
    bookmarkTableView_->setSortArray({SortDescriptor("addBookmarkTime", ascending)});
    bookmarkTableView_->createFetchTableViewInfomation();
}

void BookmarkManager::updateBookmarkInfo() {
    mybookmarkList_.clear();
    bookmarkSort();
}

void BookmarkManager::sortBookmarkByPositiveUpdate(std::vector<std::shared_ptr<BookMarkDTO>>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (!a || !b) return bool(a) && !b;  // nil entries last
        return a->positiveUpdate(*b) < 0;
    });
}

void BookmarkManager::sortBookmarkByAntitionUpdate(std::vector<std::shared_ptr<BookMarkDTO>>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (!a || !b) return bool(a) && !b;
        return a->addBookmarkTime().value_or(0) < b->addBookmarkTime().value_or(0);
    });
}

// ---- Choosing and closing ----

void BookmarkManager::didSelectBookMarkTB(const IndexPath& indexPath) {
    auto self = shared_from_this();  // the owner may replace its panel while it jumps
    auto table = bookmarkTableView_;
    if (!table) return;
    // There may be no cell for this row; then only the colouring is skipped and the jump goes on.
    if (auto cell = table->cellForRowAtIndexPath(indexPath)) {
        cell->contentView()->setBackgroundColor(Color::clear());
        auto chosen = View::create();
        chosen->setBackgroundColor(kChosenRowColor);
        cell->setSelectedBackgroundView(chosen);
    }
    // Closing comes before the jump: it turns the mask off, so a second row notice during the
    // slide is dropped by the observer's check. The table stays usable below because the views are
    // removed later, by the timer.
    mengbanBtnClick();

    // A row with no Bookmark behind it ends here, with the panel closing and no jump.
    auto mark = std::dynamic_pointer_cast<Bookmark>(table->objectAtIndexPath(indexPath));
    if (!mark) return;
    auto dto = BookMarkDTO::init();
    dto->setComicId(mark->comicId());
    dto->setComicName(mark->comicName());
    dto->setAddBookmarkTime(mark->addBookmarkTime());
    dto->setChapterId(mark->chapterId());
    dto->setChapterName(mark->chapterName());
    dto->setChapterIndex(mark->chapterIndex());
    dto->setPageId(mark->pageId());
    dto->setPageIndex(mark->pageIndex());
    // Both pointers are weak, so either may be null by now. If the controller is gone, or is no
    // ReadingMenuHost, nothing more happens.
    auto owner = readHomeController();
    if (!owner) owner = reelReadVC();
    if (auto host = std::dynamic_pointer_cast<ReadingMenuHost>(owner)) host->skipeToComicWithBookmark(dto);
}

void BookmarkManager::mengbanBtnClick() {
    if (!mengbanBtn_ || !mengbanBtn_->isEnabled()) return;  // already closing
    mengbanBtn_->setEnabled(false);
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    // A mask wider or narrower than the reported width means upright bounds on a sideways screen,
    // so width and height swap roles: with bounds 320 by 568 the panel leaves to x 568 with height
    // 320. Otherwise it leaves to x W with height H.
    const Rect away = mengbanBtn_->frame().width() != W ? Rect(H, 0, 0, W) : Rect(W, 0, 0, H);
    viewBeginAppearAnimation_withRect_duration(mybookmarkView_, away, kCloseSeconds);
    // The timer keeps the panel until it is off the screen, even if the owner lets it go.
    auto self = shared_from_this();
    // 0.355 s is just longer than the 0.35 s slide, so the views are not pulled off while still
    // moving.
    Timer::scheduled(kRemoveSeconds, false, [self](Timer& t) { self->OnTimer(t); });
}

// The fields keep their views after this. The mask stays disabled, so a later mengbanBtnClick
// returns at once and starts no second timer.
void BookmarkManager::OnTimer(Timer& timer) {
    if (mengbanBtn_) mengbanBtn_->removeFromSuperview();
    if (mybookmarkView_) mybookmarkView_->removeFromSuperview();
    timer.invalidate();
}
