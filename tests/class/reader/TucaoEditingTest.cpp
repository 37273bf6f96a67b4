// Writing, moving, resizing and deleting one's own on-page comments in both readers against the fake
// service, through the text entry, the editor's radial menu and the readers' requests: a comment written
// at a spot lands there in picture pixels, a long press on one's own opens the editor while someone
// else's does not, and every refused or dropped request leaves the comment where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ReaderTestSupport.h"
#include "class/account/SignInController.h"
#include "class/comment/TucaoView.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/TuCaoEditManager.h"
#include "class/reader/TuCaoInputView.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "class/reader/TucaoEditMenuView.h"
#include "class/reader/VerticalImageView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/ScrollView.h"
#include "platform/window/ScreenInput.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;
using readertest::chapterIdOf;

namespace {

// The readers with their history records and guides left out: nothing here is about them.
class EditingQuietStrip : public ReelReadViewController2 {
    void checkFirstPageOrNetWork() override {}
    void updateReadHistoryWithUtility() override {}
    void showGuideView() override {}
};
class EditingQuietPaged : public ReadHomePageController2 {
    void waitRoading() override {}
    void showGuideView() override {}
};

bool editingHudShows(const std::shared_ptr<View>& root, const std::string& text) {
    for (const auto& hud : ProgressHUD::allHUDsForView(root))
        if (hud->labelText() == text) return true;
    return false;
}

Point editingScreenOrigin(const std::shared_ptr<View>& v, const std::shared_ptr<View>& screen) {
    return v->superview()->convertPoint_toView(v->frame().origin, screen.get());
}

// GetParam(): the strip reader (true) or the paged reader.
class TucaoEditingTest : public readertest::ReaderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        auto config = UserConfig::shareUserConfigInstance();
        config->setIsJuanZhiModel(GetParam());
        config->setIsVerticalScreen(true);
        config->setIsDisplayTuCao(true);
        AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
        ReadHomePageController2::resetLoadingProgressForTests();
        // Pictures the size of a real page: a comment's place survives the trip through whole pixels, and
        // the page holds a few comments per comment page.
        auto picture = Image::solidColor(640, 960, {230, 230, 220, 255});
        webp50 = webp05 = picture->webpData(80);
        png = picture->pngData();
    }
    void TearDown() override {
        if (reader) {
            reader->dismissViewControllerAnimated(false);
            waitForLoaders();
            reader->setReadComicManager(nullptr);
            reader.reset();
        }
        ReaderTest::TearDown();
    }
    bool strip() const { return GetParam(); }

    // Opens the reader on the first page of the first chapter and waits for its picture.
    // A comment that did not go: its text and spot still in the editor, nothing new on the page, and the
    // notice gone again.
    void expectStillInTheEditor(const std::string& text, Point spot) {
        ASSERT_TRUE(reader->tucaoEditorShowing());
        ASSERT_TRUE(menu());
        EXPECT_EQ(menu()->tucao()->content(), text);
        EXPECT_EQ(menu()->tucaoView()->frame().origin, spot);
        EXPECT_FALSE(comment("77"));
        ASSERT_TRUE(runUntil([&] { return ProgressHUD::allHUDsForView(reader->view()).empty(); }));
    }

    void open() {
        std::shared_ptr<ReaderController> r;
        if (strip())
            r = std::make_shared<EditingQuietStrip>();
        else
            r = std::make_shared<EditingQuietPaged>();
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(0));
        r->setPageId(std::string(ReadComicManager::kFirstPage));
        root->presentViewController(r, false);
        reader = r;
        // The real picture, not the placeholder shown while it loads.
        ASSERT_TRUE(runUntil([&] { return page() && picture() && picture()->image() && picture()->image()->width() == 640; }, 20));
    }
    std::shared_ptr<ReelReadViewController2> stripReader() const {
        return std::dynamic_pointer_cast<ReelReadViewController2>(reader);
    }
    std::shared_ptr<ReadHomePageController2> pagedReader() const {
        return std::dynamic_pointer_cast<ReadHomePageController2>(reader);
    }
    // The page view on screen, which carries the comments.
    std::shared_ptr<TucaoPlaybackView> page() const {
        if (strip()) return stripReader()->currentComicImage();
        auto m = pagedReader()->comicViewManager();
        return m ? m->pageViewAt(m->pageIndex()) : nullptr;
    }
    std::shared_ptr<ImageView> picture() const {
        if (strip()) {
            auto v = stripReader()->currentComicImage();
            return v ? v->comicImage() : nullptr;
        }
        auto v = std::dynamic_pointer_cast<PictureImageView>(page());
        return v ? v->imageView() : nullptr;
    }
    // Screen points to picture pixels as the reader on screen maps them.
    Point toPixels(Point p) const {
        auto pic = picture();
        const double sx = pic->bounds().width() / pic->image()->width();
        const double sy = strip() ? sx : pic->bounds().height() / pic->image()->height();
        double y = p.y;
        if (strip()) {
            auto v = stripReader()->currentComicImage();
            y = std::clamp(y + stripReader()->scrollView()->contentOffset().y - v->frame().origin.y, 0.0,
                           v->frame().height());
        } else {
            auto zoom = std::dynamic_pointer_cast<PictureImageView>(page())->scrollView();
            y = y + zoom->contentOffset().y - zoom->frame().origin.y;
        }
        return Point(std::trunc(p.x / sx), std::trunc(y / sy));
    }
    std::shared_ptr<TucaoView> comment(const std::string& id) const {
        auto p = page();
        if (!p) return nullptr;
        for (const auto& v : p->tucaoViewLists())
            if (v && v->tucaoDTO() && v->tucaoDTO()->tucaoId() == id) return v;
        return nullptr;
    }
    std::shared_ptr<TucaoEditMenuView> menu() const {
        auto m = reader->tucaoEditManager();
        return m ? m->tucaoEditMenuView() : nullptr;
    }
    // Waits for the fan to open and taps one of its buttons.
    void press(int item) {
        auto m = menu();
        ASSERT_TRUE(m);
        ASSERT_TRUE(runUntil([&] { return !m->timer(); }));
        m->menusArray()[size_t(item)]->btn()->simulateTap();
    }
    // Holds move or resize and drags the finger by d.
    void holdAndDrag(int item, Point d) {
        auto m = menu();
        ASSERT_TRUE(m);
        ASSERT_TRUE(runUntil([&] { return !m->timer(); }));
        const auto& i = m->menusArray()[size_t(item)];
        const Point at = i->convertPoint_toView(i->bounds().center(), m.get());
        m->simulateTouchDown(at);
        ASSERT_TRUE(runUntil([&] { return m->pressedItem() == i; }));
        m->simulateTouchMove(Point(at.x + d.x / 2, at.y + d.y / 2));
        m->simulateTouchMove(Point(at.x + d.x, at.y + d.y));
        m->simulateTouchUp(Point(at.x + d.x, at.y + d.y));
    }
    // The account syncs a login starts find an empty shelf and history, and say nothing over the window.
    void serveEmptyAccount() {
        service.on("POST", "/v3/app/ios/phone/fav/index", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
        service.on("GET", "/v3/app/ios/phone/read/readhistory",
                   kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[]}})"));
    }
    // The notices a login or a logout puts over the whole window, which take clicks while they show.
    void waitForWindowNotices() {
        ASSERT_TRUE(runUntil([&] { return ProgressHUD::allHUDsForView(reader->view()->rootView()).empty(); }));
    }
    bool editorGone() { return runUntil([&] { return !reader->tucaoEditorShowing(); }); }
    void logInAs(const std::string& userId) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("key-") + userId));
        user->setUserId(userId);
    }

    std::shared_ptr<ReaderController> reader;
};

