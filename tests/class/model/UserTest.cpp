/*
 * Checks how a user record behaves in memory, in its archive file and across logout. Records are
 * written either through PersistenceManager or as hand-built nodes, and AppGlobalData::loadUser
 * reads them back from the same file, so both the writer and the tolerance of the reader are
 * covered. Logout also reaches into UserDefaults, which the tests share with the record. Files can
 * only be written once the fixture has created the user data directory.
 */
#include "class/model/User.h"

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/RecordText.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;

namespace {

// A key reaches the account only through the login's road: no text, and nothing else outside it, makes
// the type User::setKey takes.
template <typename T>
concept SetsKey = requires(User& u, T v) { u.setKey(v); };
// A call that doesn't compile makes the concept false instead of stopping the build, which lets
// these checks state what setKey must refuse.
static_assert(!SetsKey<std::string> && !SetsKey<std::optional<std::string>> && !SetsKey<const char*> &&
              !SetsKey<std::nullopt_t>);
// Closes the other way in: even an explicit conversion from text to LoginKey must not be available
// here.
static_assert(!std::is_constructible_v<LoginKey, std::string> &&
              !std::is_constructible_v<LoginKey, std::optional<std::string>>);
// Without this positive case the refusals above would also hold if setKey were renamed or removed.
static_assert(SetsKey<LoginKey>);

class UserTest : public StateTest {
protected:
    // The base set-up runs first, then the directory is made, because nearly every test below
    // writes the user file into it.
    void SetUp() override {
        StateTest::SetUp();
        Utility::createUserDataDirectory();
    }
    // Sets all 22 archived fields to something other than their fresh value, so a field dropped on
    // the way shows up as empty or 0. The site name "qq" also decides what logout does with the
    // stored QQ name.
    static std::shared_ptr<User> fullUser() {
        auto u = User::init();
        u->setName(std::string("小明"));
        u->setKey(kuvtest::loginKey(std::string("key-1")));
        u->setUserType(6);
        u->setUserId(std::string("1001"));
        u->setFaceImage(std::string("http://127.0.0.1/face.png"));
        u->setVipUser(std::string("1"));
        u->setLevel(5);
        u->setVipLevel(3);
        u->setUserName(std::string("xiaoming"));
        u->setTicket(7);
        u->setUserCoin(900);
        u->setSiteName(std::string("qq"));
        u->setVip_end_time(1500000000.0);
        u->setVip_type(2);
        u->setStr_passWord(std::string("secret-pass"));
        u->setOpenID(std::string("open"));
        u->setToken(std::string("tok"));
        u->setSite_mark(std::string("qq"));
        u->setBound_email(1);
        u->setEmail(std::string("a@b.c"));
        u->setNickname_edit(1);
        u->setShareState(1);
        return u;
    }
    // Puts a hand-made node under the "User" root key without going through User's own encoding,
    // so tests can produce files with missing keys or unexpected types. ASSERT needs a void
    // function, and a failure here leaves only this helper, not the calling test.
    static void writeUserNode(const Value& node) {
        platform::Coder top;
        top.encodeValue(node, "User");
        ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::userFile(), platform::KeyedArchive::finish(top)));
    }
};

// Unset texts and vip_end_time are nullopt, while plain numbers are 0. User type 0 belongs to a
// bare record; the one AppGlobalData hands out when no file can be read has type 1.
TEST_F(UserTest, FreshRecordIsEmptyAndLoggedOut) {
    auto u = User::init();
    EXPECT_FALSE(u->isLogin());
    EXPECT_EQ(u->userType(), 0);
    EXPECT_EQ(u->name(), std::nullopt);
    EXPECT_EQ(u->userCoin(), 0);
    EXPECT_EQ(u->vip_end_time(), std::nullopt);
}

// Login depends on a key being present, not on its length: an empty text counts, and only nullopt
// logs the user out.
TEST_F(UserTest, AnEmptyKeyCountsAsLoggedIn) {
    auto u = User::init();
    u->setKey(kuvtest::loginKey(std::string()));
    EXPECT_TRUE(u->isLogin());
    u->setKey(kuvtest::loginKey(std::nullopt));
    EXPECT_FALSE(u->isLogin());
}

