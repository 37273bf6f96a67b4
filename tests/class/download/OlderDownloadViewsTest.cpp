// The older download views nothing shows: the two-section chapter panel, its chapter row and the comic
// row, with what they show and which events their buttons send.
#include <gtest/gtest.h>

#include "class/download/DownloadCell.h"
#include "class/download/DownloadManageView.h"
#include "class/download/SProgressView.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/DownloadComicDTO.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "tests/class/download/DownloadTestSupport.h"

using namespace downloadtest;

namespace {

class OlderDownloadViewsTest : public DownloadScreenTest {
protected:
    // The open flags are static and shared by all panels, so they are closed again here; otherwise
    // a section opened in one test would start open in the next.
    void TearDown() override {
        DownloadManageView::sectionOpen(0) = false;
        DownloadManageView::sectionOpen(1) = false;
        DownloadScreenTest::TearDown();
    }
    // The fixed 12 images and size of 2048 are what the panel test reads back as "12P/2.00M", 2048
    // being divided by 1024.
    static std::shared_ptr<DownloadChapterDTO> row(const char* id, int status, int percent = 0) {
        auto r = DownloadChapterDTO::init();
        r->setChapterId(std::string(id));
        r->setName(std::string("第") + id + "话");
        r->setDownloadStatus(status);
        r->setDownloadPercent(percent);
        r->setDownloadImageCount(12);
        r->setDownloadImageSize(2048);
        return r;
    }
};

TEST_F(OlderDownloadViewsTest, ThePanelSortsChaptersIntoTwoSectionsThatOpenWhenTheyHaveRows) {
    auto panel = DownloadManageView::initWithFrame(platform::Rect(0, 0, 320, 400));
    root->view()->addSubview(panel);
    // Four rows go in but 2 and 1 come out below, so one of these statuses belongs to neither
    // section.
    panel->setChapterList({row("1", 1, 40), row("2", 0), row("3", 4, 100), row("4", 2)});
    // Opens the sections that have rows; row counts depend on the open flags as well as on the
    // lists.
    panel->stretchListWhenHaveData();
    auto& table = *panel->downloadManageTableView;
    EXPECT_EQ(panel->downloadingList().size(), 2u);
    EXPECT_EQ(panel->downloadCompletedList().size(), 1u);
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 0), 2);
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 1), 1);
    // The table's data source is called directly, so the cell is checked without the table having
    // to lay it out. The cast also proves that this is a chapter row and not the placeholder.
    auto cell = std::dynamic_pointer_cast<DownloadCell>(
        panel->tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->downloadState->text(), "40%");
    EXPECT_EQ(cell->chapterInfo->text(), "12P/2.00M");
    EXPECT_SCREEN_OK(panel, "older-download-panel");

    // A header tap closes its section; an empty list shows its placeholder row.
    panel->downloadingStretch();
    // Zero because the section is closed, not because its chapters are gone.
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 0), 0);
    panel->setChapterList({});
    panel->stretchListWhenHaveData();
    // With no data the stretch call does not open the section again.
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 0), 0);
    panel->downloadCompleted();
    // The single row here is the placeholder: an open section with an empty list still reports one
    // row.
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 1), 1);
    auto placeholder = panel->tableView_cellForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 1));
    EXPECT_EQ(placeholder->viewWithTagAs<platform::Label>(89)->text(), "快去把漫画下载本地吧，以便离线观看。");
    // A false result refuses the selection, so tapping the placeholder does nothing.
    EXPECT_FALSE(panel->tableView_willSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 1)));
}

TEST_F(OlderDownloadViewsTest, RowButtonsSendTheirEventByPicture) {
    // One object answers for both delegates, keeping chapter events in order and counting comic
    // deletions apart.
    struct Listener : DownloadCellDelegate, ComicDownloadCellDelegate {
        std::vector<long> events;
        int deletes = 0;
        void optionEvent_withChapterInfoDTO(long index, const std::shared_ptr<DownloadChapterDTO>&) override {
            events.push_back(index);
        }
        void deleteComicItem(const std::shared_ptr<DownloadComicDTO>&) override { ++deletes; }
    };
    auto listener = std::make_shared<Listener>();
    auto cell = DownloadCell::create(320);
    cell->delegate = listener;
    cell->isDownloadManage = true;
    for (int status : {3, 1, 2}) {
        cell->chapterInfoDTO = row("5", status);
        // The press acts on the picture chosen by updateData, so each change of row or flag needs
        // this call before the click.
        cell->updateData();
        cell->optionBtnClick();
    }
    // The last row stays in place and only the delete flag changes, so the flag is what decides
    // the event of this press.
    cell->isDeleteChapterItem = true;
    cell->updateData();
    cell->optionBtnClick();
    // Four presses give three events, in press order.
    EXPECT_EQ(listener->events, (std::vector<long>{0, 1, 2}));  // the waiting picture sends nothing

    auto comicCell = ComicDownloadCell::create(320);
    comicCell->delegate = listener;
    comicCell->comicDTO = DownloadComicDTO::init();
    comicCell->updateComicData();
    comicCell->deleteComic();
    // Outside edit mode the delete call is ignored; the same call counts once isEdit is set.
    EXPECT_EQ(listener->deletes, 0);
    comicCell->isEdit = true;
    comicCell->updateComicData();
    comicCell->deleteComic();
    EXPECT_EQ(listener->deletes, 1);
    // Layouts replace the bar instead of piling bars up.
    comicCell->layoutSubviews();
    comicCell->layoutSubviews();
    size_t bars = 0;
    // The cast picks out progress bars among all subviews, and the comparison adds 1 for each.
    for (const auto& v : comicCell->subviews()) bars += std::dynamic_pointer_cast<SProgressView>(v) != nullptr;
    EXPECT_EQ(bars, 1u);
}

}  // namespace
