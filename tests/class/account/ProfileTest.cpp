// The profile page, the avatar upload (its multipart body read on the server side), the personal centre
// with its logout, and the daily sign-in page.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "tests/support/OtherAccount.h"
#include "tests/class/account/AccountScreenTest.h"

#include "class/account/ChangeKuvUserInfoViewController.h"
#include "class/common/LoadMore.h"
#include "class/account/UploadFile.h"
#include "class/account/UserDetailViewController.h"
#include "class/account/UserSignWebViewController.h"
#include "class/common/Utility.h"
#include "class/pay/ChoosePayTypeView.h"
#include "class/pay/RecordPageController.h"
#include "class/service/ChangeUserPhotoService.h"
#include "platform/foundation/DateFormat.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/window/ScreenInput.h"
#include "tests/support/LoginKeyForTests.h"

using kuvtest::RecordedRequest;
using kuvtest::Reply;
using platform::Value;

namespace {

// Both the nickname and e-mail change and the avatar upload are posted to this one path. Tests
// that need to tell them apart look at the body.
constexpr const char* kModify = "/v3/app/ios/phone/member/modify";

// Builds the service's answer to a successful change. The id and key are those the fixture logs in
// with, so the answer belongs to the current account unless a test switches accounts meanwhile.
std::string modifyReply(const std::string& nickname, const std::string& face) {
    Value user = Value::map({{"user_id", "880001"}, {"username", "test"}, {"nickname", nickname},
                             {"email", "test@example.com"}, {"group_user", "0"}, {"nickname_edit", 1}});
    // With an empty argument the member is left out altogether, which is how the tests stage a
    // success that brings no new address.
    if (!face.empty()) user.set("face", face);
    return Value::map({{"code", 1},
                       {"data", Value::map({{"stateCode", 1},
                                            {"message", "修改成功"},
                                            {"returnData", Value::map({{"key", "KEY-1"}, {"user", user}})}})}})
        .toJSON();
}

}  // namespace

class ProfileTest : public SignInControllerTest {
protected:
    // Starts each test with a logged-in reader whose values are all known, so that a test can show
    // which ones a reply changed and which it left alone.
    void SetUp() override {
        SignInControllerTest::SetUp();
        auto u = user();
        u->setKey(kuvtest::loginKey(std::string("KEY-1")));
        u->setUserId(std::string("880001"));
        u->setUserName(std::string("test"));
        u->setName(std::string("测试读者"));
        u->setEmail(std::string("test@example.com"));
        // The user type and the site mark do not occur in modifyReply. A save that rebuilt the
        // user from the reply alone would lose them, and the first test checks that it does not.
        u->setUserType(2);
        u->setSite_mark(std::string("kuv"));
        u->setNickname_edit(1);
        // The address the failure tests compare with to see that the avatar was not touched.
        u->setFaceImage(std::string("http://127.0.0.1:9/old.jpg"));
        // Counts the announcements of a changed face. The avatar tests wait on this counter as the
        // sign that an upload was answered and handled.
        faceToken = NotificationCenter::defaultCenter().addObserver(
            "kChangeUserFace", [this](const platform::Notification&) { ++faceChanges; });
    }
    void TearDown() override {
        // The observer's lambda holds this fixture, so it has to be gone before the fixture is. It
        // is removed first, ahead of the base class taking its own state down.
        NotificationCenter::defaultCenter().removeToken(faceToken);
        SignInControllerTest::TearDown();
    }
    std::shared_ptr<ChangeKuvUserInfoViewController> openProfile() {
        auto page = ChangeKuvUserInfoViewController::init();
        nav->pushViewController(page, false);
        // Called for its effect: asking for the view loads it and creates the fields and buttons
        // the tests use. The pending work of the loop is then run so that the page is settled.
        page->view();
        RunLoop::main().runPending();
        return page;
    }
    // Saves the nickname "新名字", the service answering the change as done with the returnData given, and
    // waits for the page's success notice.
    void saveNicknameAnsweredDone(const std::shared_ptr<ChangeKuvUserInfoViewController>& page,
                                  const std::string& returnData) {
        // The argument is pasted in as raw JSON, so it must be a complete value. With "{}" the
        // body ends in "returnData":{}}}, where the last two braces close "data" and the reply.
        service.on("POST", kModify,
                   Reply::json(std::string(R"({"code":1,"data":{"stateCode":1,"message":"修改成功","returnData":)") +
                               returnData + "}}"));
        page->userNickNameField()->setText("新名字");
        // Setting the text alone does not report the end of editing, so the delegate method is
        // called by hand. It is what brings up the save button that is tapped next.
        page->textFieldDidEndEditing(*page->userNickNameField());
        tap(page->SaveBtn());
        // A failed ASSERT leaves just this helper, not the test that called it. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE for that reason.
        ASSERT_TRUE(waitFor([&] { return alertText() == "亲,个人信息修改成功喽"; }));
        RunLoop::main().runPending();
    }
    // Chooses a local picture through the action sheet and the platform's picker, and crops it.
    void chooseAndCropAvatar(const std::shared_ptr<ChangeKuvUserInfoViewController>& page) {
        // Deliberately wider than high, so that the crop has to be calculated: the largest square
        // has side 30 and starts at (40 - 30) / 2 = 5, which gives the rectangle (5, 0, 30, 30)
        // expected below.
        const auto picture = platform::Image::solidColor(40, 30, {200, 100, 0, 255});
        page->changeUserPhotoMethod();
        auto sheet = platform::ActionSheet::visibleSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), "拍摄图片");
        EXPECT_EQ(sheet->buttonTitleAtIndex(1), "选择本地图片");
        sheet->clickButtonAtIndex(1);
        // The condition is always false, so this simply runs the loop for half a second, time for
        // the sheet to go and the picker to be presented.
        RunLoop::main().runUntil([] { return false; }, 0.5);
        auto picker = std::dynamic_pointer_cast<platform::ImagePicker>(nav->presentedViewController());
        ASSERT_TRUE(picker) << "the platform's picture picker";
        EXPECT_TRUE(picker->pickImage(picture));
        const auto presented = [&] { return nav->presentedViewController(); };
        // The picker is replaced by a navigation controller that holds the crop editor. If that
        // does not happen, the failure text names what is presented instead.
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<platform::NavigationController>(presented()) != nullptr; }))
            << [&] {
                   // typeid of the dereferenced object gives its actual class, not the declared
                   // base. The empty pointer is answered first because it cannot be dereferenced.
                   const auto shown = presented();
                   if (!shown) return "none";
                   const auto& controller = *shown;
                   return typeid(controller).name();
               }();
        // The wait above has already proved the type, so a static cast is enough here.
        auto editorNav = std::static_pointer_cast<platform::NavigationController>(presented());
        auto editor = std::dynamic_pointer_cast<platform::ImageCropEditor>(editorNav->topViewController());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->cropRect(), platform::Rect(5, 0, 30, 30)) << "the largest centred square";
        editor->done();
        // Waits until the editor is off the screen, so that the caller continues with the profile
        // page in front.
        ASSERT_TRUE(waitFor([&] { return !presented(); }));
    }
    int faceChanges = 0;
    uint64_t faceToken = 0;
};

