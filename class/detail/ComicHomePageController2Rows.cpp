// The detail page's chapter rows: their cells and marks, their order, how they follow the download
// manager, and the rows' download buttons up to the registration of a chapter download.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/RadialProgressView.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

constexpr const char* kHomeRowsImageTypeFirst = "1";
// This name and a per-chapter key together identify one pending delayed call. Cancelling and
// scheduling in downloadOneChapter must use the same pair, or an earlier tap's call would still
// run.
constexpr const char* kHomeRowsDebouncedOperation = "downloadOneChapterAfter";
// Both limits are one second short of whole days and isInLockWindow counts them as inside. A
// chapter exactly one day (86400 s) ahead of its time is therefore still open, and one second
// later it is locked.
constexpr double kHomeRowsLockBeforeSeconds = 86399;  // a chapter is locked from a day before its time …
constexpr double kHomeRowsLockAfterSeconds = 604799;  // … up to seven days after it

using HomeRowsPage = ComicHomePageController2;

// The row cell as its interface file lays it out: the title, the purchase or lock badge, the download
// button picture with its tap area over it, the continue marks, the free mark and the serial-state
// picture of the last row.
std::vector<std::shared_ptr<View>> homeRowsBuildChapterCell(const std::shared_ptr<void>&) {
    // The tags are the only link between this layout and the code that fills the cell, which finds
    // each view by tag. A view added here without its tag would never be updated.
    auto cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default,
                                                             HomeRowsPage::kChapterCellIdentifier);
    cell->setFrame(Rect(0, 0, 320, HomeRowsPage::kRowHeight));
    auto content = cell->contentView();
    auto title = Label::create(Rect(30, 0, 210, HomeRowsPage::kRowHeight));
    title->setTag(HomeRowsPage::kCellTitleTag);
    title->setFont(Font::systemFont(14));
    content->addSubview(title);
    auto mark = ImageView::create(Rect(8, 12, 16, 16));
    mark->setTag(HomeRowsPage::kCellContinueMarkTag);
    content->addSubview(mark);
    auto mark2 = ImageView::create(Rect(240, 12, 30, 16));
    mark2->setTag(HomeRowsPage::kCellContinueMark2Tag);
    content->addSubview(mark2);
    auto free = ImageView::create(Rect(200, 10, 30, 20));
    free->setTag(HomeRowsPage::kCellFreeMarkTag);
    content->addSubview(free);
    auto badge = ImageView::create(Rect(248, 8, 24, 24));
    badge->setTag(HomeRowsPage::kCellBadgeTag);
    content->addSubview(badge);
    auto download = Button::buttonWithType(ButtonType::Custom);
    download->setFrame(Rect(284, 8, 24, 24));
    download->setTag(HomeRowsPage::kCellDownloadPictureTag);
    // The picture takes no touches. The wider tap button added after it, from x 270 to 320 over
    // the full row height, receives them, so a near miss of the 24-point picture still counts.
    download->setUserInteractionEnabled(false);
    content->addSubview(download);
    auto tap = Button::buttonWithType(ButtonType::Custom);
    tap->setFrame(Rect(270, 0, 50, HomeRowsPage::kRowHeight));
    tap->setTag(HomeRowsPage::kCellDownloadTapTag);
    content->addSubview(tap);
    auto serial = ImageView::create(Rect(110, 5, 100, 30));
    serial->setTag(HomeRowsPage::kCellSerialStateTag);
    // Hidden from the start because only the row after the last chapter shows it. The cell code
    // sets this again on each use, since a cell moves between both kinds of row.
    serial->setHidden(true);
    content->addSubview(serial);
    return {cell};
}

const NibRegistration kHomeRowsChapterCellRegistration(ComicHomePageController2::kChapterCellNibName,
                                                       homeRowsBuildChapterCell);

