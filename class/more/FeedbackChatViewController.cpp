/*
 * Shows a feedback conversation and sends new messages through the feedback SDK. The controller
 * turns the SDK's entries into messages and hands them to the chat view, which lays each one out
 * in advance as a frame; the table then reads its rows and heights from those frames. A sent
 * message is posted through the delegate and shown at once, before the outcome is known, and a
 * failed post takes it out again and returns its text to the field or the draft. The message list
 * and the frame list describe the same rows in the same order, so they have to change together,
 * followed by a table reload.
 */
#include "class/more/FeedbackChatViewController.h"

#include <algorithm>
#include <cstdlib>

#include "class/common/AppGlobalData.h"
#include "class/common/Drafts.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;
using platform::Value;

namespace {
constexpr const char* kTimePattern = "yyyy.MM.dd HH:mm";
// Accepts the timestamp as text or as a number. Text that does not start with a number gives 0,
// which is shown as a date in 1970.
double entryMilliseconds(const Value& v) {
    if (v.isText()) return std::atof(v.stringValue().c_str());
    return v.doubleValue();
}
}  // namespace

// Sets the number and its printed form together; writing time directly would leave timeString
// stale.
void Message::setTime(double seconds) {
    time = seconds;
    timeString = platform::DateFormat::formatDate(seconds, kTimePattern);
}

// Keeping the entry in dict also marks the message as fetched: takeBackUnsentMessage treats a
// message with a missing dict as one added locally.
void Message::setDict(const Value& entry) {
    dict = entry;
    // Milliseconds to seconds: 1400000000000 becomes 1400000000.
    setTime(entryMilliseconds(entry["created_at"]) / 1000.0);
    content = entry["content"].isText() ? entry["content"].stringValue() : std::string();
    // Only the text "user_reply" gives 0; any other type, a missing one included, is shown as the
    // staff's.
    type = entry["type"].isText() && entry["type"].stringValue() == "user_reply" ? 0 : 1;
}

// showTime has to be set before this call, since it decides whether space is kept for the time
// line. Everything is placed from the top down: time line, avatar, bubble, then the row's height.
void MessageFrame::setMessage(const Message& m) {
    message = m;
    const double screen = platform::Screen::mainScreen().bounds().size.width;
    timeF = Rect();
    if (showTime) {
        // The width limit of 10000 keeps the time on a single line, so the measured width is that
        // of the whole text.
        const auto size = Utility::heightForText_withFont_lineBreakMode_withWidth(m.timeString, platform::Font::systemFont(12),
                                                                                   platform::LineBreakMode::CharWrapping, 10000);
        timeF = Rect((screen - size.width) / 2, kMargin, size.width + 15, size.height + 10);
    }
    // On a 320-point screen the staff's avatar starts at 11.33 and the reader's at 264, each one
    // margin from its edge.
    const double iconX = m.type == 1 ? kMargin : screen - kMargin - kAvatar;
    // Without a time line timeF is empty and its maxY is 0, so the avatar sits one margin from the
    // top. With a text 15 high the time line ends at 36.33 and the avatar starts at 47.67.
    iconF = Rect(iconX, timeF.maxY() + kMargin, kAvatar, kAvatar);
    const auto text = Utility::heightForText_withFont_lineBreakMode_withWidth(m.content, platform::Font::systemFont(kContentFont),
                                                                               platform::LineBreakMode::CharWrapping, kTextWidth);
    // The extra 40 and 20 are the sums of the edge insets in MessageCell::setMessageFrame, 25 + 15
    // across and 10 + 10 down. Change them together, or the text will wrap differently from what
    // was measured here.
    const double w = text.width + 40, h = text.height + 20;
    // The reader's bubble is placed by its right end, one margin before the avatar: on a 320-point
    // screen a bubble 100 wide starts at 152.67 and ends at 252.67.
    const double x = m.type == 1 ? iconF.maxX() + kMargin : iconF.origin.x - kMargin - w;
    contentF = Rect(x, iconF.origin.y, w, h);
    // A short text gives a bubble lower than the avatar, and then the avatar sets the height: a
    // bubble of 38 against an avatar of 44.67 makes a row of 67.33 without a time line.
    cellHeight = std::max(contentF.maxY(), iconF.maxY()) + kMargin;
}

