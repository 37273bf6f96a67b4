#pragma once
// The application's busy HUDs (AppServices::showLumo) that one screen or manager showed and has not
// closed yet. A busy HUD covers the whole window until it is closed, and the reply or load end that
// closes it never comes to an owner that went away first: what is still open when the owner goes is
// closed then.
#include <string>

#include "class/common/AppServices.h"

class OwnedBusyHUDs {
public:
    OwnedBusyHUDs() = default;
    OwnedBusyHUDs(const OwnedBusyHUDs&) = delete;
    OwnedBusyHUDs& operator=(const OwnedBusyHUDs&) = delete;
    ~OwnedBusyHUDs() { closeAll(); }

    void show(const std::string& text) {
        auto app = AppServices::shared();
        if (!app) return;
        app->showLumo(text);
        ++open_;
    }
    // One closeLumo, as the replies do (it closes a HUD whoever showed it).
    void close() {
        if (auto app = AppServices::shared()) app->closeLumo();
        if (open_ > 0) --open_;
    }
    // Every HUD still open of this owner.
    void closeAll() {
        auto app = AppServices::shared();
        for (; open_ > 0; --open_)
            if (app) app->closeLumo();
    }
    int open() const { return open_; }

private:
    int open_ = 0;
};
