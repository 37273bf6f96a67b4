#pragma once
// An on-page comment as the page views and the comment editor handle it. A plain record: one
// thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TucaoDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<TucaoDTO> init() { return std::make_shared<TucaoDTO>(); }

    const Text& tucaoId() const { return tucaoId_; }
    void setTucaoId(Text v) { tucaoId_ = std::move(v); }
    const Text& content() const { return content_; }
    void setContent(Text v) { content_ = std::move(v); }
    // Time of the last change, seconds since 1970.
    const std::optional<double>& updateTime() const { return updateTime_; }
    void setUpdateTime(std::optional<double> v) { updateTime_ = v; }
    // The comment's box on the page picture, in picture pixels.
    int64_t x() const { return x_; }
    void setX(int64_t v) { x_ = v; }
    int64_t y() const { return y_; }
    void setY(int64_t v) { y_ = v; }
    int64_t width() const { return width_; }
    void setWidth(int64_t v) { width_ = v; }
    int64_t height() const { return height_; }
    void setHeight(int64_t v) { height_ = v; }
    // The author's user id.
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }

private:
    Text tucaoId_;
    Text content_;
    std::optional<double> updateTime_;
    int64_t x_ = 0;
    int64_t y_ = 0;
    int64_t width_ = 0;
    int64_t height_ = 0;
    Text userId_;
};
