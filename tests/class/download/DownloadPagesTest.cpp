// The downloads page (one row per comic) and the download detail page (one row per chapter): what the
// rows show, their buttons, the tab's start-all, pause-all and delete mode, and deleting.
#include <gtest/gtest.h>

#include "class/common/Notices.h"
#include "class/download/DetailDownLoadTableViewCell.h"
#include "class/download/DownLoadAllCell.h"
#include "class/download/DownLoadDetailTableView.h"
#include "class/download/DownloadTableView.h"
#include "class/download/Kuv_Two_DetailDownLoadViewController.h"
#include "class/download/Kuv_Two_DownLoadViewController.h"
#include "class/download/SProgressView.h"
#include "class/store/DownloadComic.h"
#include "platform/uikit/ImageView.h"
#include "tests/class/download/DownloadTestSupport.h"

using namespace downloadtest;

namespace {

// The tests work the pages as a user would, through row buttons, row selection and alerts, and
// stand in for the download tasks by posting progress reports themselves. Most of them suspend the
// manager's queue first, so that the posted numbers are the only progress the rows receive.
class DownloadPagesTest : public DownloadScreenTest {
protected:
    // A chapter whose files are all saved and whose comic counts it finished.
    void finishChapter(const std::string& comicId, const std::string& chapterId, int pages) {
        // The chapter must have been registered with the same number of pages, because the comic's
        // counters are moved by that amount.
        auto r = stored(chapterId);
        std::string ids;
        // Builds the comma-separated form the record stores, so three pages of 701 give
        // "70101,70102,70103".
        for (int i = 0; i < pages; ++i) ids += (i ? "," : "") + pageId(chapterId, i);
        r->setPageCompleteIds(ids);
        r->setTucaoCompleteIds(ids);
        r->setIsFinishDownload(true);
        auto comic = storedComic(comicId);
        // The chapter moves from the downloading counters to the downloaded ones. With 3 pages,
        // the downloading pages drop by 3 and the downloaded pages rise by 3, so the comic's
        // totals stay the same.
        comic->setDownloadingChapterCount(comic->downloadingChapterCount() - 1);
        comic->setDownloadingPageCount(comic->downloadingPageCount() - pages);
        comic->setDownloadChapterCount(comic->downloadChapterCount() + 1);
        comic->setDownloadPageCount(comic->downloadPageCount() + pages);
        // Record and comic go into one save, so no reader finds the chapter finished while the
        // comic still counts it as downloading.
        onWorker([&] { db_->inThreadUpdateDownloadChapter_andComic(r, comic); });
        settle();
        platform::files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId));
        // Page 0 gets a real picture file. The ASSERT returns from this helper only, which is why
        // the helper has to return void.
        ASSERT_TRUE(platform::files::writeAtomic(pageFile(comicId, chapterId, pageId(chapterId, 0)), pictureBytes(1)));
    }
    std::shared_ptr<Kuv_Two_DownLoadViewController> openDownloadsPage() {
        auto page = Kuv_Two_DownLoadViewController::initWithNibName_bundle_WithFrame(
            Kuv_Two_DownLoadViewController::kNibName, "", root->view()->bounds());
        // The view is placed straight into the root view. The caller must keep the returned page
        // for as long as it uses the rows.
        root->view()->addSubview(page->view());
        return page;
    }
    std::shared_ptr<DownLoadAllCell> comicRow(const std::shared_ptr<Kuv_Two_DownLoadViewController>& page, long row) {
        // The cell is requested from the table's own data source method, so it is filled from the
        // current state. Tests keep the returned row to see later reports reach it, or ask again
        // to see a row after a change.
        auto& table = *page->downLoadTwoTableView();
        return std::dynamic_pointer_cast<DownLoadAllCell>(
            table.tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(row, 0)));
    }
    std::shared_ptr<Kuv_Two_DetailDownLoadViewController> openDetail(const std::string& comicId) {
        auto page = Kuv_Two_DetailDownLoadViewController::init();
        // Id and name are set before the push, so the page already knows its comic when it comes
        // on screen.
        page->setComicID(comicId);
        page->setComicName("漫画" + comicId);
        nav->pushViewController(page, false);
        return page;
    }
    std::shared_ptr<DetailDownLoadTableViewCell> chapterRow(const std::shared_ptr<Kuv_Two_DetailDownLoadViewController>& page,
                                                            long row) {
        auto& table = *page->detailDownLoadTableView;
        return std::dynamic_pointer_cast<DetailDownLoadTableViewCell>(
            table.tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(row, 0)));
    }
    static bool showsImage(const std::shared_ptr<platform::Button>& b, const char* name) {
        // A hidden button counts as showing nothing, even if its image is still set.
        return !b->isHidden() && b->imageForState(platform::kControlStateNormal) == platform::Image::named(name);
    }
};