// Puts the values in place of "%ld" and "%@" from left to right, whichever of the two stands
// there. "%@ (%ldP)" with "One" and "24" gives "One (24P)". Values left over are ignored.
std::string homeRowsFill(const char* pattern, const std::vector<std::string>& values) {
    std::string p(pattern), out;
    size_t from = 0, next = 0;
    // The search runs over the pattern and the result grows separately, so a percent sign inside
    // an inserted chapter name is never taken for a placeholder.
    for (size_t at; (at = p.find("%", from)) != std::string::npos;) {
        size_t len = p.compare(at, 3, "%ld") == 0 ? 3 : (p.compare(at, 2, "%@") == 0 ? 2 : 0);
        if (!len) {
            // A percent sign that starts neither placeholder is copied through as text, itself
            // included, and the search goes on right behind it.
            out += p.substr(from, at + 1 - from);
            from = at + 1;
            continue;
        }
        out += p.substr(from, at - from);
        // With the values used up, a placeholder is dropped rather than left visible in the text.
        if (next < values.size()) out += values[next++];
        from = at + len;
    }
    return out + p.substr(from);
}

}  // namespace

// ===================== Cells =====================

std::shared_ptr<TableViewCell> ComicHomePageController2::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                         const IndexPath& ip) {
    // What is set up inside the next block stays with the cell when it is reused. Adding the tap
    // handler or the ring outside it would stack another one on each reuse.
    auto cell = table.dequeueReusableCellWithIdentifier(kChapterCellIdentifier);
    if (!cell) {
        cell = NibRegistry::firstObject<TableViewCell>(kChapterCellNibName);
        // This plain cell has none of the tagged views, which is why each lookup below is tested
        // before use.
        if (!cell) cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, kChapterCellIdentifier);
        cell->setBackgroundColor(Color::white());
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        if (auto tap = cell->viewWithTagAs<Button>(kCellDownloadTapTag)) {
            // The button keeps its handler, so a strong reference to the button in there would
            // keep it alive for good. The page is held weakly for the same reason, and a tap after
            // it has gone does nothing.
            std::weak_ptr<ComicHomePageController2> weak = self();
            std::weak_ptr<Button> weakTap = tap;
            tap->addTarget(self(), [weak, weakTap](Control&) {
                auto page = weak.lock();
                auto button = weakTap.lock();
                if (page && button) page->downloadOneChapter(button);
            }, kControlEventTouchUpInside);
        }
        // The ring is a child of the picture, so hiding the picture of a finished chapter hides
        // the ring too. It overhangs the 24-point picture by one point on each side.
        if (auto picture = cell->viewWithTag(kCellDownloadPictureTag)) {
            auto ring = RadialProgressView::create(Rect(-1, -1, 26, 26));
            ring->setTag(kCellProgressTag);
            // A total of 100 lets the download percent be used as the counter without conversion.
            ring->setProgressTotal(100);
            ring->setProgressCounter(1);
            ring->setThickness(8);
            ring->setIncompletedColor(Color::clear());
            ring->setCompletedColor(Color::white(0.5));
            ring->setSliceDividerHidden(true);
            ring->setLabelHidden(true);
            picture->addSubview(ring);
        }
    }
    auto view = [&](long tag) { return cell->viewWithTag(tag); };
    // A reused cell still carries the marks of its former row, so they are hidden first and shown
    // below only where this row earns them.
    for (long tag : {kCellContinueMarkTag, kCellContinueMark2Tag, kCellFreeMarkTag})
        if (auto v = view(tag)) v->setHidden(true);
    auto free = cell->viewWithTagAs<ImageView>(kCellFreeMarkTag);
    if (free) free->setImage(Image::named("list_free.png"));

    // The unsigned cast turns a negative row into a very large number, so the single size test
    // below covers both ends.
    const auto row = static_cast<size_t>(ip.row);
    auto serial = cell->viewWithTagAs<ImageView>(kCellSerialStateTag);
    auto title = cell->viewWithTagAs<Label>(kCellTitleTag);
    auto badge = cell->viewWithTagAs<ImageView>(kCellBadgeTag);
    auto picture = cell->viewWithTagAs<Button>(kCellDownloadPictureTag);
    auto ring = cell->viewWithTagAs<RadialProgressView>(kCellProgressTag);

    auto tap = cell->viewWithTag(kCellDownloadTapTag);
    if (tap) tap->setHidden(row >= chapterList_.size());
    if (row >= chapterList_.size()) {
        // The last row: the comic's serial state only (nothing to download).
        if (title) title->setText("");
        if (badge) badge->setHidden(true);
        if (picture) picture->setHidden(true);
        if (serial) {
            serial->setHidden(false);
            // Without a comic the state is -1, which selects none of the three pictures.
            const int32_t state = comic1_ ? comic1_->serialStatus() : -1;
            if (state == 0) serial->setImage(Image::named("comicinfo_cell_continue.png"));
            else if (state == 1) serial->setImage(Image::named("comicinfo_cell_ended.png"));
            else if (state == 2) serial->setImage(Image::named("comicinfo_cell_stopupdate.png"));
        }
        // Leaving here is what keeps the index into chapterList_ below within range.
        return cell;
    }

    const auto& r = chapterList_[row];
    if (serial) serial->setHidden(true);
    if (title)
        title->setText(homeRowsFill(
            "%@ (%ldP)", {r->name().value_or(std::string()), std::to_string(r->downloadImageCount())}));

    // The empty test comes first so that an unset chapterID_ can never match a row.
    if (!chapterID_.empty() && r->chapterId() == chapterID_) {
        for (long tag : {kCellContinueMarkTag, kCellContinueMark2Tag})
            if (auto v = view(tag)) v->setHidden(false);
    }

    // The lookup goes by the chapter's own index, not its row position, so the mark stays with its
    // chapter when the order is reversed.
    if (free && showsFreeMark(r->chapterIndex())) free->setHidden(false);

    const int32_t status = r->downloadStatus();
    const int64_t percent = r->downloadPercent();
    if (ring) {
        // The ring belongs to a download that has begun and not ended: hidden at 0 and 100,
        // visible at 40, for example.
        ring->setHidden(percent == 0 || percent == 100);
        if (status == DownloadManagerTwo::kStatusRunning) ring->setProgressCounter(static_cast<long>(percent));
    }
    if (picture) {
        if (status == DownloadManagerTwo::kStatusFinished) {
            picture->setHidden(true);
        } else {
            // The download picture is the fallback. A chapter paused at 0 percent keeps it, while
            // one paused at 40 shows the resume picture.
            const char* name = "comicinfo_download_button.png";
            if (status == DownloadManagerTwo::kStatusRunning) name = "comicinfo_pause_button.png";
            else if (status == DownloadManagerTwo::kStatusWaiting) name = "ic_wait.png";
            else if (status == DownloadManagerTwo::kStatusPaused && percent > 0) name = "play_1.png";
            // Needed on reuse: the cell may last have shown a finished chapter, whose picture was
            // hidden.
            picture->setHidden(false);
            picture->setBackgroundImage(Image::named(name), kControlStateNormal);
        }
    }

    // The badge follows the same values as the gates in readCurrentChapter and
    // downloadChapter_withPath: is_vip 1 or 2 sells chapters of type 2, and 3 locks by time. A
    // change to one of these tests has to be made in all of them.
    if (badge && comic1_) {
        const int64_t vip = comic1_->is_vip();
        if (vip == 0) {
            badge->setHidden(true);
        } else if (vip == 1 || vip == 2) {
            if (r->type() == 2) {
                badge->setHidden(false);
                // The picture depends on is_view, not buyed. A completed purchase sets both on the
                // row, so the badge changes with the next reload.
                badge->setImage(Image::named(r->is_view() == 1 ? "comicbuyed" : "buyread"));
            } else {
                badge->setHidden(true);
            }
        } else if (vip == 3) {
            // This shows only that the time lock applies, not whether this account may pass it: a
            // VIP member sees the badge and still gets through the gate.
            const bool locked = isInLockWindow(r->pass_time());
            badge->setHidden(!locked);
            if (locked) badge->setImage(Image::named("delayread.png"));
        }
    }
    return cell;
}