std::shared_ptr<MessageCell> MessageCell::initWithStyle_reuseIdentifier(const std::string& identifier) {
    auto cell = std::make_shared<MessageCell>(identifier);
    cell->setBackgroundColor(Color::clear());
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->time_ = platform::Button::create();
    // The button serves as a plain label, so it is disabled; its colour and title are therefore
    // set for the disabled state as well.
    cell->time_->setEnabled(false);
    cell->time_->setTitleColor(Color::rgb255(154, 154, 154));
    cell->time_->setTitleColor(Color::rgb255(154, 154, 154), platform::kControlStateDisabled);
    cell->time_->titleLabel()->setFont(platform::Font::systemFont(12));
    cell->icon_ = platform::ImageView::create();
    // Half of MessageFrame::kAvatar, which makes the avatar a circle; clipping is what cuts the
    // image to it.
    cell->icon_->layer().cornerRadius = 67.0 / 3;
    cell->icon_->setClipsToBounds(true);
    cell->content_ = platform::Button::create();
    cell->content_->setTitleColor(Color::black());
    // Font, wrapping mode and unlimited lines must agree with the measurement in
    // MessageFrame::setMessage, or the text no longer fits its bubble.
    cell->content_->titleLabel()->setFont(platform::Font::systemFont(MessageFrame::kContentFont));
    cell->content_->titleLabel()->setNumberOfLines(0);
    cell->content_->titleLabel()->setLineBreakMode(platform::LineBreakMode::CharWrapping);
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{cell->time_, cell->icon_, cell->content_})
        cell->contentView()->addSubview(v);
    return cell;
}

// Cells are reused for rows of either side, so every property that depends on the message is set
// on each call; one set for a single side only would linger in the next row.
void MessageCell::setMessageFrame(const MessageFrame& f) {
    time_->setTitle(f.message.timeString);
    time_->setTitle(f.message.timeString, platform::kControlStateDisabled);
    time_->setFrame(f.timeF);
    time_->setHidden(!f.showTime);
    icon_->setFrame(f.iconF);
    const bool staff = f.message.type == 1;
    if (staff) icon_->setImage(platform::Image::named("feedback_customer_service_avatar"));
    else platform::setImageWithURL(icon_, f.message.iconUrl, platform::Image::named("feedback_user_default_avatar"));
    content_->setFrame(f.contentF);
    content_->setTitle(f.message.content);
    content_->setTitleColor(staff ? Utility::colorWithHexString("7cad16") : Color::rgb255(68, 68, 68));
    // The wider inset of 25 is on the side facing the avatar, left for the staff and right for the
    // reader.
    content_->setContentEdgeInsets(staff ? platform::EdgeInsets(10, 25, 10, 15) : platform::EdgeInsets(10, 15, 10, 25));
    content_->setBackgroundImage(platform::Image::named(staff ? "feedback_chat_bubble_left" : "feedback_chat_bubble_right"));
}

std::shared_ptr<ChatView> ChatView::initWithFrame(const Rect& frame) {
    auto v = std::make_shared<ChatView>();
    v->setFrame(frame);
    // Kept out of the constructor because the layout calls shared_from_this, which needs an owning
    // shared_ptr to exist already.
    v->layoutChatBaseView();
    return v;
}

