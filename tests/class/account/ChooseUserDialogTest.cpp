// The account-choice dialog: both rows laid out from the login dictionary, the avatars fetched at once,
// the VIP badge only for a VIP, the row buttons telling the target which account was chosen.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "class/common/Utility.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"

using kuvtest::Reply;
using platform::Rect;
using platform::Value;

namespace {

class ChooseUserDialogTest : public ServiceTest {
protected:
    std::shared_ptr<platform::View> make(const Value& dict) {
        target_ = std::make_shared<int>(0);
        return Utility::createChooseUserAlertViewWithTarget_withAction_withDict(
            target_, [this](platform::Control& sender) { tapped_.push_back(sender.tag()); }, dict);
    }
    // The small pictures of a given size (the VIP badges are 17 x 14).
    static size_t countImagesOfSize(platform::View& v, double w, double h) {
        size_t n = 0;
        for (const auto& s : v.subviews()) {
            auto iv = std::dynamic_pointer_cast<platform::ImageView>(s);
            if (iv && iv->frame().width() == w && iv->frame().height() == h) ++n;
        }
        return n;
    }
    static std::vector<std::shared_ptr<platform::ImageView>> avatars(platform::View& v) {
        std::vector<std::shared_ptr<platform::ImageView>> out;
        for (const auto& s : v.subviews()) {
            auto iv = std::dynamic_pointer_cast<platform::ImageView>(s);
            if (iv && iv->frame().width() == 37 && iv->frame().height() == 37) out.push_back(iv);
        }
        return out;
    }

    std::shared_ptr<int> target_;
    std::vector<long> tapped_;
};

TEST_F(ChooseUserDialogTest, RowsAvatarsBadgesAndButtons) {
    auto picture = platform::Image::solidColor(4, 4, {10, 20, 30, 255});
    service.on("GET", "/face/p.png", Reply::text(picture->pngData(), 200, "image/png"));
    service.on("GET", "/face/missing.png", Reply::text("", 404));
    const Value dict = Value::map({
        {"repeate", Value::map({{"face", service.baseURL() + "/face/p.png"}, {"nickname", "云途读者"},
                                {"group_user", "1"}, {"vip_level", 2}})},
        {"user", Value::map({{"face", service.baseURL() + "/face/missing.png"}, {"nickname", "本站读者"},
                             {"group_user", "0"}, {"vip_level", 5}})},
    });
    auto dialog = make(dict);
    EXPECT_EQ(dialog->frame(), Rect(0, 0, 255, 234));

    auto rows = avatars(*dialog);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->frame(), Rect(129, 60, 37, 37));
    EXPECT_EQ(rows[1]->frame(), Rect(129, 160, 37, 37));
    EXPECT_TRUE(rows[0]->image());   // fetched before the dialog came back
    EXPECT_FALSE(rows[1]->image());  // a failed fetch leaves the place empty
    EXPECT_EQ(countImagesOfSize(*dialog, 17, 14), 1u);  // the badge of the VIP only

    auto partner = dialog->viewWithTagAs<platform::Button>(1005);
    auto own = dialog->viewWithTagAs<platform::Button>(1006);
    ASSERT_TRUE(partner && own);
    EXPECT_EQ(partner->frame(), Rect(0, 50, 255, 80));
    EXPECT_EQ(own->frame(), Rect(0, 150, 255, 80));
    ASSERT_TRUE(dialog->viewWithTag(1001));
    ASSERT_TRUE(dialog->viewWithTag(1002));

    partner->simulateTap();
    own->simulateTap();
    EXPECT_EQ(tapped_, (std::vector<long>{1005, 1006}));
    // The own account's radio sends the action as well; the partner's does not.
    EXPECT_EQ(dialog->viewWithTagAs<platform::Control>(1002)->actionCount(platform::kControlEventTouchUpInside), 1u);
    EXPECT_EQ(dialog->viewWithTagAs<platform::Control>(1001)->actionCount(platform::kControlEventTouchUpInside), 0u);
}

// A dictionary without usable accounts still gives the whole dialog, with empty rows and no fetch.
TEST_F(ChooseUserDialogTest, OddDictionaryGivesEmptyRows) {
    for (const Value& dict : {Value(), Value::map({{"repeate", "x"}, {"user", Value::list({1})}}),
                              Value::map({{"user", Value::map({{"face", 7}, {"nickname", 8}, {"group_user", 1}})}})}) {
        auto dialog = make(dict);
        EXPECT_EQ(avatars(*dialog).size(), 2u);
        for (const auto& a : avatars(*dialog)) EXPECT_FALSE(a->image());
        EXPECT_EQ(countImagesOfSize(*dialog, 17, 14), 0u);
        EXPECT_TRUE(dialog->viewWithTag(1005));
        EXPECT_TRUE(dialog->viewWithTag(1006));
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

}  // namespace
