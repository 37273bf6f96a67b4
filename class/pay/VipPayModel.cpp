/*
 * Turns the order map of a payment reply into a model, with one reader for the WeChat keys and one
 * for the Alipay keys. Each reader fills only its own group of fields, so the other group keeps
 * its defaults.
 */
#include "class/pay/VipPayModel.h"

using platform::Value;

std::shared_ptr<VipPayModel> VipPayModel::initWithWechatDictionary(const Value& dict) {
    auto m = std::make_shared<VipPayModel>();
    // Anything but a map (an order reply without "data") leaves every field empty.
    const Value& d = dict.isMap() ? dict : Value::missing();
    m->orderid = d["orderid"];
    m->appid = d["appid"];
    m->package = d["package"];
    m->partnerid = d["partnerid"];
    m->timestamp = d["timestamp"];
    m->sign = d["sign"];
    m->noncestr = d["noncestr"];
    m->prepayid = d["prepayid"];
    return m;
}

std::shared_ptr<VipPayModel> VipPayModel::initWithAliDictionary(const Value& dict) {
    auto m = std::make_shared<VipPayModel>();
    const Value& d = dict.isMap() ? dict : Value::missing();
    m->body = d["body"];
    // Unlike its neighbours, which keep the reply's value as it came, this one is converted to an
    // integer.
    m->code = d["code"].integerValue();
    m->message = d["message"];
    m->notify_url = d["notify_url"];
    m->out_trade_no = d["out_trade_no"];
    m->partner = d["partner"];
    m->seller = d["seller"];
    m->subject = d["subject"];
    m->total_fee = d["total_fee"];
    return m;
}
