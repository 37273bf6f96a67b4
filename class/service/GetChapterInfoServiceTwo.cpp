/*
 * Sends the chapter id, as empty text when unset, and keeps the parsed reply.
 */
#include "class/service/GetChapterInfoServiceTwo.h"

using platform::Value;

Value GetChapterInfoServiceTwo::parameter() {
    return Value::map({{"chapter_id", chapterId_.value_or(std::string())}});
}

void GetChapterInfoServiceTwo::parseResponseString(const std::string& text) { chapterData_ = parseReplyMap(text); }
