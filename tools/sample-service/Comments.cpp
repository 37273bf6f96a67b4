/*
 * Makes up readers' comments from a seed and turns them, together with what accounts post, into
 * JSON replies. A comic's thread is generated once, on first access through thread(), and then
 * kept and changed in place. On-page comments work the other way round: the generated ones are
 * recomputed for each request and only the accounts' own are stored. The thread methods that use
 * the stored map expect the caller to hold the lock, while ofPage() takes its own.
 */
#include "Comments.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "Catalogue.h"
#include "Codec.h"

namespace sample {

namespace {

// Picked by index, so adding or reordering rows changes the generated threads. One row has no
// nickname and one a plain level, so that both special forms turn up in replies.
const CommentAuthor kAuthors[] = {
    {"770001", "漫画迷小王", "reader1", 1, 3, false}, {"770002", "追更党", "reader2", 0, 0, false},
    {"770003", "夜猫子", "reader3", 2, 2, false},     {"770004", "", "reader4", 0, 0, false},
    {"770005", "画师粉", "reader5", 1, 5, false},     {"770006", "吃瓜群众", "reader6", 0, 0, false},
    {"770007", "路过的猫", "reader7", 2, 4, true},    {"770008", "蓝蛟老读者", "reader8", 1, 6, false},
};

// The long text is a single entry: its lines have no commas between them and are joined into one
// literal.
const char* const kTexts[] = {
    "这一话的分镜太棒了，期待下一话！",
    "哈哈哈哈哈😂😂😂 笑死我了",
    "前排占座👍",
    "主角终于觉醒了，热血沸腾🔥🔥",
    "作者大大辛苦了，每周追更，从第一话一直看到现在，画风越来越好，剧情也越来越紧凑。"
    "希望作者保重身体，不要太累了。顺便说一句，配角的故事线也很精彩，希望以后能多写一点他们的过去，"
    "特别是那个总是笑眯眯的店老板，感觉背后一定有很深的故事。还有上一话结尾的伏笔，到现在都没有回收，"
    "是不是要等到最终章才揭晓？好期待啊！！！",
    "画风好评",
    "这里有伏笔吧？🤔",
    "泪目了😭",
    "等更新中……",
    "月票已投，冲鸭！",
};

const char* const kReplyTexts[] = {"同感！", "+1", "楼上说得对😂", "我也是这么想的", "哈哈哈", "期待下一话"};

// The number of comments of a comic's thread: a few pages, none for some comics.
int64_t commentCount(int64_t comicId) {
    // Comic 10 gets none, comic 12 gets 23 + 5 = 28. The range of 23 to 29 fills three pages of
    // ten.
    return comicId % 11 == 10 ? 0 : 23 + comicId % 7;
}

// Times ahead of `now` count as just now. Divisions round down, so 7199 seconds is one hour.
std::string timeText(int64_t time, int64_t now) {
    const int64_t ago = std::max<int64_t>(0, now - time);
    if (ago < 60) return "刚刚";
    if (ago < 3600) return std::to_string(ago / 60) + "分钟前";
    if (ago < 86400) return std::to_string(ago / 3600) + "小时前";
    return std::to_string(ago / 86400) + "天前";
}

Json levelJson(const CommentAuthor& a) {
    if (a.plainLevel) return Json(a.level);
    return Json::map({{"level", a.level}});
}

// The floor is passed in because an entry does not know its place among the replies.
Json replyJson(const CommentReplyEntry& r, const std::string& base, int64_t now, int64_t floor) {
    return Json::map({{"comment_id", std::to_string(r.id)},
                      {"content_filter", r.content},
                      {"face", base + "img/avatar/" + r.author.face + ".jpg"},
                      {"nickname", r.author.nickname.empty() ? Json() : Json(r.author.nickname)},
                      {"sex", "0"},
                      {"create_time", r.time},
                      {"create_time_str", timeText(r.time, now)},
                      {"floor", floor},
                      {"group_user", r.author.group},
                      {"level", levelJson(r.author)}});
}

// Keep these to three-byte characters: generated() divides the byte length by three to size the
// box.
const char* const kTucaoTexts[] = {"哈哈哈哈", "前方高能", "画风好评", "这里有伏笔", "泪目了", "主角好帅",
                                   "作者加油", "笑死我了", "这个表情绝了", "等更新"};
const char* const kTucaoNames[] = {"路人甲", "追更党", "夜猫子", "画师粉", "吃瓜群众"};
constexpr int64_t kTucaoSpread = 2 * 86400;  // generated comments come within two days of the release

}  // namespace

// Each draw moves the generator on, so adding, dropping or reordering one changes what follows in
// the thread. Seed and comic id are mixed together, giving each comic its own sequence.
std::vector<CommentEntry> CommentThreads::seedThread(int64_t comicId) const {
    std::vector<CommentEntry> out;
    Rng rng(mix64(seed_ ^ uint64_t(comicId) * 0x9e3779b97f4a7c15ull));
    const int64_t n = commentCount(comicId);
    // The newest comment is ten minutes older than now_, which leaves room for its replies, at
    // most three and a minute apart, to lie in the past too.
    int64_t time = now_ - 600;
    for (int64_t i = 0; i < n; ++i) {
        CommentEntry c;
        // Ids fall with age: 28 comments of comic 12 run from 12028 down to 12001. With fewer than
        // 1000 per comic, the ranges of two comics do not meet.
        c.id = comicId * 1000 + (n - i);
        c.author = kAuthors[size_t(rng.range(0, std::size(kAuthors) - 1))];
        c.content = kTexts[size_t((i + comicId) % int64_t(std::size(kTexts)))];
        c.time = time;
        c.castTicket = i % 4 == 1 ? rng.range(1, 3) : 0;
        // Every third comment has replies; the second one of the thread a couple of pages of them.
        int64_t replies = i == 1 ? 14 : i % 3 == 0 ? rng.range(1, 3) : 0;
        for (int64_t k = 0; k < replies; ++k) {
            CommentReplyEntry r;
            // The same scheme one level down: 14 replies to comment 12027 run from 1202714 to
            // 1202701. Their times fall along with the ids, from 14 minutes after the comment to
            // one.
            r.id = c.id * 100 + (replies - k);
            r.author = kAuthors[size_t((i + k + 1) % int64_t(std::size(kAuthors)))];
            r.content = kReplyTexts[size_t(k % int64_t(std::size(kReplyTexts)))];
            r.time = time + 60 * (replies - k);
            c.replies.push_back(std::move(r));
        }
        out.push_back(std::move(c));
        // Moved back only after the comment and its replies have used it; the gap is 3700 to 7700
        // seconds.
        time -= 3700 + rng.range(0, 4000);
    }
    return out;
}

// Seeds once; later calls return the stored thread with its posts. The reference survives the
// adding of other threads, as map nodes do not move, but pointers to entries do not survive an
// insert into the same thread.
std::vector<CommentEntry>& CommentThreads::thread(int64_t comicId) {
    auto it = threads_.find(comicId);
    if (it == threads_.end()) it = threads_.emplace(comicId, seedThread(comicId)).first;
    return it->second;
}

CommentEntry* CommentThreads::find(int64_t comicId, int64_t commentId) {
    for (auto& c : thread(comicId))
        if (c.id == commentId) return &c;
    return nullptr;
}

// Walks the stored threads without seeding any, so a comment of a comic nobody has opened yet is
// not found.
CommentEntry* CommentThreads::findAnywhere(int64_t commentId) {
    for (auto& [comicId, comments] : threads_)
        for (auto& c : comments)
            if (c.id == commentId) return &c;
    return nullptr;
}

Json CommentThreads::listReply(int64_t comicId, int64_t page, const std::string& base, int64_t now) {
    const auto& comments = thread(comicId);
    const int64_t count = int64_t(comments.size());
    // Rounded up: 23 comments make (23 + 9) / 10 = 3 pages, none make 0.
    const int64_t pages = (count + kPageSize - 1) / kPageSize;
    Json list = Json::list();
    // Pages count from 1 and anything lower is read as 1. Page 3 of 23 comments covers indexes 20
    // to 22; past the end the loop does not run, but the counts are still sent.
    const int64_t first = (std::max<int64_t>(page, 1) - 1) * kPageSize;
    for (int64_t i = first; i < count && i < first + kPageSize; ++i) {
        const CommentEntry& c = comments[size_t(i)];
        // The newest few replies, with floors counted over all of them: 14 replies preview as
        // floors 14, 13 and 12, the same numbers replyListReply() gives them.
        Json preview = Json::list();
        for (size_t k = 0; k < c.replies.size() && k < kPreviewReplies; ++k)
            preview.push(replyJson(c.replies[k], base, now, int64_t(c.replies.size() - k)));
        list.push(Json::map({{"comment_id", std::to_string(c.id)},
                             {"content", c.content},
                             {"content_filter", c.content},
                             {"create_time", c.time},
                             {"create_time_str", timeText(c.time, now)},
                             {"nickname", c.author.nickname.empty() ? Json() : Json(c.author.nickname)},
                             {"face", base + "img/avatar/" + c.author.face + ".jpg"},
                             {"sex", "1"},
                             {"user_id", c.author.userId},
                             {"color", ""},
                             {"images", ""},
                             {"comment_from", "ios"},
                             {"floor", count - i},
                             {"total_reply", int64_t(c.replies.size())},
                             {"group_user", c.author.group},
                             {"level", levelJson(c.author)},
                             {"vip_exp", c.author.group == 1 ? 1200 : 0},
                             {"exp", 35.5},
                             {"face_type", 0},
                             {"castTicket", c.castTicket},
                             {"reply", std::move(preview)}}));
    }
    Json data = Json::map({{"objectId", std::to_string(comicId)},
                           {"commentCount", count},
                           {"pageCount", pages},
                           {"commentList", std::move(list)}});
    return Json::map(
        {{"code", 1},
         {"data", Json::map({{"stateCode", 1}, {"message", ""}, {"returnData", std::move(data)}})}});
}

// The comment is a reference into a thread, so the caller's lock has to last through this call.
// Page 2 of 14 replies holds floors 4 down to 1.
Json CommentThreads::replyListReply(const CommentEntry& c, int64_t page, const std::string& base,
                                    int64_t now) const {
    const int64_t count = int64_t(c.replies.size());
    Json list = Json::list();
    const int64_t first = (std::max<int64_t>(page, 1) - 1) * kPageSize;
    for (int64_t i = first; i < count && i < first + kPageSize; ++i)
        list.push(replyJson(c.replies[size_t(i)], base, now, count - i));
    return Json::map(
        {{"code", 1},
         {"msg", ""},
         {"data",
          Json::map({{"stateCode", 1},
                     {"message", ""},
                     {"returnData", Json::map({{"replyCount", count}, {"replyList", std::move(list)}})}})}});
}

std::string CommentThreads::refusal(const std::string& content) {
    size_t units = 0;
    bool blank = true;
    for (size_t i = 0; i < content.size();) {
        const size_t n = utf8CharLength(content, i);
        // Returning here also keeps the loop finite, as a length of 0 would not move i on.
        if (n == 0) return "内容格式不正确";
        // A four-byte character takes two UTF-16 units, so 250 such emoji just fit and 251 make
        // 502 and are refused.
        units += n == 4 ? 2 : 1;
        if (!(n == 1 && (content[i] == ' ' || content[i] == '\n' || content[i] == '\t'))) blank = false;
        i += n;
    }
    // Also catches the empty text, for which the loop never runs. Being tested before the length,
    // 600 spaces are reported as empty, not as too long.
    if (blank) return "内容不能为空";
    if (units > kMaxLength) return "评论不能超过500字";
    return {};
}

// About a third of the pages have comments of other readers, the first page of every chapter always.
std::vector<Tucao> PageComments::generated(const Comic& c, const Chapter& ch, const Page& p) const {
    std::vector<Tucao> out;
    // Depends only on the page id and the catalogue's seed, so repeated requests get the same
    // comments and none need storing.
    Rng rng(mix64(uint64_t(p.id) ^ catalogue_.seed() ^ 0x7ac0ull));
    int count = p.index == 0 ? int(rng.range(2, 5)) : rng.chance(0.33) ? int(rng.range(1, 4)) : 0;
    for (int k = 0; k < count; ++k) {
        Tucao t;
        // Each page has eight ids to itself and uses at most five: ordinal 3 starts at 10000024,
        // ordinal 4 at 10000032. They stay below kFirstOwnId for ordinals under 1250000.
        t.id = 10000000 + int64_t(p.ordinal) * 8 + k;
        t.pageId = p.id;
        t.comicId = c.id;
        t.content = kTucaoTexts[rng.range(0, std::size(kTucaoTexts) - 1)];
        t.userId = std::to_string(890000 + rng.range(1, 500));
        t.nickname = rng.chance(0.2) ? std::string() : kTucaoNames[rng.range(0, std::size(kTucaoNames) - 1)];
        // 30 per character plus 20: four characters are 12 bytes and give 4 * 30 + 20 = 140.
        t.w = int64_t(t.content.size() / 3) * 30 + 20;
        t.h = 40;
        // When the box is larger than the picture, the upper bound becomes 0 and the box starts at
        // the edge.
        t.x = rng.range(0, std::max<int64_t>(0, p.width - t.w));
        t.y = rng.range(0, std::max<int64_t>(0, p.height - t.h));
        t.color = rng.range(0, 5);
        t.createTime = ch.releaseTime + rng.range(60, kTucaoSpread);
        t.numericId = true;
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<Tucao> PageComments::ofPage(int64_t pageId) {
    const Comic* c = nullptr;
    const Chapter* ch = nullptr;
    const Page* p = catalogue_.page(pageId, &c, &ch);
    if (!p) return {};
    // Generated before locking, since this reads only the catalogue and not own_.
    auto all = generated(*c, *ch, *p);
    std::lock_guard<std::mutex> lock(mutex_);
    // find() instead of the index operator, so that reading a page does not leave an empty list
    // behind. Own comments are appended after the generated ones; sorting is left to the caller.
    auto it = own_.find(pageId);
    if (it != own_.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    return all;
}

}  // namespace sample
