#pragma once
// The downloads page, the third page of the bookshelf tab: every comic with download records, newest
// first (DownloadTableView, one DownLoadAllCell each), a status line naming the chapter being
// downloaded, and in delete mode two buttons to delete the selected comics or all of them. The tab's
// buttons reach it through notifications ("allDownLoad", "allStop", "OpenLJT", "CloseLJT"); a tap on a
// comic opens its download detail page.
//
// A standalone view controller: the tab creates it with the frame of its third page. Main thread only.
#include <memory>
#include <string>

#include "class/common/TqAlertView.h"
#include "class/download/DownloadPageDelegates.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform
class DownloadComic;
class DownloadManagerTwo;
class DownloadTableView;

class Kuv_Two_DownLoadViewController : public platform::ViewController,
                                       public NotLabelDelegate,
                                       public reloadDownLoadVCDelegate,
                                       public TqAlertViewDelegate {
public:
    static constexpr const char* kNibName = "Kuv_Two_DownLoadViewController2";
    static constexpr long kDeleteSelectedAlertTag = 321;
    static constexpr long kDeleteAllAlertTag = 123;
    static constexpr const char* kDeleteSelectedTitle = "删除";
    static constexpr const char* kDeleteAllTitle = "清空";

    // The page with its view laid out in the frame; it observes the tab's notifications from now on.
    static std::shared_ptr<Kuv_Two_DownLoadViewController> initWithNibName_bundle_WithFrame(const std::string& nib,
                                                                                             const std::string& bundle,
                                                                                             const platform::Rect& frame);
    ~Kuv_Two_DownLoadViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::shared_ptr<DownloadTableView>& downLoadTwoTableView();
    std::shared_ptr<platform::Label> downLoadLabel;
    std::shared_ptr<platform::Button> deleteSelectedButton;
    std::shared_ptr<platform::Button> deleteAllButton;
    bool editAndStopDownload() const { return editAndStopDownload_; }
    const platform::Rect& tableRect() const { return tableRect_; }

    // ---- notifications of the tab ----
    void OpenLJT();
    void CloseLJT();
    void allDownLoad();
    void allStop();
    void reSetDataArr();

    // ---- deleting ----
    void del();
    void allDel();
    void showComfirmDeleteAlertView_withTag(const std::string& message, long tag);
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void deleteOperation();

    void pushToDownloadDetail(const std::shared_ptr<DownloadComic>& comic);
    void changeLabelText(const std::string& text) override;
    void reloadDownLoadVCWithComicID(const std::string& comicId) override;

private:
    std::shared_ptr<Kuv_Two_DownLoadViewController> self() {
        return std::static_pointer_cast<Kuv_Two_DownLoadViewController>(shared_from_this());
    }
    void observe();
    void showDeleteButtons(bool shown);

    std::shared_ptr<DownloadManagerTwo> dlm_;
    std::shared_ptr<DownloadTableView> table_;
    platform::Rect tableRect_;
    bool editAndStopDownload_ = false;
};
