/*
 * Puts a tabbed bookshelf with a navigation bar, table and alert on screen, has it written as a
 * PNG, reads the file back and checks its pixels. The fixture runs the main loop on a manual clock
 * and clears windows, alerts and the badge factory around the case, so time passes only when the
 * case advances the loop. Frames are in points and the image has two pixels a point, so
 * coordinates are doubled before a pixel is looked up. Colours are compared with thresholds, not
 * exact values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// A bookshelf-like list of Chinese and Latin titles.
class ShelfController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::pair<std::string, std::string>> rows = {
        {"海贼王 One Piece", "第1068话 · 更新至今天"},
        {"火影忍者 Naruto", "已完结 · 700话"},
        {"进击的巨人", "Attack on Titan · 139话"},
        {"灌篮高手 Slam Dunk", "井上雄彦"},
        {"名侦探柯南", "Detective Conan · 连载中"},
        {"龙珠 Dragon Ball", "鸟山明 · 519话"},
        {"银魂 Gintama", "空知英秋"},
    };
    std::shared_ptr<TableView> table;

    void viewDidLoad() override {
        auto v = view();
        v->setBackgroundColor(Color::white());
        table = TableView::initWithFrame_style(v->bounds(), TableViewStyle::Plain);
        table->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        // The cast reaches the data source and delegate bases from the pointer shared_from_this()
        // gives. A shared_ptr must already own the controller by now, so this cannot move into a
        // constructor.
        auto self = std::dynamic_pointer_cast<ShelfController>(shared_from_this());
        table->setDataSource(self);
        table->setDelegate(self);
        v->addSubview(table);
    }
    long tableView_numberOfRowsInSection(TableView&, long) override { return long(rows.size()); }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        // The identifier asked for must equal the one a new cell is given, or no cell would be
        // found for reuse. Both texts are set on each call because a reused cell may have served
        // another row.
        auto cell = tv.dequeueReusableCellWithIdentifier("shelf");
        if (!cell) cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, "shelf");
        cell->textLabel()->setText(rows[size_t(ip.row)].first);
        if (auto d = cell->detailTextLabel()) d->setText(rows[size_t(ip.row)].second);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    // Tells the table to ask for row heights. Seven rows of 60 points take 420 of the screen's
    // 568, which lets the case expect every row to be visible at once.
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) override { return 60; }
};

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().useManualClock();
        Screen::mainScreen().reset();
        Window::resetAll();
        AlertView::dismissAll();
        // With KUV_SNAPSHOT_DIR set, pictures go there and stay after the run. Otherwise the
        // process id names a temporary directory, so that test processes running side by side do
        // not share one.
        keep = std::getenv("KUV_SNAPSHOT_DIR") != nullptr;
        dir = keep ? std::filesystem::path(std::getenv("KUV_SNAPSHOT_DIR"))
                   : std::filesystem::temp_directory_path() / ("kuv-snapshot-" + std::to_string(::getpid()));
    }
    void TearDown() override {
        AlertView::dismissAll();
        Window::resetAll();
        // The badge factory is static and would carry over into later cases, so an empty one
        // replaces what the case installed.
        TabBarController::setBadgeFactory({});
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
        // Only the temporary directory is deleted; one named through the environment belongs to
        // the caller.
        if (!keep) std::filesystem::remove_all(dir);
    }
    bool keep = false;
    std::filesystem::path dir;
};

TEST_F(SnapshotTest, TabBarNavigationTableAndAlert) {
    BadgeView::installAsTabBarBadge();
    auto shelf = std::make_shared<ShelfController>();
    shelf->setTitle("我的书架");
    std::vector<std::shared_ptr<ViewController>> tabs;
    std::vector<std::map<std::string, std::string>> images;
    tabs.push_back(NavigationController::initWithRootViewController(shelf));
    for (const char* t : {"书城", "专题", "更多"}) {
        auto vc = ViewController::create();
        vc->setTitle(t);
        tabs.push_back(NavigationController::initWithRootViewController(vc));
    }
    // Images go with tabs by position: the shelf and the three titled tabs make four, and so do
    // these names.
    for (const char* n : {"tabbar_collection", "tabbar_comic", "tabbar_Special", "tabbar_mine"})
        images.push_back({{"Default", std::string(n) + "_normal"}, {"Seleted", std::string(n) + "_selected.png"}});
    auto tabBar = TabBarController::initWithViewControllers_imageArray(tabs, images);
    auto window = Window::create();
    window->setBackgroundColor(Color::white());
    window->setRootViewController(tabBar);
    window->makeKeyAndVisible();
    if (auto badge = std::dynamic_pointer_cast<BadgeView>(tabBar->buttonAtIndex(0)->badgeView())) badge->setValue(3);
    // Layout is forced because the loop has not been advanced yet and the visible cells are
    // counted straight away.
    window->layoutIfNeeded();
    shelf->table->layoutIfNeeded();
    ASSERT_EQ(shelf->table->visibleCells().size(), shelf->rows.size());

    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "提示", "网络连接失败，请检查网络设置后重试", {}, "取消", {"重试"});
    alert->show();
    // The clock has to be moved by hand for anything the alert has timed to happen. The alert
    // brings a window of its own, making two.
    RunLoop::main().advance(1);
    ASSERT_EQ(Window::windows().size(), 2u);

    std::string path = (dir / "shelf-with-alert.png").string();
    ASSERT_TRUE(Snapshot::writeScreenPNG(path));
    ImagePtr img = Image::fromFile(path);
    ASSERT_NE(img, nullptr);
    // The screen's size at its scale.
    EXPECT_EQ(img->pixelWidth(), 640);
    EXPECT_EQ(img->pixelHeight(), 1136);
    // Not blank: many colours (text, bars, the dimmed backdrop, the card).
    std::set<uint32_t> colours;
    // Every third pixel each way is enough: 214 by 379 samples instead of 727,040 pixels.
    for (int y = 0; y < img->pixelHeight(); y += 3)
        for (int x = 0; x < img->pixelWidth(); x += 3) {
            Color8 p = img->pixel(x, y);
            // Red, green and blue share one number, so 255, 128, 0 becomes 0xFF8000. Alpha is left
            // out.
            colours.insert(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
        }
    EXPECT_GT(colours.size(), 50u);
    // The navigation bar carries the screen's title: ink in the bar's lower 44 points.
    int titleInk = 0;
    // Rows 40 to 127 are the points from 20 to 64. The alert dims the bar too, so 60 has to lie
    // below the dimmed background for this to count only the title.
    for (int y = 2 * 20; y < 2 * 64; ++y)
        for (int x = 0; x < img->pixelWidth(); ++x)
            if (img->pixel(x, y).r < 60) ++titleInk;
    EXPECT_GT(titleInk, 100);
    // The badge lies over the neighbouring button, not under its picture: red in its lower right.
    auto badgeView = tabBar->buttonAtIndex(0)->badgeView();
    Rect badge = badgeView->convertRect_toView(badgeView->bounds(), nullptr);
    // Unless the badge reaches past the next button's left edge, the red count below would say
    // nothing about which of them is drawn on top.
    ASSERT_GT(badge.maxX(), tabBar->buttonAtIndex(1)->convertRect_toView(tabBar->buttonAtIndex(1)->bounds(), nullptr).minX());
    int red = 0;
    // Scans from the badge's middle to its far edges: one spanning 70 to 90 points across is read
    // in columns 160 to 179.
    for (int y = int(badge.midY() * 2); y < int(badge.maxY() * 2); ++y)
        for (int x = int(badge.midX() * 2); x < int(badge.maxX() * 2); ++x) {
            Color8 p = img->pixel(x, y);
            if (p.r > 100 && p.g < 60 && p.b < 60) ++red;  // dimmed by the alert's backdrop
        }
    EXPECT_GT(red, 30);
    // The card is light, the backdrop around it darker than the white table under it.
    Rect card = alert->frame();
    Color8 inCard = img->pixel(int(card.midX() * 2), int((card.minY() + 6) * 2));
    EXPECT_GT(inCard.r, 230);
    // Column 10 is five points from the screen's left edge, beside the card at half its height.
    Color8 dimmed = img->pixel(10, int(card.midY() * 2));
    EXPECT_LT(dimmed.r, 200);

    // Without the alert the same screen is bright where the backdrop was.
    alert->clickButtonAtIndex(0);
    RunLoop::main().advance(1);
    ImagePtr plain = Renderer::renderScreen();
    ASSERT_NE(plain, nullptr);
    // The card's frame was copied before the alert closed, so the same pixel can be read again:
    // below 200 then, above 230 now.
    EXPECT_GT(plain->pixel(10, int(card.midY() * 2)).r, 230);
    std::string requested = Snapshot::writeScreenIfRequested("shelf");
    // A path is expected back exactly when KUV_SNAPSHOT_DIR is set.
    EXPECT_EQ(requested.empty(), !keep);
}

}  // namespace
