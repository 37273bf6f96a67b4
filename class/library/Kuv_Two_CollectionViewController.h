#pragma once
// The bookshelf tab's first page: the comics of the logged-in user's shelf, or of the temporary shelf
// while nobody is logged in, straight from the store, under a header saying how many are kept and how
// many more fit. A row opens the comic's detail page; the tab's cloud button synchronises the whole
// shelf (after a one-time prompt) and its delete button starts selection, in which the delete bar
// deletes the ticked comics or clears the shelf; a logged-in user's deletions go to the account as one
// delete list. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/common/TqAlertView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
class View;
}  // namespace platform
class Bookshelf1;
class BookshelfManager;
class CollectionTableView;
class ComicInfoDTO;
class User;

class Kuv_Two_CollectionViewController : public platform::ViewController, public TqAlertViewDelegate {
public:
    static constexpr const char* kNibName = "Kuv_Two_CollectionViewController";
    static constexpr long kTableTag = 100090;
    static constexpr long kLoginPromptTag = 5001;
    static constexpr long kSyncPromptTag = 5002;
    static constexpr long kDeleteAlertTag = 2222;
    static constexpr const char* kCollectionDefaultsKey = "isCollection";
    static constexpr double kDeleteBarHeight = 44;

    explicit Kuv_Two_CollectionViewController(const std::string& nibName = kNibName) : ViewController(nibName) {}
    ~Kuv_Two_CollectionViewController() override;
    static std::shared_ptr<Kuv_Two_CollectionViewController> initWithNibName_bundle_WithFrame(const std::string& nibName,
                                                                                              const platform::Rect& frame);
    static std::shared_ptr<Kuv_Two_CollectionViewController> initWithNibName_bundle(const std::string& nibName);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void fetchCollectionTableView();
    void finishSync();
    void UserIsLoginOrLogOut() { fetchCollectionTableView(); }
    void changeLabelText();
    void changeLabelColor_color2_isTmp(unsigned long first, unsigned long second, bool isTmp);
    void isCollection();
    void synBookShelfToService();
    void delCollection();
    void OpenLJT();
    void CloseLJT();
    void deleteAction();
    void deleteAllAction();
    void showComfirmDeleteAlertView(const std::string& message);
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void pushToComicDetailWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto);
    void selectSynchronousBookshelfDeleteArray(std::vector<std::shared_ptr<Bookshelf1>>& list);

    long type() const { return type_; }
    bool isAll() const { return isAll_; }
    double tableViewInitialHeight() const { return tableViewInitialHeight_; }

    std::shared_ptr<CollectionTableView> collectionTabelView;
    std::shared_ptr<platform::Label> collectionLabel;
    std::shared_ptr<platform::View> deleteBgVIew;
    std::shared_ptr<platform::Button> deleteButton;
    std::shared_ptr<platform::Button> deleteAllButton;

private:
    void deleteSelected();
    void clearShelf();
    void endSelection();
    std::shared_ptr<Kuv_Two_CollectionViewController> self() {
        return std::static_pointer_cast<Kuv_Two_CollectionViewController>(shared_from_this());
    }

    std::shared_ptr<User> user_;
    std::shared_ptr<BookshelfManager> bookshelfManager_;
    bool isAll_ = false;
    // The shelf manager's count of its entries, as last read (the entries themselves are not needed here).
    unsigned long listedCount_ = 0;
    long type_ = 0;
    double tableViewInitialHeight_ = 0;
};