// Follows a nickname change from typing to the stored user: the save button appears, a double tap
// sends one request, and the reply updates only what it carries.
TEST_F(ProfileTest, NicknameAndEmailAreSavedOnceAndStored) {
    auto page = openProfile();
    EXPECT_LAYOUT_OK(window);
    platform::Snapshot::writeScreenIfRequested("profile");
    EXPECT_TRUE(page->SaveBtn()->isHidden());
    page->userNickNameField()->setText("新名字");
    page->textFieldDidEndEditing(*page->userNickNameField());
    EXPECT_FALSE(page->SaveBtn()->isHidden());
    // The empty face keeps the avatar out of this reply.
    service.on("POST", kModify, Reply::json(modifyReply("新名字", "")));
    tap(page->SaveBtn());
    tap(page->SaveBtn());
    ASSERT_TRUE(waitFor([&] { return alertText() == "亲,个人信息修改成功喽"; }));
    // Runs the loop for another 1.2 s before counting. A second save started by the second tap
    // would need time to reach the service, and counting at once could miss it.
    RunLoop::main().runUntil([] { return false; }, 1.2);
    const auto sent = requestsTo(kModify);
    ASSERT_EQ(sent.size(), 1u) << "two quick taps save once";
    EXPECT_EQ(sent[0].formField("nickname"), "新名字");
    // The e-mail field was not edited, so it must not be in the body: only changed fields are
    // sent.
    EXPECT_FALSE(sent[0].body.find("email=") != std::string::npos);
    EXPECT_FALSE(sent[0].formField("device_id").empty());
    EXPECT_EQ(user()->name(), "新名字");
    EXPECT_EQ(user()->userType(), 2);
    EXPECT_EQ(user()->site_mark(), "kuv");
    EXPECT_TRUE(page->SaveBtn()->isHidden());
    // The nickname waiting to be sent is cleared after a success. After a refusal it is kept, as
    // the next test shows.
    EXPECT_FALSE(page->changPhotoService()->nickname());
}

// First the checks made before sending, then a refusal by the service, then the lock on the
// nickname field, which depends on two values of the user.
TEST_F(ProfileTest, BadInputAndLockedNicknamesAreRefused) {
    auto page = openProfile();
    struct Case {
        // The limit counts two for an ideograph and one for a letter: seven ideographs make 14 and
        // thirteen letters make 13, both over 12. This is not the length in UTF-8, where an
        // ideograph takes three bytes.
        const char *nick, *email, *message;
    } cases[] = {{"新名字", "", "请输入邮箱地址"},
                 {"", "a@b.cn", "请输入昵称,这是您不可或缺的标示"},
                 {"七个汉字七个字", "a@b.cn", "昵称限制为12个字节,中文算两个,英文算一个"},
                 {"abcdefghijklm", "a@b.cn", "昵称限制为12个字节,中文算两个,英文算一个"},
                 {"新名字", "not-an-email", "您的邮箱格式不正确"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        page->userNickNameField()->setText(c.nick);
        page->userEmailField()->setText(c.email);
        page->saveInfo();
        EXPECT_EQ(alertText(), c.message);
        // The alert is closed after each case, so the next text read belongs to the next case.
        dismissAlerts();
    }
    EXPECT_TRUE(requestsTo(kModify).empty());
    // Six ideographs are 12 bytes: accepted.
    page->userNickNameField()->setText("六个汉字六个");
    // The stored address again, which leaves the nickname as the one field that differs.
    page->userEmailField()->setText("test@example.com");
    // The refusal carries its own message, and that text is expected on the screen word for word.
    service.on("POST", kModify, Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"昵称已被使用"}})"));
    page->saveInfo();
    ASSERT_TRUE(waitFor([&] { return alertText() == "昵称已被使用"; }));
    EXPECT_EQ(page->changPhotoService()->nickname(), "六个汉字六个") << "kept for another try";
    dismissAlerts();
    // A nickname that may not change again.
    user()->setNickname_edit(0);
    // With nickname_edit at 0 the field is closed to everybody. The VIP state only chooses the
    // message: "0" suggests becoming a VIP, "1" says that the change was already used.
    user()->setVipUser(std::string("0"));
    EXPECT_FALSE(page->textFieldShouldBeginEditing(*page->userNickNameField()));
    EXPECT_EQ(alertText(), "亲,成为VIP才可以进行修改哦~");
    dismissAlerts();
    user()->setVipUser(std::string("1"));
    EXPECT_FALSE(page->textFieldShouldBeginEditing(*page->userNickNameField()));
    EXPECT_EQ(alertText(), "亲,昵称已经修改过了,无法再次修改哦~");
    // The lock concerns the nickname alone, and the e-mail can still be edited.
    EXPECT_TRUE(page->textFieldShouldBeginEditing(*page->userEmailField()));
}