// The comment bar's toggle, clicked in the window as a person does (in both orientations), opens its
// column of buttons, and a click on the column's input button opens the entry.
TEST_P(TucaoEditingTest, TheBarsToggleClickedInTheWindowOpensItsColumnAndTheEntry) {
    logInAs("9");
    for (bool portrait : {true, false}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(portrait);
        open();
        // A landscape reader turns the screen itself a moment after it shows.
        if (!portrait) ASSERT_TRUE(runUntil([] { return Screen::mainScreen().bounds().width() == 568; }));
        followScreen();
        // As a person does: once the loading mascot has gone from over the page.
        ASSERT_TRUE(runUntil([&] { return !reader->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
        auto bar = strip() ? stripReader()->tucaoMenuView() : pagedReader()->comicViewManager()->tucaoMenuView();
        ASSERT_TRUE(bar);
        ASSERT_TRUE(bar->isMenuFolded());
        readertest::clickOn(bar->tucaoBtnView());
        EXPECT_FALSE(bar->isMenuFolded()) << "the click reached the toggle";
        RunLoop::main().runUntil([] { return false; }, TuCaoMenuView::kFoldSeconds + 0.1);
        ASSERT_FALSE(bar->inputTucaoBtn()->isHidden());
        readertest::clickOn(bar->inputTucaoBtn());
        EXPECT_TRUE(reader->tucaoInputView()) << "the click reached the column's input button";
        reader->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
        Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
        followScreen();
    }
}

TEST_P(TucaoEditingTest, ACommentWrittenAtASpotIsSentInPicturePixelsAndShownThere) {
    logInAs("9");
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    open();
    reader->popUpTucaoInputView();
    auto entry = reader->tucaoInputView();
    ASSERT_TRUE(entry);
    const Size screen = reader->turnedScreenSize();

    // Typed through the window's input method at once, without a tap on the field first: the field has
    // the keys as the entry opens, and takes composed Chinese whole.
    ASSERT_TRUE(entry->TucaotextFiled()->isFirstResponder());
    EXPECT_EQ(entry->inputCucaoView()->frame().maxY(), screen.height - kKeyboardHeight - 20) << "above the keyboard";
    ScreenInput input;
    EXPECT_TRUE(input.commitText("前方"));
    EXPECT_TRUE(input.commitText("高能"));
    EXPECT_EQ(entry->TucaotextFiled()->text(), "前方高能");
    EXPECT_SCREEN_OK(entry, strip() ? "tucao-input-strip" : "tucao-input-paged");
    auto line = reader->tucaoInfoLine();
    ASSERT_TRUE(line && reader->page());
    const int64_t countBefore = reader->page()->tucaoTotal();
    entry->confirmButton()->simulateTap();
    EXPECT_TRUE(entry->inputCucaoView()->isHidden());
    EXPECT_FALSE(entry->locationTucaoImageView()->isHidden());
    EXPECT_FALSE(entry->isObservingKeyboard());
    if (strip()) EXPECT_SCREEN_OK(entry, "tucao-input-place");

    // The next tap places it: the editor shows it there with the fan open towards the middle.
    const Point spot(60, 200);
    const Point pixels = toPixels(spot);
    entry->simulateTap(spot);
    EXPECT_FALSE(entry->superview());
    ASSERT_TRUE(reader->tucaoEditorShowing());
    auto m = menu();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tucaoView()->frame().origin, spot);
    EXPECT_EQ(m->tucao()->content(), "前方高能");
    EXPECT_DOUBLE_EQ(m->rotateAngle(), M_PI / 2);
    ASSERT_TRUE(runUntil([&] { return !m->timer(); }));
    if (strip()) EXPECT_SCREEN_OK(reader->tucaoEditManager()->tucaoEditView(), "tucao-editor-over-page");

    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    EXPECT_TRUE(runUntil([&] { return editorGone(); })) << "the editor closes once the comment is taken";
    const auto sent = service.lastRequest("/v3/app/ios/phone/tucao/add");
    EXPECT_EQ(sent.path, "/v3/app/ios/phone/tucao/add");
    EXPECT_EQ(sent.formField("x"), std::to_string(int64_t(pixels.x)));
    EXPECT_EQ(sent.formField("y"), std::to_string(int64_t(pixels.y)));
    EXPECT_EQ(sent.formField("content"), "前方高能");
    // The page shows the new comment once the reply is handled, which may come a turn after the notice.
    ASSERT_TRUE(runUntil([&] {
        auto c = comment("77");
        return c && c->superview();
    }));
    auto shown = comment("77");
    EXPECT_TRUE(shown->isOwnTucao());
    const Point at = editingScreenOrigin(shown, reader->view());
    EXPECT_NEAR(at.x, spot.x, 2);
    EXPECT_NEAR(at.y, spot.y, 2);
    // The page's comment count in the info line takes the new comment.
    EXPECT_EQ(reader->page()->tucaoTotal(), countBefore + 1);
    EXPECT_EQ(line->tucaoNumLabel()->text(), std::to_string(countBefore + 1));
}

// One's own comment just written, pressed and held through the window as a person does, opens the editor;
// its buttons, clicked through the window, return it to its place and then delete it, and Escape closes
// the editor (putting the comment back) before it closes the reader.
TEST_P(TucaoEditingTest, OnesOwnCommentJustWrittenIsReturnedAndDeletedWithClicksAndEscapeClosesTheEditorFirst) {
    // The strip reader's: the paged reader's own comments are pressed on the view itself above.
    if (!strip()) return;
    logInAs("9");
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    service.on("GET", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::json(R"({"code":1})"));
    open();
    followScreen();
    ASSERT_TRUE(runUntil([&] { return !reader->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
    ScreenInput input;
    reader->popUpTucaoInputView();
    auto entry = reader->tucaoInputView();
    ASSERT_TRUE(entry);
    readertest::clickOn(entry->TucaotextFiled());
    EXPECT_TRUE(input.commitText("自己的"));
    // Escape while typing ends the typing: the entry stays with what was written.
    EXPECT_TRUE(input.key(InputKey::Escape));
    RunLoop::main().runPending();
    EXPECT_TRUE(entry->superview() && !entry->isHidden()) << "Escape closed the entry with what was written";
    EXPECT_FALSE(entry->TucaotextFiled()->isFirstResponder());
    EXPECT_EQ(entry->TucaotextFiled()->text(), "自己的");
    readertest::clickOn(entry->confirmButton());
    readertest::clickAt(Point(60, 200));
    ASSERT_TRUE(reader->tucaoEditorShowing());
    ASSERT_TRUE(runUntil([&] { return !menu()->timer(); }));
    readertest::clickOn(menu()->menusArray()[TucaoEditMenuView::Confirm]->btn());
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    ASSERT_TRUE(runUntil([&] { return comment("77") && comment("77")->superview() && !reader->tucaoEditorShowing(); }));
    ASSERT_TRUE(runUntil([&] { return ProgressHUD::allHUDsForView(reader->view()).empty(); }));
    const int64_t count = reader->page()->tucaoTotal();

    // Held on the comment: the editor opens with it.
    auto holdOn = [&](const std::shared_ptr<TucaoView>& v) {
        const Point at = v->convertPointToRoot(v->bounds().center());
        input.pointerDown(at);
        RunLoop::main().runUntil([] { return false; }, TucaoView::kLongPressSeconds + 0.3);
        input.pointerUp(at);
    };
    holdOn(comment("77"));
    ASSERT_TRUE(runUntil([&] { return reader->tucaoEditorShowing() && menu() && !menu()->timer(); }));
    EXPECT_FALSE(comment("77")) << "off the page while edited";

    // Return: the comment is back where it was, the editor gone.
    readertest::clickOn(menu()->menusArray()[TucaoEditMenuView::Return]->btn());
    ASSERT_TRUE(editorGone()) << "the return button closes the editor";
    ASSERT_TRUE(runUntil([&] { return comment("77") && comment("77")->superview(); }));

    // Escape closes the editor first, with the comment put back; the reader stays.
    holdOn(comment("77"));
    ASSERT_TRUE(runUntil([&] { return reader->tucaoEditorShowing() && menu() && !menu()->timer(); }));
    EXPECT_TRUE(input.key(InputKey::Escape));
    ASSERT_TRUE(editorGone()) << "Escape closes the editor";
    EXPECT_TRUE(reader->presentingViewController()) << "the reader stays";
    ASSERT_TRUE(runUntil([&] { return comment("77") && comment("77")->superview(); }));

    // Delete: sent, told, and the comment gone from the page and its count.
    holdOn(comment("77"));
    ASSERT_TRUE(runUntil([&] { return reader->tucaoEditorShowing() && menu() && !menu()->timer(); }));
    readertest::clickOn(menu()->menusArray()[TucaoEditMenuView::Delete]->btn());
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽删除成功!"); }))
        << "the delete button sends";
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/delete").param("tucao_id"), "77");
    EXPECT_TRUE(editorGone());
    EXPECT_FALSE(comment("77"));
    EXPECT_EQ(reader->page()->tucaoTotal(), count - 1);
}

TEST_P(TucaoEditingTest, ALongPressOnOnesOwnCommentOpensTheEditorAndAMoveIsSentWhenConfirmed) {
    logInAs("9");
    service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":1})"));
    open();
    // The timed display puts the page's comments up one after another.
    ASSERT_TRUE(runUntil([&] { return comment("1") && comment("1")->superview() && comment("2") && comment("2")->superview(); }, 20));
    auto own = comment("1");
    auto others = comment("2");

    // Someone else's comment takes no press, and the reader will not edit it.
    EXPECT_FALSE(others->isOwnTucao());
    const Point othersCentre = others->convertPoint_toView(others->bounds().center(), nullptr);
    EXPECT_NE(reader->view()->window()->hitTest(othersCentre), others);
    reader->showTucaoEditViewWithTucaoView(others);
    EXPECT_FALSE(reader->tucaoEditorShowing());
    EXPECT_EQ(comment("2"), others);

    const Point was = editingScreenOrigin(own, reader->view());
    own->simulateLongPress(own->bounds().center(), TucaoView::kLongPressSeconds + 0.3);
    ASSERT_TRUE(runUntil([&] { return reader->tucaoEditorShowing(); }));
    EXPECT_FALSE(comment("1")) << "off the page while edited";
    auto m = menu();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tucaoView(), own);
    EXPECT_NEAR(m->tucaoView()->frame().origin.x, was.x, 1);
    EXPECT_NEAR(m->tucaoView()->frame().origin.y, was.y, 1);

    holdAndDrag(TucaoEditMenuView::Move, Point(20, 30));
    const Point moved = m->tucaoView()->frame().origin;
    EXPECT_NEAR(moved.x, was.x + 20, 1);
    EXPECT_NEAR(moved.y, was.y + 30, 1);
    const Point pixels = toPixels(Point(std::trunc(moved.x), std::trunc(moved.y)));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽更新成功!"); }));
    EXPECT_TRUE(editorGone());
    const auto sent = service.lastRequest("/v3/app/ios/phone/tucao/edit");
    EXPECT_EQ(sent.param("tucao_id"), "1");
    EXPECT_EQ(sent.param("x"), std::to_string(int64_t(pixels.x)));
    EXPECT_EQ(sent.param("y"), std::to_string(int64_t(pixels.y)));
    auto back = comment("1");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isOwnTucao());
    const Point now = editingScreenOrigin(back, reader->view());
    EXPECT_NEAR(now.x, was.x + 20, 2);
    EXPECT_NEAR(now.y, was.y + 30, 2);
}

TEST_P(TucaoEditingTest, RefusedOrDroppedEditsAndDeletesLeaveTheCommentWhereItWas) {
    logInAs("9");
    open();
    ASSERT_TRUE(runUntil([&] { return comment("1") != nullptr; }));
    enum Action { Move, Resize, Delete };
    struct Case {
        const char* what;
        Action action;
        kuvtest::Reply reply;
        const char* notice;
        bool dropped;
    } cases[] = {
        {"refused move", Move, kuvtest::Reply::json(R"({"code":0,"message":"不能修改"})"), "不能修改", false},
        {"dropped move", Move, kuvtest::Reply::dropConnection(), "吐槽更新失败，请检查网络是否通畅", true},
        {"refused resize", Resize, kuvtest::Reply::json(R"({"code":0,"message":"不能修改"})"), "不能修改", false},
        {"dropped resize", Resize, kuvtest::Reply::dropConnection(), "吐槽更新失败，请检查网络是否通畅", true},
        {"refused delete", Delete, kuvtest::Reply::json(R"({"code":0,"message":"不能删除"})"), "不能删除", false},
        {"dropped delete", Delete, kuvtest::Reply::dropConnection(), "吐槽删除失败，请检查网络是否通畅", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.on("GET", c.action == Delete ? "/v3/app/ios/phone/tucao/delete" : "/v3/app/ios/phone/tucao/edit", c.reply);
        ASSERT_TRUE(editorGone());
        auto own = comment("1");
        ASSERT_TRUE(own);
        reader->showTucaoEditViewWithTucaoView(own);
        ASSERT_TRUE(reader->tucaoEditorShowing());
        const Rect before = menu()->tucaoView()->frame();
        if (c.action == Move) holdAndDrag(TucaoEditMenuView::Move, Point(15, 10));
        if (c.action == Resize) holdAndDrag(TucaoEditMenuView::Resize, Point(12, 0));
        if (c.action != Delete) {
            EXPECT_NE(menu()->tucaoView()->frame(), before);
            press(TucaoEditMenuView::Confirm);
        } else {
            press(TucaoEditMenuView::Delete);
        }
        ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), c.notice); }));
        if (c.dropped) {
            // The editor stays with the comment for another try; its return puts the comment back.
            EXPECT_TRUE(reader->tucaoEditorShowing());
            EXPECT_FALSE(comment("1"));
            // The notice holds the screen's touches for its second.
            ASSERT_TRUE(runUntil([&] { return ProgressHUD::allHUDsForView(reader->view()).empty(); }));
            press(TucaoEditMenuView::Return);
        }
        EXPECT_TRUE(editorGone());
        auto back = comment("1");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tucaoDTO()->x(), 3);
        EXPECT_EQ(back->tucaoDTO()->y(), 4);
        EXPECT_EQ(back->tucaoDTO()->width(), 60);
        EXPECT_EQ(back->tucaoDTO()->height(), 20);
        EXPECT_TRUE(back->isOwnTucao());
    }

    // Resized and accepted: shown wider; then deleted and accepted: gone.
    service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":1})"));
    reader->showTucaoEditViewWithTucaoView(comment("1"));
    holdAndDrag(TucaoEditMenuView::Resize, Point(30, 0));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽更新成功!"); }));
    EXPECT_TRUE(editorGone());
    ASSERT_TRUE(comment("1"));
    EXPECT_GT(comment("1")->tucaoDTO()->width(), 60);
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/edit").param("w"), std::to_string(comment("1")->tucaoDTO()->width()));

    service.on("GET", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::json(R"({"code":1})"));
    reader->showTucaoEditViewWithTucaoView(comment("1"));
    press(TucaoEditMenuView::Delete);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽删除成功!"); }));
    EXPECT_TRUE(editorGone());
    EXPECT_FALSE(comment("1"));
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/delete").param("tucao_id"), "1");
}

