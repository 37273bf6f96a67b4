/*
 * Lets worker threads show alerts and busy HUDs by queuing the interface work on the main thread.
 * The HUD's handle is returned before the HUD exists: the queued block fills it in, and close()
 * queues the removal after that.
 */
#include "class/common/SyncFailureAlert.h"

#include <optional>
#include <string>

#include "class/common/Utility.h"
#include "class/common/AppServices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"

void showSyncFailureAlert() {
    platform::dispatchMain([] {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("同步失败,请在优质的环境下同步网络数据"),
                                                           std::nullopt, {});
    });
}

std::shared_ptr<TaskBusyHUD> TaskBusyHUD::show(const std::string& text) {
    auto handle = std::make_shared<TaskBusyHUD>();
    platform::dispatchMain([handle, text] {
        auto app = AppServices::shared();
        std::shared_ptr<platform::View> parent = app && app->window() ? std::shared_ptr<platform::View>(app->window())
                                                                      : platform::Window::keyWindow();
        // Without a window the handle stays empty, and a later close() removes nothing.
        if (!parent) return;
        auto hud = platform::ProgressHUD::initWithView(parent);
        hud->setTag(AppServices::kBusyHUDTag);
        hud->setMode(platform::ProgressHUDMode::Indeterminate);
        hud->setLabelText(text);
        hud->setLabelFont(platform::Font::named("Helvetica-Bold", 15));
        parent->addSubview(hud);
        hud->show(true);
        // The handle keeps only a weak pointer, so the view hierarchy decides how long the HUD
        // lives.
        handle->hud_ = hud;
    });
    return handle;
}

void TaskBusyHUD::close() {
    // The block keeps the handle alive, so a task may drop its own pointer right after close().
    auto self = shared_from_this();
    platform::dispatchMain([self] {
        if (auto hud = self->hud_.lock()) hud->removeFromSuperview();
    });
}