// Compares the upload byte for byte with the form it has to have, then checks that the address in
// the reply is stored and announced.
TEST_F(ProfileTest, AvatarUploadSendsTheMultipartBodyAndStoresTheNewAddress) {
    const std::string png = platform::Image::solidColor(64, 64, {10, 120, 200, 255})->pngData();
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/new.png")));
    auto upload = UploadFile::init();
    // No address is given, and the upload still goes to the modify path.
    upload->uploadFileWithURL_data(std::nullopt, png);
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1; }));
    const auto sent = requestsTo(kModify);
    ASSERT_EQ(sent.size(), 1u);
    const RecordedRequest& r = sent[0];
    // The key travels in the query while the picture is in the body, so it is read with param()
    // and not with formField().
    EXPECT_EQ(r.param("key"), "KEY-1");
    EXPECT_FALSE(r.hasParam("version")) << "no common query";
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=kuvform");
    // The header must give the number of bytes that really arrived, the form text around the
    // picture included.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // "--kuvform", the file part named "<0-999>.png", the bytes, the submit part, the closing boundary
    // and the device id, every line ended by a bare line feed.
    const std::string head = "--kuvform\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    ASSERT_EQ(r.body.compare(0, head.size(), head), 0);
    // The search starts behind the fixed head, so what lies between the two is the random number
    // of the file name. That is the one part of the body that cannot be compared literally.
    const size_t nameEnd = r.body.find(".png\"\n", head.size());
    ASSERT_NE(nameEnd, std::string::npos);
    const std::string number = r.body.substr(head.size(), nameEnd - head.size());
    EXPECT_FALSE(number.empty());
    EXPECT_LE(std::stoi(number), 999);
    // Built with the same PNG bytes and the same device id, and compared up to the end of the
    // body, so nothing may follow the device id. Without a device id the text ends at the closing
    // boundary.
    const std::string afterName = ".png\"\nContent-Type: image/png\n\n" + png +
                                  "--kuvform\nContent-Disposition: form-data; name=\"submit\"\n\nSubmit\n--kuvform--\n" +
                                  AppGlobalData::shareAppGlobalData()->appStatus()->deviceId().value_or("");
    EXPECT_EQ(r.body.substr(nameEnd), afterName);
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/face/new.png");
    // loadUser() reads the stored copy. Checking it next to the user in memory shows that the new
    // address was also saved and would survive a restart.
    EXPECT_EQ(AppGlobalData::loadUser()->faceImage(), "http://127.0.0.1:9/face/new.png");
}

// An avatar answered after its account logged out and another logged in is the leaving account's face:
// the account logged in since keeps its own.
TEST_F(ProfileTest, AnAvatarAnsweredAfterAnotherAccountLoggedInLeavesThatAccountsFace) {
    const std::string png = platform::Image::solidColor(16, 16, {10, 120, 200, 255})->pngData();
    // The delay of 0.6 s leaves room to switch accounts while the answer is still outstanding.
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/new.png")).withDelay(0.6));
    auto upload = UploadFile::init();
    upload->uploadFileWithURL_data(std::nullopt, png);
    // The switch must wait until the request has arrived, otherwise the test would not prove that
    // it left under the first account.
    ASSERT_TRUE(waitFor([&] { return requestsTo(kModify).size() == 1; }));

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"face", "http://127.0.0.1:9/face/b.png"}}));
    // Makes sure the switch worked. Without it the checks below would look at the first account
    // and mean nothing.
    ASSERT_EQ(user()->userId(), std::optional<std::string>("602"));

    // Nothing visible is expected to happen, so there is no event to wait for. The test waits for
    // the transfer to end and then gives the loop 0.3 s to handle the answer before it checks that
    // nothing changed.
    ASSERT_TRUE(waitFor([&] { return platform::HttpClient::activeTransferCount() == 0; }));
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(faceChanges, 0);
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/face/b.png");
    EXPECT_EQ(AppGlobalData::loadUser()->faceImage(), "http://127.0.0.1:9/face/b.png");
}

// A picture chosen by one account goes out under that account's key, however late its upload leaves:
// an account logged in meanwhile keeps its face on the service too.
TEST_F(ProfileTest, AnAvatarChosenBeforeAnotherAccountLoggedInIsNeverSentUnderThatAccountsKey) {
    const std::string png = platform::Image::solidColor(16, 16, {10, 120, 200, 255})->pngData();
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/new.png")));
    // Copied before the switch, because user() belongs to the second account by the time of the
    // comparison.
    const std::string keyA = *user()->key();
    // Every worker of the pool busy: the upload's own work waits until the second account is in. The
    // workers are held a moment at most, so that a login waiting for the pool is never stuck behind them.
    platform::waitForPoolIdle();
    // One blocking task per worker is needed. With one fewer, a free worker could start the upload
    // before the accounts are switched.
    const size_t workers = static_cast<size_t>(platform::globalPoolWidth());
    std::atomic<size_t> started{0};
    std::atomic<bool> release{false};
    // Fills the pool with tasks that wait for the release flag, at high priority so that they are
    // taken up ahead of ordinary work.
    for (size_t i = 0; i < workers; ++i)
        platform::dispatchGlobal(
            [&] {
                ++started;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                // Ends at the release or after 500 ms, whichever comes first, and sleeps in steps
                // of 1 ms so that the blocked workers do not use up the processor.
                while (!release && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            platform::QueuePriority::High);
    // Only when every blocker is running is it certain that the upload's work has to queue.
    ASSERT_TRUE(waitFor([&] { return started.load() == workers; }));
    // Nobody keeps the upload object after this line, and the upload still has to be carried out.
    UploadFile::init()->uploadFileWithURL_data(std::nullopt, png);
    // Happens while the upload's work is queued. Had the key been read in that work and not at the
    // call, the picture would go out under "K-B".
    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"face", "http://127.0.0.1:9/face/b.png"}}));
    release = true;
    ASSERT_TRUE(waitFor([&] { return requestsTo(kModify).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return platform::HttpClient::activeTransferCount() == 0; }));
    RunLoop::main().runPending();
    // The request left after the switch but has to carry the key held at the moment of choosing
    // the picture.
    EXPECT_EQ(requestsTo(kModify)[0].param("key"), keyA);
    EXPECT_EQ(faceChanges, 0);
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/face/b.png");
}

// The account's key comes from the service: whatever it holds arrives as the one "key" value, adding
// no parameter and cutting nothing off.
TEST_F(ProfileTest, AvatarUploadSendsAKeyOfAnyTextAsOneValue) {
    const std::string png = platform::Image::solidColor(8, 8, {10, 120, 200, 255})->pngData();
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/new.png")));
    // Unescaped, this key would break apart in the query: "&uid=9" would become a parameter of its
    // own, "#x" would be cut off as a fragment, and "%41" would be read as "A".
    const std::string key = "K+1&uid=9 %41#x";
    user()->setKey(kuvtest::loginKey(key));
    UploadFile::init()->uploadFileWithURL_data(std::nullopt, png);
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1; }));
    const auto sent = requestsTo(kModify);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("key"), key);
    // Names the parameter a badly escaped key would create.
    EXPECT_FALSE(sent[0].hasParam("uid"));
}