TEST_F(DownloadPagesTest, TheDownloadsPageListsComicsNewestFirstWithTheirState) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("7", "701", 0, 3);
    finishChapter("7", "701", 3);
    registerChapter("8", "801", 0, 3);
    registerChapter("9", "901", 0, 3);
    // Comic 9 is the only one handed to the manager, which is what separates its row from that of
    // comic 8, also unfinished.
    manager()->beginDownloadChapter_WithImgType(stored("901"), "1");
    auto page = openDownloadsPage();
    auto comics = page->downLoadTwoTableView()->listedComics();
    ASSERT_EQ(comics.size(), 3u);
    // The order is the reverse of registration: 9 was added last and comes first.
    EXPECT_EQ(comics[0]->comicId(), "9");
    EXPECT_EQ(comics[2]->comicId(), "7");

    auto running = comicRow(page, 0);
    EXPECT_EQ(running->comicName->text(), "漫画9");
    // The row belongs to the running chapter but still says it is waiting, because no progress has
    // been reported with the queue held.
    EXPECT_EQ(running->chapterName->text(), "等待下载");
    EXPECT_EQ(running->percent->text(), "有未下载章节");
    // In these rows type 4 goes with the stop button, and type 2, below, with the download button.
    EXPECT_EQ(running->type, 4);
    EXPECT_TRUE(showsImage(running->loadBtn, "stop_two"));
    auto waiting = comicRow(page, 1);
    EXPECT_EQ(waiting->type, 2);
    EXPECT_TRUE(showsImage(waiting->loadBtn, "download_two"));
    auto done = comicRow(page, 2);
    EXPECT_EQ(done->chapterName->text(), "共1章");
    EXPECT_EQ(done->percent->text(), "已完成");
    // With every chapter downloaded there is nothing to start or stop, so the button disappears.
    EXPECT_TRUE(done->loadBtn->isHidden());
    EXPECT_SCREEN_OK(page->view(), "downloads-page");
}

TEST_F(DownloadPagesTest, ARowsButtonStartsItsComicAndPausesItAgainAndProgressReachesTheStatusLine) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("8", "801", 0, 20);
    registerChapter("8", "802", 1, 20);
    auto page = openDownloadsPage();
    auto row = comicRow(page, 0);
    platform::RunLoop::main().runPending();  // the row's observers are renewed on the next turn
    tap(row->loadBtn);
    // One tap hands over all the unfinished chapters of the comic, in chapter order.
    EXPECT_EQ(manager()->chapterIds(), (std::vector<std::string>{"801", "802"}));
    EXPECT_EQ(posted("downing").size(), 1u);
    platform::RunLoop::main().runPending();

    // The report is addressed by comic id. Seven pictures of 20, with 20 comment files still to
    // come, make 7 of 40, or 17.5 %, shown as 17.
    kComicPageProgress.post("8", DownloadProgress{7, "第801话", 20});
    EXPECT_EQ(row->percent->text(), "已下载 17%");
    EXPECT_EQ(row->chapterName->text(), "正在下载 第801话");
    EXPECT_EQ(page->downLoadLabel->text(), "正在下载 第801话");
    EXPECT_EQ(row->type, 4);

    // The same button now pauses, and both chapters leave the manager's list, not just the running
    // one.
    tap(row->loadBtn);
    // The labels are read only after the main loop has handled what the pause left pending.
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(manager()->chapterIds().empty());
    EXPECT_EQ(row->chapterName->text(), "暂停下载章节");
    EXPECT_EQ(row->percent->text(), "已暂停");
    EXPECT_TRUE(showsImage(row->loadBtn, "download_two"));
    // The page's status line had named the running chapter and must be emptied when nothing runs.
    EXPECT_EQ(page->downLoadLabel->text(), "");
    EXPECT_FALSE(posted("changeCloudType").empty());
}

