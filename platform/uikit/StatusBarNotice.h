#pragma once
// The status-bar notice: a short text that stands over the status bar for a while, in a window of the
// status-bar level, then goes. A new immediate message replaces the one showing; ordinary messages wait
// their turn. One notice object serves the whole program.
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Label;
class Window;

class StatusBarNotice : public std::enable_shared_from_this<StatusBarNotice> {
public:
    static constexpr double kHeight = 20;
    static constexpr double kAnimationSeconds = 0.25;
    static constexpr size_t kHistoryLimit = 50;

    static std::shared_ptr<StatusBarNotice> shared();

    // Settings kept for the program's callers; their look is this component's own: animation 0 none,
    // 1 shrink, 2 fall down; detail-view mode 0 none, 1 history, 2 custom.
    int animation() const { return animation_; }
    void setAnimation(int a) { animation_ = a; }
    int detailViewMode() const { return detailViewMode_; }
    void setDetailViewMode(int m) { detailViewMode_ = m; }

    // Shows the text at once (dropping what is showing or waiting) and hides it after duration seconds.
    void postImmediateFinishMessage_duration_animated(const std::string& text, double duration, bool animated);
    // Queues the text behind the one showing; duration 0 keeps it until hide() or the next message.
    void postMessage_duration_animated(const std::string& text, double duration, bool animated);
    void postMessage(const std::string& text, bool animated = true) { postMessage_duration_animated(text, 0, animated); }
    void hide(bool animated = true);

    bool isVisible() const { return visible_; }
    std::string currentMessage() const { return visible_ ? current_ : std::string(); }
    size_t queuedMessageCount() const { return queue_.size(); }
    // The last messages shown (oldest first, bounded).
    const std::vector<std::string>& history() const { return history_; }
    std::shared_ptr<Window> window() const { return window_; }
    std::shared_ptr<Label> label() const { return label_; }

    // Back to nothing showing and nothing waiting (tests).
    void reset();

private:
    struct Message {
        std::string text;
        double duration;
        bool animated;
    };
    void showNext();
    void show(const Message& m);
    void ensureWindow();
    int animation_ = 0, detailViewMode_ = 0;
    bool visible_ = false;
    bool timed_ = false;  // the message showing goes by itself
    std::string current_;
    uint64_t generation_ = 0;
    std::deque<Message> queue_;
    std::vector<std::string> history_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Label> label_;
};

}  // namespace platform
