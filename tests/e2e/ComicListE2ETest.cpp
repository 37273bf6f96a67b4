// The comic list request against the sample service: pages of a list in order, an author's list by a
// name that needs escaping, and a row's comic known to the detail request.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "class/service/SystemConfig.h"
#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/GetComicWithCategoryService.h"
#include "platform/foundation/RunLoop.h"
#include "tests/e2e/SampleServiceSuite.h"

namespace {

using e2e::sendAndWait;

class ComicListE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
    }
};

TEST_F(ComicListE2E, PagesOfTheLatestListThenAnAuthorsListAndARowsDetail) {
    auto list = GetComicWithCategoryService::init();
    list->setArgName("sort");
    list->setArgValue("0");
    list->setPage(1);
    list->setSize(20);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_EQ(list->comicList().size(), 20u) << list->responseData();
    EXPECT_GT(list->totolCount(), 20);
    std::set<std::string> ids;
    for (const auto& row : list->comicList()) {
        EXPECT_FALSE(row->comicId().value_or("").empty());
        EXPECT_FALSE(row->name().value_or("").empty());
        EXPECT_FALSE(row->coverUrl().value_or("").empty());
        EXPECT_GT(row->lastUpdateTime().value_or(0), 1e9);
        ids.insert(row->comicId().value_or(""));
    }
    const auto first = list->comicList().front();

    list->setPage(2);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_FALSE(list->comicList().empty());
    for (const auto& row : list->comicList()) EXPECT_FALSE(ids.count(row->comicId().value_or(""))) << "pages overlap";

    // An author's name is free text: it reaches the service as given and picks that author's comics.
    const std::string author = first->nickName().value_or("");
    ASSERT_FALSE(author.empty());
    list->setArgName("author");
    list->setArgValue(author);
    list->setPage(1);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_FALSE(list->comicList().empty());
    for (const auto& row : list->comicList()) EXPECT_EQ(row->nickName(), author);

    // Far past the end: no rows, which the list page reads as the end.
    list->setPage(1000);
    ASSERT_TRUE(sendAndWait(list));
    EXPECT_TRUE(list->comicList().empty());

    auto detail = GetComicBasicInfoService::init();
    detail->setComicId(first->comicId());
    ASSERT_TRUE(sendAndWait(detail));
    EXPECT_EQ(detail->data()["data"]["stateCode"].integerValue(), 1) << detail->responseData();
}

}  // namespace