TEST_F(UserTest, ArchiveRoundTripKeepsEveryFieldButThePassword) {
    auto u = fullUser();
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*u, "User", PersistenceManager::userFile()));
    auto r = AppGlobalData::loadUser();
    // loadUser returns null when the file can't be read as a user, so this must stop the test
    // before the record is dereferenced.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name(), "小明");
    EXPECT_EQ(r->key(), "key-1");
    EXPECT_EQ(r->userType(), 6);
    EXPECT_EQ(r->userId(), "1001");
    EXPECT_EQ(r->faceImage(), "http://127.0.0.1/face.png");
    EXPECT_EQ(r->vipUser(), "1");
    EXPECT_EQ(r->level(), 5);
    EXPECT_EQ(r->vipLevel(), 3);
    EXPECT_EQ(r->userName(), "xiaoming");
    EXPECT_EQ(r->ticket(), 7);
    EXPECT_EQ(r->userCoin(), 900);
    EXPECT_EQ(r->siteName(), "qq");
    EXPECT_EQ(r->vip_end_time(), 1500000000.0);
    EXPECT_EQ(r->vip_type(), 2);
    EXPECT_EQ(r->openID(), "open");
    EXPECT_EQ(r->token(), "tok");
    EXPECT_EQ(r->site_mark(), "qq");
    EXPECT_EQ(r->bound_email(), 1);
    EXPECT_EQ(r->email(), "a@b.c");
    EXPECT_EQ(r->nickname_edit(), 1);
    EXPECT_EQ(r->shareState(), 1);
    // The password key is there, as an empty text, and the typed password is nowhere in the file.
    EXPECT_EQ(r->str_passWord(), "");
    // Reads the stored node without building a User, so the check sees what was written and not
    // what the decoder makes of it.
    Value node = platform::KeyedArchive::unarchiveValueWithFile(PersistenceManager::userFile(), "User");
    EXPECT_EQ(node["password"], Value(""));
    EXPECT_EQ(platform::files::read(PersistenceManager::userFile())->find("secret-pass"), std::string::npos);
    // The record in memory keeps it for the login screen.
    EXPECT_EQ(u->str_passWord(), "secret-pass");
}

TEST_F(UserTest, ArchiveFileIsReadableByTheOwnerOnly) {
    // Also when it replaces a file that others could read.
    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::userFile(), "old", 0644));
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*fullUser(), "User", PersistenceManager::userFile()));
    // 0600 gives the owner read and write and everyone else nothing. The replaced file had 0644,
    // so its mode must not carry over to the new one.
    EXPECT_EQ(modeOf(PersistenceManager::userFile()), 0600u);
}

// Saves a record with nothing set. Each key must still be present, which is why has is asked and
// not the value, and the numbers must be stored as integers.
TEST_F(UserTest, EveryFieldIsWrittenAlsoWhenEmpty) {
    ASSERT_TRUE(PersistenceManager::saveObject_WithKey_toFile(*User::init(), "User", PersistenceManager::userFile()));
    Value node = platform::KeyedArchive::unarchiveValueWithFile(PersistenceManager::userFile(), "User");
    for (const char* key : {"name", "key", "userType", "userId", "faceImage", "vipUser", "level", "vipLevel",
                            "userName", "ticket", "userCoin", "siteName", "vip_end_time", "vip_type", "password",
                            "openID", "token", "site_mark", "bound_email", "email", "nickname_edit", "shareState"})
        EXPECT_TRUE(node.has(key)) << key;
    EXPECT_TRUE(node["userType"].isInt());
    EXPECT_TRUE(node["level"].isInt());
}

TEST_F(UserTest, NumbersInTextFieldsReadAsTheirDecimalText) {
    // Numbers stand where texts are expected. 2.5 must read as "2.5", without padding zeros, and
    // the 12-digit key must keep all its digits, which 32 bits could not hold.
    writeUserNode(Value::map({{"$class", "User"},
                              {"key", 123456789012LL},
                              {"userId", 1001},
                              {"vipUser", 1},
                              {"name", 2.5},
                              {"email", Value::list({1})},
                              {"userType", 4}}));
    auto r = AppGlobalData::loadUser();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key(), "123456789012");
    EXPECT_EQ(r->userId(), "1001");
    EXPECT_EQ(r->vipUser(), "1");
    EXPECT_EQ(r->name(), "2.5");
    EXPECT_EQ(r->email(), std::nullopt);  // neither a text nor a number
    EXPECT_EQ(r->userType(), 4);
}

