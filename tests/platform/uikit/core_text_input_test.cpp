/*
 * Checks how text fields and text views start, change and end editing, and what they announce
 * meanwhile. Delegate calls and notifications go into one log, so tests can compare their order
 * across both. Input is simulated and passes the delegate's checks before the text changes. The
 * keyboard's did-show and did-hide notifications arrive when a test moves the manual clock on.
 */
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"

using namespace platform;

namespace {

// Lets the delegate write into the fixture's log without knowing the fixture. The delegate uses it
// unchecked, so it must point at a live log for as long as a field may call back.
std::vector<std::string>* gInputLog = nullptr;

class InputFieldDelegate : public TextFieldDelegate {
  public:
    bool allowBegin = true, allowEnd = true;
    size_t maxLength = 100;
    bool textFieldShouldBeginEditing(TextField&) override {
        gInputLog->push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { gInputLog->push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override {
        gInputLog->push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField&) override { gInputLog->push_back("didEnd"); }
    bool textField_shouldChangeCharactersInRange_replacementString(TextField& tf, TextRange r,
                                                                  const std::string& s) override {
        // This is the length after the change, in UTF-16 units: with 漫画ab and a limit of 4, typing
        // c gives 4 - 0 + 1 = 5 and is refused. The arithmetic is unsigned and relies on the range
        // lying inside the text.
        return AttributedString::utf16Length(tf.text()) - r.length + AttributedString::utf16Length(s) <= maxLength;
    }
    bool textFieldShouldReturn(TextField& tf) override {
        gInputLog->push_back("shouldReturn");
        tf.resignFirstResponder();
        return true;
    }
};

class CoreTextInput : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        gInputLog = &log;
        window = Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        field = TextField::create({10, 100, 300, 40});
        window->addSubview(field);
        delegate = std::make_shared<InputFieldDelegate>();
        field->setDelegate(delegate);
        auto& nc = NotificationCenter::defaultCenter();
        for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                 kKeyboardWillHideNotification, kKeyboardDidHideNotification,
                                 kTextFieldTextDidBeginEditingNotification, kTextFieldTextDidEndEditingNotification,
                                 kTextFieldTextDidChangeNotification}) {
            // The centre is shared and the handler captures this fixture, so the tokens are kept
            // and removed in `TearDown`.
            tokens.push_back(nc.addObserver(name, [this](const Notification& n) {
                log.push_back(n.name);
                // Only notifications that carry these keys change the two fields, so they hold the
                // latest keyboard values.
                if (auto f = n.info<Rect>(kKeyboardFrameEndUserInfoKey)) endFrame = *f;
                if (auto d = n.info<double>(kKeyboardAnimationDurationUserInfoKey)) duration = *d;
            }));
        }
    }
    void TearDown() override {
        // Observers go first, so ending the edit below adds no more notifications to the log.
        for (auto t : tokens) NotificationCenter::defaultCenter().removeToken(t);
        if (Responder::currentFirstResponder()) field->endEditing(true);
        UITest::TearDown();
        // Cleared last, because a delegate call made during the steps above still writes through
        // it.
        gInputLog = nullptr;
    }
    std::vector<std::string> log;
    std::vector<uint64_t> tokens;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<InputFieldDelegate> delegate;
    Rect endFrame;
    double duration = 0;
};
using InputLog = std::vector<std::string>;

}  // namespace

TEST_F(CoreTextInput, KeyboardNotificationsAroundFirstResponder) {
    EXPECT_TRUE(field->becomeFirstResponder());
    // The delegate hears first, then the notification goes out, and the keyboard comes last. The
    // did-show entry is missing here, as it comes only once the animation time has passed on the
    // manual clock.
    EXPECT_EQ(log, (InputLog{"shouldBegin", "didBegin", kTextFieldTextDidBeginEditingNotification,
                             kKeyboardWillShowNotification}));
    EXPECT_EQ(endFrame, Rect(0, 568 - kKeyboardHeight, 320, kKeyboardHeight));
    EXPECT_DOUBLE_EQ(duration, kKeyboardAnimationDuration);
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());
    log.clear();
    advance(kKeyboardAnimationDuration);
    EXPECT_EQ(log, InputLog{kKeyboardDidShowNotification});
    log.clear();
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(log, (InputLog{"shouldEnd", "didEnd", kTextFieldTextDidEndEditingNotification,
                             kKeyboardWillHideNotification}));
    // A hidden keyboard's end frame has its top at the window's lower edge, 568.
    EXPECT_EQ(endFrame.y(), 568);
    log.clear();
    advance(kKeyboardAnimationDuration);
    EXPECT_EQ(log, InputLog{kKeyboardDidHideNotification});
}