// The share shown for a chapter never goes back while it downloads: the pictures and the comment files
// report apart, and a pause and resume counts them again from nothing.
TEST_F(DownloadPagesTest, AChaptersShownShareNeverGoesBackWhileItDownloads) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("8", "801", 0, 20);
    auto page = openDownloadsPage();
    auto row = comicRow(page, 0);
    platform::RunLoop::main().runPending();
    // Sends a count for either the pictures or the comment files of comic 8, each out of 20, so a
    // row's full share is 40.
    auto report = [](const char* kind, int64_t count, const char* chapter) {
        (std::string(kind) == "page" ? kComicPageProgress : kComicTucaoProgress)
            .post("8", DownloadProgress{count, chapter, 20});
    };
    report("tucao", 10, "第801话");
    report("page", 14, "第801话");
    // 10 comment files and 14 pictures are 24 of 40, which is 60 %.
    EXPECT_EQ(row->percent->text(), "已下载 60%");
    tap(row->loadBtn);  // pause
    platform::RunLoop::main().runPending();
    tap(row->loadBtn);  // and resume: the counts start again
    // Both counters must be back at zero before the next report. Otherwise the old comment count
    // would be added in and the check below would prove nothing.
    ASSERT_TRUE(runUntil([&] { return row->pageCount == 0 && row->tucaoCount == 0; }));
    platform::RunLoop::main().runPending();  // the observers are renewed on the next turn
    report("page", 15, "第801话");
    // The restarted counts give 15 of 40, about 37 %, which is below what was shown, so the row
    // holds at 60 %.
    EXPECT_EQ(row->percent->text(), "已下载 60%");
    report("tucao", 11, "第801话");
    // 15 pictures and 11 comment files are 26 of 40. At 65 % the real share has passed the held
    // one, and the row moves again.
    EXPECT_EQ(row->percent->text(), "已下载 65%");
    // The next chapter, once this one is over, starts from its own count.
    kComicDownloadOver.post("8", DownloadOver{1, 1});
    // The over report has ended the first chapter, so the held 65 % no longer applies and 2 of 40
    // shows as 5 %.
    report("page", 2, "第802话");
    EXPECT_EQ(row->percent->text(), "已下载 5%");
}

TEST_F(DownloadPagesTest, TheLastChapterOfAComicCompletingShowsItComplete) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("8", "801", 0, 1);
    auto page = openDownloadsPage();
    auto row = comicRow(page, 0);
    platform::RunLoop::main().runPending();
    // The chapter is put on the manager's list but its task never runs; the over report below is
    // posted in the task's place.
    manager()->beginDownloadChapter_WithImgType(stored("801"), "1");
    // The second number is 0 here, where the previous test sent 1 with another chapter still to
    // come. Nothing in this test marks the stored chapter finished, so the row turns complete on
    // the report alone.
    kComicDownloadOver.post("8", DownloadOver{1, 0});
    EXPECT_EQ(row->chapterName->text(), "共1章");
    EXPECT_EQ(row->percent->text(), "已完成");
    EXPECT_TRUE(row->loadBtn->isHidden());
    EXPECT_FALSE(posted("changeCloudType").empty());
}

TEST_F(DownloadPagesTest, StartAllHandsOverOnlyUnfinishedChapters) {
    registerChapter("7", "701", 0, 1);
    finishChapter("7", "701", 1);
    registerChapter("7", "702", 1, 1);
    auto page = openDownloadsPage();
    // The queue is not suspended in this test, because 702 has to download for real.
    kAllDownLoad.post();
    // Checked before the main loop runs again, while 702 is still on the list.
    EXPECT_EQ(manager()->chapterIds(), std::vector<std::string>{"702"});
    ASSERT_TRUE(runUntil([&] { return finished("702"); }));
    platform::RunLoop::main().runPending();
    // A notice naming chapter 701 would mean that the finished chapter had been handed over as
    // well.
    for (const auto& n : notices()) EXPECT_EQ(n.find("第701话"), std::string::npos) << n;
}

