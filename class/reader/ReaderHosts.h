#pragma once
// What the reader's page views and panels ask of the two reading controllers. The controllers derive
// from platform::ViewController and from the interface of their kind; the views and panels hold them
// weakly and call nothing once they are gone.
#include <cstdint>
#include <optional>
#include <string>

// The paged reading controller as its page scroller (ComicViewManager) and the chapter panel see it.
class PagedReaderHost {
public:
    virtual ~PagedReaderHost() = default;

    // Make the slot the reader's page and load the pages around it; -1 ("before the first page") and
    // the slot count ("after the last page") mean crossing into the previous or next chapter.
    virtual void requestPageWithIndex(int64_t slot) { (void)slot; }
    // Load the current page again.
    virtual void loadingCurrentPage() {}
    // Leave the reader.
    virtual void backPreviousPage() {}
    // The reading menus' hidden state: YES hides them.
    virtual void showMenuView(bool hidden) { (void)hidden; }
    // 0 portrait, 1 landscape.
    virtual int getCurrentScreenState() const { return 0; }
    // Jump to the chapter from its first page.
    virtual void skipeToChapterWithChapterId(const std::optional<std::string>& chapterId) { (void)chapterId; }
    // What the on-page comment bar asks: show or hide the page's comments, start or stop their timed
    // display, step to the previous or next page of them, open the comment entry.
    virtual void showTucao(bool flag) { (void)flag; }
    virtual void playTucao(bool flag) { (void)flag; }
    virtual void previous() {}
    virtual void nextBtn() {}
    virtual void popUpTucaoInputView() {}
};

// The strip reading controller as the chapter panel sees it.
class StripReaderHost {
public:
    virtual ~StripReaderHost() = default;

    virtual void skipeToChapterWithChapterId(const std::optional<std::string>& chapterId) { (void)chapterId; }
    // Present the login screen.
    virtual void loginMethod() {}
    // 0 portrait, non-zero landscape.
    virtual int getCurrentScreenState() const { return 0; }
    // What the on-page comment bar asks: show or hide the page's comments, start or stop their timed
    // display, step to the previous or next page of them, open the comment entry.
    virtual void showTucao(bool flag) { (void)flag; }
    virtual void playTucao(bool flag) { (void)flag; }
    virtual void previous() {}
    virtual void nextBtn() {}
    virtual void popUpTucaoInputView() {}
};