// A comment sent by one login and taken after a logout and another login is the leaving account's: it is
// not put on the page as the new account's own (which could then move or delete it).
TEST_P(TucaoEditingTest, ACommentTakenAfterAnotherAccountLoggedInIsNotShownAsItsOwn) {
    logInAs("9");
    open();
    reader->popUPTucaoEditViewWithPoint_tucaoStr(Point(60, 200), "前方高能");
    ASSERT_TRUE(reader->tucaoEditorShowing());
    service.on("POST", "/v3/app/ios/phone/tucao/add",
               kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})").withDelay(0.6));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return requestsTo("tucao/add") == 1; }));
    kuvtest::switchToAnotherAccount("K-B", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}}));
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(comment("77"));
}

// The same for a move of one's own comment taken after the switch: it does not come back as the new
// account's own.
TEST_P(TucaoEditingTest, AMoveTakenAfterAnotherAccountLoggedInIsNotShownAsItsOwn) {
    logInAs("9");
    open();
    ASSERT_TRUE(runUntil([&] { return comment("1") != nullptr; }));
    service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":1})").withDelay(0.6));
    reader->showTucaoEditViewWithTucaoView(comment("1"));
    holdAndDrag(TucaoEditMenuView::Resize, Point(30, 0));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return requestsTo("tucao/edit") == 1; }));
    kuvtest::switchToAnotherAccount("K-B", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}}));
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽更新成功!"); }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(comment("1") && comment("1")->isOwnTucao());
}

