#pragma once
// The sample catalogue: forty comics (or as many as asked) generated from a seed, with their chapters and pages.
// Everything but the dates is fixed by the seed; dates count back from the moment of generation, so
// that the seven-day locks and "updated today" rows stay meaningful whenever the service starts.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace sample {

struct Page {
    int64_t id = 0;
    int index = 0;
    int ordinal = 0;  // running number over the whole catalogue, from 0
    int width = 0;
    int height = 0;
};

// The chapter "type" values: 2 a coin chapter, 3 a VIP chapter under the seven-day lock.
enum class ChapterKind { Free = 0, Coin = 2, VipLock = 3 };

struct Chapter {
    int64_t id = 0;
    int index = 0;
    std::string name;
    ChapterKind kind = ChapterKind::Free;
    int price = 0;              // coins, for coin chapters
    int announcedPages = 0;     // "image_total" of the detail reply; differs from pages.size() once
    int64_t passTime = 0;       // Unix seconds
    int64_t releaseTime = 0;    // Unix seconds; the later of the two is the release
    int64_t sizeBytes = 0;      // estimated total bytes of the pictures at high quality
    std::vector<Page> pages;
};

struct Category {
    int id = 0;
    std::string name;
};

struct Comic {
    int64_t id = 0;
    int number = 0;  // position in the catalogue, from 0
    std::string name;
    std::string author;
    int64_t authorId = 0;
    std::string firstLetter;
    std::string description;  // empty: sent as null
    Category category;
    std::string themeIds;
    int isVip = 0;             // 0 free, 1 or 2 coin chapters, 3 seven-day lock on new chapters
    bool strip = false;        // "type" "1": a strip comic with tall pages
    int seriesStatus = 0;      // 0 running, 1 finished, 2 paused
    int accredit = 0;          // 0 none, 1 exclusive, 2 or 3 signed
    int64_t clickTotal = 0;
    int64_t ticketTotal = 0;
    int64_t favoriteTotal = 0;
    int64_t commentTotal = 0;
    int64_t lastUpdateTime = 0;
    int pageWidth = 0;
    std::vector<std::string> tags;
    std::vector<Chapter> chapters;

    const Chapter& latest() const { return chapters.back(); }
};

class Rng;

class Catalogue {
public:
    static constexpr int kDefaultComics = 40;
    static constexpr int kMinComics = 4;  // the comics of fixed roles
    static constexpr int kMaxComics = 10000;
    // The comic a long catalogue entry lengthens (the coin comic, id 10002), and its most chapters
    // (chapter ids are the comic's id times 1000 plus the chapter's number).
    static constexpr int kLongComic = 1;
    static constexpr int kMaxChapters = 999;

    // now: Unix seconds the dates count back from. The first forty comics of a seed are the same
    // whatever the count. longComicChapters, when above 0, gives the coin comic that many chapters
    // (up to kMaxChapters), drawn apart from the rest of the catalogue, which stays as without it.
    // updatedComic, when a comic's id, gives that comic one chapter more, released now, drawn from no
    // draw (every page of every other chapter stays as without it).
    Catalogue(uint64_t seed, int64_t now, int comicCount = kDefaultComics, int longComicChapters = 0,
              int64_t updatedComic = 0);

    uint64_t seed() const { return seed_; }
    int64_t now() const { return now_; }
    const std::vector<Comic>& comics() const { return comics_; }
    const std::vector<Category>& categories() const { return categories_; }

    const Comic* comic(int64_t id) const;
    // The chapter with that id and its comic; nullptr when unknown.
    const Chapter* chapter(int64_t chapterId, const Comic** owner = nullptr) const;
    const Page* page(int64_t pageId, const Comic** comicOut = nullptr, const Chapter** chapterOut = nullptr) const;

    // The comic whose one chapter announces another page count than its page list holds.
    int64_t mismatchedChapterId() const { return mismatchedChapter_; }

private:
    void addChapters(Comic& c, int chapterCount, int64_t latest, Rng& rng) const;

    struct PageRef {
        int comic;
        int chapter;
        int page;
    };
    uint64_t seed_;
    int64_t now_;
    std::vector<Category> categories_;
    std::vector<Comic> comics_;
    std::unordered_map<int64_t, int> comicIndex_;
    std::unordered_map<int64_t, std::pair<int, int>> chapterIndex_;
    std::unordered_map<int64_t, PageRef> pageIndex_;
    int64_t mismatchedChapter_ = 0;
};

}  // namespace sample