TEST_F(DownloadPagesTest, DeleteModePausesDownloadsDeletesTheSelectedComicsAndResumesTheRest) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("7", "701", 0, 2);
    registerChapter("8", "801", 0, 2);
    // Only comic 8 gets a folder, so that its removal can be checked after the delete.
    platform::files::makeDirectories(PersistenceManager::chapterDirWithComicId_chapterId("8", "801"));
    manager()->beginDownloadChapterList_WithImgType({stored("701"), stored("801")}, "1");
    auto page = openDownloadsPage();

    kOpenLJT.post();
    // The switch to delete mode is not complete when the post returns, so the test waits for the
    // table's type to become 1.
    ASSERT_TRUE(runUntil([&] { return page->downLoadTwoTableView()->type == 1; }));
    EXPECT_TRUE(manager()->backDownLoadArr().empty());
    // The page remembers that it was the one to pause the downloads, which matters when delete
    // mode ends and they are to be resumed.
    EXPECT_TRUE(page->editAndStopDownload());
    EXPECT_FALSE(page->deleteSelectedButton->isHidden());
    auto row = comicRow(page, 0);  // comic 8, the newest
    EXPECT_TRUE(showsImage(row->loadBtn, "selectNone"));
    auto& table = *page->downLoadTwoTableView();
    // In delete mode a tap on the row selects the comic. The row is then requested again, since
    // the mark is read from a newly filled cell.
    table.tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 0));
    EXPECT_TRUE(showsImage(comicRow(page, 0)->loadBtn, "selectOk"));
    EXPECT_SCREEN_OK(page->view(), "downloads-page-delete-mode");

    tap(page->deleteSelectedButton);
    auto confirm = alertWithTag(Kuv_Two_DownLoadViewController::kDeleteSelectedAlertTag);
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->alertContentLabel()->text(), "亲，真的要删除吗?");
    // Stands for pressing the confirm button; nothing has been deleted before this.
    confirm->rightBtnClicked();
    settle();
    EXPECT_FALSE(storedComic("8"));
    EXPECT_FALSE(stored("801"));
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicDirWithComicId("8")));
    EXPECT_TRUE(storedComic("7"));
    // Leaving delete mode gave the remaining chapter back to the manager.
    EXPECT_EQ(page->downLoadTwoTableView()->type, 0);
    // Both chapters were listed before the pause. Only 701 may return, as 801 no longer has a
    // record.
    EXPECT_EQ(manager()->chapterIds(), std::vector<std::string>{"701"});
    EXPECT_EQ(page->downLoadTwoTableView()->listedComics().size(), 1u);
}

