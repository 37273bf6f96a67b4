#pragma once
// The feedback conversation the feedback SDK keeps: the reader's messages on the right, the staff's
// replies on the left, a time line above a message that follows the previous one by more than a
// minute, and an input bar to add a message.
#include <memory>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
struct Notification;
}  // namespace platform

struct Message {
    int32_t type = 0;  // 0 the reader's own, 1 the staff's
    std::string iconUrl;
    double time = 0;  // seconds since 1970
    std::string timeString;
    std::string content;
    platform::Value dict;
    // From an SDK entry: "created_at" in milliseconds, "content", "type" ("user_reply" is the reader's).
    void setDict(const platform::Value& entry);
    void setTime(double seconds);
};

struct MessageFrame {
    static constexpr double kMargin = 34.0 / 3, kAvatar = 134.0 / 3, kContentFont = 46.0 / 3, kTextWidth = 180;
    Message message;
    bool showTime = false;
    platform::Rect timeF, iconF, contentF;
    double cellHeight = 0;
    void setMessage(const Message& m);  // lays the row out
};

class MessageCell : public platform::TableViewCell {
public:
    explicit MessageCell(const std::string& identifier)
        : platform::TableViewCell(platform::TableViewCellStyle::Default, identifier) {}
    static std::shared_ptr<MessageCell> initWithStyle_reuseIdentifier(const std::string& identifier);
    void setMessageFrame(const MessageFrame& frame);
    const std::shared_ptr<platform::Button>& timeButton() const { return time_; }
    const std::shared_ptr<platform::Button>& contentButton() const { return content_; }

private:
    std::shared_ptr<platform::Button> time_, content_;
    std::shared_ptr<platform::ImageView> icon_;
};

class ChatViewDelegate {
public:
    virtual ~ChatViewDelegate() = default;
    // Answers whether the text was sent and may be shown.
    virtual bool postMessage(const std::string& text) = 0;
};

class ChatView : public platform::View,
                 public platform::TableViewDataSource,
                 public platform::TableViewDelegate,
                 public platform::TextFieldDelegate {
public:
    static std::shared_ptr<ChatView> initWithFrame(const platform::Rect& frame);
    void setMessageArray(const std::vector<Message>& messages);
    void addMessageWithContent(const std::string& text);
    // A message added here whose post failed: out of the list, and back in the field to be sent again.
    void takeBackUnsentMessage(const std::string& text);
    void sendMessage();
    void scrollToLatestMessage();
    void hidesKeyboard();
    // The input bar rides on the keyboard; the table follows as far as the last row needs.
    void keyBoardWillShow(const platform::Notification& note);
    void keyBoardWillHide(const platform::Notification& note);
    void setUserAvatarUrl(std::string url) { userAvatarUrl_ = std::move(url); }
    void setDelegate(std::weak_ptr<ChatViewDelegate> d) { delegate_ = std::move(d); }

    long tableView_numberOfRowsInSection(platform::TableView&, long) override { return static_cast<long>(frames_.size()); }
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath& ip) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;

    const std::vector<MessageFrame>& frames() const { return frames_; }
    const std::shared_ptr<platform::TableView>& chatTableView() const { return table_; }
    const std::shared_ptr<platform::TextField>& messageField() const { return field_; }
    const std::shared_ptr<platform::View>& messageFieldBackgroundView() const { return bar_; }
    const std::shared_ptr<platform::Button>& messageFieldSendButton() const { return send_; }

private:
    void layoutChatBaseView();
    std::vector<Message> messages_;
    std::vector<MessageFrame> frames_;
    std::string userAvatarUrl_;
    std::weak_ptr<ChatViewDelegate> delegate_;
    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<platform::View> bar_;
    std::shared_ptr<platform::TextField> field_;
    std::shared_ptr<platform::Button> send_;
};

class FeedbackChatViewController : public platform::ViewController, public ChatViewDelegate, public TopBarViewDelegate {
public:
    static std::shared_ptr<FeedbackChatViewController> init() { return std::make_shared<FeedbackChatViewController>(); }
    void viewDidLoad() override;
    void backLastPage() override;
    bool postMessage(const std::string& text) override;
    void requestDataFromUmeng();
    const std::shared_ptr<ChatView>& chatView() const { return chatView_; }

private:
    std::shared_ptr<ChatView> chatView_;
};
