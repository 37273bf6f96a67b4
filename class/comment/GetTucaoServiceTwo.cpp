#include "class/comment/GetTucaoServiceTwo.h"

#include "class/model/Tucao.h"

using platform::Value;

Value GetTucaoServiceTwo::parameter() {
    return Value::map({{"image_id", imageId_.value_or(std::string())}, {"type", type_.value_or(std::string())}});
}

std::optional<std::vector<std::shared_ptr<Tucao>>> GetTucaoServiceTwo::tucaoListWithReply(const Value& reply) {
    if (!reply.isMap() || reply["code"].integerValue() != 1) return std::nullopt;
    // A success whose list is no list (absent, a text, a map) is a damaged reply, not a page without
    // comments: kept as none, a download would stand for ever without them, untold.
    if (!reply["data"]["returnData"].isList()) return std::nullopt;
    std::vector<std::shared_ptr<Tucao>> list;
    for (const Value& item : reply["data"]["returnData"].items()) {
        if (!item.isMap()) continue;
        auto t = Tucao::init();
        auto text = [&](const char* key) -> std::optional<std::string> {
            const Value& v = item[key];
            if (v.isNullOrMissing()) return std::nullopt;
            return v.stringValue();
        };
        t->setTucaoId(text("tucao_id"));
        t->setContent(text("content"));
        t->setUserId(text("user_id"));
        t->setNickName(text("nickname"));
        t->setTime(text("time"));
        t->setHeight(item["height"].integerValue());
        t->setWidth(item["width"].integerValue());
        t->setX(item["x"].integerValue());
        t->setY(item["y"].integerValue());
        t->setColor(item["color"].integerValue());
        t->setBack(item["back"].integerValue());
        t->setUpdateTime(double(item["ceate_time"].integerValue()));
        list.push_back(std::move(t));
    }
    return list;
}
