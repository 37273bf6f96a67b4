#pragma once
// The monthly-ticket vote page of one comic: its ranking and this month's tickets, the reader's tickets
// left and how many more may go to this comic; the reader casts 1 to 3 tickets with an optional
// comment. Every appearance asks for fresh figures ("get"); a vote is a "cast" on the same request,
// after which the shared user's ticket count is updated and archived. A vote whose answer is lost is
// a spend like any other: the page asks the service for the comic's figures again (holding the spend
// open) and tells what they say, never a guess.
//
// Main thread only. The page owns its one request and cancels it when it goes away; a vote out holds
// the page until its outcome has been told, and the ask about a lost one outlives the page.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CustomAlertView.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"

class ComicInfoDTO;
class ComicYuePiaoService;
namespace platform {
class Button;
class Label;
class ScrollView;
}  // namespace platform

class ComicYuePiaoViewController : public platform::ViewController,
                                   public TopBarViewDelegate,
                                   public HttpBaseServiceDelegate,
                                   public TqAlertViewDelegate,
                                   public platform::TextViewDelegate,
                                   public platform::CustomAlertViewDelegate {
public:
    static constexpr long kLoginToRequestAlertTag = 123321;
    static constexpr long kLoginAlertTag = 10000;
    static constexpr long kNoTicketAlertTag = 10001;
    static constexpr long kFewTicketsAlertTag = 10002;
    static constexpr long kVoteLimitAlertTag = 10003;
    static constexpr long kVotedAlertTag = 20000;
    static constexpr long kRefusedAlertTag = 5555;
    static constexpr long kHelpDialogTag = 2000;
    static constexpr const char* kPageName = "月票页";
    static constexpr const char* kBusyText = "投票中";
    static constexpr const char* kCommentLengthText = "输入文字必须是6--300个字之间";
    static constexpr const char* kVipPageState = "我要月票充值VIP";
    // Told when the service's figures, asked after a vote's answer was lost, show no vote taken.
    static constexpr const char* kVoteNotTakenText = "投票未成功,没有使用月票,剩余%ld张月票";

    // What the service's figures, asked after a vote's answer was lost, say of that vote.
    enum class LostVote { Taken, NotTaken, Unknown, LoginEnded };

    static std::shared_ptr<ComicYuePiaoViewController> initWithComicInfoDTO(std::shared_ptr<ComicInfoDTO> dto);
    ~ComicYuePiaoViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void beginRequestData(const std::string& act);
    void refreshYuePiao();
    void initBtnImage();
    void showCustomAlert();
    void clostAlert();
    void oneYuePiaoBtnClick();
    void twoYuePiaoBtnClick();
    void threeYuePiaoBtnClick();
    void submitBtnClick();
    void becomeBtnClick() { showCustomAlert(); }
    void getYuePiao() { showCustomAlert(); }
    void closeKeyboard();
    // Empty, or 6 to 300 UTF-16 code units.
    bool textViewContent() const;

    // TopBarViewDelegate
    void backLastPage() override;
    void optionExecute() override { showCustomAlert(); }
    // HttpBaseServiceDelegate
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    // TqAlertViewDelegate
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    // The help dialog's button.
    void customAlertViewButtonTouchUpInside_clickedButtonAtIndex(platform::CustomAlertView& alert, long index) override;
    // Comment view
    bool textView_shouldChangeTextInRange_replacementText(platform::TextView& tv, platform::TextRange range,
                                                         const std::string& text) override;
    void textViewDidEndEditing(platform::TextView& tv) override;

    const std::shared_ptr<ComicYuePiaoService>& comicYuePiaoService() const { return comicYuePiaoService_; }
    const std::shared_ptr<ComicInfoDTO>& comicInfoDTO() const { return comicInfoDTO_; }
    int64_t yuePiaoNum() const { return yuePiaoNum_; }
    bool isGet() const { return isGet_; }
    int64_t total_count() const { return total_count_; }
    int64_t rank() const { return rank_; }
    int64_t month_ticket() const { return month_ticket_; }
    int64_t ticketNum() const { return ticketNum_; }
    int64_t voteNum() const { return voteNum_; }
    int64_t allowCast() const { return allowCast_; }

    std::shared_ptr<TopBarView> topBarView;
    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<platform::View> topView;
    std::shared_ptr<platform::Label> comicNameLabel, yuePiaoCountLabel, descriptionLabel;
    std::shared_ptr<platform::TextView> ContentText;
    std::shared_ptr<platform::Button> oneYuePiaoBtn, twoYuePiaoBtn, threeYuePiaoBtn, submitBtn, becomeVipBtn,
        getYuePiaoBtn;

    // Tells what the service said of a vote whose answer was lost: on `page` when it is still there
    // (its figures become the service's), else as a notice of its own. `figures` is the "returnData" of
    // the service's answer (Missing when there was none).
    static void lostVoteTold(const std::weak_ptr<ComicYuePiaoViewController>& page, LostVote outcome,
                             const platform::Value& figures, const std::string& comment);

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<ComicYuePiaoViewController> self() {
        return std::static_pointer_cast<ComicYuePiaoViewController>(shared_from_this());
    }
    void chooseTickets(int64_t n, const std::shared_ptr<platform::Button>& button);
    void castAfterConfirm(int64_t count);
    void askAfterLostVote();
    void takeFigures(const platform::Value& returnData);
    void keyboardWillShow(const platform::Notification& note);
    void keyboardWillHide(const platform::Notification& note);

    std::shared_ptr<ComicYuePiaoService> comicYuePiaoService_;
    std::shared_ptr<ComicInfoDTO> comicInfoDTO_;
    int64_t yuePiaoNum_ = 1;
    bool isGet_ = false;
    int64_t total_count_ = 0, rank_ = 0, month_ticket_ = 0, ticketNum_ = 0, voteNum_ = 0, allowCast_ = 0;
};
