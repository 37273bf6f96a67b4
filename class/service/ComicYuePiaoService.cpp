#include "class/service/ComicYuePiaoService.h"

using platform::Value;

std::string ComicYuePiaoService::path() { return "v3/app/ios/phone/ticket/" + act_; }

Value ComicYuePiaoService::parameter() {
    if (act_ != "cast") return Value::map({{"comicid", comic_id_}});
    // Raw, as typed: the query assembly escapes every value once.
    return Value::map({{"comicid", comic_id_}, {"pTicketNum", ticket_num_}, {"comment", ticket_content_}});
}
