#pragma once
// A comic's grade on the older endpoint: GET "ios/phone/grade.php" with "act" ("get" reads the grade,
// "add" grades the comic), "comic_id" and "grade"; fields without a value are left out. The reply is a
// JSON object with "code" (1 handled), "message", "count" (readers who graded) and "score" (average).
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class ComicGradeService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<ComicGradeService> init() { return std::make_shared<ComicGradeService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/grade.php"; }
    platform::Value parameter() override {
        platform::Value p = platform::Value::map();
        if (act) p.set("act", platform::Value(*act));
        if (comic_id) p.set("comic_id", platform::Value(*comic_id));
        if (comic_grade) p.set("grade", platform::Value(*comic_grade));
        return p;
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const platform::Value& data() const { return data_; }

    Text act;
    Text comic_id;
    Text comic_grade;

private:
    platform::Value data_;
};