// One upload object is used for all the attempts in turn, so the test also shows that a failure
// does not keep the next upload from working.
TEST_F(ProfileTest, AvatarUploadFailuresLeaveTheAvatar) {
    const std::string png = platform::Image::solidColor(8, 8, {1, 2, 3, 255})->pngData();
    auto upload = UploadFile::init();
    // A success without the new address leaves the avatar as it was.
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "")));
    upload->uploadFileWithURL_data(std::nullopt, png);
    ASSERT_TRUE(waitFor([&] { return requestsTo(kModify).size() == 1; }));
    // A success without an address raises no notice to wait for, so the loop gets 0.3 s to handle
    // the reply before the avatar is checked.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/old.jpg");
    EXPECT_EQ(faceChanges, 0);
    // Refused, and a broken transfer: "上传头像失败".
    for (Reply reply : {Reply::json(R"({"code":1,"data":{"stateCode":0}})"), Reply::rawBytes("x")}) {
        // The first reply is a readable refusal. The second is the single byte "x" in place of an
        // HTTP response, so the transfer itself fails. Both must end in the same message.
        service.on("POST", kModify, reply);
        upload->uploadFileWithURL_data(std::nullopt, png);
        ASSERT_TRUE(waitFor([&] { return alertText() == "上传头像失败"; }));
        dismissAlerts();
    }
    // Data over the limit that is no picture cannot be shrunk: nothing is sent.
    const size_t before = requestsTo(kModify).size();
    // One byte over the limit and not decodable as a picture, so there is nothing to scale down.
    // The failure is reported locally, and the unchanged request count shows that nothing went
    // out.
    upload->uploadFileWithURL_data(std::nullopt, std::string(UploadFile::kSizeLimit + 1, 'x'));
    ASSERT_TRUE(waitFor([&] { return alertText() == "上传头像失败"; }));
    EXPECT_EQ(requestsTo(kModify).size(), before);
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/old.jpg");
    // A slow server (3 s) is still waited for.
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/slow.png")).withDelay(3));
    upload->uploadFileWithURL_data(std::nullopt, png);
    // The wait is allowed ten seconds because the answer alone takes three. The upload has to
    // succeed after the failures before it.
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1; }, 10));
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/face/slow.png");
}

// Data up to and including the limit is returned as given, without a check that it is a picture.
// Beyond the limit it has to be decoded to be made smaller, and data that cannot be decoded gives
// no result.
TEST(UploadFileSizes, PicturesFitTheLimit) {
    const std::string small(UploadFile::kSizeLimit, 'x');
    EXPECT_EQ(UploadFile::fittedPicture(small), small) << "at the limit: sent as given";
    EXPECT_FALSE(UploadFile::fittedPicture(small + "x")) << "over it and no picture";
    // Zero bytes, ten over the limit, are refused in the same way as the text.
    EXPECT_FALSE(UploadFile::fittedPicture(std::string(UploadFile::kSizeLimit + 10, '\0')));
}

// Goes the whole way of the user: choose, crop, save. The picture is not sent when it is cropped
// but when the profile is saved.
TEST_F(ProfileTest, ChosenAvatarIsCroppedAndUploadedOnSave) {
    auto page = openProfile();
    chooseAndCropAvatar(page);
    // The helper's ASSERTs end only the helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    // Marks that a cropped picture is waiting for the next save, which is also why the save button
    // is visible though no field was edited.
    EXPECT_TRUE(page->cropImgSuccess());
    EXPECT_FALSE(page->SaveBtn()->isHidden());
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/cropped.png")));
    page->saveInfo();
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1; }));
    EXPECT_TRUE(page->SaveBtn()->isHidden());
    EXPECT_TRUE(page->isSaveTap());
    const auto sent = requestsTo(kModify);
    // Nickname and e-mail are unchanged, so the upload has to be the only request.
    ASSERT_EQ(sent.size(), 1u);
    // A PNG file begins with the byte 0x89 and the letters "PNG", so finding them shows that the
    // picture itself is in the body.
    EXPECT_NE(sent[0].body.find("\x89PNG"), std::string::npos);
}

// Accounts made by phone, SMS, a name or an outside login have no e-mail: only the fields being
// changed are checked.
TEST_F(ProfileTest, AnAccountWithoutAnEmailChangesItsAvatar) {
    // Set before the page opens, because the page fills its fields from the user.
    user()->setEmail(std::nullopt);
    auto page = openProfile();
    ASSERT_EQ(page->userEmailField()->text(), "");
    chooseAndCropAvatar(page);
    ASSERT_FALSE(HasFatalFailure());
    service.on("POST", kModify, Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/cropped.png")));
    page->saveInfo();
    // An empty e-mail field is refused in the bad-input test, where the account has an address and
    // emptying it is a change. Here the field was empty from the start and must not stop the
    // avatar.
    EXPECT_NE(alertText(), "请输入邮箱地址");
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1; }));
    ASSERT_EQ(requestsTo(kModify).size(), 1u);
    EXPECT_EQ(requestsTo(kModify)[0].body.find("email="), std::string::npos);
}

// One save starts two requests to the same path, and their answers disagree about the face. The
// fresh address from the upload has to win although the other answer arrives last.
TEST_F(ProfileTest, AnAvatarUploadAnsweredBeforeTheProfileChangeKeepsTheNewFace) {
    auto page = openProfile();
    page->changeUserPhotoMethod();
    platform::ActionSheet::visibleSheet()->clickButtonAtIndex(1);
    RunLoop::main().runUntil([] { return false; }, 0.5);
    auto picker = std::dynamic_pointer_cast<platform::ImagePicker>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    picker->pickImage(platform::Image::solidColor(20, 20, {0, 90, 200, 255}));
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<platform::NavigationController>(nav->presentedViewController()) != nullptr; }));
    std::static_pointer_cast<platform::ImageCropEditor>(
        std::static_pointer_cast<platform::NavigationController>(nav->presentedViewController())->topViewController())
        ->done();
    ASSERT_TRUE(waitFor([&] { return !nav->presentedViewController(); }));
    // The upload is answered at once; the nickname change later, with the face the server had before.
    service.on("POST", kModify, [](const RecordedRequest& r) {
        // The path is the same for both requests, so the PNG signature in the body decides which
        // of them is being answered.
        if (r.body.find("\x89PNG") != std::string::npos)
            return Reply::json(modifyReply("测试读者", "http://127.0.0.1:9/face/fresh.png"));
        // Arrives a second later with the old face. Taking over the whole user from it would undo
        // the upload that has just been stored.
        return Reply::json(modifyReply("新名字", "http://127.0.0.1:9/old.jpg")).withDelay(1);
    });
    page->userNickNameField()->setText("新名字");
    page->saveInfo();
    // Both results must be in before the checks. Waiting for the face alone would end before the
    // late answer had a chance to overwrite it.
    ASSERT_TRUE(waitFor([&] { return faceChanges == 1 && alertText() == "亲,个人信息修改成功喽"; }));
    EXPECT_EQ(user()->name(), "新名字");
    EXPECT_EQ(user()->faceImage(), "http://127.0.0.1:9/face/fresh.png");
    EXPECT_EQ(AppGlobalData::loadUser()->faceImage(), "http://127.0.0.1:9/face/fresh.png");
}

