#pragma once
// The comment threads of the sample service: one per comic, seeded on first use with a few pages of
// comments from several readers (some members, some with replies, long texts and emoji), newest first;
// what accounts post is added to them while the service runs. Replies of a comment are newest first.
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

}  // namespace sample
