/*
 * Turns decoded replies into typed rows for the record lists. Each parser gives rows() a lambda
 * that fills one record, while rows() finds the list and passes over entries that are not objects.
 * Nothing is kept between calls.
 */
#include "class/pay/RecordServices.h"

#include <cmath>

#include "class/pay/PaySupport.h"

using platform::Value;

namespace {

// A text field: a text as sent; absent, null or a number give the empty text.
std::string textField(const Value& v) { return v.isText() ? v.text() : std::string(); }

// The time passes through an integer, so the records hold whole seconds in a double.
double dateField(const Value& v) { return static_cast<double>(v.integerValue()); }

template <class T, class F>
std::vector<T> rows(const Value& reply, F convert) {
    // A reply without a list gives an empty vector, which callers cannot tell from a list with no
    // rows. Of three entries whose second is null, two rows come out.
    std::vector<T> out;
    const Value& list = reply["data"]["returnData"];
    if (!list.isList()) return out;
    for (const auto& e : list.items())
        if (e.isMap()) out.push_back(convert(e));
    return out;
}

}  // namespace

std::vector<RechargeLogDTO> parseRechargeLogRows(const Value& reply) {
    return rows<RechargeLogDTO>(reply, [](const Value& e) {
        RechargeLogDTO r;
        // The order number is shown as the server wrote it, digits or not.
        r.log_id = payflow::textOf(e["log_id"]);
        r.rechargeRmb = e["rmb"].doubleValue();
        r.success_time = dateField(e["success_time"]);
        return r;
    });
}

std::vector<CoinLogDTO> parseCoinLogRows(const Value& reply) {
    return rows<CoinLogDTO>(reply, [](const Value& e) {
        CoinLogDTO r;
        r.message = textField(e["message"]);
        r.change_coin = e["change_coin"].integerValue();
        r.create_time = dateField(e["create_time"]);
        return r;
    });
}

std::vector<ThrowTicketDTO> parseThrowTicketRows(const Value& reply) {
    return rows<ThrowTicketDTO>(reply, [](const Value& e) {
        ThrowTicketDTO r;
        r.comic_id = payflow::textOf(e["comic_id"]);
        r.create_time = dateField(e["create_time"]);
        r.comicname = textField(e["name"]);
        r.ori_value = e["ori_value"].integerValue();
        return r;
    });
}

std::vector<GetTicketDTO> parseGetTicketRows(const Value& reply) {
    return rows<GetTicketDTO>(reply, [](const Value& e) {
        // Keys and fields differ in name here: "type_name" fills comicName and "change_ticket"
        // fills ticketNum.
        GetTicketDTO r;
        r.comicName = textField(e["type_name"]);
        r.time = dateField(e["create_time"]);
        r.ticketNum = e["change_ticket"].integerValue();
        return r;
    });
}