TEST_P(TucaoEditingTest, ANewCommentWhoseSendFailsStaysInTheEditorForAnotherTry) {
    logInAs("9");
    open();
    const Point spot(60, 200);
    reader->popUPTucaoEditViewWithPoint_tucaoStr(spot, "前方高能");
    ASSERT_TRUE(reader->tucaoEditorShowing());
    struct Case {
        const char* what;
        kuvtest::Reply reply;
        const char* notice;
    } cases[] = {
        {"dropped", kuvtest::Reply::dropConnection(), "吐槽发布失败，请检查网络是否通畅!"},
        {"refused", kuvtest::Reply::json(R"({"code":0,"message":"发布太频繁"})"), "发布太频繁"},
        // Refused without a word, or answered by an error page: said as the failure, never an empty notice.
        {"refused without a word", kuvtest::Reply::json(R"({"code":0})"), "请求服务器失败，请检查网络设置"},
        {"an error page", kuvtest::Reply::text("<html>502</html>", 502), "请求服务器失败，请检查网络设置"},
    };
    size_t sends = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.on("POST", "/v3/app/ios/phone/tucao/add", c.reply);
        press(TucaoEditMenuView::Confirm);
        ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), c.notice); }));
        EXPECT_EQ(requestsTo("tucao/add"), ++sends);
        // Text and spot are still in the editor; nothing went on the page.
        ASSERT_NO_FATAL_FAILURE(expectStillInTheEditor("前方高能", spot));
    }
    // Confirmed again once the service takes it: sent with the same text and spot, then shown.
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/add").formField("content"), "前方高能");
    EXPECT_EQ(service.lastRequest("/v3/app/ios/phone/tucao/add").formField("x"), std::to_string(int64_t(toPixels(spot).x)));
    EXPECT_TRUE(runUntil([&] { return editorGone(); }));
    EXPECT_TRUE(runUntil([&] { return comment("77") && comment("77")->superview(); }));
}

