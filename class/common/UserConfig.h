#pragma once
// The user's reader and notification settings. One instance, copied from the user defaults when it is
// made; reads come from memory, every setter writes through to the user defaults at once. Night mode
// is memory only and is off after every launch.
#include <atomic>
#include <memory>

namespace platform {
class UserDefaults;
}

class UserConfig {
public:
    // The one instance, made on the first call by UserConfig::init (safe from any thread).
    static std::shared_ptr<UserConfig> shareUserConfigInstance();
    // Takes the standard user defaults and runs loadUserSetting.
    static std::shared_ptr<UserConfig> init();
    // Tests: forget the instance; the next shareUserConfigInstance reads the current sandbox's defaults.
    static void resetForTests();

    // Copies the stored settings into memory (absent keys take the defaults below).
    void loadUserSetting();

    platform::UserDefaults& defaults() const;

    bool isNotifyUpdate() const { return isNotifyUpdate_; }                      // absent: YES
    bool isTurnPageByVolumeBtn() const { return isTurnPageByVolumeBtn_; }        // absent: NO
    bool isDisplayTuCao() const { return isDisplayTuCao_; }                      // absent: YES
    bool isVerticalScreen() const { return isVerticalScreen_; }                  // absent: NO (landscape)
    bool isJuanZhiModel() const { return isJuanZhiModel_; }                      // absent: NO (paged reader)
    bool isOpenLuminanceAutoAdjust() const { return isOpenLuminanceAutoAdjust_; }  // absent: NO
    bool isAutoLuminance() const { return isAutoLuminance_; }                    // absent: NO
    bool bHideBottomMenu() const { return bHideBottomMenu_; }                    // absent: YES
    double luminanceValue() const { return luminanceValue_; }                    // absent: 0.0 (the dimming)
    bool isWarming2G3G() const { return isWarming2G3G_; }                        // absent: YES
    bool isNightModel() const { return isNightModel_; }                          // memory only

    void setIsNotifyUpdate(bool v);
    void setIsTurnPageByVolumeBtn(bool v);
    void setIsDisplayTuCao(bool v);
    void setIsVerticalScreen(bool v);
    void setIsJuanZhiModel(bool v);
    void setIsOpenLuminanceAutoAdjust(bool v);
    void setIsAutoLuminance(bool v);
    void setBHideBottomMenu(bool v);
    void setisWarming2G3G(bool v);
    // Stored as a single-precision number: 0.7 reads back as 0.699999988.
    void setLuminanceValue(double v);
    // The darkest any brightness slider (the readers' panel, the settings page) dims a page: below
    // this it cannot be read, so the sliders stop short of it.
    static constexpr double kMaxDimming = 0.7;
    // The lowest value of a brightness slider (brightness is 1 − dimming).
    static constexpr double kLowestBrightness = 1 - kMaxDimming;
    // A dimming as it is shown: a stored value from before the bound, or not a number, is held to it.
    static double boundedDimming(double dimming);
    void setIsNightModel(bool v);

    // User-defaults keys.
    static constexpr const char* kIsNotifyUpdate = "KIsNotifyUpdate";
    static constexpr const char* kIsTurnPageByVolumeBtn = "KIsTurnPageByVolumeBtn";
    static constexpr const char* kIsDisplayTuCao = "KIsDisplayTuCao";
    static constexpr const char* kIsVerticalScreen = "KIsVerticalScreen";
    static constexpr const char* kIsJuanZhiModel = "KIsJuanZhiModel";
    static constexpr const char* kIsOpenLuminanceAutoAdjust = "KIsOpenLuminanceAutoAdjust";
    static constexpr const char* kIsAutoLuminance = "KIsAutoLuminance";
    static constexpr const char* kHideBottomMenu = "hideBottomMenu";
    static constexpr const char* kLuminanceValue = "KLuminanceValue";
    static constexpr const char* kIsWarming2G3G = "KIsWarming2G3G";

    UserConfig(const UserConfig&) = delete;
    UserConfig& operator=(const UserConfig&) = delete;

private:
    UserConfig() = default;
    void storeBool(bool v, const char* key);

    // Atomics: set on the main thread, read by the readers' worker code now and then.
    std::atomic<bool> isNotifyUpdate_{true};
    std::atomic<bool> isTurnPageByVolumeBtn_{false};
    std::atomic<bool> isDisplayTuCao_{true};
    std::atomic<bool> isVerticalScreen_{false};
    std::atomic<bool> isJuanZhiModel_{false};
    std::atomic<bool> isOpenLuminanceAutoAdjust_{false};
    std::atomic<bool> isAutoLuminance_{false};
    std::atomic<bool> bHideBottomMenu_{true};
    std::atomic<double> luminanceValue_{0.0};
    std::atomic<bool> isWarming2G3G_{true};
    std::atomic<bool> isNightModel_{false};
};