void ComicHomePageController2::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    // The list has one row more than there are chapters, and a tap on that serial-state row ends
    // at the next test.
    const auto row = static_cast<size_t>(ip.row);
    if (row >= chapterList_.size()) return;
    chapterDTO_ = chapterList_[row];
    // A tap on the row is to read it: a download prompt left by "取消", "拒绝", "充值" or the share
    // panel must not turn a purchase made now into that other row's download.
    isReadyLoading_ = false;
    readCurrentChapter(chapterDTO_);
}

// Answers from a map of chapter index to free mark, built once per comic object, so that drawing a
// row does not search the whole chapter list.
bool ComicHomePageController2::showsFreeMark(int64_t chapterIndex) {
    if (!comic1_) return false;
    // The map is rebuilt when comic1_ is a different object, not when the same object's chapters
    // change. The weak reference keeps no old comic alive, and once that comic is gone it locks to
    // null, so a new comic at the same address is not mistaken for it.
    if (freeMarksOf_.lock() != comic1_) {
        freeMarks_.clear();
        for (const auto& chapter : comic1_->chapterList())
            if (chapter)
                freeMarks_.try_emplace(chapter->index(),
                                       chapter->is_free() && std::strtol(chapter->is_free()->c_str(), nullptr, 10) == 1);
        freeMarksOf_ = comic1_;
    }
    const auto it = freeMarks_.find(chapterIndex);
    return it != freeMarks_.end() && it->second;
}

