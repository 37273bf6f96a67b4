#pragma once
// The comment threads of the sample service: one per comic, seeded on first use with a few pages of
// comments from several readers (some members, some with replies, long texts and emoji), newest first;
// what accounts post is added to them while the service runs. Replies of a comment are newest first.
// Also the on-page comments, pinned to a spot of a page picture.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"

namespace sample {

struct CommentAuthor {
    std::string userId;
    std::string nickname;  // empty: sent as null
    std::string face;      // avatar file name
    int64_t group = 0;     // 0 none, 1 member, 2 former member
    int64_t level = 0;
    bool plainLevel = false;  // "level" sent as a plain number instead of an object
};

struct CommentReplyEntry {
    int64_t id = 0;
    CommentAuthor author;
    std::string content;
    int64_t time = 0;
};

struct CommentEntry {
    int64_t id = 0;
    CommentAuthor author;
    std::string content;
    int64_t time = 0;
    int64_t castTicket = 0;
    std::vector<CommentReplyEntry> replies;  // newest first
};

class CommentThreads {
  public:
    static constexpr int64_t kPageSize = 10;
    static constexpr size_t kMaxLength = 500;  // characters (UTF-16 units) of a post
    static constexpr size_t kPreviewReplies = 3;

    CommentThreads(uint64_t seed, int64_t now) : seed_(seed), now_(now) {}

    // Every operation on the threads happens under this lock.
    std::mutex& mutex() { return mutex_; }
    // The comic's comments, newest first (caller holds the lock).
    std::vector<CommentEntry>& thread(int64_t comicId);
    CommentEntry* find(int64_t comicId, int64_t commentId);
    // A comment of any thread listed so far (for requests that name no thread).
    CommentEntry* findAnywhere(int64_t commentId);
    int64_t nextId() { return nextId_++; }

    // Replies, with avatars under `base` and times told relative to `now`.
    Json listReply(int64_t comicId, int64_t page, const std::string& base, int64_t now);
    Json replyListReply(const CommentEntry& comment, int64_t page, const std::string& base,
                        int64_t now) const;

    // The check of a post's text: "" when it may be posted, else why not.
    static std::string refusal(const std::string& content);

  private:
    std::vector<CommentEntry> seedThread(int64_t comicId) const;

    std::mutex mutex_;
    uint64_t seed_;
    int64_t now_;
    std::map<int64_t, std::vector<CommentEntry>> threads_;
    int64_t nextId_ = 90000000;
};

class Catalogue;
struct Comic;
struct Chapter;
struct Page;

struct Tucao {
    int64_t id = 0;
    int64_t pageId = 0;
    int64_t comicId = 0;
    std::string content;
    std::string userId;
    std::string nickname;  // empty: sent as null
    int64_t x = 0, y = 0, w = 0, h = 0;
    int64_t color = 0, back = 0;
    int64_t createTime = 0;
    bool numericId = false;  // generated comments carry numeric ids, the users' ones texts
};

// The on-page comments: other readers' are generated, the same for every run with the same seed; what
// accounts post is kept while the service runs.
class PageComments {
  public:
    static constexpr int64_t kFirstOwnId = 20000000;  // below the client's starting "last_id" of 100000000

    explicit PageComments(const Catalogue& catalogue) : catalogue_(catalogue) {}

    // Every operation on the accounts' own comments happens under this lock.
    std::mutex& mutex() { return mutex_; }
    // The page's comments, generated and own (takes the lock itself); none for an unknown page.
    std::vector<Tucao> ofPage(int64_t pageId);
    // The accounts' own comments by page id, and the id for the next one (caller holds the lock).
    std::map<int64_t, std::vector<Tucao>>& own() { return own_; }
    int64_t nextId() { return nextId_++; }

  private:
    std::vector<Tucao> generated(const Comic& c, const Chapter& ch, const Page& p) const;

    const Catalogue& catalogue_;
    std::mutex mutex_;
    std::map<int64_t, std::vector<Tucao>> own_;  // by page id
    int64_t nextId_ = kFirstOwnId;
};

}  // namespace sample
