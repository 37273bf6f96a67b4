/*
 * Checks that user settings have their defaults while nothing is stored, are written through to
 * UserDefaults and come back after a relaunch. relaunch() drops the UserConfig instance and
 * reloads the store, so a value read after it comes from storage and not from memory. The tests
 * therefore fetch the shared instance again after each relaunch. Night mode differs: it lives in
 * memory alone.
 */
#include "class/common/UserConfig.h"

#include "tests/class/common/StateTestSupport.h"

using platform::UserDefaults;

namespace {

class UserConfigTest : public StateTest {};

TEST_F(UserConfigTest, AbsentKeysGiveTheFreshInstallSettings) {
    auto config = UserConfig::shareUserConfigInstance();
    EXPECT_TRUE(config->isNotifyUpdate());
    EXPECT_TRUE(config->isDisplayTuCao());
    EXPECT_TRUE(config->bHideBottomMenu());
    EXPECT_TRUE(config->isWarming2G3G());
    EXPECT_FALSE(config->isJuanZhiModel());
    EXPECT_FALSE(config->isTurnPageByVolumeBtn());
    EXPECT_FALSE(config->isVerticalScreen());
    EXPECT_FALSE(config->isOpenLuminanceAutoAdjust());
    EXPECT_FALSE(config->isAutoLuminance());
    EXPECT_EQ(config->luminanceValue(), 0.0);
    EXPECT_FALSE(config->isNightModel());
    // Reading the settings writes nothing.
    EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
}

TEST_F(UserConfigTest, StoredValuesWinOverTheDefaultsOnTheNextLaunch) {
    // One row per stored switch. The member pointers fit the std::function types because the
    // object is passed as the first argument; absent is the value expected while the key is
    // missing.
    struct Case {
        const char* key;
        std::function<void(UserConfig&, bool)> set;
        std::function<bool(const UserConfig&)> get;
        bool absent;
    };
    const Case cases[] = {
        {UserConfig::kIsNotifyUpdate, &UserConfig::setIsNotifyUpdate, &UserConfig::isNotifyUpdate, true},
        {UserConfig::kIsDisplayTuCao, &UserConfig::setIsDisplayTuCao, &UserConfig::isDisplayTuCao, true},
        {UserConfig::kHideBottomMenu, &UserConfig::setBHideBottomMenu, &UserConfig::bHideBottomMenu, true},
        {UserConfig::kIsWarming2G3G, &UserConfig::setisWarming2G3G, &UserConfig::isWarming2G3G, true},
        {UserConfig::kIsJuanZhiModel, &UserConfig::setIsJuanZhiModel, &UserConfig::isJuanZhiModel, false},
        {UserConfig::kIsTurnPageByVolumeBtn, &UserConfig::setIsTurnPageByVolumeBtn,
         &UserConfig::isTurnPageByVolumeBtn, false},
        {UserConfig::kIsVerticalScreen, &UserConfig::setIsVerticalScreen, &UserConfig::isVerticalScreen, false},
        {UserConfig::kIsOpenLuminanceAutoAdjust, &UserConfig::setIsOpenLuminanceAutoAdjust,
         &UserConfig::isOpenLuminanceAutoAdjust, false},
        {UserConfig::kIsAutoLuminance, &UserConfig::setIsAutoLuminance, &UserConfig::isAutoLuminance, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The key is removed between two relaunches, so neither the store nor a UserConfig
        // instance can still hold a value for it when the getter is asked.
        relaunch();
        UserDefaults::standard().removeObjectForKey(c.key);
        relaunch();
        EXPECT_EQ(c.get(*UserConfig::shareUserConfigInstance()), c.absent);
        // The opposite of the default is written through and survives a relaunch.
        c.set(*UserConfig::shareUserConfigInstance(), !c.absent);
        EXPECT_EQ(c.get(*UserConfig::shareUserConfigInstance()), !c.absent);
        relaunch();
        // hasKey tells a stored false from a missing key, which matters for the settings that are
        // on by default.
        EXPECT_TRUE(UserDefaults::standard().hasKey(c.key));
        EXPECT_EQ(UserDefaults::standard().boolForKey(c.key), !c.absent);
        EXPECT_EQ(c.get(*UserConfig::shareUserConfigInstance()), !c.absent);
    }
}

TEST_F(UserConfigTest, BrightnessIsStoredInSinglePrecision) {
    UserConfig::shareUserConfigInstance()->setLuminanceValue(0.7);
    EXPECT_EQ(UserConfig::shareUserConfigInstance()->luminanceValue(), 0.7);
    relaunch();
    // In memory the value stays the double 0.7. Storage narrows it to float, and widening that
    // again gives about 0.699999988, so a comparison with 0.7 would fail here.
    EXPECT_EQ(UserConfig::shareUserConfigInstance()->luminanceValue(), static_cast<double>(0.7f));
    EXPECT_NEAR(UserConfig::shareUserConfigInstance()->luminanceValue(), 0.699999988, 1e-9);
}

TEST_F(UserConfigTest, NightModeIsForgottenAtRelaunch) {
    UserConfig::shareUserConfigInstance()->setIsNightModel(true);
    EXPECT_TRUE(UserConfig::shareUserConfigInstance()->isNightModel());
    EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().empty());
    relaunch();
    EXPECT_FALSE(UserConfig::shareUserConfigInstance()->isNightModel());
}

TEST_F(UserConfigTest, ASettingOfTheWrongTypeReadsAsItsBooleanValue) {
    // Any stored object counts as stored: a text "NO" turns the mobile-data warning off.
    UserDefaults::standard().setString("NO", UserConfig::kIsWarming2G3G);
    // Both stored values are the opposite of their setting's default, so a getter that fell back
    // to the default would be noticed.
    UserDefaults::standard().setInteger(1, UserConfig::kIsVerticalScreen);
    relaunch();
    EXPECT_FALSE(UserConfig::shareUserConfigInstance()->isWarming2G3G());
    EXPECT_TRUE(UserConfig::shareUserConfigInstance()->isVerticalScreen());
}

TEST_F(UserConfigTest, OnceOnlyCreationFromManyThreads) {
    // Sized beforehand, so each job writes its own element and the vector needs no lock. The
    // elements may be read only after waitForPoolIdle().
    std::vector<std::shared_ptr<UserConfig>> seen(8);
    for (int i = 0; i < 8; ++i)
        platform::dispatchGlobal([&seen, i] { seen[i] = UserConfig::shareUserConfigInstance(); });
    platform::waitForPoolIdle();
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    // Eight null pointers would also be equal to each other, hence the separate check.
    EXPECT_NE(seen[0], nullptr);
}

}  // namespace
