/*
 * Builds a whole made-up catalogue of comics, chapters and pages from a seed and a point in time,
 * then answers lookups by id. The constructor draws the comics one after another and has
 * addChapters fill each; then it redraws the long comic if asked, numbers the pages, appends the
 * update chapter and, last of all, builds the index maps. comic, chapter and page turn an id into
 * positions through those maps and return pointers into comics_. Comics share one random
 * generator, so adding, dropping or moving a draw changes everything drawn after it.
 */
#include "Catalogue.h"

#include <algorithm>
#include <set>

#include "Codec.h"

namespace sample {

namespace {

constexpr int64_t kCatalogueDay = 86400;

const char* const kCataloguePrefixes[] = {"星河", "龙骨", "夜行", "月光", "铁锈", "白鸟", "风暴", "雾港",
                                          "赤焰", "青石", "幻影", "银翼", "深海", "纸鹤", "雷鸣", "樱庭"};
const char* const kCatalogueSuffixes[] = {"之旅", "少年", "物语", "传说", "学院", "侦探",
                                          "契约", "王座", "日记", "猎人", "食堂", "列车"};
const char* const kCatalogueAuthors[] = {"青木", "小林", "阿北", "墨白", "南风",
                                         "七月", "石头", "夏目", "鱼丸", "老猫"};
const char* const kCatalogueDescriptions[] = {
    "一个关于勇气与友情的故事。", "平凡的日常里藏着不平凡的秘密。", "少年踏上旅途，寻找失落的记忆。",
    "笑点密集，每话都有惊喜。",   "一座城市，七个谜团。",           "温柔治愈的四季小品。"};
const char* const kCatalogueLetters = "ABCDEFGHJKLMNPQRSTWXYZ";

}  // namespace

// Ids are nested: comic 10002 has 10002004 as its fourth chapter, and that chapter's seventh page
// is 1000200407. They stay apart while a comic has fewer than 1000 chapters and a chapter fewer
// than 100 pages.
void Catalogue::addChapters(Comic& c, int chapterCount, int64_t latest, Rng& rng) const {
    c.chapters.reserve(size_t(chapterCount));
    for (int k = 0; k < chapterCount; ++k) {
        Chapter ch;
        ch.id = c.id * 1000 + (k + 1);
        ch.index = k;
        ch.name = "第" + std::to_string(k + 1) + "话";
        if (k == 0) ch.name += " 序章";
        int pageCount = int(rng.range(5, 40));
        // A strip comic draws twice and drops the first count. Folding the two into one draw would
        // shift all later values.
        if (c.strip) pageCount = int(rng.range(5, 12));
        // The last chapter has age 0 and falls on latest; with ten chapters the first is 27 days
        // older.
        int64_t age = int64_t(chapterCount - 1 - k) * 3 * kCatalogueDay;  // one chapter every three days
        ch.releaseTime = latest - age;
        ch.passTime = rng.chance(0.5) ? ch.releaseTime : ch.releaseTime - rng.range(60, 3 * 3600);
        if (c.isVip == 1 || c.isVip == 2) {
            // The first three chapters keep the default kind, and prices start with the fourth,
            // from 20 to 60 in steps of 5.
            if (k >= 3) {
                ch.kind = ChapterKind::Coin;
                ch.price = int(rng.range(4, 12)) * 5;
            }
        } else if (c.isVip == 3) {
            // The lock is decided once, against the time the catalogue was built for. If the
            // latest chapter is 20 hours old, the next two are about 3.8 and 6.8 days old and
            // locked as well, while the fourth newest, at 9.8 days, is open.
            if (now_ - ch.releaseTime < 7 * kCatalogueDay) ch.kind = ChapterKind::VipLock;
        }
        ch.pages.reserve(size_t(pageCount));
        for (int p = 0; p < pageCount; ++p) {
            Page pg;
            pg.id = ch.id * 100 + (p + 1);
            pg.index = p;
            pg.width = c.pageWidth;
            if (c.strip) {
                pg.height = rng.chance(0.5) ? int(rng.range(4000, 4800)) : int(rng.range(1200, 3000));
            } else {
                // Multiplying before dividing keeps the ratio in whole numbers: a width of 800 and
                // a draw of 145 give 1160.
                pg.height = c.pageWidth * int(rng.range(130, 160)) / 100;
            }
            // Counts one byte for every nine pixels, so a page of 900 by 1305 adds 130500.
            ch.sizeBytes += int64_t(pg.width) * pg.height / 9;
            ch.pages.push_back(pg);
        }
        ch.announcedPages = pageCount;
        c.chapters.push_back(std::move(ch));
    }
}

Catalogue::Catalogue(uint64_t seed, int64_t now, int comicCount, int longComicChapters, int64_t updatedComic)
    : seed_(seed), now_(now) {
    // The lower bound matters as well as the upper one: comics_[0] and comics_[kLongComic] are
    // used further down without a check.
    comicCount = std::clamp(comicCount, kMinComics, kMaxComics);
    categories_ = {{1, "热血"}, {2, "恋爱"}, {3, "搞笑"}, {4, "悬疑"},
                   {5, "奇幻"}, {6, "校园"}, {7, "绘本"}, {8, "四格多格"}};
    Rng rng(mix64(seed ^ 0x5a17c0ffeeull));
    std::set<std::string> names;
    comics_.reserve(size_t(comicCount));
    for (int i = 0; i < comicCount; ++i) {
        Comic c;
        c.number = i;
        c.id = 10001 + i;
        std::string name;
        // Sixteen beginnings and twelve endings make 192 names, or 384 with "II". If both forms of
        // a drawn name are taken, a comic below kDefaultComics draws again, so that limit must not
        // exceed 384 or the loop could run out of free names and never end.
        do {
            name = std::string(kCataloguePrefixes[rng.range(0, std::size(kCataloguePrefixes) - 1)]) +
                   kCatalogueSuffixes[rng.range(0, std::size(kCatalogueSuffixes) - 1)];
            if (names.count(name)) name += "II";
            // A large catalogue runs out of drawn names: its later comics take their number.
            if (names.count(name) && i >= kDefaultComics) name += std::to_string(i);
        } while (names.count(name));
        names.insert(name);
        c.name = name;
        c.author = kCatalogueAuthors[rng.range(0, std::size(kCatalogueAuthors) - 1)];
        if (rng.chance(0.3)) c.author += "工作室";
        c.authorId = 70000 + rng.range(1, 999);
        c.firstLetter = std::string(1, kCatalogueLetters[rng.range(0, 21)]);
        c.description = rng.chance(0.15)
                            ? std::string()
                            : kCatalogueDescriptions[rng.range(0, std::size(kCatalogueDescriptions) - 1)];
        c.category = categories_[size_t(rng.range(0, int64_t(categories_.size()) - 1))];
        c.themeIds = std::to_string(c.category.id) + "," + std::to_string(rng.range(1, 8));
        c.tags = {c.category.name};
        // The 7 is the last index of the eight categories above and must follow if that list
        // shrinks. The second tag may equal the first.
        if (rng.chance(0.5)) c.tags.push_back(categories_[size_t(rng.range(0, 7))].name);

        // The first comics have fixed roles, whatever the seed: 0 free, 1 coin chapters, 2 seven-day
        // lock, 3 strip pages. The rest are drawn.
        switch (i) {
        case 0: c.isVip = 0; break;
        case 1: c.isVip = 1; break;
        case 2: c.isVip = 3; break;
        case 3: c.isVip = 0; c.strip = true; break;
        default: {
            int64_t r = rng.range(0, 9);
            // Of the ten values, 0 to 4 give a free comic, 5 to 7 one with coin chapters (isVip 1
            // or 2), and 8 and 9 one with the seven-day lock.
            c.isVip = r < 5 ? 0 : r < 7 ? 1 : r < 8 ? 2 : 3;
            c.strip = rng.chance(0.12);
        }
        }
        // The second draw happens only if the first is not 0, so the number of draws used here
        // varies from comic to comic.
        c.seriesStatus = int(rng.range(0, 5) == 0 ? 1 : rng.range(0, 9) == 0 ? 2 : 0);
        c.accredit = int(rng.range(0, 3));
        c.clickTotal = rng.range(1000, 9000000);
        c.ticketTotal = rng.range(0, 50000);
        c.favoriteTotal = rng.range(10, 200000);
        c.commentTotal = rng.range(0, 5000);
        c.pageWidth = int(rng.range(800, 1080));

        int chapterCount = int(rng.range(1, 30));
        // Six chapters let the fixed roles show: the coin comic has priced chapters only from its
        // fourth on, and chapters[1] of comic 0 is changed below.
        if (i < 4) chapterCount = std::max(chapterCount, 6);
        // The latest chapter is between a day and three weeks old; locked comics get fresh ones.
        int64_t latest = now - rng.range(kCatalogueDay / 2, 21 * kCatalogueDay);
        if (c.isVip == 3) latest = now - rng.range(kCatalogueDay / 2, kCatalogueDay);
        addChapters(c, chapterCount, latest, rng);
        c.lastUpdateTime = c.chapters.back().releaseTime;
        comics_.push_back(std::move(c));
    }
    if (longComicChapters > 0) {
        // The coin comic, its chapters drawn afresh from a draw of their own so that every other comic
        // stays as it was; they count back from its latest one, one every three days.
        Comic& c = comics_[kLongComic];
        // Must be read before the clear, as back() needs a chapter to be there.
        const int64_t latest = c.chapters.back().releaseTime;
        c.chapters.clear();
        Rng own(mix64(seed ^ 0x10c0ffeeull));
        addChapters(c, std::clamp(longComicChapters, 1, kMaxChapters), latest, own);
        c.lastUpdateTime = c.chapters.back().releaseTime;
    }
    // One chapter announces more pages than its page list holds, as the real service sometimes does.
    Chapter& odd = comics_[0].chapters[1];
    odd.announcedPages = int(odd.pages.size()) + 3;
    mismatchedChapter_ = odd.id;

    // Ordinals run through the catalogue without gaps, so they are given only after the long comic
    // has its final chapters. The update chapter below continues the count, which leaves all other
    // pages with the ordinals they have without it.
    int ordinal = 0;
    for (auto& c : comics_)
        for (auto& ch : c.chapters)
            for (auto& pg : ch.pages) pg.ordinal = ordinal++;
    for (auto& c : comics_) {
        // An id that matches no comic adds nothing, and neither does a comic already at
        // kMaxChapters.
        if (c.id != updatedComic || c.chapters.empty() || int(c.chapters.size()) >= kMaxChapters) continue;
        // The new chapter: the latest one's shape under the next number, its pages numbered after all others.
        Chapter ch = c.chapters.back();
        // k is taken before the chapter is appended: with 12 chapters the new one gets index 12,
        // number 13 and an id ending in 013. Kind, price and page sizes stay as copied.
        const int k = int(c.chapters.size());
        ch.id = c.id * 1000 + (k + 1);
        ch.index = k;
        ch.name = "第" + std::to_string(k + 1) + "话";
        ch.releaseTime = ch.passTime = now;
        for (auto& pg : ch.pages) {
            pg.id = ch.id * 100 + (pg.index + 1);
            pg.ordinal = ordinal++;
        }
        c.chapters.push_back(std::move(ch));
        c.lastUpdateTime = now;
    }
    // The maps hold positions, not pointers, and must come after the last change to comics_ or its
    // chapters; otherwise the update chapter could not be found.
    for (size_t i = 0; i < comics_.size(); ++i) {
        comicIndex_[comics_[i].id] = int(i);
        for (size_t k = 0; k < comics_[i].chapters.size(); ++k) {
            const Chapter& ch = comics_[i].chapters[k];
            chapterIndex_[ch.id] = {int(i), int(k)};
            for (size_t p = 0; p < ch.pages.size(); ++p) pageIndex_[ch.pages[p].id] = {int(i), int(k), int(p)};
        }
    }
}

const Comic* Catalogue::comic(int64_t id) const {
    auto it = comicIndex_.find(id);
    return it == comicIndex_.end() ? nullptr : &comics_[size_t(it->second)];
}

// owner may be null if the caller does not need the comic. For an unknown id it is left as it was,
// so test the result before using it.
const Chapter* Catalogue::chapter(int64_t chapterId, const Comic** owner) const {
    auto it = chapterIndex_.find(chapterId);
    if (it == chapterIndex_.end()) return nullptr;
    const Comic& c = comics_[size_t(it->second.first)];
    if (owner) *owner = &c;
    return &c.chapters[size_t(it->second.second)];
}

// Both out pointers are optional and, as in chapter, are set only when the page is found.
const Page* Catalogue::page(int64_t pageId, const Comic** comicOut, const Chapter** chapterOut) const {
    auto it = pageIndex_.find(pageId);
    if (it == pageIndex_.end()) return nullptr;
    const Comic& c = comics_[size_t(it->second.comic)];
    const Chapter& ch = c.chapters[size_t(it->second.chapter)];
    if (comicOut) *comicOut = &c;
    if (chapterOut) *chapterOut = &ch;
    return &ch.pages[size_t(it->second.page)];
}

}  // namespace sample