void ChatView::layoutChatBaseView() {
    const double w = frame().size.width, h = frame().size.height;
    auto self = std::static_pointer_cast<ChatView>(shared_from_this());
    table_ = platform::TableView::initWithFrame_style(Rect(0, 0, w, h - 50), platform::TableViewStyle::Plain);
    table_->setBackgroundColor(Color::rgb255(235, 235, 235));
    table_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    table_->setAllowsSelection(false);
    table_->setDataSource(self);
    table_->setDelegate(self);
    addSubview(table_);
    bar_ = platform::View::create(Rect(0, h - 50, w, 50));
    bar_->setBackgroundColor(Color::rgb255(206, 206, 206));
    addSubview(bar_);
    // The subtractions are the left margin, the gap, the send button and the right margin. At a
    // width of 320 the field is 245 wide and ends at 255, and the button covers 260 to 310.
    field_ = platform::TextField::create(Rect(10, 5, w - 10 - 5 - 50 - 10, 40));
    field_->setBackgroundColor(Color::white());
    field_->layer().borderWidth = 1;
    field_->layer().borderColor = Color::rgb255(206, 206, 206);
    field_->layer().cornerRadius = 5;
    field_->setPlaceholder("请填写留言");
    // An empty view used as padding, so that the text does not touch the field's rounded edge.
    field_->setLeftView(platform::View::create(Rect(0, 0, 10, 40)));
    field_->setLeftViewMode(platform::TextFieldViewMode::Always);
    field_->setDelegate(self);
    // A message typed and left unsent earlier in this login is there again; each change is kept.
    field_->setText(Drafts::text(DraftTarget::feedbackMessage()));
    field_->addTarget(self, [](platform::Control& c) {
        Drafts::keep(DraftTarget::feedbackMessage(), static_cast<platform::TextField&>(c).text());
    }, platform::kControlEventEditingChanged);
    bar_->addSubview(field_);
    send_ = platform::Button::create(Rect(field_->frame().maxX() + 5, 5, 50, 40));
    send_->setTitle("发送");
    send_->setTitleColor(Color::rgb255(154, 154, 154));
    // The closures below are held by objects this view owns, so they take it weakly to avoid a
    // cycle.
    std::weak_ptr<ChatView> weak = self;
    send_->addTarget(self, [weak](platform::Control&) {
        if (auto s = weak.lock()) s->sendMessage();
    }, platform::kControlEventTouchUpInside);
    bar_->addSubview(send_);
    auto tap = platform::TapGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->hidesKeyboard();
    });
    table_->addGestureRecognizer(tap);
    // The centre holds the view weakly, so observing ends when the view goes away.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(self, platform::kKeyboardWillShowNotification, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyBoardWillShow(n);
    });
    center.addObserver(self, platform::kKeyboardWillHideNotification, [weak](const platform::Notification& n) {
        if (auto s = weak.lock()) s->keyBoardWillHide(n);
    });
}

namespace {
// Falls back to the platform's default duration when the notification carries none.
double keyboardDuration(const platform::Notification& note) {
    const double* d = note.info<double>(platform::kKeyboardAnimationDurationUserInfoKey);
    return d ? *d : platform::kKeyboardAnimationDuration;
}
}  // namespace

// Without a keyboard frame, or before the layout exists, nothing moves.
void ChatView::keyBoardWillShow(const platform::Notification& note) {
    const Rect* keyboard = note.info<Rect>(platform::kKeyboardFrameEndUserInfoKey);
    if (!keyboard || !table_ || !bar_) return;
    const double k = keyboard->size.height, w = bounds().size.width, h = bounds().size.height;
    // The table rises only as far as keeps the last row above the risen bar, never more than the
    // keyboard: a short conversation stays where it is, a full one moves up with the bar.
    double lift = 0;
    if (!frames_.empty()) {
        const auto last = platform::IndexPath::forRow_inSection(static_cast<long>(frames_.size()) - 1, 0);
        // Converting from the table accounts for its scroll position; subtracting the table's
        // origin undoes a lift already applied, so a second notification with the keyboard up does
        // not count it twice.
        const double rowBottom =
            convertRect_fromView(table_->rectForRowAtIndexPath(last), table_.get()).maxY() - table_->frame().origin.y;
        // With h = 504 and k = 216 the risen bar's top is at 238. A last row ending at 300 lifts
        // the table by 62, one ending at 200 by 0, and one ending at 454 by the full 216.
        lift = std::clamp(rowBottom - (h - 50 - k), 0.0, k);
    }
    auto table = table_;
    auto bar = bar_;
    platform::View::animateWithDuration(keyboardDuration(note), [table, bar, w, h, k, lift] {
        bar->setFrame(Rect(0, h - 50 - k, w, 50));
        table->setFrame(Rect(0, -lift, w, h - 50));
    });
}