TEST_F(DownloadPagesTest, TheDetailPageShowsEachChaptersStateAndItsButtonsStartAndPause) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("7", "701", 0, 2);
    finishChapter("7", "701", 2);
    registerChapter("7", "702", 1, 2);
    registerChapter("7", "703", 2, 2);
    registerChapter("7", "704", 3, 2);
    // 702 becomes the running chapter and 703 waits. 704 is left out, yet its row reads as paused,
    // because an unlisted chapter counts as paused while the list is busy.
    manager()->beginDownloadChapterList_WithImgType({stored("702"), stored("703")}, "1");
    auto page = openDetail("7");

    // One entry for each row, from 701 to 704. Type 0 is a finished row without a button, 4 a row
    // that can be stopped, whether running or waiting, and 5 a paused one.
    struct Case {
        long row;
        const char* state;
        const char* picture;  // "" hidden
        int type;
    } cases[] = {{0, "下载完成", "", 0}, {1, "正在下载", "detailStop", 4}, {2, "等待下载", "detailStop", 4},
                 {3, "已暂停", "play.png", 5}};
    for (const auto& c : cases) {
        // Adds the row number to any failure inside the loop.
        SCOPED_TRACE(c.row);
        auto row = chapterRow(page, c.row);
        EXPECT_EQ(row->typeLabel->text(), c.state);
        EXPECT_EQ(row->type, c.type);
        if (*c.picture)
            EXPECT_TRUE(showsImage(row->detailCellBtn, c.picture));
        else
            EXPECT_TRUE(row->detailCellBtn->isHidden());
    }
    EXPECT_EQ(chapterRow(page, 0)->percentLabel->text(), "已下载 100%");
    // While the manager has chapters listed, the page offers stop-all in place of start-all.
    EXPECT_FALSE(page->allStopBtn->isHidden());
    EXPECT_TRUE(page->allStartBtn->isHidden());
    EXPECT_SCREEN_OK(page->view(), "download-detail-page");

    // The running row pauses its chapter; the paused one starts again.
    tap(chapterRow(page, 1)->detailCellBtn);
    // 702 was the running chapter, so pausing it leaves 703 at the head.
    EXPECT_EQ(manager()->chapterIds(), std::vector<std::string>{"703"});
    auto paused = chapterRow(page, 3);
    tap(paused->detailCellBtn);
    // 704 is unlisted until this tap and then joins behind 703, the other chapter of its comic.
    EXPECT_EQ(manager()->chapterIds(), (std::vector<std::string>{"703", "704"}));
    EXPECT_EQ(posted("downing").size(), 1u);

    // Progress of 100 ends a row's loading; a paused row ignores progress.
    auto waiting = chapterRow(page, 2);
    // This report is addressed by chapter id, unlike the downloads page's, which use the comic id.
    kChapterPercent.post("703", int64_t(100));
    EXPECT_EQ(waiting->type, 0);
    auto stopped = chapterRow(page, 1);
    kChapterPercent.post("702", int64_t(40));
    // 702 was paused above. A late percentage must not make its row look active again.
    EXPECT_EQ(stopped->type, 5);

    // Pause all, then start all.
    auto last = chapterRow(page, 3);
    page->allStop();
    EXPECT_TRUE(manager()->backDownLoadArr().empty());
    // The row was fetched before allStop, so the change has to reach a cell that is already on
    // display.
    EXPECT_EQ(last->typeLabel->text(), "已暂停");
    page->allStart();
    // 701 is finished and left out. 703 is included because its 100 was only a posted number and
    // its record is still unfinished.
    EXPECT_EQ(manager()->chapterIds(), (std::vector<std::string>{"702", "703", "704"}));
    EXPECT_FALSE(posted("detailAllDownload").empty());
}

TEST_F(DownloadPagesTest, AFinishedChapterOpensTheReaderAndAnUnfinishedOneDoesNot) {
    manager()->taskQueue()->setSuspended(true);
    registerChapter("7", "701", 0, 1);
    finishChapter("7", "701", 1);
    registerChapter("7", "702", 1, 1);
    std::vector<std::string> opened;
    auto page = openDetail("7");
    // The callback takes the place of opening the reader and notes which chapter would have been
    // opened.
    page->detailDownLoadTableView->cellDidSelectToPush = [&](const std::shared_ptr<DownloadChapter1>& r) {
        opened.push_back(*r->chapterId());
    };
    auto& table = *page->detailDownLoadTableView;
    // The unfinished row is tapped first, so a wrongly opened 702 would show up as an extra entry.
    table.tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(1, 0));
    table.tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 0));
    EXPECT_EQ(opened, std::vector<std::string>{"701"});
}

