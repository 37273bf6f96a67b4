#pragma once
// What the reading menu and the bookmark panel ask of the reading controller that owns them. The two
// reading controllers derive from platform::ViewController, from the host of their kind
// (ReaderHosts.h) and from this interface; the menu and the panel hold them weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BookMarkDTO;

class ReadingMenuHost {
public:
    using Text = std::optional<std::string>;
    virtual ~ReadingMenuHost() = default;

    // The chapter list panel.
    virtual void popUpChapterView() {}
    // Close the reader.
    virtual void backPreviousPage() {}
    // The brightness panel.
    virtual void popUpLuminanceView() {}
    // The brightness panel's slider moved: the dimming (0 none, 1 black) to apply and keep.
    virtual void sliderCurrentValueChanged(double dimming) { (void)dimming; }
    // Bookmark the page on screen.
    virtual void addBookmark() {}
    // The bookmark panel.
    virtual void popUpBookmarkView() {}
    // Hide the menu and show the gesture guide.
    virtual void popUpHelpView() {}
    // Turn to a page of the chapter.
    virtual void quickTurnPage(int64_t page) { (void)page; }
    // Reload the pages (YES: in the image quality just chosen).
    virtual void UpdateDataWithPhtotStatus(bool changed) { (void)changed; }
    // Jump to a bookmark's chapter and page.
    virtual void skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& bookmark) { (void)bookmark; }

    // This reader takes over the reading of the one it replaces (the window turned, or the reading mode
    // changed): no new opening, so no first-use guide of its own.
    virtual void takeOverReading() {}

    // Where the reader stands: a fresh reader opens here.
    virtual Text comicId() const { return std::nullopt; }
    virtual Text chapterId() const { return std::nullopt; }
    virtual Text pageId() const { return std::nullopt; }
};