// Puts both views back where layoutChatBaseView placed them.
void ChatView::keyBoardWillHide(const platform::Notification& note) {
    if (!table_ || !bar_) return;
    const double w = bounds().size.width, h = bounds().size.height;
    auto table = table_;
    auto bar = bar_;
    platform::View::animateWithDuration(keyboardDuration(note), [table, bar, w, h] {
        bar->setFrame(Rect(0, h - 50, w, 50));
        table->setFrame(Rect(0, 0, w, h - 50));
    });
}

// Replaces the whole conversation: a message added locally and not in the new list disappears from
// view.
void ChatView::setMessageArray(const std::vector<Message>& messages) {
    messages_ = messages;
    frames_.clear();
    // Far enough in the past that the first message gets a time line.
    double previous = -1e18;
    for (auto m : messages_) {
        MessageFrame f;
        // Compared with the message just before, not with the last time line shown: messages at 0,
        // 50 and 100 seconds after the first get only the first line. It must come before
        // setMessage, which lays the row out by it.
        f.showTime = m.time - previous > 60;
        m.iconUrl = userAvatarUrl_;
        f.setMessage(m);
        previous = m.time;
        frames_.push_back(f);
    }
    if (table_) table_->reloadData();
    scrollToLatestMessage();
}

void ChatView::scrollToLatestMessage() {
    // An empty list has no last row; the index below would be -1.
    if (!table_ || frames_.empty()) return;
    // The table must learn of a newly added row before it is asked to scroll to it.
    table_->reloadData();
    table_->scrollToRowAtIndexPath(platform::IndexPath::forRow_inSection(static_cast<long>(frames_.size()) - 1, 0),
                                   platform::TableViewScrollPosition::Bottom, true);
}

void ChatView::hidesKeyboard() {
    if (field_) field_->resignFirstResponder();
}

// Blank text is left in the field and goes no further. Other text is sent as typed, untrimmed, and
// its draft is settled only after the field is cleared.
void ChatView::sendMessage() {
    hidesKeyboard();
    const std::string text = field_->text();
    if (platform::text::trim(text).empty()) return;
    addMessageWithContent(text);
    field_->setText("");
    Drafts::sent(DraftTarget::feedbackMessage(), text);
}

bool ChatView::textFieldShouldReturn(platform::TextField&) {
    sendMessage();
    return true;
}

void ChatView::addMessageWithContent(const std::string& text) {
    // The delegate posts first, and a refusal adds no row. With no delegate the message is shown
    // without being posted.
    if (auto d = delegate_.lock(); d && !d->postMessage(text)) return;
    Message m;
    m.content = text;
    m.setTime(platform::DateFormat::now());
    m.iconUrl = userAvatarUrl_;
    m.type = 0;
    // showTime stays false, so a message just sent has no time line until setMessageArray rebuilds
    // the rows.
    MessageFrame f;
    f.setMessage(m);
    messages_.push_back(m);
    frames_.push_back(f);
    scrollToLatestMessage();
}

// Undoes addMessageWithContent after a failed post. If a fetch has meanwhile replaced the list, no
// row may match, but the text still goes back to the field.
void ChatView::takeBackUnsentMessage(const std::string& text) {
    // The latest message of the reader's added here (not fetched: no SDK entry) with this text.
    auto local = [&text](const Message& m) { return m.type == 0 && m.dict.isMissing() && m.content == text; };
    // Searching from the end takes the latest of several equal messages. The test comes before the
    // decrement, so the unsigned index stops cleanly at 0 and an empty list is skipped.
    for (size_t i = frames_.size(); i-- > 0;)
        if (local(frames_[i].message)) {
            frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    for (size_t i = messages_.size(); i-- > 0;)
        if (local(messages_[i])) {
            messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (table_) table_->reloadData();
    if (!field_) return;
    // Whatever was typed since stays after it.
    const std::string typed = field_->text();
    // A failed "hello" with "again" typed since becomes "hello again"; a blank field gets just
    // "hello".
    field_->setText(platform::text::trim(typed).empty() ? text : text + " " + typed);
    // Stored explicitly, so that the restored text is still there if the page is left before it is
    // sent again.
    Drafts::keep(DraftTarget::feedbackMessage(), field_->text());
}

std::shared_ptr<platform::TableViewCell> ChatView::tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                                  const platform::IndexPath& ip) {
    // The cast gives null both when no cell is waiting and when it is of another class; either way
    // a new one is made.
    auto cell = std::dynamic_pointer_cast<MessageCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) cell = MessageCell::initWithStyle_reuseIdentifier("Cell");
    // The row is a valid index because the row count is frames_.size() and each change to frames_
    // is followed by a reload.
    cell->setMessageFrame(frames_[static_cast<size_t>(ip.row)]);
    return cell;
}