// A comment written in one login and confirmed after a logout, or after another login, never goes out
// under the login in use then: the person is told, and the text and its spot stay in the editor. Typed
// in the entry and placed after the change, or placed and confirmed after it, alike.
TEST_P(TucaoEditingTest, ACommentWrittenBeforeTheLoginChangedIsNotSentUnderTheNextOne) {
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    struct Case {
        const char* what;
        bool placedBeforeTheChange;
        bool anotherLogin;
        // The new login's pages held by the service: the ended login's are gone from the screen and
        // the next ones not yet there when the comment is confirmed (as on a busy machine).
        bool pagesHeld;
    } cases[] = {
        {"typed, then another account, then placed while the pages come again", false, true, true},
        {"placed, then another account", true, true, false},
        {"placed, then a logout and the same account again", true, false, false},
    };
    serveEmptyAccount();
    logInAs("9");
    open();
    const Point spot(60, 200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logInAs("9");
        kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "9"}, {"nickname", "我"}}));
        waitForWindowNotices();
        reader->popUpTucaoInputView();
        auto entry = reader->tucaoInputView();
        ASSERT_TRUE(entry);
        EXPECT_TRUE(ScreenInput().commitText("前方高能"));
        entry->confirmButton()->simulateTap();
        auto change = [&] {
            if (c.anotherLogin)
                kuvtest::switchToAnotherAccount("K-B", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}}));
            else
                kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "9"}, {"nickname", "我"}}));
            waitForWindowNotices();
        };
        if (c.pagesHeld) holdChapter(0);
        if (!c.placedBeforeTheChange) change();
        entry->simulateTap(spot);
        ASSERT_TRUE(reader->tucaoEditorShowing());
        if (c.placedBeforeTheChange) change();
        press(TucaoEditMenuView::Confirm);
        ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), ReaderController::kTucaoLoginChangedNotice); }));
        EXPECT_EQ(requestsTo("tucao/add"), 0u) << "sent under the login in use now";
        ASSERT_NO_FATAL_FAILURE(expectStillInTheEditor("前方高能", spot));
        press(TucaoEditMenuView::Return);
        ASSERT_TRUE(editorGone());
        if (c.pagesHeld) {
            releaseChapter();
            waitForLoaders();
        }
    }
    // Written and confirmed in the login in use: sent as before.
    reader->popUpTucaoInputView();
    ASSERT_TRUE(reader->tucaoInputView());
    EXPECT_TRUE(ScreenInput().commitText("前方高能"));
    reader->tucaoInputView()->confirmButton()->simulateTap();
    reader->tucaoInputView()->simulateTap(spot);
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    EXPECT_EQ(requestsTo("tucao/add"), 1u);
}

