#include "class/service/ComicYuePiaoService.h"

#include "platform/foundation/Text.h"

using platform::Value;

std::string ComicYuePiaoService::path() { return "v3/app/ios/phone/ticket/" + act_; }

Value ComicYuePiaoService::parameter() {
    if (act_ != "cast") return Value::map({{"comicid", comic_id_}});
    // The query keeps escapes made here, so the comment goes out encoded once.
    return Value::map({{"comicid", comic_id_},
                       {"pTicketNum", ticket_num_},
                       {"comment", platform::text::percentEscapeQueryValue(ticket_content_)}});
}