double ChatView::tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath& ip) {
    return frames_[static_cast<size_t>(ip.row)].cellHeight;
}

void FeedbackChatViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::white());
    // The screen's size, not the view's as it is loaded (which is not yet the screen's): the input bar
    // sits on the screen's bottom edge, with nothing under it.
    const auto size = platform::Screen::mainScreen().bounds().size;
    chatView_ = ChatView::initWithFrame(Rect(0, 64, size.width, size.height - 64));
    // Set before any message arrives, since the address is copied into each message as its row is
    // built.
    chatView_->setUserAvatarUrl(AppGlobalData::shareAppGlobalData()->user()->faceImage().value_or(""));
    chatView_->setDelegate(std::static_pointer_cast<FeedbackChatViewController>(shared_from_this()));
    v->addSubview(chatView_);
    // Asked for only once chatView_ exists: the reply is dropped when there is no chat view to
    // fill.
    requestDataFromUmeng();
    auto bar = TopBarView::initWithFrame(Rect(0, 0, size.width, 50));
    bar->setDelegate(std::static_pointer_cast<FeedbackChatViewController>(shared_from_this()));
    if (bar->title()) bar->title()->setText("问题反馈");
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    // Added last, so the bar lies above the chat view.
    v->addSubview(bar);
}

// The callback ignores the error it is given and shows whatever conversation the SDK holds then;
// if that is not a list, the page is set to an empty one.
void FeedbackChatViewController::requestDataFromUmeng() {
    std::weak_ptr<FeedbackChatViewController> weak = std::static_pointer_cast<FeedbackChatViewController>(shared_from_this());
    platform::FeedbackSdk::sharedInstance().get([weak](const std::optional<std::string>&) {
        auto s = weak.lock();
        if (!s || !s->chatView_) return;
        std::vector<Message> messages;
        const Value list = platform::FeedbackSdk::sharedInstance().topicAndReplies();
        if (list.isList())
            for (const auto& entry : list.items()) {
                Message m;
                m.setDict(entry);
                messages.push_back(m);
            }
        s->chatView_->setMessageArray(messages);
    });
}

// True means only that the post was started, which lets the row appear at once; a later failure is
// handled in the callback.
bool FeedbackChatViewController::postMessage(const std::string& text) {
    if (platform::text::trim(text).empty()) return false;
    std::weak_ptr<FeedbackChatViewController> weak = std::static_pointer_cast<FeedbackChatViewController>(shared_from_this());
    // Remembered now so that a failure arriving after a change of login does not leave this text
    // as a draft in the new one.
    const LoginGeneration sentIn = LoginGeneration::current();
    platform::FeedbackSdk::sharedInstance().post(Value::map({{"content", text}}), [weak, text, sentIn](const std::optional<std::string>& error) {
        if (!error) return;
        // Not sent: it leaves the list and goes back to the field, to be sent again; the reader is told.
        // With the page gone it is the draft the page opens with next, in the same login.
        if (auto s = weak.lock(); s && s->chatView_) s->chatView_->takeBackUnsentMessage(text);
        else if (sentIn.isCurrent() && Drafts::text(DraftTarget::feedbackMessage()).empty())
            Drafts::keep(DraftTarget::feedbackMessage(), text);
        // Shown on any failure, whether or not the page still exists.
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("留言发送失败，请稍后再试", 2);
    });
    return true;
}

void FeedbackChatViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
