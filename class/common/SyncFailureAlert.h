#pragma once
// What the sync tasks and the shelf's account requests show from their worker threads: the alert of a
// request that did not get through, and a busy HUD that belongs to one task, so that the task closes
// its own HUD and never one that another screen shows.
#include <memory>
#include <string>

namespace platform {
class ProgressHUD;
}

// Queues the "同步失败" alert on the main thread.
void showSyncFailureAlert();

class TaskBusyHUD : public std::enable_shared_from_this<TaskBusyHUD> {
public:
    // Queues a busy HUD with the text over the application's window (the one the application
    // delegate's busy HUD uses, with its tag).
    static std::shared_ptr<TaskBusyHUD> show(const std::string& text);
    // Queues the removal of this HUD only.
    void close();
    // The HUD once it is up (main thread).
    std::shared_ptr<platform::ProgressHUD> hud() const { return hud_.lock(); }

private:
    std::weak_ptr<platform::ProgressHUD> hud_;
};