// A profile change answered after its account logged out and another logged in: the login data in the
// answer (key, id, name) are the changed account's, and the account logged in since keeps its own.
TEST_F(ProfileTest, AChangeAnsweredAfterAnotherAccountLoggedInLeavesThatAccountAsItWas) {
    // The counterpart of the late avatar answer, for the login data that a profile change brings
    // back.
    auto page = openProfile();
    service.on("POST", kModify, Reply::json(modifyReply("新名字", "")).withDelay(0.6));
    page->userNickNameField()->setText("新名字");
    page->saveInfo();
    // The change must have reached the service under the first account before the second one logs
    // in.
    ASSERT_TRUE(waitFor([&] { return requestsTo(kModify).size() == 1; }));

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"nickname", "别人"}, {"coin", 30}}));
    ASSERT_EQ(user()->userId(), std::optional<std::string>("602"));

    // The notice still appears after the switch, which makes it the sign that the late answer was
    // handled.
    ASSERT_TRUE(waitFor([&] { return alertText() == "亲,个人信息修改成功喽"; }));
    RunLoop::main().runPending();
    // Goes through the user in memory and the stored copy, since a late answer could damage either
    // of them.
    for (const auto& u : {user(), AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->key(), std::optional<std::string>("K-B"));
        EXPECT_EQ(u->userId(), std::optional<std::string>("602"));
        EXPECT_EQ(u->name(), std::optional<std::string>("别人"));
    }
}

// A change the service reports done but whose reply carries no account (none, or not an object) leaves
// the stored account as it was: it neither blanks it nor logs it out.
TEST_F(ProfileTest, AChangeAnsweredWithoutTheAccountLeavesTheStoredAccount) {
    // The cases are an empty object, a key without a user, a user that is a text and a user that
    // is a list. The last one brings a different key, "KEY-2", which must not be taken over
    // without its account.
    const char* returnDatas[] = {R"({})", R"({"key":"KEY-1"})", R"({"key":"KEY-1","user":"none"})",
                                 R"({"key":"KEY-2","user":[1]})"};
    user()->setUserCoin(50);
    // Saves the fixture's values and the 50 coins, so that the stored copy read by loadUser() has
    // something to lose.
    AppGlobalData::shareAppGlobalData()->saveUser();
    for (const char* returnData : returnDatas) {
        SCOPED_TRACE(returnData);
        auto page = openProfile();
        ASSERT_NO_FATAL_FAILURE(saveNicknameAnsweredDone(page, returnData));
        for (const auto& u : {user(), AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->key(), std::optional<std::string>("KEY-1"));
            EXPECT_EQ(u->userId(), std::optional<std::string>("880001"));
            // The name stays the old one although the change was reported as done: without an
            // account in the reply there is nothing to store.
            EXPECT_EQ(u->name(), std::optional<std::string>("测试读者"));
            EXPECT_EQ(u->userCoin(), 50);
            EXPECT_EQ(u->userType(), 2);
        }
        dismissAlerts();
        // Each case opens a page of its own, so the old one is taken off the stack first.
        nav->popToRootViewControllerAnimated(false);
    }
}

// The account's kept shelf, deletions and read log are filed under its user id: a record that lacks
// the id, or gives it in another form, renews the rest and leaves the id as it was.
TEST_F(ProfileTest, AChangeAnsweredWithoutAUserIdKeepsTheAccountsId) {
    // The id is absent, a number in place of a text, empty, and null. In each case the rest of the
    // record is used and the id is kept.
    const char* users[] = {R"({"nickname":"新名字"})", R"({"user_id":880001,"nickname":"新名字"})",
                           R"({"user_id":"","nickname":"新名字"})", R"({"user_id":null,"nickname":"新名字"})"};
    for (const char* record : users) {
        SCOPED_TRACE(record);
        auto page = openProfile();
        ASSERT_NO_FATAL_FAILURE(saveNicknameAnsweredDone(page, std::string(R"({"key":"KEY-1","user":)") + record + "}"));
        for (const auto& u : {user(), AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->userId(), std::optional<std::string>("880001"));
            EXPECT_EQ(u->name(), std::optional<std::string>("新名字"));
            // An account whose id was blanked could count as logged out, so the login state is
            // checked as well.
            EXPECT_TRUE(u->isLogin());
        }
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
        // Puts the old name back in memory and in the store. Otherwise the next case would type a
        // nickname the account already has, and there would be no change to save.
        user()->setName(std::string("测试读者"));
        AppGlobalData::shareAppGlobalData()->saveUser();
    }
}

// A change the service answers with no word of its own (an error page, a refusal without a message, a
// state that is no outcome) is said as the failure it is, never as an empty notice or nothing; the
// typed nickname stays to be saved again.
TEST_F(ProfileTest, AChangeAnsweredUnreadablySaysItFailed) {
    // An HTML error page, a refusal without a message, and a state of 7. None of them gives the
    // page a text to show, so it has to use its general failure text.
    const Reply replies[] = {Reply::text("<html>502 Bad Gateway</html>", 502, "text/html"),
                             Reply::json(R"({"code":1,"data":{"stateCode":0}})"),
                             Reply::json(R"({"code":1,"data":{"stateCode":7}})")};
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.body);
        auto page = openProfile();
        service.on("POST", kModify, reply);
        page->userNickNameField()->setText("新名字");
        page->textFieldDidEndEditing(*page->userNickNameField());
        // Requests add up over the cases, so each one waits for one more than it found.
        const size_t sent = requestsTo(kModify).size();
        tap(page->SaveBtn());
        EXPECT_TRUE(waitFor([&] { return requestsTo(kModify).size() == sent + 1 && !alertText().empty(); }));
        EXPECT_EQ(alertText(), LoadMore::kServerFailedText);
        EXPECT_EQ(user()->name(), std::optional<std::string>("测试读者"));
        // The button stays visible, so the typed nickname can be saved again.
        EXPECT_FALSE(page->SaveBtn()->isHidden());
        dismissAlerts();
        nav->popToRootViewControllerAnimated(false);
    }
}