TEST_F(CoreTextInput, HandOverKeepsTheKeyboardAndRefusalsHold) {
    // This field has no delegate, so its begin and end show up in the log as notifications only.
    auto second = TextField::create({10, 200, 300, 40});
    window->addSubview(second);
    field->becomeFirstResponder();
    log.clear();
    second->becomeFirstResponder();
    // The first field ends editing without a hide; the keyboard is announced again for the second.
    EXPECT_EQ(log, (InputLog{"shouldEnd", "didEnd", kTextFieldTextDidEndEditingNotification,
                             kTextFieldTextDidBeginEditingNotification, kKeyboardWillShowNotification}));
    log.clear();
    // A delegate refusing to begin keeps everything as it is.
    delegate->allowBegin = false;
    // The delegate is asked before the other field has to give up, so a refusal leaves that one
    // editing.
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());
    // The window ends editing of whatever field edits inside it.
    log.clear();
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_EQ(log, (InputLog{kTextFieldTextDidEndEditingNotification, kKeyboardWillHideNotification}));
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
    // A refusal to end is overridden by a forced end.
    delegate->allowBegin = true;
    field->becomeFirstResponder();
    delegate->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->endEditing(true));
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
}

TEST_F(CoreTextInput, TypingEventsLimitsAndReturn) {
    int changed = 0;
    field->addAction([&](Control&) { ++changed; }, kControlEventEditingChanged);
    field->simulateTyping("abc");  // not editing: ignored
    EXPECT_EQ(field->text(), "");
    field->simulateTap({5, 5});  // a tap starts editing
    ASSERT_TRUE(field->isEditing());
    delegate->maxLength = 4;
    log.clear();
    field->simulateTyping("漫画ab");
    field->simulateTyping("c");  // refused: over the limit
    EXPECT_EQ(field->text(), "漫画ab");
    // Typing works character by character, so four accepted characters give four events; the
    // refused c gives none.
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), kTextFieldTextDidChangeNotification), 4);
    field->simulateBackspace();
    EXPECT_EQ(field->text(), "漫画a");
    field->setSecureTextEntry(true);
    EXPECT_EQ(field->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    EXPECT_TRUE(field->isClearButtonVisible());
    EXPECT_TRUE(field->simulateClearButton());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->displayedText(), field->placeholder());
    log.clear();
    field->simulateReturnKey();
    EXPECT_EQ(log.front(), "shouldReturn");
    EXPECT_FALSE(field->isEditing());
    field->setLeftPadding(12);
    EXPECT_EQ(field->textRect().x(), 12);

    // Side views sit at their edges, centred, and show only as their modes say.
    auto eye = View::create({0, 0, 30, 20});
    field->setRightView(eye);
    field->setRightViewMode(TextFieldViewMode::WhileEditing);
    field->layoutIfNeeded();
    // The field is 300 by 40, so a 30 by 20 view sits at 300 - 30 = 270 and (40 - 20) / 2 = 10.
    // The return key ended editing, so the view is hidden for now and the text keeps the full
    // width.
    EXPECT_EQ(eye->frame(), Rect(270, 10, 30, 20));
    EXPECT_TRUE(eye->isHidden());
    EXPECT_EQ(field->textRect().maxX(), 300);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->layoutIfNeeded();
    EXPECT_FALSE(eye->isHidden());
    EXPECT_EQ(field->textRect().maxX(), 270);
    EXPECT_EQ(field->leftView()->frame().x(), 0);
    EXPECT_FALSE(field->leftView()->isHidden());
}

TEST_F(CoreTextInput, TextViewEditsAtTheSelection) {
    struct Counter : TextViewDelegate {
        int changes = 0;
        bool textView_shouldChangeTextInRange_replacementText(TextView&, TextRange r, const std::string&) override {
            return r.location < 5;  // nothing from position 5 on
        }
        void textViewDidChange(TextView&) override { ++changes; }
    };
    auto tv = TextView::create({0, 300, 320, 100});
    window->addSubview(tv);
    auto d = std::make_shared<Counter>();
    tv->setDelegate(d);
    // Leaves the insertion point at the end, 5, where the delegate refuses changes. Setting text
    // from code is not reported as a change: the count below is 4, one for each character typed.
    tv->setText("hello");
    EXPECT_TRUE(tv->becomeFirstResponder());
    EXPECT_EQ(log.back(), kKeyboardWillShowNotification);
    EXPECT_FALSE(tv->simulateTyping("!"));  // at position 5: refused
    tv->setSelectedRange({0, 0});
    EXPECT_TRUE(tv->simulateTyping("Oh, "));
    EXPECT_EQ(tv->text(), "Oh, hello");
    EXPECT_EQ(d->changes, 4);
    EXPECT_EQ(tv->selectedRange(), (TextRange{4, 0}));
    // Removes the space at position 3, which is below 5 and so allowed.
    EXPECT_TRUE(tv->simulateBackspace());
    EXPECT_EQ(tv->text(), "Oh,hello");
    tv->setEditable(false);
    EXPECT_FALSE(tv->showsKeyboard());
}
