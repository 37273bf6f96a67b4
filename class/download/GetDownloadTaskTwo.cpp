#include "class/download/GetDownloadTaskTwo.h"

#include "class/common/Notices.h"
#include "class/store/ShelfSession.h"

#include <limits>
#include <set>

#include "class/download/DownloadManagerTwo.h"
#include "class/model/Page1.h"
#include "class/model/RecordText.h"
#include "class/service/GetChapterInfoServiceTwo.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

std::shared_ptr<GetDownloadTaskTwo> GetDownloadTaskTwo::initWithDownloadChapter(
    const std::shared_ptr<DownloadChapter1>& chapter) {
    auto task = std::shared_ptr<GetDownloadTaskTwo>(new GetDownloadTaskTwo(chapter));
    task->chapterId_ = chapter ? chapter->chapterId().value_or(std::string()) : std::string();
    return task;
}

std::optional<GetDownloadTaskTwo::PageList> GetDownloadTaskTwo::pageListWithReply(const Value& reply) {
    const Value& data = reply["data"];
    if (!data.isMap() || data["stateCode"].integerValue() != 1) return std::nullopt;
    PageList pages;
    int64_t index = 0;
    for (const Value& entry : data["returnData"].items()) {
        if (!entry.isMap()) return std::nullopt;
        auto page = Page1::init();
        page->setPageId(RecordText::textOrEmpty(entry["image_id"]));
        page->setUrl(RecordText::textOrEmpty(entry["img50"]));
        page->setUrl2(RecordText::textOrEmpty(entry["img05"]));
        // The same addresses where the reader looks for them when it reads the page online.
        page->setStr_url50(page->url());
        page->setStr_url05(page->url2());
        page->setDomain(RecordText::textOrEmpty(entry["domain"]));
        page->setWidth(entry["width"].longLongValue());
        page->setHeight(entry["height"].longLongValue());
        page->setTucaoTotal(entry["total_tucao"].longLongValue());
        page->setIndex(index++);
        pages.push_back(std::move(page));
    }
    return pages;
}

namespace {

// Every page id can name its own file in the chapter's folder.
bool namesSafeFiles(const GetDownloadTaskTwo::PageList& pages) {
    for (const auto& p : pages)
        if (!p || !PersistenceManager::isSafePageId(p->pageId().value_or(std::string()))) return false;
    return true;
}

}  // namespace

std::optional<GetDownloadTaskTwo::PageList> GetDownloadTaskTwo::loadPageList(Paths& paths) {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    const std::string file = PersistenceManager::chapterInfoFileWithComicId_chapterId(paths.comicId, paths.chapterId);
    auto saved = pm->loadChapterInfoWithFile(file);
    if (!saved.empty() && namesSafeFiles(saved)) {  // a resumed chapter spares the request
        paths.folder = platform::files::KeptFolder::open(paths.chapterDir, true);
        return saved;
    }
    auto request = GetChapterInfoServiceTwo::init();
    request->setChapterId(paths.chapterId);
    request->setLogin(loginInUse());
    request->synchronousRequest();
    if (request->error()) return std::nullopt;
    auto pages = pageListWithReply(request->chapterData());
    if (!pages) return std::nullopt;
    // A list with an id that cannot name a file fails this run and is not kept: kept, it would stand in
    // for the server's next, sound reply on every later run, and the chapter could never finish.
    if (!namesSafeFiles(*pages)) {
        platform::log(platform::LogLevel::Warning, "download: a page list with ids that cannot name a file is refused");
        return std::nullopt;
    }
    // The chapter's folder is made and kept open for its files. The list is saved on the file queue
    // ahead of the pictures, while the first of them is fetched. Like the pages, the list is not waited
    // onto the disk: one lost to a power cut is asked for again.
    paths.folder = platform::files::KeptFolder::open(paths.chapterDir, true);
    fileQueue()->async([pm, list = *pages, file] {
        if (!pm->saveChapterInfo_toFile(list, file, false))
            platform::log(platform::LogLevel::Warning, "download: the chapter's page list was not saved");
    });
    return pages;
}

void GetDownloadTaskTwo::main() {
    if (isCancelled()) return;
    if (run()) return;
    forgetFolder();
    reportFailure(Report::PageListFail);
}

bool GetDownloadTaskTwo::run() {
    if (!downloadChapter_) return false;
    auto paths = pathsOf(*downloadChapter_);
    if (!paths) {
        platform::log(platform::LogLevel::Error, "download: a chapter whose ids cannot name a folder is refused");
        return false;
    }
    // The files of an earlier run of this chapter (stopped, failed) are written first: they are not
    // fetched again, and no write of theirs is half done when the leftovers go.
    fileQueue()->sync([] {});
    // A process ended in the middle of a write leaves its hidden temporary file; it is never a page.
    platform::files::removeStaleTemporaries(paths->chapterDir, 0, std::numeric_limits<double>::infinity());
    auto pages = loadPageList(*paths);
    if (!pages || pages->empty() || !namesSafeFiles(*pages)) return false;
    // Kept for the chapter's tasks only when they are to come (see the end).
    setPaths(paths);

    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    if (!db) return false;
    // The counts of files saved by an earlier run of this chapter (stopped, failed) may still be on
    // their way: what is missing is worked out once they are in.
    waitForRecords();
    auto record = db->inThreadGetDownloadChapterWithChapterId(paths->chapterId);
    const int64_t count = int64_t(pages->size());
    if (record && record->imageCount() != count) {
        // The server knows better than the registration: correct the counts before any picture.
        auto comic = db->inThreadGetDownloadComicWithComic(record->comicId());
        if (comic) comic->setDownloadingPageCount(comic->downloadingPageCount() - record->imageCount() + count);
        record->setImageCount(count);
        db->inThreadUpdateDownloadChapter_andComic(record, comic);
    }
    auto self = std::static_pointer_cast<GetDownloadTaskTwo>(shared_from_this());
    std::weak_ptr<DownloadManagerTwo> target = target_;
    const uint64_t chain = chain_;
    if (record && record->downloadPercent() >= 100) {
        forgetFolder();
        const std::string chapterId = paths->chapterId;
        platform::dispatchMain([self, target, chain, chapterId] {
            if (auto manager = target.lock())
                manager->downloadChapterTaskFinish_WithImgType(self->downloadChapter_, self->imageType_, chain);
            kChapterPercent.post(chapterId, int64_t(100));
        });
        return true;
    }
    if (record) {
        auto split = [](const std::optional<std::string>& text) {
            std::set<std::string> ids;
            if (!text) return ids;
            size_t start = 0;
            while (start <= text->size()) {
                size_t comma = text->find(',', start);
                if (comma == std::string::npos) comma = text->size();
                ids.insert(text->substr(start, comma - start));
                start = comma + 1;
            }
            return ids;
        };
        const auto pageIds = split(record->pageCompleteIds());
        const auto tucaoIds = split(record->tucaoCompleteIds());
        for (const auto& p : *pages) {
            const std::string id = p->pageId().value_or(std::string());
            if (!pageIds.count(id)) pageTaskList_.push_back(p);
            if (!tucaoIds.count(id)) tucaoTaskList_.push_back(p);
        }
    }
    platform::dispatchMain([self, target, chain] {
        if (auto manager = target.lock()) manager->getDownloadTaskFinish_WithImgType(self, chain);
    });
    return true;
}