// Locked while now minus the chapter's time lies within the two limits. One hour ahead gives -3600
// and is locked; two days ahead gives -172800 and is open; eight days past gives 691200 and is
// open again. A missing time counts as 0.
bool ComicHomePageController2::isInLockWindow(const std::optional<double>& passTime) {
    // Both times lose their fractions before the subtraction, so the difference is in whole
    // seconds and the limits apply exactly.
    const double d = static_cast<double>(static_cast<int64_t>(platform::now())) -
                     static_cast<double>(static_cast<int64_t>(passTime.value_or(0)));
    return d >= -kHomeRowsLockBeforeSeconds && d <= kHomeRowsLockAfterSeconds;
}

// ===================== Order =====================

void ComicHomePageController2::sortButtonPressed() {
    // The flag is flipped before it is stored, so what is saved is the order now chosen and not
    // the one just left.
    isSort_ = !isSort_;
    sortChapter();
    auto& defaults = UserDefaults::standard();
    defaults.setBool(isSort_, kSortDefaultsKey);
    defaults.synchronize();
    if (tableView) tableView->reloadData();
}

void ComicHomePageController2::changeArray_orderWithKey_ascending(RowList& rows, const std::string& key,
                                                                  bool ascending) {
    // The key is matched to a getter, and an unknown key returns with the rows untouched. A price
    // that is not known counts as -1, so in ascending order it comes before a free chapter at 0.
    std::function<int64_t(const DownloadChapterDTO&)> field;
    if (key == "chapterIndex") field = [](const DownloadChapterDTO& r) { return r.chapterIndex(); };
    else if (key == "downloadImageCount") field = [](const DownloadChapterDTO& r) { return r.downloadImageCount(); };
    else if (key == "downloadImageSize") field = [](const DownloadChapterDTO& r) { return r.downloadImageSize(); };
    else if (key == "downloadPercent") field = [](const DownloadChapterDTO& r) { return r.downloadPercent(); };
    else if (key == "downloadStatus") field = [](const DownloadChapterDTO& r) { return int64_t(r.downloadStatus()); };
    else if (key == "price") field = [](const DownloadChapterDTO& r) { return r.price().coins().value_or(-1); };
    else return;
    // The comparison dereferences both rows, so empty entries must go first. The caller's list can
    // therefore come back shorter.
    rows.erase(std::remove(rows.begin(), rows.end(), nullptr), rows.end());
    // Rows with equal values keep their present order in both directions. Each direction uses a
    // strict comparison, as the sort requires; negating the ascending test would break that for
    // equal values.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return ascending ? field(*a) < field(*b) : field(*a) > field(*b);
    });
}