TEST_F(DownloadPagesTest, DeletingSomeChaptersLowersTheCountersAndDeletingAllRemovesTheComic) {
    registerChapter("7", "701", 0, 2);
    finishChapter("7", "701", 2);
    registerChapter("7", "702", 1, 4);
    registerChapter("7", "703", 2, 4);
    // 702 has one picture saved and runs now.
    auto r = stored("702");
    r->setPageCompleteIds(pageId("702", 0));
    auto comic = storedComic("7");
    // The comic now counts 1 downloaded chapter with 2 pages, and 2 downloading chapters with 8
    // pages, 1 of them saved. The expectations after the delete are worked out from these numbers.
    comic->setDownloadingCompletePageCount(1);
    // The saved picture is recorded in the chapter and in the comic together, so the delete has
    // matching numbers to subtract.
    onWorker([&] { db_->inThreadUpdateDownloadChapter_andComic(r, comic); });
    manager()->taskQueue()->setSuspended(true);
    manager()->beginDownloadChapter_WithImgType(stored("702"), "1");
    const std::string dir702 = PersistenceManager::chapterDirWithComicId_chapterId("7", "702");
    platform::files::makeDirectories(dir702);

    auto page = openDetail("7");
    page->edit();
    EXPECT_FALSE(page->delBtn->isHidden());
    EXPECT_TRUE(page->editBtn->isHidden());
    // Rows 0 and 1 are selected, the finished 701 and the running 702, so a single delete has to
    // lower both sets of counters.
    page->detailDownLoadTableView->changeSelectArr(0);
    page->detailDownLoadTableView->changeSelectArr(1);
    EXPECT_TRUE(showsImage(chapterRow(page, 1)->detailCellBtn, "detailSelect"));
    EXPECT_TRUE(showsImage(chapterRow(page, 2)->detailCellBtn, "detailSelectNo"));
    EXPECT_SCREEN_OK(page->view(), "download-detail-edit-mode");
    page->del();
    auto confirm = alertWithTag(Kuv_Two_DetailDownLoadViewController::kDeleteAlertTag);
    ASSERT_TRUE(confirm);
    confirm->rightBtnClicked();
    // The running chapter was stopped before its folder went.
    EXPECT_TRUE(manager()->backDownLoadArr().empty());
    manager()->taskQueue()->setSuspended(false);
    // Deleting goes on after the alert closes, and isDeling stays true until it is done.
    ASSERT_TRUE(runUntil([&] { return !page->isDeling(); }));
    settle();
    EXPECT_FALSE(platform::files::exists(dir702));
    EXPECT_FALSE(stored("701"));
    EXPECT_FALSE(stored("702"));
    comic = storedComic("7");
    ASSERT_TRUE(comic);
    // Without 701 the downloaded side falls from 1 chapter and 2 pages to nothing. Without 702 the
    // downloading side goes from 2 chapters to 1, from 8 pages to 4, and from 1 saved page to 0.
    EXPECT_EQ(comic->downloadChapterCount(), 0);
    EXPECT_EQ(comic->downloadPageCount(), 0);
    EXPECT_EQ(comic->downloadingChapterCount(), 1);
    EXPECT_EQ(comic->downloadingPageCount(), 4);
    EXPECT_EQ(comic->downloadingCompletePageCount(), 0);
    // The table has left edit mode by itself, which is why edit() is called again for the second
    // round.
    EXPECT_EQ(page->detailDownLoadTableView->type, 0);

    page->edit();
    page->allSel();
    // Calls the delete directly, without the alert. Only 703 is left, so selecting all takes the
    // comic's last chapter, and its record and folder must go as well.
    page->deleteDownloadChapter();
    ASSERT_TRUE(runUntil([&] { return !page->isDeling(); }));
    settle();
    EXPECT_FALSE(storedComic("7"));
    EXPECT_FALSE(platform::files::exists(PersistenceManager::comicDirWithComicId("7")));
    EXPECT_FALSE(posted("reSetDataArr").empty());
    EXPECT_FALSE(page->wushujuImg->isHidden());
}

TEST_F(DownloadPagesTest, AProgressBarFillsItsShareOfItsWidth) {
    auto bar = SProgressView::initWithFrame(platform::Rect(0, 0, 200, 3));
    bar->setProgress(50);
    // 50 percent of a width of 200 is 100.
    EXPECT_EQ(bar->progressColorView()->frame().size.width, 100);
    // 150 percent would need 300 of the 200 available, so the value is not applied and the fill
    // stays at 100.
    bar->setProgress(150);  // too wide: the fill keeps its width
    EXPECT_EQ(bar->progressColorView()->frame().size.width, 100);
}

}  // namespace
