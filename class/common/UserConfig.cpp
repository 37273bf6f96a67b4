/*
 * Keeps the user's settings in one shared object backed by the platform's user defaults. The first
 * request creates the object and loads the stored values. After that each setter changes its
 * member and, except for setIsNightModel, writes the value and synchronizes the defaults straight
 * away, so a rebuilt object picks up what was last stored.
 */
#include "class/common/UserConfig.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/UserDefaults.h"

namespace {
// Guards gInstance, not the settings inside it: the setters do not take this lock. It is not
// recursive, so nothing run from init() may ask for the shared instance.
std::mutex gMutex;
std::shared_ptr<UserConfig> gInstance;
}  // namespace

std::shared_ptr<UserConfig> UserConfig::shareUserConfigInstance() {
    std::lock_guard lock(gMutex);
    if (!gInstance) gInstance = init();
    return gInstance;
}

std::shared_ptr<UserConfig> UserConfig::init() {
    std::shared_ptr<UserConfig> config(new UserConfig());
    config->loadUserSetting();
    return config;
}

// Drops only the reference held here: a caller still holding the old object keeps it, and the next
// request loads a new one from the defaults.
void UserConfig::resetForTests() {
    std::lock_guard lock(gMutex);
    gInstance.reset();
}

platform::UserDefaults& UserConfig::defaults() const { return platform::UserDefaults::standard(); }

void UserConfig::loadUserSetting() {
    auto& d = defaults();
    // These four are on unless the user turned them off: any stored object counts, absence means YES.
    auto onUnlessStored = [&](const char* key) { return d.hasKey(key) ? d.boolForKey(key) : true; };
    isNotifyUpdate_ = onUnlessStored(kIsNotifyUpdate);
    isDisplayTuCao_ = onUnlessStored(kIsDisplayTuCao);
    bHideBottomMenu_ = onUnlessStored(kHideBottomMenu);
    isWarming2G3G_ = onUnlessStored(kIsWarming2G3G);
    isJuanZhiModel_ = d.hasKey(kIsJuanZhiModel) ? d.boolForKey(kIsJuanZhiModel) : false;
    isTurnPageByVolumeBtn_ = d.boolForKey(kIsTurnPageByVolumeBtn);
    isVerticalScreen_ = d.boolForKey(kIsVerticalScreen);
    isOpenLuminanceAutoAdjust_ = d.boolForKey(kIsOpenLuminanceAutoAdjust);
    isAutoLuminance_ = d.boolForKey(kIsAutoLuminance);
    luminanceValue_ = static_cast<double>(d.floatForKey(kLuminanceValue));
    // Not read from the defaults, so a newly loaded object starts with it off.
    isNightModel_ = false;
}

void UserConfig::storeBool(bool v, const char* key) {
    auto& d = defaults();
    d.setBool(v, key);
    d.synchronize();
}

void UserConfig::setIsNotifyUpdate(bool v) {
    isNotifyUpdate_ = v;
    storeBool(v, kIsNotifyUpdate);
}

void UserConfig::setIsTurnPageByVolumeBtn(bool v) {
    isTurnPageByVolumeBtn_ = v;
    storeBool(v, kIsTurnPageByVolumeBtn);
}

void UserConfig::setIsDisplayTuCao(bool v) {
    isDisplayTuCao_ = v;
    storeBool(v, kIsDisplayTuCao);
}

void UserConfig::setIsVerticalScreen(bool v) {
    isVerticalScreen_ = v;
    storeBool(v, kIsVerticalScreen);
}

void UserConfig::setIsJuanZhiModel(bool v) {
    isJuanZhiModel_ = v;
    storeBool(v, kIsJuanZhiModel);
}

void UserConfig::setIsOpenLuminanceAutoAdjust(bool v) {
    isOpenLuminanceAutoAdjust_ = v;
    storeBool(v, kIsOpenLuminanceAutoAdjust);
}

void UserConfig::setIsAutoLuminance(bool v) {
    isAutoLuminance_ = v;
    storeBool(v, kIsAutoLuminance);
}

void UserConfig::setBHideBottomMenu(bool v) {
    bHideBottomMenu_ = v;
    storeBool(v, kHideBottomMenu);
}

void UserConfig::setisWarming2G3G(bool v) {
    isWarming2G3G_ = v;
    storeBool(v, kIsWarming2G3G);
}

double UserConfig::boundedDimming(double dimming) {
    // The finite test comes first because std::clamp would hand NaN back unchanged. Infinity also
    // gives 0, not kMaxDimming.
    return std::isfinite(dimming) ? std::clamp(dimming, 0.0, kMaxDimming) : 0.0;
}

void UserConfig::setLuminanceValue(double v) {
    luminanceValue_ = v;
    auto& d = defaults();
    // The stored value is narrowed to float, so after a reload it can differ slightly from the
    // double kept in the member: 0.1 comes back as about 0.1000000015.
    d.setFloat(static_cast<float>(v), kLuminanceValue);
    d.synchronize();
}

void UserConfig::setIsNightModel(bool v) { isNightModel_ = v; }