TEST_F(UserTest, TextRuleForReplyValues) {
    // An empty text stays an empty text, distinct from nullopt, which is the answer for null, a
    // default Value and a map. True reads as "1", like the number.
    const std::pair<Value, std::optional<std::string>> cases[] = {
        {Value("abc"), "abc"},         {Value(""), ""},           {Value(42), "42"},
        {Value(-7LL), "-7"},           {Value(1.5), "1.5"},       {Value(true), "1"},
        {Value::null(), std::nullopt}, {Value(), std::nullopt},   {Value::map(), std::nullopt},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(RecordText::textOf(v), text) << v.toJSON();
    // The variant for callers that can't take nullopt: the missing text becomes an empty one.
    EXPECT_EQ(RecordText::textOrEmpty(Value::null()), "");
}

// Missing numbers read as 0 and missing texts as nullopt. The password is therefore nullopt here,
// while a file written by saveObject_WithKey_toFile gives an empty text.
TEST_F(UserTest, OlderFileWithoutSomeKeysReadsThemAsEmpty) {
    writeUserNode(Value::map({{"$class", "User"}, {"userType", 6}, {"key", "k"}}));
    auto r = AppGlobalData::loadUser();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->userType(), 6);
    EXPECT_EQ(r->nickname_edit(), 0);
    EXPECT_EQ(r->shareState(), 0);
    EXPECT_EQ(r->name(), std::nullopt);
    EXPECT_EQ(r->str_passWord(), std::nullopt);
}

TEST_F(UserTest, UserTypeReadsBackAs32Bits) {
    writeUserNode(Value::map({{"$class", "User"}, {"userType", 5000000000LL}, {"level", 5000000000LL}}));
    auto r = AppGlobalData::loadUser();
    ASSERT_NE(r, nullptr);
    // 5000000000 is above the 32-bit maximum of 2147483647 and is held at that limit; plain
    // truncation would give 705032704. Level is wider and keeps the full number.
    EXPECT_EQ(r->userType(), INT32_MAX);
    EXPECT_EQ(r->level(), 5000000000LL);
}

TEST_F(UserTest, DamagedUserFileGivesAFreshLoggedOutUser) {
    // Two control bytes and eight characters make the length of 10. The escape \x02 ends before
    // the "g", which is not a hex digit.
    ASSERT_TRUE(platform::files::writeAtomic(PersistenceManager::userFile(), std::string("\x01\x02garbage{", 10)));
    EXPECT_EQ(AppGlobalData::loadUser(), nullptr);
    // The shared data doesn't pass the failed load on: it supplies a new record, logged out and
    // with user type 1, the same type logout leaves.
    auto user = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_FALSE(user->isLogin());
    EXPECT_EQ(user->userType(), 1);
}

TEST_F(UserTest, LogoutClearsTheAccountButKeepsLevelsAndTickets) {
    auto data = AppGlobalData::shareAppGlobalData();
    // This is the record the shared data holds. The next line copies into it rather than replacing
    // the pointer, so saveUser later writes the logged-out state.
    auto u = data->user();
    *u = *fullUser();
    // The value comes first and the key second. It has to be stored before logout, or its absence
    // at the end would prove nothing.
    platform::UserDefaults::standard().setString("QQ名字", User::kQQNameKey);
    u->logout();
    ASSERT_TRUE(data->saveUser());

    // The save has to come before this, since the record is fetched anew afterwards and the checks
    // look at what lasted.
    relaunch();
    auto r = AppGlobalData::shareAppGlobalData()->user();
    EXPECT_FALSE(r->isLogin());
    for (const auto& text : {r->key(), r->name(), r->userId(), r->faceImage(), r->vipUser(), r->userName(),
                             r->token(), r->site_mark(), r->openID(), r->siteName(), r->email()})
        EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(r->vip_end_time(), std::nullopt);
    EXPECT_EQ(r->userCoin(), 0);
    EXPECT_EQ(r->userType(), 1);
    EXPECT_EQ(r->bound_email(), 0);
    EXPECT_EQ(r->nickname_edit(), 0);
    EXPECT_EQ(r->shareState(), 0);
    // These four still hold the numbers from fullUser: logout leaves them alone, while coins go to
    // 0 and user type goes from 6 to 1.
    EXPECT_EQ(r->level(), 5);
    EXPECT_EQ(r->vipLevel(), 3);
    EXPECT_EQ(r->ticket(), 7);
    EXPECT_EQ(r->vip_type(), 2);
    EXPECT_FALSE(platform::UserDefaults::standard().hasKey(User::kQQNameKey));
}

TEST_F(UserTest, LogoutOfOtherAccountsKeepsTheQQName) {
    // Stored once for the whole test, so each pass also depends on the earlier logouts having left
    // it in place. Only a record whose site name is "qq" removes it.
    platform::UserDefaults::standard().setString("QQ名字", User::kQQNameKey);
    for (const char* site : {"sina", "weixin", "yto"}) {
        auto u = fullUser();
        u->setSiteName(std::string(site));
        u->logout();
        EXPECT_TRUE(platform::UserDefaults::standard().hasKey(User::kQQNameKey)) << site;
    }
    // A record with no site name must be treated like the other sites, not like "qq".
    auto none = fullUser();
    none->setSiteName(std::nullopt);
    none->logout();
    EXPECT_TRUE(platform::UserDefaults::standard().hasKey(User::kQQNameKey));
}

}  // namespace
