/*
 * Draws one recommendation block, a title row above a grid of covers with names, first with
 * placeholders and later with the comics given to loadRecommendItems. recommendInfo links the two
 * stages: it is set only when a list is accepted, and until then taps on the covers and on the
 * title row's button do nothing. Each cover button's tag is the index of its comic in itemsArray,
 * which is how a tap finds its comic. Both kinds of tap end in pushOnBookCity, which pushes the
 * new page and hides the tab bar.
 */
#include "class/bookcity/RecommendView.h"

#include "class/bookcity/ComicListViewController.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/RecommendInfo.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NameLabel.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

const Color kCoverBorder = Color::rgba(200 / 255.0, 200 / 255.0, 200 / 255.0, 1);

// Without the application object the new page is simply dropped.
void pushOnBookCity(const std::shared_ptr<ViewController>& vc) {
    auto app = AppServices::shared();
    if (!app) return;
    if (app->v11()) app->v11()->pushViewController(vc, true);
    if (app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
}

}  // namespace

// Position and width come from the caller, but the height is always kHeight. The content is built
// after construction, because cellView calls shared_from_this, which needs an existing shared
// owner.
std::shared_ptr<RecommendView> RecommendView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<RecommendView>(Rect(frame.origin.x, frame.origin.y, frame.size.width, kHeight));
    view->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    view->cellView();
    return view;
}

void RecommendView::cellView() {
    const double width = Screen::mainScreen().bounds().size.width;
    auto inner = View::create(Rect(0, 0, width, kHeight));
    inner->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    addSubview(inner);
    auto self = std::static_pointer_cast<RecommendView>(shared_from_this());
    // The handlers are held by buttons inside this view, so they take a weak pointer; a strong one
    // would keep the view alive for good.
    std::weak_ptr<RecommendView> weak = self;

    // The icon's parent is the view itself, not inner as for the other parts. It is made after
    // inner was added and so lies above inner's background.
    iconImage = Utility::createImageView_frame_parent_tag("recommendview_icon_default", Rect(0, 4, 24, 24), self, 0);
    titleLabel = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
        kDefaultTitle, Rect(29, 4, 100, 24), inner, false, 15, 0, Utility::colorWithHexString("666666"));
    totalButton = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        kTotalTitle, Rect(255, 4, 50, 24), inner, 15, 0, std::nullopt, std::nullopt,
        Utility::colorWithHexString("999999"),
        [weak](Control&) {
            if (auto v = weak.lock()) v->totalButtonPressed();
        },
        self);
    totalButton->setTitleColor(Utility::colorWithHexString("999999"), kControlStateNormal);
    totalButton->setTitleColor(Utility::colorWithHexString("999999"), kControlStateHighlighted);
    Utility::createImageView_frame_parent_tag("recommendview_icon_more", Rect(300, 10, 6, 11), inner, 0);
    Utility::createImageView_frame_parent_tag("recommendview_line_gray.png", Rect(0, 32, width, 1), inner, 0);
    Utility::createImageView_frame_parent_tag("recommendview_line_gray.png", Rect(0, 0, width, 1), inner, 0);

    // The two lists run in parallel: the same index means a cover and its name. Emptying both
    // keeps them in step if the content is built again.
    images.clear();
    labels.clear();
    for (int i = 0; i < kCoverCount; ++i) {
        // Three columns, with the row from integer division: i = 4 is column 1, row 1, so x = 13 +
        // 102 = 115 and the cover's top is 42 + 145 = 187. It ends at 187 + 115 = 302, 2 points
        // above its name at 159 + 145 = 304.
        const double x = 13 + (i % 3) * 102;
        auto cover = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
            "", Rect(x, 42 + (i / 3) * 145, 91, 115), inner, 15, i, "recommend_comic_default", std::nullopt,
            Color::clear(),
            [weak](Control& sender) {
                // One handler serves all covers, so the sender is needed to tell which was tapped.
                auto v = weak.lock();
                auto* b = dynamic_cast<Button*>(&sender);
                if (v && b) v->pushComicHomePageController(*b);
            },
            self);
        images.push_back(cover);
        // The comic's name under its cover opens it as the cover does.
        auto name = NameLabel::create(Rect(x, 159 + (i / 3) * 145, 91, 20), cover);
        name->setBackgroundColor(Color::clear());
        name->setText(kDefaultName);
        name->setNumberOfLines(0);
        name->setTextAlignment(TextAlignment::Center);
        name->setFont(Font::systemFont(13));
        name->setTextColor(Utility::colorWithHexString("333333"));
        inner->addSubview(name);
        labels.push_back(name);
    }
}

std::string RecommendView::shortName(const std::string& name) {
    // Counts UTF-16 units, not bytes: seven units stay whole, while the eight of "abcdefgh" become
    // "abcdef..".
    if (text::utf16Length(name) < 8) return name;
    return text::prefix(name, 6) + "..";
}

void RecommendView::loadRecommendItems(const std::shared_ptr<RecommendInfo>& info) {
    // All or nothing: a list with fewer than kCoverCount entries changes neither the covers nor
    // recommendInfo, so the block keeps what it showed. Entries beyond that count are not shown.
    if (!info || info->itemsArray.size() < static_cast<size_t>(kCoverCount)) return;
    recommendInfo = info;
    const ImagePtr placeholder = Image::named("recommend_comic_default.png");
    for (int i = 0; i < kCoverCount && i < static_cast<int>(images.size()); ++i) {
        const auto& comic = info->itemsArray[i];
        // An empty entry leaves its cover and name as they were, and a tap on that cover then
        // stops at the same test in pushComicHomePageController.
        if (!comic) continue;
        setImageWithURL(images[i], comic->cover().value_or(""), kControlStateNormal, placeholder);
        images[i]->layer().borderWidth = 1;
        images[i]->layer().borderColor = kCoverBorder;
        labels[i]->setText(shortName(comic->name().value_or("")));
    }
    iconImage->setContentMode(ContentMode::ScaleAspectFit);
    setImageWithURL(iconImage, info->titleIconUrl, Image::named("recommendview_icon_default.png"));
    titleLabel->setText(info->titleWithIcon);
}

void RecommendView::totalButtonPressed() {
    // An unfilled block has no list to open.
    if (!recommendInfo) return;
    // The list page gets the plain title, while the block itself shows titleWithIcon.
    auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(recommendInfo->title, recommendInfo->argName,
                                                                        recommendInfo->argValue);
    list->setIsCategory(true);
    pushOnBookCity(list);
}

void RecommendView::pushComicHomePageController(Button& cover) {
    // An unfilled block's covers are placeholders that lead nowhere.
    if (!recommendInfo) return;
    const long index = cover.tag();
    // The tag is checked against the current list before it serves as an index.
    if (index < 0 || index >= static_cast<long>(recommendInfo->itemsArray.size())) return;
    const auto& comic = recommendInfo->itemsArray[index];
    if (!comic) return;
    // Only name, id and cover are handed over; the other fields stay as init leaves them.
    auto dto = ComicInfoDTO::init();
    dto->setName(comic->name());
    dto->setComicId(comic->comicId());
    dto->setCoverUrl(comic->cover());
    pushOnBookCity(ComicHomePageController2::initWithComicInfoDTO(dto));
}