// Every way out of the question is tried: the right button and Escape stay on the page, and the
// left button leaves it.
TEST_F(ProfileTest, LeavingUnsavedAsksFirst) {
    auto page = openProfile();
    page->backMoreVC();
    EXPECT_EQ(alertText(), "亲,真的放弃修改资料吗");
    kuvtest::findView<TqAlertView>(window)->rightBtnClicked();  // 继续编辑
    EXPECT_EQ(nav->topViewController(), page);
    // Escape on the question keeps editing, with what was typed: only the click on 放弃 gives it up.
    page->userEmailField()->setText("kept&<b>@example.com");
    page->backMoreVC();
    platform::ScreenInput input;
    // True means that the question took the key, so it was not passed on to the page.
    EXPECT_TRUE(input.key(platform::InputKey::Escape));
    RunLoop::main().runPending();
    EXPECT_FALSE(kuvtest::findView<TqAlertView>(window));
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(page->userEmailField()->text(), "kept&<b>@example.com");
    page->backMoreVC();
    kuvtest::findView<TqAlertView>(window)->leftBtnClicked();  // 放弃
    EXPECT_TRUE(waitFor([&] { return nav->topViewController() == opener; }));
}

// The window types from the computer's keyboard and draws none: a field that edits leaves the page where
// it is (the avatar does not climb over the title). The phone's keyboard pins the content to the top, and
// its end puts it back.
TEST_F(ProfileTest, OnlyAKeyboardThatCoversThePageLiftsItsContent) {
    // Runs the same steps with no keyboard on the screen and with the phone's, and compares where
    // the content lies before, during and after editing.
    struct Case {
        const char* name;
        double keyboard;
        bool lifts;
    };
    for (const Case& c : {Case{"the window's keyboard", 0, false}, Case{"the phone's keyboard", platform::kKeyboardHeight, true}}) {
        SCOPED_TRACE(c.name);
        // Set before the page opens, so that it holds for the page's whole life.
        platform::setOnScreenKeyboardHeight(c.keyboard);
        auto page = openProfile();
        const platform::Rect placed = page->bgView()->frame();
        // The content must start below the top edge. At 0 already, the lifted position could not
        // be told from the unlifted one.
        ASSERT_GT(placed.origin.y, 0);
        ASSERT_TRUE(page->userEmailField()->becomeFirstResponder());
        RunLoop::main().runPending();
        EXPECT_EQ(page->bgView()->frame().origin.y, c.lifts ? 0 : placed.origin.y);
        page->userEmailField()->resignFirstResponder();
        RunLoop::main().runPending();
        // Compares the whole frame, so a change of size would be noticed as well as a wrong
        // position.
        EXPECT_EQ(page->bgView()->frame(), placed);
        nav->popToViewController(opener, false);
        RunLoop::main().runPending();
    }
    // The height is a global setting that outlives the test, so it is set to the phone's value
    // again.
    platform::setOnScreenKeyboardHeight(platform::kKeyboardHeight);
}

// ---- Personal centre ----------------------------------------------------------------------------------

class PersonalCentreTest : public ProfileTest {
protected:
    std::shared_ptr<UserDetailViewController> openCentre() {
        auto page = UserDetailViewController::initWithNibName_bundle();
        nav->pushViewController(page, false);
        page->view();
        RunLoop::main().runPending();
        return page;
    }
    std::string labelText(const std::shared_ptr<UserDetailViewController>& page, long tag) {
        auto l = page->view()->viewWithTagAs<platform::Label>(tag);
        return l ? l->text() : "<none>";
    }
};

TEST_F(PersonalCentreTest, RowsNicknameAndVipDays) {
    user()->setTicket(3);
    user()->setUserCoin(250);
    user()->setVipLevel(3);
    user()->setVipUser(std::string("1"));
    user()->setVip_type(0);
    // 36 hours from now is one and a half days, which the page is expected to show as 2.
    user()->setVip_end_time(platform::DateFormat::now() + 36 * 3600);
    auto page = openCentre();
    EXPECT_EQ(page->cellNameArray(), (std::vector<std::string>{"我的月票", "我的蓝蛟币", "我的等级"}));
    // Tickets, coins and level in the order of the names above: the two arrays belong together by
    // index.
    EXPECT_EQ(page->cellDataArray(), (std::vector<std::string>{"3", "250", "3"}));
    auto cell = page->userDetailTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->contentView()->viewWithTagAs<platform::Label>(UserDetailViewController::kRowValueTag)->text(), "250");
    EXPECT_EQ(labelText(page, UserDetailViewController::kNicknameTag), "昵称: 测试读者");
    EXPECT_EQ(labelText(page, UserDetailViewController::kAccountTag), "账号: test");
    EXPECT_EQ(labelText(page, UserDetailViewController::kVipDaysTag), "距VIP服务终止还剩余2天");
    EXPECT_TRUE(page->bMember());
    EXPECT_LAYOUT_OK(window);
    platform::Snapshot::writeScreenIfRequested("personal-centre");
    // An ordinary member: the member mark, no days.
    user()->setVipUser(std::string("0"));
    // Called by hand because the page reads the user again when it appears. Changing the user
    // alone would leave the old labels in place.
    page->viewWillAppear(false);
    EXPECT_EQ(labelText(page, UserDetailViewController::kNicknameTag), "昵称: 测试读者 [普通会员]");
    user()->setVipUser(std::string("1"));
    user()->setVip_type(1);
    page->viewWillAppear(false);
    // With vip_type 1 the text about the monthly plan takes the place of the day count, whatever
    // the end time says.
    EXPECT_EQ(labelText(page, UserDetailViewController::kVipDaysTag), "你是手机包月用户");
}

// Selects each of the three rows and checks the class of the page that opens. The services behind
// the record pages answer with empty lists.
TEST_F(PersonalCentreTest, TheTicketAndCoinRowsPushTheirRecordPagesAndTheLevelRowNothing) {
    const Value noRecords = Value::parseJSON(R"({"code":1,"data":{"returnData":[]}})");
    for (const char* path : {"/v3/app/ios/phone/member/rechargeLog", "/v3/app/ios/phone/coin/coinLog",
                             "/v3/app/ios/phone/ticket/log"})
        service.on("GET", path, Reply::json(noRecords.toJSON()));
    // Go by the row and not by the class names: the ticket row opens UserCoinLogViewController and
    // the coin row opens UserRechargeLogViewController.
    struct Case {
        long row;
        const char* opens;  // the record page's class, or "" for none
    } cases[] = {{0, "UserCoinLogViewController"}, {1, "UserRechargeLogViewController"}, {2, ""}};
    auto page = openCentre();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        page->tableView_didSelectRowAtIndexPath(*page->userDetailTableView(),
                                                platform::IndexPath::forRow_inSection(c.row, 0));
        RunLoop::main().runPending();
        auto top = nav->topViewController();
        if (std::string(c.opens).empty()) {
            // The level row leads nowhere, so the page itself has to be on top still, and there is
            // nothing to take off the stack.
            EXPECT_EQ(top, page);
            continue;
        }
        const bool tickets = std::dynamic_pointer_cast<UserCoinLogViewController>(top) != nullptr;
        const bool recharges = std::dynamic_pointer_cast<UserRechargeLogViewController>(top) != nullptr;
        EXPECT_TRUE(c.row == 0 ? tickets : recharges) << c.opens;
        EXPECT_SCREEN_OK(top->view(), c.opens);
        nav->popViewControllerAnimated(false);
        RunLoop::main().runPending();
        EXPECT_EQ(nav->topViewController(), page);
    }
}

