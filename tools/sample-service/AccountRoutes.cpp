// Accounts: the logins (name and password, the login key, outside accounts, the partner's ticket, the
// older page), registration by phone or by name with its SMS codes and captcha, the profile and
// avatar, and the web pages of password recovery, daily sign-in and the partner's login.
#include "Routes.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

class AccountArea {
public:
    explicit AccountArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        router.api(v3 + "member/login", [this](const auto& req, auto& res) { login(req, res); });
        router.api(v3 + "member/autologin", [this](const auto& req, auto& res) { autoLogin(req, res); });
        router.api(v3 + "member/openLogin", [this](const auto& req, auto& res) { openLogin(req, res); });
        router.api(v3 + "member/ytologin", [this](const auto& req, auto& res) { partnerLogin(req, res); });
        router.api(old + "login.php", [this](const auto& req, auto& res) { oldLogin(req, res); });
        // Registration, SMS codes, the phone login, the profile and avatar, the captcha and the web pages
        // of password recovery, daily sign-in and the partner's login.
        router.api(v3 + "member/getmessage", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!isMobile(mobile)) return sendJson(res, envelope(-1, "手机号码格式不正确"));
            if (s.accounts.byName(mobile)) return sendJson(res, envelope(-2, "该手机号已注册，请直接登录"));
            sendSmsCode(mobile);
            sendJson(res, envelope(1, "验证码已发送，请注意查收"));
        });
        router.api(v3 + "member/mobilereg", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            const std::string mobile = param(req, "mobile"), password = param(req, "password");
            if (!takeSmsCode(mobile, param(req, "code"))) return sendJson(res, envelope(-1, "验证码错误或已过期"));
            if (password.size() < 8 || password.size() > 16) return sendJson(res, envelope(-3, "密码长度为8-16位"));
            Account* a = s.accounts.create(mobile, password, "手机用户" + mobile.substr(7));
            if (!a) return sendJson(res, envelope(-2, "该手机号已注册，请直接登录"));
            sendJson(res, envelope(1, "注册成功", loginData(*a)));
        });
        router.api(v3 + "member/checkIsYtoMobile", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!isMobile(mobile)) return sendJson(res, envelope(-1, "手机号码格式不正确"));
            sendSmsCode(mobile);
            // 1: a new number, whose account takes the number as its name; 2: the number has an account.
            sendJson(res, envelope(1, "验证码已发送", Json::map({{"action", s.accounts.byName(mobile) ? 2 : 1}})));
        });
        router.api(v3 + "member/loginByMobile", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!takeSmsCode(mobile, param(req, "code"))) return sendJson(res, envelope(-1, "验证码错误或已过期"));
            Account* a = s.accounts.byName(mobile);
            if (!a) a = s.accounts.create(mobile, "", "手机用户" + mobile.substr(7));
            if (!a) return sendJson(res, envelope(-2, "登录失败"));
            sendJson(res, envelope(1, "登录成功", loginData(*a)));
        });
        router.api(v3 + "member/resetYtoToKuvPassWord", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            Account* a = s.signedInOrRefuse(req, res);
            if (!a) return;
            const std::string password = param(req, "password"), name = param(req, "username");
            if (password != param(req, "repassword")) return sendJson(res, envelope(-1, "两次密码不一致"));
            if (password.size() < 8) return sendJson(res, envelope(-2, "密码长度不能小于8位"));
            if (!name.empty() && name != a->username) {
                if (s.accounts.byName(name)) return sendJson(res, envelope(-3, "该用户名已被使用"));
                a->username = name;
            }
            a->password = password;
            sendJson(res, envelope(1, "修改成功", loginData(*a)));
        });
        router.api(v3 + "member/reg", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            const std::string name = param(req, "username"), password = param(req, "password");
            const std::string device = param(req, "device_id"), captcha = param(req, "captcha");
            // Every registration by name asks for the captcha last drawn for the device.
            auto it = captchas.find(device);
            if (captcha.empty() || it == captchas.end() || it->second != captcha) {
                if (it != captchas.end() && !captcha.empty()) captchas.erase(it);
                return sendJson(res, envelope(-1301, captcha.empty() ? "请输入验证码" : "验证码错误"));
            }
            captchas.erase(it);
            if (name.size() < 6 || password.size() < 5) return sendJson(res, envelope(-1, "用户名或密码不符合要求"));
            Account* a = s.accounts.create(name, password, name);
            if (!a) return sendJson(res, envelope(-2, "该用户名已被注册"));
            sendJson(res, envelope(1, "注册成功", loginData(*a)));
        });
        // The captcha picture: not an API reply, the bytes of a JPEG.
        router.get(v3 + "member/getregcaptcha", [this](const httplib::Request& req, httplib::Response& res) {
            std::string code;
            {
                std::lock_guard<std::mutex> lock(s.accounts.mutex());
                static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
                uint64_t h = hashText(param(req, "device_id") + ":" + std::to_string(++codeCounter), s.options.seed);
                for (int i = 0; i < 4; ++i, h /= 32) code += letters[h % 32];
                if (captchas.size() >= 1000) captchas.erase(captchas.begin());
                captchas[param(req, "device_id")] = code;
            }
            std::fprintf(stderr, "captcha for %s: %s\n", param(req, "device_id").c_str(), code.c_str());
            res.set_content(Pictures::captcha(code), "image/jpeg");
        });
        router.api(old + "reg.php", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            Account* a = s.accounts.create(param(req, "username"), param(req, "password"), param(req, "nickname"));
            if (!a) {
                sendJson(res, Json::map({{"code", -1}, {"message", "该账号已被注册"}, {"key", Json()}, {"user", Json()}}));
                return;
            }
            sendJson(res, Json::map({{"code", 1}, {"message", "注册成功"}, {"key", a->key}, {"user", s.userJson(*a)}}));
        });
        // The profile: nickname and e-mail from a form, or the avatar as a multipart upload (read raw,
        // see the pre-routing handler in SampleService.cpp).
        router.api(v3 + "member/modify", [this](const auto& req, auto& res) { modify(req, res); });
        router.get(R"(/face/([0-9A-Za-z_.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            auto it = faces.find(req.matches[1].str());
            if (it == faces.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "image/png");
        });
        router.get("/member/get_password.php", [](const httplib::Request&, httplib::Response& res) {
            webPage(res, "找回密码", "<p>示例服务没有邮件，测试账号的密码见说明。</p>");
        });
        router.get(R"(/sign/rank/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            webPage(res, "签到排名", "<p>用户 " + req.matches[1].str() + "</p><ol><li>会员读者</li><li>测试读者</li></ol>");
        });
        router.get(R"(/sign/([^/]+)/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string uid = req.matches[1].str();
            // Signing reloads the page; the client asks a logged-out reader to log in first.
            const std::string body = uid == "-2" ? "<p>登录后才可以签到</p><button onclick=\"location.reload()\">签到</button>"
                                                 : "<p>用户 " + uid + " 今日已签到</p>";
            webPage(res, "每日签到", body);
        });
        // The partner's login page: one link per test account to the return address with its ticket.
        router.get("/yto/wap/", [](const httplib::Request& req, httplib::Response& res) {
            const std::string back = req.get_param_value("returnURL");
            std::string links;
            for (const char* name : {"test", "vip", "poor"})
                links += "<p><a href=\"" + back + "?ticket=yto-" + name + "\">" + name + "</a></p>";
            webPage(res, "云途通行证", links);
        });
        router.get("/yto/cas/logout", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok\n", "text/plain");
        });
        router.get("/yto/get_password", [](const auto&, auto& res) {
            webPage(res, "找回通行证密码", "<p>示例服务没有邮件，测试账号的密码见说明。</p>");
        });
    }

