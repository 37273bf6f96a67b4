#pragma once
// One on-page comment: a short text pinned to a spot of a page picture. A downloaded page's comments
// are archived as a list of Tucao under the root key "Tucao" (PersistenceManager::saveTucao_toFile).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchive.h"

class TucaoDTO;

class Tucao : public platform::Codable {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<Tucao> init() { return std::make_shared<Tucao>(); }

    const Text& tucaoId() const { return tucaoId_; }
    void setTucaoId(Text v) { tucaoId_ = std::move(v); }
    const Text& content() const { return content_; }
    void setContent(Text v) { content_ = std::move(v); }
    const std::optional<double>& updateTime() const { return updateTime_; }  // seconds since 1970
    void setUpdateTime(std::optional<double> v) { updateTime_ = v; }
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }
    const Text& nickName() const { return nickName_; }
    void setNickName(Text v) { nickName_ = std::move(v); }
    const Text& time() const { return time_; }
    void setTime(Text v) { time_ = std::move(v); }
    int64_t color() const { return color_; }
    void setColor(int64_t v) { color_ = v; }
    int64_t back() const { return back_; }
    void setBack(int64_t v) { back_ = v; }
    int64_t height() const { return height_; }  // picture pixels
    void setHeight(int64_t v) { height_ = v; }
    int64_t width() const { return width_; }
    void setWidth(int64_t v) { width_ = v; }
    int64_t x() const { return x_; }
    void setX(int64_t v) { x_ = v; }
    int64_t y() const { return y_; }
    void setY(int64_t v) { y_ = v; }

    // The comment as the page views and the comment editor handle it: id, content, time of the last
    // change, author and box copied.
    std::shared_ptr<TucaoDTO> makeTucaoDTO() const;

    // Keys are the field names; texts and the date as objects, the numbers as 64-bit integers.
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "Tucao"; }

private:
    Text tucaoId_;
    Text content_;
    std::optional<double> updateTime_;
    Text userId_;
    Text nickName_;
    Text time_;
    int64_t color_ = 0;
    int64_t back_ = 0;
    int64_t height_ = 0;
    int64_t width_ = 0;
    int64_t x_ = 0;
    int64_t y_ = 0;
};
