// The on-page comment view: placement from picture pixels, the text height, the edges, a picture that has
// not arrived, and the long press on one's own comment.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "class/common/Notices.h"
#include "ReaderViewsTestSupport.h"
#include "class/model/Tucao.h"
#include "platform/uikit/Label.h"

using namespace platform;
using readertest::makeTucao;

namespace {

// Checks how an on-page comment view is filled, placed and touched. A record is turned into a DTO,
// the DTO fills the view and its label, and placement then scales the DTO's picture pixels into
// the displayed rect and pulls the frame back inside the edges. The touch cases log a reader in
// before building the views, because ownership depends on the current user, and move the clock on
// after each press. The last case drives the frame directly, as the editor does, without a
// picture.
class TucaoViewTest : public readertest::ReaderViewsTest {};

TEST_F(TucaoViewTest, ShowsTheContentInSmallBlackText) {
    auto dto = makeTucao(3);
    dto->setContent("好&nbsp;看");
    auto view = TucaoView::initWithTucao(dto);
    EXPECT_EQ(view->tucaoDTO(), dto);
    ASSERT_TRUE(view->label());
    EXPECT_EQ(view->label()->text(), "好 看");
    EXPECT_EQ(view->label()->font().pointSize, 10);
    EXPECT_EQ(view->label()->textColor(), Color::black());
    EXPECT_FALSE(view->backgroundColor().isClear());
    // A null DTO still yields a usable view: it holds a DTO of its own and its label is empty
    // text, so callers need no null check on either.
    auto empty = TucaoView::initWithTucao(nullptr);
    ASSERT_TRUE(empty->tucaoDTO());
    EXPECT_EQ(empty->label()->text(), "");
}

TEST_F(TucaoViewTest, ARecordBecomesTheViewsRecord) {
    auto record = Tucao::init();
    record->setTucaoId("88");
    record->setContent("前方高能");
    record->setUserId("42");
    record->setNickName("读者");
    // The half second shows that the time survives the conversion as a fraction; an integer step
    // would drop it.
    record->setUpdateTime(1700000000.5);
    record->setX(10);
    record->setY(20);
    record->setWidth(30);
    record->setHeight(40);
    record->setColor(3);
    auto dto = record->makeTucaoDTO();
    ASSERT_TRUE(dto);
    EXPECT_EQ(dto->tucaoId(), "88");
    EXPECT_EQ(dto->content(), "前方高能");
    EXPECT_EQ(dto->userId(), "42");
    EXPECT_EQ(dto->updateTime(), 1700000000.5);
    EXPECT_EQ(dto->x(), 10);
    EXPECT_EQ(dto->y(), 20);
    EXPECT_EQ(dto->width(), 30);
    EXPECT_EQ(dto->height(), 40);
    // An id that was never set stays absent in the DTO instead of becoming an empty string.
    EXPECT_FALSE(Tucao::init()->makeTucaoDTO()->tucaoId().has_value());
    EXPECT_EQ(TucaoView::initWithTucao(dto)->label()->text(), "前方高能");
}

// Each edge is checked separately. For x = 550, 550 / 1.875 is about 293, and 293 + 80 passes 320,
// so the view moves to 320 - 80 - 3 = 237. For x = 450 the right side lands exactly on 320, and
// that already counts as over the edge, so it gets the same 3-point margin.
TEST_F(TucaoViewTest, PlacementTable) {
    // The picture is 600 × 900 pixels shown as 320 × 480 points: 1.875 pixels a point.
    struct Case {
        const char* what;
        int64_t x, y, w, h;
        Rect expected;
    } cases[] = {
        {"inside", 60, 90, 150, 60, Rect(32, 48, 80, 32)},
        {"at the origin", 0, 0, 75, 45, Rect(0, 0, 40, 24)},
        {"past the right edge", 550, 90, 150, 60, Rect(320 - 80 - 3, 48, 80, 32)},
        {"touching the right edge", 450, 90, 150, 60, Rect(320 - 80 - 3, 48, 80, 32)},
        {"past the bottom", 60, 880, 150, 60, Rect(32, 480 - 32 - 3, 80, 32)},
        {"past both", 590, 899, 150, 60, Rect(237, 445, 80, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dto = makeTucao(1);
        // One short character keeps the text lower than the smallest box here, 24 points, so the
        // height comes from the DTO and not from the text.
        dto->setContent("哈");
        dto->setX(c.x);
        dto->setY(c.y);
        dto->setWidth(c.w);
        dto->setHeight(c.h);
        auto view = TucaoView::initWithTucao(dto);
        ASSERT_TRUE(view->setViewSizeWithRect_imageView(Rect(0, 0, 320, 480), readertest::pagePicture()));
        EXPECT_EQ(view->frame(), c.expected);
        // The label's frame is in the comment view's own coordinates, so its origin stays at zero
        // wherever the view lands.
        EXPECT_EQ(view->label()->frame(), Rect(0, 0, c.expected.width(), c.expected.height()));
    }
}

TEST_F(TucaoViewTest, HeightGrowsToTheText) {
    auto dto = makeTucao(1);
    dto->setX(0);
    dto->setY(0);
    dto->setWidth(150);
    dto->setHeight(2);  // about one point high: shorter than one line of text
    auto view = TucaoView::initWithTucao(dto);
    ASSERT_TRUE(view->setViewSizeWithRect_imageView(Rect(0, 0, 320, 480), readertest::pagePicture()));
    // 2 / 1.875 is about 1.07 points, so a result above 8 can only come from the text; the upper
    // bound of 20 keeps the growth to about one line.
    EXPECT_GT(view->frame().height(), 8);
    EXPECT_LT(view->frame().height(), 20);
}

TEST_F(TucaoViewTest, NoPlacementWithoutSizes) {
    auto view = TucaoView::initWithTucao(makeTucao(1));
    // A recognisable frame is set first, so that a refused placement can be seen to leave it
    // untouched.
    view->setFrame(Rect(5, 6, 7, 8));
    EXPECT_FALSE(view->setViewSizeWithRect_imageView(Rect(0, 0, 320, 480), nullptr));
    EXPECT_FALSE(view->setViewSizeWithRect_imageView(Rect(0, 0, 320, 480), Image::named("not-arrived")));
    EXPECT_FALSE(view->setViewSizeWithRect_imageView(Rect(0, 0, 0, 0), readertest::pagePicture()));
    EXPECT_FALSE(view->setViewSizeWithRect_imageView(Rect(0, 0, 320, std::nan("")), readertest::pagePicture()));
    EXPECT_EQ(view->frame(), Rect(5, 6, 7, 8));
    // A zero picture width alone is enough to refuse, since no scale can be derived from it.
    EXPECT_FALSE(TucaoView::placement(*makeTucao(1), Size(320, 480), Size(0, 900)).has_value());
}

TEST_F(TucaoViewTest, LongPressOnOwnCommentAsksForTheEditor) {
    logIn("42");
    std::shared_ptr<TucaoView> infoView;
    int count = 0;
    kPopUpTucaoEditView.observe([&](const std::shared_ptr<TucaoView>& v) {
        ++count;
        infoView = v;
    });
    auto window = Window::create(Rect(0, 0, 320, 568));
    auto overlay = View::create(Rect(0, 0, 320, 480));
    // The overlay starts out ignoring touches. Adding another reader's comment leaves it so, while
    // adding one's own switches it on; otherwise the press would never reach the comment.
    overlay->setUserInteractionEnabled(false);
    window->addSubview(overlay);

    auto own = TucaoView::initWithTucao(makeTucao(1, "42"));
    auto others = TucaoView::initWithTucao(makeTucao(2, "43"));
    EXPECT_TRUE(own->isOwnTucao());
    EXPECT_TRUE(own->isUserInteractionEnabled());
    EXPECT_FALSE(others->isOwnTucao());
    EXPECT_FALSE(others->isUserInteractionEnabled());
    others->setFrame(Rect(10, 200, 100, 30));
    overlay->addSubview(others);
    EXPECT_FALSE(overlay->isUserInteractionEnabled());
    own->setFrame(Rect(10, 10, 100, 30));
    overlay->addSubview(own);
    EXPECT_TRUE(overlay->isUserInteractionEnabled());  // so the own comment can be reached

    window->simulateLongPress(Point(50, 215), 1.0);  // someone else's comment
    advance(1.5);
    EXPECT_EQ(count, 0);

    // Same point as the successful press below, so only the hold time differs.
    window->simulateLongPress(Point(50, 25), 0.5);  // too short
    advance(1.0);
    EXPECT_EQ(count, 0);

    window->simulateLongPress(Point(50, 25), 1.0);
    advance(1.5);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(infoView, own);
}

TEST_F(TucaoViewTest, LoggedOutReadersOwnNoComment) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId("42");  // an id without a key: not logged in
    EXPECT_FALSE(TucaoView::initWithTucao(makeTucao(1, "42"))->isOwnTucao());
    // With the reader now logged in, the missing author id is the only reason left for the comment
    // not to be owned.
    logIn("42");
    auto anonymous = makeTucao(1);
    anonymous->setUserId(std::nullopt);
    EXPECT_FALSE(TucaoView::initWithTucao(anonymous)->isOwnTucao());
}

}  // namespace

namespace {

TEST_F(TucaoViewTest, TheEditorPlacesAndWidensTheViewAroundItsCentre) {
    auto view = TucaoView::initWithTucao(nullptr);
    view->setCurrentViewRect(Rect(10, 20, 100, 30));
    EXPECT_EQ(view->frame(), Rect(10, 20, 100, 30));
    EXPECT_EQ(view->label()->frame(), Rect(0, 0, 100, 30));

    view->layoutTucaoFrameAndFontWith(2);
    // The centre is 10 + 100 / 2 = 60, so a width of 60 puts the left edge at 60 - 30 = 30.
    EXPECT_EQ(view->frame(), Rect(30, 20, 60, 30)) << "centre 60 and height kept";
    EXPECT_EQ(view->label()->frame(), Rect(0, 0, 60, 30));

    // NaN needs its own case because it compares false with everything, so a plain "not above
    // zero" check written as <= 0 would let it through.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        view->layoutTucaoFrameAndFontWith(bad);
        EXPECT_EQ(view->frame(), Rect(30, 20, 60, 30)) << bad;
    }
}

}  // namespace
