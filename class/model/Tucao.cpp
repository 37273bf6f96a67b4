/*
 * Archives an on-page comment, restores it, and copies it into the record that views and the
 * editor work on. Encoding and decoding must keep the same keys and number widths, since a field
 * is found again only by its key. Decoding overwrites all fields of the object it is called on.
 */
#include "class/model/Tucao.h"

#include "class/model/RecordText.h"
#include "class/model/TucaoDTO.h"

void Tucao::encodeWithCoder(platform::Coder& coder) const {
    coder.encodeText(tucaoId_, "tucaoId");
    coder.encodeText(content_, "content");
    coder.encodeDate(updateTime_, "updateTime");
    coder.encodeText(userId_, "userId");
    coder.encodeText(nickName_, "nickName");
    coder.encodeText(time_, "time");
    coder.encodeInt64(color_, "color");
    coder.encodeInt64(back_, "back");
    coder.encodeInt64(height_, "height");
    coder.encodeInt64(width_, "width");
    coder.encodeInt64(x_, "x");
    coder.encodeInt64(y_, "y");
}

void Tucao::initWithCoder(const platform::Coder& coder) {
    tucaoId_ = RecordText::decodeText(coder, "tucaoId");
    content_ = RecordText::decodeText(coder, "content");
    updateTime_ = coder.decodeDate("updateTime");
    userId_ = RecordText::decodeText(coder, "userId");
    nickName_ = RecordText::decodeText(coder, "nickName");
    time_ = RecordText::decodeText(coder, "time");
    color_ = coder.decodeInt64("color");
    back_ = coder.decodeInt64("back");
    height_ = coder.decodeInt64("height");
    width_ = coder.decodeInt64("width");
    x_ = coder.decodeInt64("x");
    y_ = coder.decodeInt64("y");
}

// The result is a new record with its own copies, so edits to it do not reach this object.
// nickName, time, color and back are left behind because TucaoDTO has no place for them; a Tucao
// rebuilt from the result would lack them.
std::shared_ptr<TucaoDTO> Tucao::makeTucaoDTO() const {
    auto dto = TucaoDTO::init();
    dto->setTucaoId(tucaoId_);
    dto->setContent(content_);
    dto->setUpdateTime(updateTime_);
    dto->setUserId(userId_);
    dto->setX(x_);
    dto->setY(y_);
    dto->setWidth(width_);
    dto->setHeight(height_);
    return dto;
}
