#pragma once
// The downloaded and downloading chapters of one comic, opened from the downloads page: one row per
// chapter record with its state, percentage and progress bar; start all, pause all, start or pause one
// chapter from its row; an edit mode that deletes the selected chapters (files, records, counters);
// a finished chapter opens the reader; the header opens the comic's detail page.
//
// Main thread only; the deletion of files and records runs on a worker.
#include <memory>
#include <mutex>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/download/DownloadPageDelegates.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class DownloadChapter1;
class DownLoadDetailTableView;

class Kuv_Two_DetailDownLoadViewController : public platform::ViewController,
                                             public NotDetailLabelDelegate,
                                             public TopBarViewDelegate,
                                             public TqAlertViewDelegate {
public:
    static constexpr const char* kNibName = "Kuv_Two_DetailDownLoadViewController2";
    static constexpr const char* kTitle = "下载详情";
    static constexpr long kDeleteAlertTag = 11111;

    static std::shared_ptr<Kuv_Two_DetailDownLoadViewController> init();
    ~Kuv_Two_DetailDownLoadViewController() override;

    void setComicName(std::string v) { comicName_ = std::move(v); }
    const std::string& comicName() const { return comicName_; }
    void setComicID(std::string v) { comicID_ = std::move(v); }
    const std::string& comicID() const { return comicID_; }
    void setDelegate(std::weak_ptr<reloadDownLoadVCDelegate> d) { delegate_ = std::move(d); }
    bool isDeling() const { return isDeling_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void allStart();
    void allStop();
    void edit();
    void cancel();
    void allSel();
    void del();
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void deleteDownloadChapter();
    void pushComicHomePage();
    void pushToRead(const std::shared_ptr<DownloadChapter1>& record);
    void back();
    void backLastPage() override { back(); }
    void checkBtnStatus();
    void hiddenOrShowLoadBtn();

    std::shared_ptr<TopBarView> topBarView;
    std::shared_ptr<DownLoadDetailTableView> detailDownLoadTableView;
    std::shared_ptr<platform::Button> detailDownLoadLabel;  // the header: a tap opens the comic's page
    std::shared_ptr<platform::ImageView> wushujuImg;
    std::shared_ptr<platform::Button> allStartBtn, allStopBtn, editBtn, cancelBtn, allSelBtn, delBtn;

private:
    std::shared_ptr<Kuv_Two_DetailDownLoadViewController> self() {
        return std::static_pointer_cast<Kuv_Two_DetailDownLoadViewController>(shared_from_this());
    }
    void observeComic(bool on);
    void finishDeletion(bool emptied);

    std::string comicID_;
    std::string comicName_;
    std::weak_ptr<reloadDownLoadVCDelegate> delegate_;
    bool isDeling_ = false;
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};
