/*
 * Holds the views that show search data and pass the person's choice on, without a search call
 * among their declarations. The list setters here store a copy and do nothing else, so new data
 * appears only after a further step such as drawCloudView, updateData or a table reload.
 * TypeAheadView and ComicListView act as data source and delegate for a table they own.
 * ComicListView is also a ComicListCellDelegate, the interface its rows report through, and its
 * own delegate has that same interface under another name, so a chosen comic can travel from row
 * to list to page unchanged.
 */
#pragma once
// The panels of the older search page: a cloud of up to ten hot keywords, the last searches as
// suggestions, and the result list whose rows can highlight the searched text.
#include <memory>
#include <string>
#include <vector>

#include "class/search/SearchServices.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"

// Forward declarations are enough here because these types are used only through shared_ptr or
// references. Code that creates one or calls its methods needs the full header.
class SearchComicDTO;
class ZorRefreshTableHeaderView;
namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class CloudTagViewDelegate {
public:
    virtual ~CloudTagViewDelegate() = default;
    virtual void enterComicList(const std::string& keyword) = 0;
};

class CloudTagView : public platform::View {
public:
    static constexpr int kMaxTags = 10;
    static constexpr long kFirstTag = 1001;
    // Whole layouts tried before the last one is kept although it runs past the bottom.
    static constexpr int kMaxLayouts = 50;
    using View::View;
    static std::shared_ptr<CloudTagView> initWithCloudTag(const platform::Rect& frame);

    // Replaces the stored tags and leaves the buttons on screen as they are. drawCloudView is a
    // separate call.
    void setComicCloudTagList(const std::vector<CloudTag>& list) { comicCloudTagList = list; }
    void drawCloudView(const platform::Rect& rect);
    void getWidthAndBackgroundImageOfTagBtn_withCloudTag(platform::Button& button, const CloudTag& tag);
    void cloudTagClick(platform::Button& button);

    std::vector<CloudTag> comicCloudTagList;
    // Held weakly so that the cloud doesn't keep its listener alive. It must be locked and tested
    // before use, since it may be unset or already gone.
    std::weak_ptr<CloudTagViewDelegate> delegate;
};

class TypeAheadDisplayDelegate {
public:
    virtual ~TypeAheadDisplayDelegate() = default;
    virtual void TypeAheadValueSelected(const std::string& text) = 0;
};

class TypeAheadView : public platform::View, public platform::TableViewDataSource, public platform::TableViewDelegate {
public:
    using View::View;
    static std::shared_ptr<TypeAheadView> initWithFrame(const platform::Rect& frame);
    // The row count is read straight from this list, so the table has to be reloaded after a
    // change. Until then an index path from the old list can lie past the end of a shorter new
    // one.
    void setTypeAheadValueList(const std::vector<std::string>& list) { typeAheadValueList = list; }
    void positionWithRect(const platform::Rect& rect);
    // Only hides the panel. The strings and the table stay, so showing it again without a new list
    // brings back the previous suggestions.
    void hideTypeAhead() { setHidden(true); }

    // The section is ignored, which suits a table with a single section: a second one would report
    // the same rows again. An empty list gives no rows.
    long tableView_numberOfRowsInSection(platform::TableView&, long) override { return long(typeAheadValueList.size()); }
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView&,
                                                                             const platform::IndexPath&) override;
    bool answersHeightForRow() const override { return true; }
    // With a fixed 40 points a row, five suggestions need 200 points of height.
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 40; }
    void tableView_didSelectRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;

    std::shared_ptr<platform::TableView> typeAheadTableView;
    std::vector<std::string> typeAheadValueList;
    std::weak_ptr<TypeAheadDisplayDelegate> delegate;
};

class ComicListCellDelegate {
public:
    virtual ~ComicListCellDelegate() = default;
    virtual void enterComicDetailView(const std::shared_ptr<SearchComicDTO>& comic) = 0;
};
using ComiclistViewDelegate = ComicListCellDelegate;

class ComicListCell : public platform::TableViewCell {
public:
    static constexpr long kHighlightTag = 100010;
    static std::shared_ptr<ComicListCell> create(double width);
    using TableViewCell::TableViewCell;
    void layoutComicListCell(const std::shared_ptr<SearchComicDTO>& comic);
    void setComicList(const std::shared_ptr<SearchComicDTO>& comic);
    void comicInfClick();
    static std::string updateDayText(double secondsSince);

    std::shared_ptr<SearchComicDTO> comicInf;
    bool isCurrentSearchState = false;
    std::string searchKey;
    int32_t comicserial = 0;
    std::shared_ptr<platform::Label> comicNameLabel, details, updateTime, nickname;
    std::shared_ptr<platform::Button> comicCoverBtn;
    std::shared_ptr<platform::ImageView> exclusiveImage;
    // The list that owns the table of rows can itself be this delegate. A strong pointer would
    // close a circle from list to table to row and back, and none of them would be freed.
    std::weak_ptr<ComicListCellDelegate> delegate;
};

class ComicListView : public platform::View,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate,
                      public ComicListCellDelegate {
public:
    static constexpr const char* kNothingFound = " 很抱歉，没有您要找的漫画。我们将尽快收录相关的原创漫画";
    using View::View;
    static std::shared_ptr<ComicListView> initWithFrame(const platform::Rect& frame);
    // Copies the vector but shares the comics in it, so a change made to one comic elsewhere is
    // seen here too, while adding or removing entries elsewhere is not.
    void setComicsList(const std::vector<std::shared_ptr<SearchComicDTO>>& list) { comicsList = list; }
    void setSearchKey(const std::string& key) { searchKey = key; }
    void setHighLightDisplaySearchkey(bool on) { highLightDisplaySearchkey = on; }
    void updateData();
    // Shows the rows a further page added at the end, the list staying where the person scrolled it.
    void showMoreRows();
    void initTableViewHeadView();
    void enterComicDetailView(const std::shared_ptr<SearchComicDTO>& comic) override;

    long tableView_numberOfRowsInSection(platform::TableView&, long) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView&,
                                                                             const platform::IndexPath&) override;
    bool answersHeightForRow() const override { return true; }
    // The height depends on the whole list and not on the row: 59 while comicsList is empty, 99 as
    // soon as it has an entry. Filling an empty list or emptying a full one therefore changes the
    // row height, and the table must be reloaded with it.
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override {
        return comicsList.empty() ? 59 : 99;
    }
    void tableView_didSelectRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    // The table's drags go to the pull-up strip.
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;

    std::shared_ptr<platform::TableView> comicListTableView;
    // Below the rows while the service has more; the page that pages the list puts it there.
    std::shared_ptr<ZorRefreshTableHeaderView> pullUpRefreshView;
    bool highLightDisplaySearchkey = false;
    std::vector<std::shared_ptr<SearchComicDTO>> comicsList;
    std::weak_ptr<ComiclistViewDelegate> delegate;
    std::string searchKey;
};