// The personal centre supplies the rows of the pop-up and hears the choice, so it is set as both
// data source and delegate.
TEST_F(PersonalCentreTest, AnswersThePayTypePopUpWithTwoRows) {
    auto page = openCentre();
    auto popup = ChoosePayTypeView::initWithFrame(platform::Rect(10, 100, 300, 152));
    popup->setDatasource(page);
    popup->setDelegate(page);
    popup->setTitle("选择支付方式");
    popup->show();
    // The list is filled and laid out by hand, so that the rows can be asked for without waiting
    // for the screen to be drawn.
    popup->listView->reloadData();
    popup->listView->layoutIfNeeded();
    ASSERT_EQ(popup->listView->numberOfRowsInSection(0), 2);
    const char* titles[] = {"苹果内部支付", "蓝蛟币支付"};
    for (long row : {0L, 1L}) {
        SCOPED_TRACE(row);
        const auto ip = platform::IndexPath::forRow_inSection(row, 0);
        EXPECT_EQ(popup->tableView_heightForRowAtIndexPath(*popup->listView, ip), 60);
        auto cell = popup->tableView_cellForRowAtIndexPath(*popup->listView, ip);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "ChoosePaycell");
        EXPECT_EQ(cell->selectionStyle(), platform::TableViewCellSelectionStyle::Gray);
        EXPECT_EQ(cell->textLabel()->text(), titles[row]);
        EXPECT_EQ(cell->textLabel()->textAlignment(), platform::TextAlignment::Center);
        EXPECT_EQ(cell->textLabel()->font(), platform::Font::named("Helvetica", 16));
    }
    EXPECT_SCREEN_OK(popup, "pay-type-pop-up");  // the overlay under it covers the page on purpose
    // A choice only closes the pop-up: the centre stays as it was.
    popup->tableView_didSelectRowAtIndexPath(*popup->listView, platform::IndexPath::forRow_inSection(1, 0));
    // Being without a superview is the sign that the pop-up is gone, and it is waited for because
    // closing need not be finished when the choice returns.
    ASSERT_TRUE(waitFor([&] { return popup->superview() == nullptr; }));
    EXPECT_EQ(nav->topViewController(), page);
}

// The results fit adding one day and dropping the fraction toward zero: 36 h is 1.5 + 1 = 2.5 and
// gives 2, -36 h is -0.5 and gives 0, -60 h is -1.5 and gives -1. That is why -12 h and -36 h both
// give 0.
TEST(VipDays, CountTowardZero) {
    // A fixed moment is passed in, so the result does not depend on the clock.
    const double now = 1'800'000'000;
    struct Case {
        double hours;
        long days;
    } cases[] = {{36, 2}, {12, 1}, {-12, 0}, {-36, 0}, {-60, -1}};
    for (const auto& c : cases) EXPECT_EQ(UserDetailViewController::vipDaysLeft(now + c.hours * 3600, now), c.days) << c.hours;
}

// Logging out has several effects that must all happen: the user changes, the reading records go
// to the service under the old id, other parts are notified, and the page closes.
TEST_F(PersonalCentreTest, LogoutChangesUserUploadsTheRecordsAndTellsTheClient) {
    const std::string setHistory = "/v3/app/ios/phone/fav/setFavHistory";
    service.on("*", setHistory, Reply::json(R"({"code":1})"));
    // One reading record waiting on the device, which the logout has to send before it is removed.
    platform::UserDefaults::standard().setObject(
        Value::parseJSON(R"([{"comicID":"10001","chapterID":"10001005"}])"), "UpdateTimeArr");
    auto page = openCentre();
    page->optionExecute();
    EXPECT_EQ(alertText(), "您真的要注销么，真的么？雅蠛蝶！");
    EXPECT_EQ(page->alterViewType(), 1);
    // The left button is the one that confirms the logout.
    kuvtest::findView<TqAlertView>(window)->leftBtnClicked();
    // The notice and the upload may finish in either order, so both are waited for together.
    ASSERT_TRUE(waitFor([&] { return has("UserIsLoginOrLogOut") && requestsTo(setHistory).size() == 1; }, 10));
    EXPECT_FALSE(user()->isLogin());
    EXPECT_TRUE(has("kShouldChangeBookshelfButtonBadgeStatusNotification"));
    const auto upload = requestsTo(setHistory)[0];
    // The user is already logged out when this is read, so the id in the upload must have been
    // taken from the account before it was cleared.
    EXPECT_EQ(upload.formField("user_id"), "880001");
    EXPECT_NE(upload.formField("str").find("10001005"), std::string::npos);
    // Once sent, the records must be gone from the device, or they could be uploaded again for
    // whoever logs in next.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("UpdateTimeArr").isNullOrMissing());
    auto archived = platform::KeyedArchive::unarchiveObjectWithData<User>(
        *platform::UserDefaults::standard().dataForKey("LogoutUser"), "User");
    ASSERT_TRUE(archived);
    // What is archived under "LogoutUser" is the user after the logout, not a copy that still
    // counts as logged in.
    EXPECT_FALSE(archived->isLogin());
    EXPECT_TRUE(waitFor([&] { return nav->topViewController() == opener; }));
}

// ---- Daily sign-in --------------------------------------------------------------------------------------

class SignPageTest : public ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        // Points the web pages at the fake service on its current port, so that the sign-in pages
        // load from there and their requests can be inspected.
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, "http://127.0.0.1:" + std::to_string(service.port()));
        // The prefix covers the ranking page too, because its path also begins with "/sign".
        service.onPrefix("GET", "/sign", Reply::text("<html><body>sign</body></html>", 200, "text/html"));
    }
};

