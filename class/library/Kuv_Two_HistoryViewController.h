#pragma once
// The bookshelf tab's second page: the comics the user has read, newest first, from the stored recent
// reads. A row opens the comic; the tab's cloud button refills the list from the account's history (or
// offers the login), and its delete button toggles a delete mode in which ticked rows, or all of them,
// are deleted from the device only. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "class/common/TqAlertView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ManagedObjectContext;
}
class ComicInfoDTO;
class HistoryTableView;

class Kuv_Two_HistoryViewController : public platform::ViewController, public TqAlertViewDelegate {
public:
    static constexpr const char* kNibName = "Kuv_Two_HistoryViewController";
    static constexpr long kLoginPromptTag = 6001;
    static constexpr long kDeleteAlertTag = 2222;

    explicit Kuv_Two_HistoryViewController(const std::string& nibName = kNibName) : ViewController(nibName) {}
    ~Kuv_Two_HistoryViewController() override;
    static std::shared_ptr<Kuv_Two_HistoryViewController> initWithNibName_bundle_WithFrame(const std::string& nibName,
                                                                                          const platform::Rect& frame);
    static std::shared_ptr<Kuv_Two_HistoryViewController> initWithNibName_bundle(const std::string& nibName);

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // The list, made on first use.
    std::shared_ptr<HistoryTableView> historyTableView();
    // The page comes into view: the rows' times ("N秒钟前") are measured from now again, not from when
    // each row was last laid out.
    void showReadTimes();
    void isRead();
    void delHistory();
    void OpenLJT();
    void CloseLJT();
    void deleteAction();
    void deleteAllAction();
    void showComfirmDeleteAlertView(const std::string& message);
    void pushToComicDetailWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto);
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    long type() const { return type_; }
    const platform::Rect& tableRect() const { return tableRect_; }

    std::shared_ptr<platform::Button> deleteButton;
    std::shared_ptr<platform::Button> deleteAllButton;

private:
    void confirmedDelete();
    void leaveAfterDelete();
    std::shared_ptr<HistoryTableView> historyTableView_;
    // The rows tell whether each comic is on the shelf: a change of the shelf redraws them.
    std::weak_ptr<platform::ManagedObjectContext> shelfContext_;
    uint64_t shelfObserver_ = 0;
    long type_ = 0;
    platform::Rect tableRect_;
};
