#pragma once
// A small pop-up list for choosing a way to pay: a green title over a table whose rows come from a
// data source; the choice (or a cancel) goes to a delegate. Shown over a dimmed full-screen overlay
// that closes it when tapped. Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace platform {
class Control;
class Label;
}  // namespace platform
class ChoosePayTypeView;

class ChoosePayTypeViewDataSource {
public:
    virtual ~ChoosePayTypeViewDataSource() = default;
    virtual long popoverListView_numberOfRowsInSection(ChoosePayTypeView& list, long section) = 0;
    virtual std::shared_ptr<platform::TableViewCell> popoverListView_cellForIndexPath(ChoosePayTypeView& list,
                                                                                     const platform::IndexPath& ip) = 0;
};

class ChoosePayTypeViewDelegate {
public:
    virtual ~ChoosePayTypeViewDelegate() = default;
    virtual bool answersDidSelect() const { return false; }
    virtual void popoverListView_didSelectIndexPath(ChoosePayTypeView& /*list*/, const platform::IndexPath& /*ip*/) {}
    virtual bool answersCancel() const { return false; }
    virtual void popoverListViewCancel(ChoosePayTypeView& /*list*/) {}
    virtual bool answersHeight() const { return false; }
    virtual double popoverListView_heightForRowAtIndexPath(ChoosePayTypeView& /*list*/, const platform::IndexPath& /*ip*/) {
        return 0;
    }
};

class ChoosePayTypeView : public platform::View,
                          public platform::TableViewDataSource,
                          public platform::TableViewDelegate {
public:
    static std::shared_ptr<ChoosePayTypeView> initWithFrame(const platform::Rect& frame);
    explicit ChoosePayTypeView(const platform::Rect& frame) : platform::View(frame) {}

    void setTitle(const std::string& title);
    void show();
    void dismiss();
    void setDatasource(std::weak_ptr<ChoosePayTypeViewDataSource> d) { datasource_ = std::move(d); }
    void setDelegate(std::weak_ptr<ChoosePayTypeViewDelegate> d) { delegate_ = std::move(d); }
    // A touch that ends on the pop-up outside its list cancels.
    void cancelTouch();
    void touchesEnded(const platform::Touches& touches) override;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    std::shared_ptr<platform::TableView> listView;
    std::shared_ptr<platform::Label> titleView;
    std::shared_ptr<platform::Control> overlayView;

private:
    std::weak_ptr<ChoosePayTypeViewDataSource> datasource_;
    std::weak_ptr<ChoosePayTypeViewDelegate> delegate_;
};