// A comment typed for the page and left (cancelled, or returned from the editor) is in the entry when
// it opens again on that page, until it is sent; another login finds none.
TEST_P(TucaoEditingTest, ACommentTypedAndLeftIsInTheEntryAgainOnThatPageUntilItIsSent) {
    service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::json(R"({"code":1,"message":"ok","tucao_id":"77"})"));
    serveEmptyAccount();
    logInAs("9");
    open();
    logInAs("9");
    kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "9"}, {"nickname", "我"}}));
    waitForWindowNotices();
    const Point spot(60, 200);
    auto field = [&] { return reader->tucaoInputView() ? reader->tucaoInputView()->TucaotextFiled()->text() : "?"; };
    reader->popUpTucaoInputView();
    EXPECT_TRUE(ScreenInput().commitText("前方"));
    reader->tucaoInputView()->cancelButton()->simulateTap();
    reader->popUpTucaoInputView();
    EXPECT_EQ(field(), "前方");

    // Placed, then returned from the editor: still the page's draft.
    reader->tucaoInputView()->confirmButton()->simulateTap();
    reader->tucaoInputView()->simulateTap(spot);
    ASSERT_TRUE(reader->tucaoEditorShowing());
    ASSERT_TRUE(runUntil([&] { return menu() && !menu()->timer(); }));
    press(TucaoEditMenuView::Return);
    ASSERT_TRUE(editorGone());
    reader->popUpTucaoInputView();
    EXPECT_EQ(field(), "前方");

    // Sent: gone.
    reader->tucaoInputView()->confirmButton()->simulateTap();
    reader->tucaoInputView()->simulateTap(spot);
    ASSERT_TRUE(runUntil([&] { return menu() && !menu()->timer(); }));
    press(TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), "吐槽发布成功!"); }));
    ASSERT_TRUE(runUntil([&] { return editorGone(); }));
    reader->popUpTucaoInputView();
    EXPECT_EQ(field(), "");

    // Left, then the same account out and in again: none.
    EXPECT_TRUE(ScreenInput().commitText("半句"));
    reader->tucaoInputView()->cancelButton()->simulateTap();
    kuvtest::switchToAnotherAccount("K-A", platform::Value::map({{"user_id", "9"}, {"nickname", "我"}}));
    waitForWindowNotices();
    reader->popUpTucaoInputView();
    EXPECT_EQ(field(), "");
}