// ===================== Download state =====================

void ComicHomePageController2::refreshDownloadRows() { refreshDownloadRowsWithRecords(getDownloadChapter()); }

// The one path by which download records become rows: drop empty records, sort them, rebuild the
// rows from the comic and the records, restore the order, redraw. The list is taken by value, so
// the caller's copy is not reordered.
void ComicHomePageController2::refreshDownloadRowsWithRecords(DownloadList records) {
    records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->downloadChapterIndexCompare(*b) == ComparisonResult::OrderedAscending;
    });
    // Stored before the rows are built because they are built from it, and suspendDownloadChapter
    // later looks up its record here.
    downloadChapterList_ = std::move(records);
    downloadChapterDTOList_ = getChapterInfoDTO_downloadChapter(comic1_, downloadChapterList_);
    // The copy shares the row objects but not their order. A status or purchase mark set through
    // one list shows in the other, while sorting chapterList_ leaves downloadChapterDTOList_ as
    // built.
    chapterList_ = downloadChapterDTOList_;
    // The fresh list has lost any order given to the former one, so this has to run after the
    // assignment and before the table reads the rows.
    judgeWhetherNeedSortChapter();
    if (tableView) tableView->reloadData();
}

// A change to one chapter rebuilds all the rows of this comic. Row positions and row objects held
// from before may be stale afterwards, so code that waits should keep the chapter id instead.
void ComicHomePageController2::downloadUpdate(const DownloadChange& change) {
    if (!comicId_ || change.comicId != *comicId_) return;
    refreshDownloadRows();
}

void ComicHomePageController2::downloadUpdate1(const DownloadChange& change) { downloadUpdate(change); }

void ComicHomePageController2::synchronousReadDownLoad(const DownloadList& records) {
    // Only this comic's records stand for its rows.
    DownloadList mine;
    // A record that names no comic is kept as one of this comic's; only those naming another are
    // left out.
    for (const auto& r : records)
        if (r && (!r->comicId() || r->comicId() == comicId_)) mine.push_back(r);
    refreshDownloadRowsWithRecords(std::move(mine));
}

void ComicHomePageController2::toDownloadChapters(const ChaptersToDownload& chosen) {
    // The comparison is with the loaded comic and not just the page's id, so a choice arriving
    // before the comic has loaded is ignored.
    if (!comic1_ || !comic1_->comicId() || chosen.comicId != *comic1_->comicId()) return;
    downloadChaptersWithList(chosen.chapterIds);
}

// First half of a download tap: it finds the tapped chapter and schedules downloadOneChapterAfter,
// which decides between opening, starting and stopping.
void ComicHomePageController2::downloadOneChapter(const std::shared_ptr<Button>& button) {
    if (!button || !tableView) return;
    if (!Utility::isExistenceNetwork()) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kNoNetworkForDownloadText, 1);
        return;
    }
    // The chapter is read at the tap: a reload before the delayed call may hand this button's cell to
    // another row.
    std::shared_ptr<TableViewCell> cell;
    // The button sits inside the cell's content view, so the walk goes up through the parents and
    // stops at the first cell it meets.
    for (auto v = button->superview(); v && !cell; v = v->superview()) cell = std::dynamic_pointer_cast<TableViewCell>(v);
    if (!cell) return;
    const auto ip = tableView->indexPathForCell(cell.get());
    // The path may be missing if the cell has left the table, and the serial-state row has no
    // chapter behind it. Both end the tap here.
    if (!ip || ip->row < 0 || static_cast<size_t>(ip->row) >= chapterList_.size()) return;
    const Text chapterId = chapterList_[static_cast<size_t>(ip->row)]->chapterId();
    // Repeated taps on one chapter within the delay act once: each cancels the call the previous one scheduled.
    const std::string key = chapterId ? "chapter " + *chapterId : "row " + std::to_string(ip->row);
    // The key is per chapter, so quick taps on two different chapters both act. The "chapter " and
    // "row " prefixes keep chapter id "3" apart from the fourth row of a chapter without an id.
    cancelPreviousPerform(this, kHomeRowsDebouncedOperation, key);
    std::weak_ptr<ComicHomePageController2> weak = self();
    const IndexPath tapped = *ip;
    performAfterDelay(self(), kHomeRowsDebouncedOperation, key, kDownloadDebounceSeconds,
                      [weak, chapterId, tapped] {
                          if (auto page = weak.lock()) page->downloadOneChapterAfter(chapterId, tapped);
                      });
}