private:
    ServiceState& s;

    // SMS codes "sent" and captchas drawn, under the accounts' lock; both bounded.
    std::map<std::string, std::string> smsCodes;   // by mobile number
    std::map<std::string, std::string> captchas;   // by device id
    std::map<std::string, std::string> faces;      // uploaded avatars by file name, served at "/face/"
    uint64_t codeCounter = 0;

    static bool isMobile(const std::string& m) {
        if (m.size() != 11 || m[0] != '1') return false;
        for (char c : m)
            if (c < '0' || c > '9') return false;
        return true;
    }

    // A new six-digit code for the number. There is no SMS here: the code is written to standard error
    // and to "sms.log" in the data folder, where a tester (or a test) reads it.
    std::string sendSmsCode(const std::string& mobile) {
        const std::string code = std::to_string(100000 + hashText(mobile + ":" + std::to_string(++codeCounter), s.options.seed) % 900000);
        if (smsCodes.size() >= 1000) smsCodes.erase(smsCodes.begin());
        smsCodes[mobile] = code;
        std::fprintf(stderr, "SMS to %s: code %s\n", mobile.c_str(), code.c_str());
        if (!s.options.dataDir.empty()) {
            if (std::FILE* f = std::fopen((s.options.dataDir + "/sms.log").c_str(), "a")) {
                std::fprintf(f, "%s %s\n", mobile.c_str(), code.c_str());
                std::fclose(f);
            }
        }
        return code;
    }

    // A code is good once: it is used up by the request that presents it.
    bool takeSmsCode(const std::string& mobile, const std::string& code) {
        auto it = smsCodes.find(mobile);
        if (it == smsCodes.end() || code.empty() || it->second != code) return false;
        smsCodes.erase(it);
        return true;
    }

    Json loginData(const Account& a) const { return Json::map({{"key", a.key}, {"user", s.userJson(a)}}); }

    void modify(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        const std::string rawBody = req.has_header("X-Sample-Upload") ? req.body : std::string();
        Account* a = s.signedInOrRefuse(req, res);
        if (!a) return;
        static const std::string kFileHead = "Content-Type: image/png\n\n";
        static const std::string kAfterFile = "--kuvform\nContent-Disposition: form-data; name=\"submit\"";
        const size_t head = rawBody.find(kFileHead);
        const size_t tail = rawBody.rfind(kAfterFile);
        if (head != std::string::npos && tail != std::string::npos && tail > head + kFileHead.size()) {
            std::string picture = rawBody.substr(head + kFileHead.size(), tail - head - kFileHead.size());
            if (picture.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 && picture.compare(0, 3, "\xff\xd8\xff") != 0) {
                sendJson(res, envelope(-1, "头像格式不正确"));
                return;
            }
            // One picture per account, under a new name each time so that image caches see the change.
            const std::string name = a->userId + "-" + std::to_string(++codeCounter) + ".png";
            if (!a->facePath.empty()) faces.erase(a->facePath.substr(5));
            faces[name] = std::move(picture);
            a->facePath = "face/" + name;
            sendJson(res, envelope(1, "修改成功", loginData(*a)));
            return;
        }
        if (std::string n = param(req, "nickname"); !n.empty()) a->nickname = n;
        if (std::string e = param(req, "email"); !e.empty()) a->email = e;
        sendJson(res, envelope(1, "修改成功", loginData(*a)));
    }

    void login(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.login(param(req, "username"), param(req, "password"));
        if (!a) {
            sendJson(res, envelope(0, "用户名或密码错误"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", s.userJson(*a)}})));
    }

    // The outside-account login. There is no outside platform here: the open id is the account's user
    // name, the access token its password, and the site mark must be the account's own site ("qq" for
    // the QQ account).
    void openLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.login(param(req, "open_id"), param(req, "access_token"));
        if (!a || a->site != param(req, "site_mark")) {
            sendJson(res, envelope(0, "第三方登录失败"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", s.userJson(*a)}})));
    }

    // The partner web ticket login. There is no partner web page here: the ticket of a test account is
    // "yto-" and its user name.
    void partnerLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        const std::string ticket = param(req, "session_id");
        Account* a = nullptr;
        if (ticket.rfind("yto-", 0) == 0) {
            for (const auto& candidate : s.accounts.all())
                if (candidate.username == ticket.substr(4)) a = s.accounts.byKey(candidate.key);
        }
        if (!a) {
            sendJson(res, envelope(0, "云途登录失败"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", s.userJson(*a)}})));
    }

    void oldLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.login(param(req, "username"), param(req, "password"));
        if (!a) {
            sendJson(res, Json::map({{"code", 0}, {"message", "用户名或密码错误"}, {"key", Json()}, {"user", Json()}}));
            return;
        }
        sendJson(res, Json::map({{"code", 1}, {"message", "登录成功"}, {"key", a->key}, {"user", s.userJson(*a)}}));
    }

    void autoLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", 0},
                                     {"msg", "登录已过期，请重新登录"},
                                     {"data", Json::map({{"stateCode", -1}, {"message", "登录已过期"}})}}));
            return;
        }
        Json reply = envelope(1, "自动登录成功", Json::map({{"key", a->key}, {"user", s.userJson(*a)}}));
        reply.set("public_var", Json::map({{"qq_app_id", 100000001}}));
        sendJson(res, reply);
    }
};

}  // namespace

void registerAccountRoutes(Router& router, ServiceState& state) {
    router.keep<AccountArea>(state).routes(router);
}

}  // namespace sample
