// The boutique page's data and the special topics against the sample service: the front page fills
// every list of the page, and a topic's web page links its comics in the form that opens detail pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/bookcity/BoutiqueViewController.h"
#include "class/bookcity/WebViewViewController.h"
#include "class/service/SystemConfig.h"
#include "class/model/BannerInfo.h"
#include "class/model/RecommendInfo.h"
#include "class/model/SpecialModel.h"
#include "class/model/freeLimitModel.h"
#include "class/service/BoutiqueService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/SpecialService.h"
#include "platform/foundation/RunLoop.h"
#include "tests/e2e/SampleServiceSuite.h"

namespace {

using e2e::sendAndWait;

// Loads the front page and the topic list from the sample service and hands the replies to the
// page classes as the app would. The first test parses one reply into a controller that is built
// but not shown, then checks the arrays it filled. The second follows a topic through its web page
// to a comic link. Both finish by asking the detail request about a comic found on the way, so an
// id that merely looks right is not enough.
class BoutiqueE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
    }
};

TEST_F(BoutiqueE2E, TheFrontPageFillsEveryListOfThePage) {
    auto request = BoutiqueService::init();
    ASSERT_TRUE(sendAndWait(request));
    // A completed transfer says nothing about the service's verdict, so the code in the body is
    // checked before the reply is parsed.
    ASSERT_EQ(request->data()["code"].intValue(), 1) << request->responseData();

    auto page = std::make_shared<BoutiqueViewController>();
    page->parseJsonData(request->data());
    ASSERT_FALSE(page->recommendInfoArray.empty());
    for (const auto& block : page->recommendInfoArray) {
        EXPECT_FALSE(block->titleWithIcon.empty());
        EXPECT_FALSE(block->argName.empty());
        EXPECT_FALSE(block->argValue.empty()) << "a numeric filter value reads as its digits";
        // Six is an upper limit, so a block with fewer comics still passes.
        EXPECT_LE(block->itemsArray.size(), 6u);
    }
    ASSERT_FALSE(page->bannerInfoArray.empty());
    bool detailLink = false;
    for (const auto& b : page->bannerInfoArray) {
        EXPECT_FALSE(b->smallImageUrl.empty());
        // A comic id is required just of banners that link to a detail page. The flag then makes
        // sure at least one such banner was met, since otherwise this check could pass without
        // running.
        if (b->linkType == BannerInfo::kLinkDetailPage) {
            detailLink = true;
            EXPECT_FALSE(b->comicId.empty());
        }
    }
    EXPECT_TRUE(detailLink);
    EXPECT_FALSE(page->bottomBannerArray.empty());
    ASSERT_EQ(page->freeArray.size(), 1u);
    EXPECT_FALSE(page->freeArray[0]->comicID.empty());
    EXPECT_FALSE(page->freeArray[0]->titleStr.empty());

    // The free comic is one the detail request knows.
    auto detail = GetComicBasicInfoService::init();
    detail->setComicId(page->freeArray[0]->comicID);
    ASSERT_TRUE(sendAndWait(detail));
    EXPECT_EQ(detail->data()["data"]["stateCode"].intValue(), 1);
}

TEST_F(BoutiqueE2E, ATopicPageLinksItsComicsInTheFormThatOpensDetailPages) {
    auto topics = SpecialService::init();
    ASSERT_TRUE(sendAndWait(topics));
    const auto& list = topics->data()["data"]["returnData"]["dataList"];
    ASSERT_TRUE(list.isList() && !list.empty()) << topics->responseData();

    auto model = SpecialModel::init();
    model->spId = list[0]["id"].stringValue();
    model->is_comment = list[0]["is_comment"].stringValue();
    model->title = list[0]["title"].stringValue();
    auto page = WebViewViewController::initWithObj(model);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !page->webView->isLoading(); }, 10.0));
    // The wait above ends when loading stops, whether it worked or not, so the status is what
    // tells a loaded topic from a failed one.
    EXPECT_EQ(page->webView->httpStatus(), 200);
    const auto links = page->webView->links();
    ASSERT_FALSE(links.empty()) << page->webView->pageSource();
    const auto comicId = WebViewViewController::comicIdInLink(links[0]);
    // The id may be absent when the link has another form. This has to stop the test, because the
    // value is dereferenced below.
    ASSERT_TRUE(comicId) << links[0];

    auto detail = GetComicBasicInfoService::init();
    detail->setComicId(*comicId);
    ASSERT_TRUE(sendAndWait(detail));
    EXPECT_EQ(detail->data()["data"]["stateCode"].intValue(), 1);
}

}  // namespace