// One's own comment opened in the editor, then another account logs in: a delete or a move is not sent
// under the new login, and the comment put back is not the new account's own.
TEST_P(TucaoEditingTest, AnOwnCommentOpenedBeforeAnotherLoginIsNeitherChangedNorTakenAsTheNewAccounts) {
    logInAs("9");
    open();
    ASSERT_TRUE(runUntil([&] { return comment("1") != nullptr; }));
    service.on("GET", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::json(R"({"code":1})"));
    service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::json(R"({"code":1})"));
    serveEmptyAccount();
    reader->showTucaoEditViewWithTucaoView(comment("1"));
    ASSERT_TRUE(reader->tucaoEditorShowing());
    kuvtest::switchToAnotherAccount("K-B", platform::Value::map({{"user_id", "50"}, {"nickname", "别人"}}));
    waitForWindowNotices();
    for (int item : {TucaoEditMenuView::Delete, TucaoEditMenuView::Confirm}) {
        press(item);
        ASSERT_TRUE(runUntil([&] { return editingHudShows(reader->view(), ReaderController::kTucaoLoginChangedNotice); }));
        ASSERT_TRUE(runUntil([&] { return ProgressHUD::allHUDsForView(reader->view()).empty(); }));
    }
    EXPECT_EQ(requestsTo("tucao/delete"), 0u);
    EXPECT_EQ(requestsTo("tucao/edit"), 0u);
    press(TucaoEditMenuView::Return);
    ASSERT_TRUE(editorGone());
    ASSERT_TRUE(comment("1"));
    EXPECT_FALSE(comment("1")->isOwnTucao());
}