void ComicHomePageController2::downloadOneChapterAfter(const Text& chapterId, const IndexPath& tapped) {
    if (!tableView) return;
    // The rows may have been rebuilt since the tap: the chapter is found again by its id.
    long at = -1;
    // Only a chapter without an id falls back to the tapped position, which is checked again
    // because the list may have become shorter during the delay.
    if (chapterId) {
        for (size_t i = 0; i < chapterList_.size() && at < 0; ++i)
            if (chapterList_[i] && chapterList_[i]->chapterId() == chapterId) at = static_cast<long>(i);
    } else if (tapped.row >= 0 && static_cast<size_t>(tapped.row) < chapterList_.size()) {
        at = tapped.row;
    }
    // The chapter is no longer among the rows, so the tap is dropped rather than applied to
    // whatever took its place.
    if (at < 0) return;
    // The path is made from the position found now, so the later reload redraws the row where the
    // chapter stands after any sorting or rebuild.
    const auto ip = IndexPath::forRow_inSection(at, tapped.section);
    auto row = chapterList_[static_cast<size_t>(at)];
    if (!row) return;
    if (row->downloadPercent() >= 100) {
        // Opening it, not downloading it: a purchase its gate offers is of this row and opens it.
        chapterDTO_ = row;
        isReadyLoading_ = false;
        readCurrentChapter(row);
        return;
    }
    // The button works as a switch: an idle or paused chapter starts, a running or waiting one
    // stops. Other states have no action.
    switch (row->downloadStatus()) {
        case DownloadManagerTwo::kStatusNone:
        case DownloadManagerTwo::kStatusPaused:
            // These three must be set before the gate runs, because it may stop at a purchase
            // prompt. When the purchase succeeds, purchaseAnswered sees isReadyLoading_ and calls
            // downloadChapter_withPath again with the stored path.
            chapterDTO_ = row;
            indexPath_ = ip;
            isReadyLoading_ = true;
            downloadChapter_withPath(row, ip);
            break;
        case DownloadManagerTwo::kStatusRunning:
        case DownloadManagerTwo::kStatusWaiting:
            // Cleared so that a purchase completing later does not start a download the user has
            // just stopped.
            isReadyLoading_ = false;
            suspendDownloadChapter(row);
            break;
        default:
            break;
    }
}

