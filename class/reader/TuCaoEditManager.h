#pragma once
// One edit of one on-page comment: a new one placed where the reader tapped, or one of the reader's own
// taken off the page. A full-screen overlay over the reader shows the comment in the radial edit menu;
// confirm, delete and return hand the comment's record, in screen points, back to the reader, which
// converts it to picture pixels and sends the request. The reader closes the editor (0.3 s after the fan
// folds in the overlay goes). Main thread only.
#include <memory>
#include <string>

#include "class/reader/TucaoEditMenuView.h"
#include "class/service/LoginGeneration.h"
#include "platform/uikit/Geometry.h"

class ReaderController;
class TucaoDTO;
class TucaoView;
namespace platform {
class Timer;
class View;
}  // namespace platform

class TuCaoEditManager : public TucaoMenuViewDelegate, public std::enable_shared_from_this<TuCaoEditManager> {
public:
    static constexpr double kShrinkSeconds = 0.3;
    static constexpr double kNewTextFontSize = 10;
    static constexpr double kTextBound = 4000;

    // Keeps the reader (weakly) and lays the overlay, the screen as the reader is held, over its view.
    static std::shared_ptr<TuCaoEditManager> initWithScreenState_withParentPointer(
        int screenState, const std::shared_ptr<ReaderController>& reader);
    ~TuCaoEditManager() override;

    void setTucaoLocationPoint(platform::Point p) { tucaoLocationPoint_ = p; }
    void setTucaoStr(const std::string& s) { tucaoStr_ = s; }
    void setIsPublished(bool published) { isPublished_ = published; }
    // The login the comment in the editor was written or opened in (the one in use when the editor was
    // made, unless told otherwise): what it sends goes out only while that login lasts.
    void setWrittenIn(LoginGeneration login) { writtenIn_ = login; }
    LoginGeneration writtenIn() const { return writtenIn_; }
    // An own comment, its frame already in screen points.
    void setCurrentTuCaoView(const std::shared_ptr<TucaoView>& view) { currentTuCaoView_ = view; }

    // Builds the comment (new) or takes the own one, turns the fan away from the nearest corner and
    // shows the menu on the overlay.
    void showTucaoMenuView();
    // Folds the fan in and removes the overlay 0.3 s later; nothing without a menu.
    void hideEditTuCaoView();
    void shrinkMenu();

    void confirmPubTuCao() override;
    void deleteTuCaoView() override;
    void cancleEditTuCao() override;

    // The fan's turn for an anchor on a screen of that size.
    static double rotationForAnchor(platform::Point anchor, platform::Size screen);

    const std::shared_ptr<platform::View>& tucaoEditView() const { return tucaoEditView_; }
    const std::shared_ptr<TucaoEditMenuView>& tucaoEditMenuView() const { return tucaoEditMenuView_; }
    const std::shared_ptr<TucaoView>& currentTuCaoView() const { return currentTuCaoView_; }
    platform::Point tucaoLocationPoint() const { return tucaoLocationPoint_; }
    const std::string& tucaoStr() const { return tucaoStr_; }
    bool isPublished() const { return isPublished_; }
    // On screen until the overlay is removed.
    bool isShowing() const;

private:
    std::shared_ptr<TucaoDTO> transRectFromCurrentView();

    std::shared_ptr<platform::View> tucaoEditView_;
    std::string tucaoStr_;
    platform::Point tucaoLocationPoint_;
    std::shared_ptr<TucaoEditMenuView> tucaoEditMenuView_;
    std::shared_ptr<TucaoView> currentTuCaoView_;
    std::weak_ptr<ReaderController> reader_;
    std::shared_ptr<platform::Timer> shrinkTimer_;
    platform::Size screen_;
    bool isPublished_ = false;
    LoginGeneration writtenIn_ = LoginGeneration::current();
};
