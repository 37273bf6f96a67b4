/*
 * Builds the feedback page in code and keeps its list in step with what FeedbackSdk holds.
 * viewDidLoad lays out the parts, lists the entries already stored and starts a fetch; the
 * completion of that fetch, like that of a post, calls reloadEntries, which rebuilds the list from
 * topicAndReplies. The page keeps no copy of the conversation, just the number of labels it made.
 * Button actions and SDK completions hold the page weakly, so one that runs after the page is gone
 * does nothing.
 */
#include "platform/sdk/FeedbackViewController.h"

#include "platform/foundation/Text.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace platform {

namespace {
constexpr double kBarHeight = 44;
constexpr double kInputHeight = 50;
constexpr double kEntryHeight = 40;
}  // namespace

std::shared_ptr<FeedbackViewController> FeedbackViewController::create() {
    auto c = std::make_shared<FeedbackViewController>();
    c->setTitle("意见反馈");
    return c;
}

void FeedbackViewController::viewDidLoad() {
    auto v = view();
    double w = v->bounds().width(), h = v->bounds().height();
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(shared_from_this());

    auto title = Label::create(Rect(70, 20, w - 140, kBarHeight));
    title->setText(this->title());
    title->setTextAlignment(TextAlignment::Center);
    v->addSubview(title);
    auto closeButton = Button::create(Rect(10, 20, 60, kBarHeight));
    closeButton->setTag(kCloseButtonTag);
    closeButton->setTitle("关闭");
    closeButton->addAction(
        [weak](Control&) {
            if (auto self = weak.lock()) self->close();
        },
        kControlEventTouchUpInside);
    v->addSubview(closeButton);

    // The list takes the height the bars leave: with h = 480 it starts at 64 and is 480 - 20 - 44
    // - 50 = 366 high, so it ends at 430, where the input row begins.
    auto entries = View::create(Rect(0, 20 + kBarHeight, w, h - 20 - kBarHeight - kInputHeight));
    entries->setTag(kEntriesViewTag);
    entries->setClipsToBounds(true);
    v->addSubview(entries);
    entriesView_ = entries;

    auto field = TextField::create(Rect(10, h - kInputHeight + 5, w - 80, kInputHeight - 10));
    field->setTag(kMessageFieldTag);
    field->setPlaceholder("请输入您的意见或建议");
    v->addSubview(field);
    auto send = Button::create(Rect(w - 65, h - kInputHeight + 5, 55, kInputHeight - 10));
    send->setTag(kSendButtonTag);
    send->setTitle("发送");
    send->addAction(
        [weak](Control&) {
            if (auto self = weak.lock()) self->sendMessage();
        },
        kControlEventTouchUpInside);
    v->addSubview(send);

    reloadEntries();  // what the SDK holds now; the fetch below brings the staff's replies
    FeedbackSdk::sharedInstance().get([weak](const std::optional<std::string>&) {
        if (auto self = weak.lock()) self->reloadEntries();
    });
}

void FeedbackViewController::reloadEntries() {
    auto entries = entriesView_.lock();
    // Before viewDidLoad has run there is no list to fill, and entryCount_ stays as it is.
    if (!entries) return;
    // Walks a copy, because taking a label out changes the view's own list of subviews.
    for (auto sub : std::vector<std::shared_ptr<View>>(entries->subviews())) sub->removeFromSuperview();
    Value list = FeedbackSdk::sharedInstance().topicAndReplies();
    double w = entries->bounds().width();
    entryCount_ = 0;
    for (const auto& entry : list.items()) {
        bool own = entry["type"].stringValue() == "user_reply";
        // entryCount_ serves as the row index during the loop: the third entry has index 2, so it
        // sits at y = 80 and gets tag 102.
        auto label = Label::create(Rect(10, static_cast<double>(entryCount_) * kEntryHeight, w - 20, kEntryHeight));
        label->setTag(kFirstEntryTag + static_cast<long>(entryCount_));
        label->setNumberOfLines(0);
        label->setTextAlignment(own ? TextAlignment::Right : TextAlignment::Left);
        label->setText(std::string(own ? "我：" : "客服：") + entry["content"].stringValue());
        entries->addSubview(label);
        ++entryCount_;
    }
}

bool FeedbackViewController::sendMessage() {
    auto field = view()->viewWithTagAs<TextField>(kMessageFieldTag);
    if (!field) return false;
    std::string content = field->text();
    // Trimming just decides whether the text is blank; the text posted keeps its outer spaces.
    if (text::trim(content).empty()) return false;
    field->setText("");
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    FeedbackSdk::sharedInstance().post(Value::map({{"content", content}}), [weak](const std::optional<std::string>&) {
        if (auto self = weak.lock()) self->reloadEntries();
    });
    // True means the text was handed to the SDK, not that the post succeeded.
    return true;
}

void FeedbackViewController::close() {
    if (presentingViewController()) dismissViewControllerAnimated(true);
}

}  // namespace platform
