#pragma once
// The reader's bookmark panel. Opened from the reading menu of either reading controller, it lays a
// transparent mask over the screen, slides in from the right edge and lists the open comic's
// bookmarks, oldest first until its order button is pressed. A tap on the mask closes it; a chosen
// bookmark closes it and asks the reading controller to jump to that chapter and page.
//
// The reading controller keeps the panel until it opens another; the panel holds the controller
// weakly. While closing, its timer keeps it until the panel is off the screen. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace platform {
class Button;
class Label;
class Timer;
class View;
class ViewController;
struct IndexPath;
}  // namespace platform
class BookMarkCoreDataTableView;
class BookMarkDTO;
class DatabaseManager2;
class PersistenceManager;

class BookmarkManager : public std::enable_shared_from_this<BookmarkManager> {
public:
    using Text = std::optional<std::string>;

    static constexpr const char* kNibName = "BookmarkView";
    static constexpr const char* kMaskImage = "transparent.png";
    static constexpr const char* kHeaderText = "本地书签";
    static constexpr double kOpenSeconds = 0.4;
    static constexpr double kCloseSeconds = 0.35;
    static constexpr double kRemoveSeconds = 0.355;

    // startFrame: zero width at the right edge of the screen in the current orientation, full height.
    // parent: the reading controller (a PagedReaderHost or a StripReaderHost), held weakly.
    static std::shared_ptr<BookmarkManager> initWithFrame_parentPointer_withComicID(
        const platform::Rect& startFrame, const std::shared_ptr<platform::ViewController>& parent, const Text& comicId);
    BookmarkManager();
    ~BookmarkManager();

    void didSelectBookMarkTB(const platform::IndexPath& indexPath);
    void mengbanBtnClick();
    void OnTimer(platform::Timer& timer);
    void chapterSort() { bookmarkSort(); }
    void bookmarkSort();
    // Newest first.
    void sortBookmarkPositive();
    // Oldest first.
    void sortBookmarkAntitone();
    void layoutSubView();
    static void viewBeginAppearAnimation_withRect_duration(const std::shared_ptr<platform::View>& view,
                                                          const platform::Rect& frame, double duration);

    // Kept from the panel's first design; nothing calls them.
    void updateBookmarkInfo();
    static std::vector<std::shared_ptr<BookMarkDTO>> getBookmarkList() { return {}; }
    void deleteCurrentBookmark() {}
    static void sortBookmarkByPositiveUpdate(std::vector<std::shared_ptr<BookMarkDTO>>& list);
    static void sortBookmarkByAntitionUpdate(std::vector<std::shared_ptr<BookMarkDTO>>& list);

    // ---- Fields ----
    const std::shared_ptr<platform::View>& mybookmarkView() const { return mybookmarkView_; }
    void setMybookmarkView(std::shared_ptr<platform::View> v) { mybookmarkView_ = std::move(v); }
    const std::shared_ptr<BookMarkCoreDataTableView>& bookmarkTableView() const { return bookmarkTableView_; }
    void setBookmarkTableView(std::shared_ptr<BookMarkCoreDataTableView> v) { bookmarkTableView_ = std::move(v); }
    const std::shared_ptr<platform::Button>& sortBtn() const { return sortBtn_; }
    void setSortBtn(std::shared_ptr<platform::Button> v) { sortBtn_ = std::move(v); }
    const std::shared_ptr<platform::View>& seperatorView() const { return seperatorView_; }
    void setSeperatorView(std::shared_ptr<platform::View> v) { seperatorView_ = std::move(v); }
    const std::shared_ptr<platform::Label>& bendiLabel() const { return bendiLabel_; }
    void setBendiLabel(std::shared_ptr<platform::Label> v) { bendiLabel_ = std::move(v); }
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    // Read by tests and the owner.
    const std::shared_ptr<platform::Button>& mengbanBtn() const { return mengbanBtn_; }
    int64_t bookmarkType() const { return bookmarkType_; }
    std::shared_ptr<platform::ViewController> readHomeController() const { return readHomeController_.lock(); }
    std::shared_ptr<platform::ViewController> reelReadVC() const { return reelReadVC_.lock(); }

private:
    // Where the panel comes to rest, chosen once at opening.
    enum class Geometry { Portrait, LandscapeUprightBounds, LandscapeTurnedBounds };
    // Gives the table the order and fetches again, when the comic has a bookmark.
    void resort(bool ascending);

    std::shared_ptr<platform::View> mybookmarkView_;
    std::shared_ptr<BookMarkCoreDataTableView> bookmarkTableView_;
    std::shared_ptr<platform::Button> sortBtn_;
    std::shared_ptr<platform::View> seperatorView_;
    std::shared_ptr<platform::Label> bendiLabel_;
    std::shared_ptr<platform::Button> mengbanBtn_;
    std::shared_ptr<PersistenceManager> pm_;
    std::shared_ptr<DatabaseManager2> dm_;
    std::vector<std::shared_ptr<BookMarkDTO>> mybookmarkList_;
    bool isPortraitView_ = false;
    std::weak_ptr<platform::ViewController> readHomeController_;
    std::weak_ptr<platform::ViewController> reelReadVC_;
    int64_t bookmarkType_ = 0;
    Text comicId_;
    Geometry geometry_ = Geometry::Portrait;
};
