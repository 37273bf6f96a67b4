/*
 * Ties the top bar, the star view and the grade service together by being the delegate of all
 * three. A chosen star is only stored in ratInter; it leaves the page with the next request.
 */
#pragma once
// The comic's grade page: its cover, the average grade as one to five stars with the number of readers
// who graded, and a logged-in reader's own grade sent with the submit button. Main thread only.
#include <memory>

#include "class/common/TopBarView.h"
#include "class/detail/StarRatingView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class ComicGradeService;
class ComicInfoDTO;

class ComicGradeViewController : public platform::ViewController,
                                 public TopBarViewDelegate,
                                 public HttpBaseServiceDelegate,
                                 public StarRatingViewDelegate {
public:
    static constexpr const char* kNibName = "ComicGradeViewController";
    static constexpr const char* kPageName = "评分页";

    ComicGradeViewController();
    ~ComicGradeViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void submitUsercommentary();
    // "get" asks for the current grade; any other value is treated as sending one, and its success
    // closes the page.
    void beginRequestData(const std::string& act);
    void refreshview_comicScore(long count, float score);
    void backLastPage() override;
    void optionExecute() override {}
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void starRatingView_didChooseGrade(StarRatingView&, long grade) override { ratInter = grade; }

    std::shared_ptr<ComicInfoDTO> comicInfoDTO;
    // Stays 0 until the star view reports a choice. The average shown by refreshview_comicScore
    // does not change it.
    long ratInter = 0;
    // Kind of the last request sent, read when its reply arrives.
    bool isGrade = false;
    // Null until viewDidLoad has run.
    const std::shared_ptr<ComicGradeService>& comicGradeService() const { return comicGradeService_; }

    std::shared_ptr<TopBarView> topView;
    std::shared_ptr<StarRatingView> starView;
    // This label, the cover and the submit button are filled in by the interface file's builder,
    // so they are null before the view loads.
    std::shared_ptr<platform::Label> personNumLabel;
    std::shared_ptr<platform::ImageView> comicImageView;
    std::shared_ptr<platform::Button> submitButton;

private:
    std::shared_ptr<ComicGradeService> comicGradeService_;
};