// Checks the address for a logged-in reader, the ranking page behind the option button, and then
// the same page after a logout.
TEST_F(SignPageTest, AddressesFollowTheLoginAndTheLoggedOutAreAskedToLogIn) {
    auto page = UserSignWebViewController::init();
    nav->pushViewController(page, false);
    page->view();
    RunLoop::main().runPending();
    const std::string device = AppGlobalData::shareAppGlobalData()->appStatus()->deviceId().value_or("");
    EXPECT_NE(page->signRequest().url.find("/sign/880001/" + device), std::string::npos) << page->signRequest().url;
    EXPECT_EQ(page->signRequest().timeoutInterval, 10);
    EXPECT_EQ(page->topBarView()->optionBtn()->titleForState(0), "签到排名");
    EXPECT_LAYOUT_OK(window);
    // The result is not checked: the wait only gives the page a chance to be drawn before the
    // picture of the screen is taken.
    RunLoop::main().runUntil([&] { return !page->webView()->isLoading(); }, 3.0);
    platform::Snapshot::writeScreenIfRequested("daily-sign-in");
    page->optionExecute();
    auto rank = std::dynamic_pointer_cast<QmWebViewController>(nav->topViewController());
    ASSERT_TRUE(rank);
    EXPECT_NE(rank->url().find("/sign/rank/880001"), std::string::npos);
    nav->popViewControllerAnimated(false);

    user()->logout();
    // The address is built anew when the page appears. After the logout the id in it is -2.
    page->viewWillAppear(false);
    EXPECT_NE(page->signRequest().url.find("/sign/-2/"), std::string::npos);
    platform::WebView& web = *page->webView();
    EXPECT_TRUE(page->webView_shouldStartLoadWithRequest_navigationType(web, page->signRequest(),
                                                                        platform::WebViewNavigationType::LinkClicked));
    // The same request is let through as a clicked link but refused as a reload, and the refusal
    // is what brings up the question about logging in.
    EXPECT_FALSE(page->webView_shouldStartLoadWithRequest_navigationType(web, page->signRequest(),
                                                                         platform::WebViewNavigationType::Reload));
    EXPECT_EQ(alertText(), "亲，登录后才可以签到哦！");
    kuvtest::findView<TqAlertView>(window)->rightBtnClicked();  // 去登录
    EXPECT_TRUE(std::dynamic_pointer_cast<SignInController>(nav->topViewController()));
}

// The user id comes from the service's reply: whatever it holds, it names one account's page under
// the sign-in pages, never another page of the site, a query or a fragment.
TEST_F(SignPageTest, AUserIdThatIsNoPlainSegmentStaysOneSegmentOfTheSignInPages) {
    const std::string device = AppGlobalData::shareAppGlobalData()->appStatus()->deviceId().value_or("");
    // Slashes, "?" and "#" have to be escaped so that the id stays one segment. Dots may stay in
    // the first case because no real slash is left beside them, but an id of just ".." would mean
    // the parent folder and is written "%2E%2E".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../pay/vip?key=x#top", "..%2F..%2Fpay%2Fvip%3Fkey%3Dx%23top"},
        {"..", "%2E%2E"},
        {"9 9&签", "9%209%26%E7%AD%BE"},
    };
    for (const auto& [id, segment] : cases) {
        SCOPED_TRACE(id);
        user()->setUserId(id);
        auto page = UserSignWebViewController::init();
        nav->pushViewController(page, false);
        page->view();
        RunLoop::main().runPending();
        const std::string signPath = "/sign/" + segment + "/" + device;
        // Compares the raw target as it arrived, before decoding. The decoded path would look the
        // same whether or not the slashes of the id were escaped.
        ASSERT_TRUE(waitFor([&] {
            for (const auto& r : service.requests())
                if (r.target == signPath) return true;
            return false;
        })) << page->signRequest().url;
        page->optionExecute();
        auto rank = std::dynamic_pointer_cast<QmWebViewController>(nav->topViewController());
        ASSERT_TRUE(rank);
        // The ranking address must end with the segment, so a query or a fragment that slipped in
        // from the id would fail here.
        EXPECT_TRUE(rank->url().ends_with("/sign/rank/" + segment)) << rank->url();
        nav->popToRootViewControllerAnimated(false);
        RunLoop::main().runPending();
    }
}

// Hands errors to the page directly. Code 101 passes without a word, -1001 offers a reload, and
// the same -1001 is silent once the page has been left.
TEST_F(SignPageTest, LoadFailuresOfferAReloadUnlessGone) {
    auto page = UserSignWebViewController::init();
    nav->pushViewController(page, false);
    page->view();
    RunLoop::main().runPending();
    platform::WebView& web = *page->webView();
    page->webView_didFailLoadWithError(web, platform::WebError{101, "", ""});
    EXPECT_EQ(alertText(), "");
    page->webView_didFailLoadWithError(web, platform::WebError{-1001, "timed out", ""});
    EXPECT_EQ(alertText(), "网络错误，是否重新加载...");
    kuvtest::findView<TqAlertView>(window)->rightBtnClicked();  // 刷新
    // The reload may already be over when this is read, so either sign is accepted: loading still
    // shown, or nothing loading any more.
    EXPECT_TRUE(page->shouldShowLoadingView() || !page->webView()->isLoading());
    dismissAlerts();
    page->backLastPage();
    page->webView_didFailLoadWithError(web, platform::WebError{-1001, "timed out", ""});
    EXPECT_EQ(alertText(), "");
}

TEST_F(SignPageTest, ThePageLeftWhileLoadingTakesItsBusyHudAlong) {
    // An answer held back for 30 s keeps the page loading for the whole test, so the HUD cannot go
    // away because the page arrived.
    service.onPrefix("GET", "/sign", Reply::text("<html></html>", 200, "text/html").withDelay(30));
    // Counts the HUDs among the window's direct subviews by their tag. The comparison gives 0 or
    // 1, which is added up, so two HUDs on top of each other would be noticed.
    auto busyHUDs = [&] {
        size_t n = 0;
        for (const auto& v : window->subviews()) n += v->tag() == AppDelegate::kBusyHUDTag;
        return n;
    };
    auto page = UserSignWebViewController::init();
    nav->pushViewController(page, false);
    // The HUD has to be seen first, or its absence later would prove nothing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return busyHUDs() == 1; }, 10));
    page->backLastPage();
    // Well inside the page's own 10 s time-out, whose failure would close the HUD too.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return nav->topViewController() != page && busyHUDs() == 0; }, 5));
    // Leaving also ends the load itself, so no late answer or time-out is left to reach the page.
    EXPECT_FALSE(page->webView()->isLoading());
}
