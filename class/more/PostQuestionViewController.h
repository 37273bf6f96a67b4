#pragma once
// The feedback form: a description of the problem and a phone or QQ number, posted to the feedback
// SDK; the contact is kept in the SDK's stored user information so that the staff can answer.
#include <memory>
#include <string>

#include "class/common/Drafts.h"
#include "class/common/TopBarView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"

class PostQuestionViewController : public platform::ViewController,
                                   public TopBarViewDelegate,
                                   public platform::TextFieldDelegate,
                                   public platform::TextViewDelegate {
public:
    static constexpr const char* kPlaceholder = "尽可能的详细描述问题以方便我们对问题及时作出处理。";
    static constexpr const char* kGroupNumber = "312345678";
    static constexpr size_t kMaxLength = 2000;
    static std::shared_ptr<PostQuestionViewController> init() { return std::make_shared<PostQuestionViewController>(); }

    void viewDidLoad() override;
    // The description left unsent earlier in this login is there again (a text of another login goes).
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void textViewDidChange(platform::TextView& tv) override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    void optionExecute() override { postMessage(); }
    void showHistory();
    void postMessage();
    // Shows the first problem of the form in a 2 s notice; answers whether the form may be posted.
    bool checkMessage();
    void updateUserInfo();
    void hidesKeyboard();
    static bool isEmptyOrWhiteSpaceString(const std::string& text);
    static bool userContactIsEmpty();

    bool textFieldShouldReturn(platform::TextField& tf) override;
    bool textView_shouldChangeTextInRange_replacementText(platform::TextView& tv, platform::TextRange range,
                                                          const std::string& text) override;
    void textViewDidBeginEditing(platform::TextView& tv) override;
    bool textViewShouldEndEditing(platform::TextView& tv) override;

    const std::shared_ptr<platform::TextView>& feedbackContentTextView() const { return contentView_; }
    const std::shared_ptr<platform::TextField>& contactInfoTextField() const { return contactField_; }

private:
    void layoutBaseView();
    std::shared_ptr<platform::TextView> contentView_;
    std::shared_ptr<platform::TextField> contactField_;
    DraftShown shown_;
};