// The download counterpart of readCurrentChapter. Each branch either sets registerIt or ends with
// a prompt or a silent return; nothing is queued while a prompt is open. After a purchase it is
// entered a second time, and the row's new is_view lets it through.
void ComicHomePageController2::downloadChapter_withPath(const std::shared_ptr<DownloadChapterDTO>& r,
                                                       const IndexPath& ip) {
    if (!r) return;
    auto user = appGlobalData_->user();
    const bool review = appStatus_->fromAppStore() == 1;
    const int64_t vip = comic1_ ? comic1_->is_vip() : 0;
    const std::string title = "提示";
    // The page is the delegate, so the answer comes back through purchasePromptAnswered, where the
    // tag tells which prompt it was and button 1 is the confirming one.
    auto prompt = [&](const std::string& text, long tag, const char* cancel, const char* sure) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            text, title, tag, std::string(cancel), std::string(sure), self());
    };

    bool registerIt = false;
    // Tested before the sale and lock rules, so a chapter already open to the reader is never
    // offered for sale again.
    if (r->is_view() != 0) {
        registerIt = true;
    } else if ((vip == 1 || vip == 2) && r->type() == 2) {
        // Both 0 and -1 mean not bought. At a price of 30, a balance of 50 leads to the purchase
        // offer; a signed-in user with 20 is told to recharge, and someone signed out with 20 is
        // asked to sign in.
        if ((r->buyed() == -1 || r->buyed() == 0) && !r->price().isFree()) {
            if (review) return;
            // A chapter whose price did not come whole is neither sold nor opened: it is said to have failed.
            if (!r->price().isPriced()) {
                Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText), title,
                                                                   self());
                return;
            }
            const int64_t coins = user ? user->userCoin() : 0;
            // Reading the price is valid only because isPriced was tested just above.
            const std::string price = std::to_string(*r->price().coins());
            if (r->price().affordableWith(coins)) {
                // The offer is recorded before the prompt appears, since buyChapterWithType buys
                // offer_.chapter and not the row tapped last. The login generation goes with it,
                // tying the purchase to the login that saw this price.
                offer_.chapter = r;
                offer_.shownIn = LoginGeneration::current();
                const std::string text = homeRowsFill("购买此章节需要%ld个蓝蛟币", {price});
                // Button 2 under this tag leads to the whole-book offer, which adds up only rows
                // whose buyed is 0. A row at -1 would not be in that sum, so it gets the prompt
                // with two buttons.
                if (r->buyed() == -1)
                    prompt(text, kBuyChapterAlertTag, "取消", "购买");
                else
                    Utility::requestCoinAlertMessage_withTtle_withTag_withDelegate(text, title, kBuyChapterAlertTag,
                                                                                  self());
            } else if (user && user->isLogin()) {
                // The values fill the text in order, so the price must come before the balance.
                prompt(homeRowsFill("该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费%ld个蓝蛟币,"
                                    "您目前的蓝蛟币余额为%ld,"
                                    "余额不足,请充值!",
                                    {price, std::to_string(coins)}),
                       kRechargeAlertTag, "取消", "充值");
            } else {
                prompt("该章节为付费章节,请登录后阅读", kPaidLoginAlertTag, "取消", "登录");
            }
            // isReadyLoading_ is left as it was, so a purchase confirmed from the prompt can go on
            // to the download.
            return;
        }
        registerIt = true;
    } else if (vip == 3) {
        if (review) return;
        // The order matters: the time window comes before the account, so outside the window
        // nobody is asked to sign in or to become a member.
        if (!isInLockWindow(r->pass_time())) {
            registerIt = true;
        } else if (!user || !user->isLogin()) {
            prompt("该章节为VIP章节,需要登录后阅读", kVipLoginAlertTag, "取消", "登录");
        } else if (user->vipUser() == "1") {
            registerIt = true;
        } else if (Utility::isShouldShowShareView()) {
            showShareView();
        } else {
            prompt("即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~", kVipSealedAlertTag, "拒绝",
                   "成为VIP");
        }
    } else {
        registerIt = true;
    }
    if (!registerIt) return;

    // The status is changed before the row is redrawn, so the waiting picture appears at once,
    // ahead of the registration queued below.
    r->setDownloadStatus(DownloadManagerTwo::kStatusWaiting);
    if (tableView) tableView->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
    // The row is captured by value and stays alive until the registration runs, even if a rebuild
    // has meanwhile replaced it in chapterList_.
    dispatchMainWeak(self(), [r](ComicHomePageController2& page) { page.registerDownloadChapter(r); });
}

void ComicHomePageController2::suspendDownloadChapter(const std::shared_ptr<DownloadChapterDTO>& r) {
    if (!r) return;
    std::shared_ptr<DownloadChapter1> record;
    // The row and the download record are separate objects joined only by chapter id. If none
    // matches, the record stays null.
    for (const auto& d : downloadChapterList_)
        if (d && d->chapterId() == r->chapterId()) {
            record = d;
            break;
        }
    if (dlm_) dlm_->stopDownloadChapter_WithImgType(record, kHomeRowsImageTypeFirst);
    // The row's new status is not set by hand: the rows are rebuilt from the records, so they show
    // what the download side holds after the stop.
    refreshDownloadRows();
}