TEST_P(TucaoEditingTest, ANewCommentDeletedOrReturnedInTheEditorSendsNothing) {
    logInAs("9");
    open();
    for (int item : {TucaoEditMenuView::Delete, TucaoEditMenuView::Return}) {
        ASSERT_TRUE(editorGone());
        reader->popUPTucaoEditViewWithPoint_tucaoStr(Point(200, 400), "泪目了");
        ASSERT_TRUE(reader->tucaoEditorShowing());
        EXPECT_DOUBLE_EQ(menu()->rotateAngle(), 3 * M_PI / 2);
        press(item);
        EXPECT_TRUE(editorGone());
    }
    EXPECT_EQ(requestsTo("tucao/add") + requestsTo("tucao/edit") + requestsTo("tucao/delete"), 0u);

    // Near the right edge the text is measured in what is left of the width, so it wraps and grows taller.
    const std::string text = "这一格的表情画得太传神了";
    const Size screen = reader->turnedScreenSize();
    reader->popUPTucaoEditViewWithPoint_tucaoStr(Point(10, 100), text);
    const Rect wide = menu()->tucaoView()->frame();
    const auto firstOverlay = reader->tucaoEditManager()->tucaoEditView();
    reader->popUPTucaoEditViewWithPoint_tucaoStr(Point(screen.width - 40, 100), text);
    const Rect narrow = menu()->tucaoView()->frame();
    EXPECT_LE(narrow.maxX(), screen.width);
    EXPECT_GT(narrow.height(), wide.height());
    EXPECT_FALSE(firstOverlay->superview()) << "one editor at a time";
}

TEST_P(TucaoEditingTest, AnEmptyTextIsRefusedAndTheBoxStillFollowsTheKeyboard) {
    logInAs("9");
    open();
    reader->popUpTucaoInputView();
    auto entry = reader->tucaoInputView();
    ASSERT_TRUE(entry);
    const Size screen = reader->turnedScreenSize();
    const double aboveKeyboard = screen.height - kKeyboardHeight - 20 - 95;

    entry->simulateTap(Point(10, 10));  // before a text is confirmed a tap places nothing
    EXPECT_FALSE(reader->tucaoEditorShowing());
    EXPECT_TRUE(entry->superview());

    entry->confirmButton()->simulateTap();
    EXPECT_TRUE(editingHudShows(entry, TuCaoInputView::kEmptyTextNotice));
    EXPECT_FALSE(entry->inputCucaoView()->isHidden());
    EXPECT_FALSE(entry->isLocation());
    EXPECT_TRUE(entry->isObservingKeyboard());

    // Typing again once the notice has gone (it takes the taps while it shows): the box still rises
    // above the keyboard.
    ASSERT_TRUE(runUntil([&] { return !editingHudShows(entry, TuCaoInputView::kEmptyTextNotice); }, 10));
    entry->inputCucaoView()->setFrame(Rect(20, 20, 280, 95));
    entry->TucaotextFiled()->simulateTap();
    EXPECT_EQ(entry->inputCucaoView()->frame(), Rect((screen.width - 280) / 2, aboveKeyboard, 280, 95));
    EXPECT_TRUE(ScreenInput().commitText(" "));
    EXPECT_TRUE(ScreenInput().key(InputKey::Return));
    EXPECT_FALSE(entry->TucaotextFiled()->isFirstResponder());
    EXPECT_EQ(entry->inputCucaoView()->frame().origin.y, aboveKeyboard) << "in portrait the return key leaves it";
    entry->confirmButton()->simulateTap();  // a text of spaces is taken
    EXPECT_TRUE(entry->isLocation());

    // Cancel takes the entry away and places nothing.
    reader->popUpTucaoInputView();
    auto second = reader->tucaoInputView();
    ASSERT_TRUE(second);
    EXPECT_FALSE(entry->superview()) << "one entry at a time";
    second->cancelButton()->simulateTap();
    EXPECT_FALSE(second->superview());
    EXPECT_FALSE(second->isObservingKeyboard());
    EXPECT_FALSE(reader->tucaoEditorShowing());
}

TEST_P(TucaoEditingTest, InLandscapeTheReturnKeyPutsTheBoxAtTheLeft) {
    logInAs("9");
    open();
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(false);
    ASSERT_EQ(reader->getCurrentScreenState(), 1);
    reader->popUpTucaoInputView();
    auto entry = reader->tucaoInputView();
    ASSERT_TRUE(entry);
    entry->TucaotextFiled()->simulateTap();
    EXPECT_TRUE(ScreenInput().commitText("主角好帅"));
    EXPECT_TRUE(ScreenInput().key(InputKey::Return));
    EXPECT_EQ(entry->inputCucaoView()->frame(), Rect(100, 112, 280, 95));
    UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
}

TEST_P(TucaoEditingTest, ALoggedOutReaderGetsTheLoginScreenInsteadOfTheEntry) {
    open();
    reader->popUpTucaoInputView();
    EXPECT_FALSE(reader->tucaoInputView());
    EXPECT_TRUE(std::dynamic_pointer_cast<SignInController>(reader->presentedViewController()));
}

INSTANTIATE_TEST_SUITE_P(BothReaders, TucaoEditingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strip" : "Paged"; });

}  // namespace
