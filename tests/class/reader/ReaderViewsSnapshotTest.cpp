// Snapshots for a person to look at: a paged page view and a strip of three pages, each with two
// on-page comments showing, drawn to PNG files in the test's temporary directory (and into
// $KUV_SNAPSHOT_DIR when it is set). The test asserts on the views' state, not on pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "class/comment/TucaoView.h"
#include "class/model/Page1.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/VerticalImageView.h"
#include "platform/foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using namespace platform;
using pagetest::bandedPagePicture;

namespace {

class ReaderViewsSnapshotTest : public pagetest::PageViewsTest {
protected:
    // Two comments at boxes given in picture pixels (x, y, width, height).
    using Box = std::array<int64_t, 4>;
    static TucaoPlaybackView::TucaoViews twoComments(const std::array<Box, 2>& boxes) {
        TucaoPlaybackView::TucaoViews views;
        for (int i = 0; i < 2; ++i) {
            auto dto = TucaoDTO::init();
            dto->setTucaoId("s" + std::to_string(i));
            dto->setContent(i == 0 ? "这一格画得真好" : "前方高能！");
            dto->setUserId("42");
            dto->setX(boxes[i][0]);
            dto->setY(boxes[i][1]);
            dto->setWidth(boxes[i][2]);
            dto->setHeight(boxes[i][3]);
            views.push_back(TucaoView::initWithTucao(dto));
        }
        return views;
    }
    static size_t commentsOnOverlay(const TucaoPlaybackView& view) {
        size_t n = 0;
        for (auto& v : view.containView()->subviews())
            n += std::dynamic_pointer_cast<TucaoView>(v) && !v->isHidden() && v->alpha() == 1.0;
        return n;
    }
    // Writes the picture and answers its path; a copy goes to $KUV_SNAPSHOT_DIR when set.
    std::string write(const std::shared_ptr<View>& view, const std::string& name) {
        const std::string dir = dir_ + "/snapshots";
        files::makeDirectories(dir);
        const std::string path = dir + "/" + name + ".png";
        EXPECT_TRUE(Snapshot::writePNG(view, path));
        if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
            files::makeDirectories(look);
            Snapshot::writePNG(view, std::string(look) + "/" + name + ".png");
        }
        return path;
    }
};

TEST_F(ReaderViewsSnapshotTest, PagedPageWithTwoComments) {
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
    view->setPhoto_withNoncePageIndex(nullptr, 3);
    view->setPhoto_withNoncePageIndex(bandedPagePicture(600, 900), 0);
    view->setTucaoViewLists(twoComments({Box{60, 120, 260, 60}, Box{280, 560, 240, 60}}));
    view->setTucao();
    advance(5.0);  // comments at 3 s and 5 s
    advance(1.0);  // both faded in
    EXPECT_EQ(commentsOnOverlay(*view), 2u);
    EXPECT_TRUE(pagetest::placeholders(view).empty());
    // The comments lie on the picture, inside its fitted 320 × 480.
    for (auto& c : view->currentDisplayTucaoViewList()) {
        EXPECT_TRUE(Rect(0, 0, 320, 480).contains(c->frame())) << c->frame().x() << "," << c->frame().y();
    }

    const std::string path = write(view, "paged-page");
    auto picture = Image::fromFile(path);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 640);  // the screen's scale of 2
    EXPECT_EQ(picture->height(), 1136);
}

TEST_F(ReaderViewsSnapshotTest, StripOfThreePagesWithTwoCommentsOnTheMiddleOne) {
    auto screen = View::create(Rect(0, 0, 320, 568));
    auto strip = ComicViewScrollView::initWithFrame(Rect(0, 0, 320, 568));
    strip->setBackgroundColor(Color::black());
    screen->addSubview(strip);
    const Color8 bands[3] = {{220, 90, 90, 255}, {90, 140, 220, 255}, {90, 200, 120, 255}};
    std::vector<std::shared_ptr<VerticalImageView>> pages;
    double y = 0;
    // Pages of 600 × 420 are 224 points high at the strip's width: all three are on screen, the last
    // one (still loading) with its page number.
    for (int i = 0; i < 3; ++i) {
        auto page = Page1::init();
        page->setWidth(600);
        page->setHeight(420);
        page->setIndex(i);
        auto frame = VerticalImageView::stripFrameForPage(*page, 320, true, 568);
        ASSERT_TRUE(frame);
        auto view = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(*frame, 20 + i, page, false);
        view->setFrame(frame->offsetBy(0, y));
        y += frame->height();
        view->setCurrentImageTotalIndex(21);
        if (i != 2) view->setPhoto(bandedPagePicture(600, 420, bands[i]));  // the last page is still loading
        strip->containView()->addSubview(view);
        pages.push_back(view);
    }
    strip->containView()->setFrame(Rect(0, 0, 320, y));
    strip->setContentSize(Size(320, y));
    strip->setContentOffset(Point(0, 60));

    pages[1]->setTucaoViewLists(twoComments({Box{60, 60, 260, 60}, Box{300, 300, 240, 60}}));
    pages[1]->setTucao();
    pages[0]->setTucao();  // not the page on screen: plays nothing
    advance(6.0);
    EXPECT_EQ(commentsOnOverlay(*pages[1]), 2u);
    EXPECT_EQ(commentsOnOverlay(*pages[0]), 0u);
    EXPECT_FALSE(pages[0]->isDisplayTimerRunning());
    EXPECT_EQ(pages[2]->comicImage()->image(), nullptr);
    EXPECT_EQ(pages[2]->indexLabel()->text(), "3");
    // All three pages are on screen, the loading one with its number; the comments lie on the middle
    // page's picture.
    const Rect visible(0, 60, 320, 568);
    for (auto& p : pages) EXPECT_TRUE(p->frame().intersects(visible));
    EXPECT_GT(pages[2]->frame().intersection(visible).height(), pages[2]->frame().height() / 2);
    for (auto& c : pages[1]->currentDisplayTucaoViewList())
        EXPECT_TRUE(pages[1]->comicImage()->frame().contains(c->frame()));

    const std::string path = write(screen, "strip-three-pages");
    auto picture = Image::fromFile(path);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 640);
}

}  // namespace
