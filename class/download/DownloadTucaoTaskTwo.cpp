#include "class/download/DownloadTucaoTaskTwo.h"

#include "class/comment/GetTucaoServiceTwo.h"
#include "class/store/ShelfSession.h"
#include "class/model/Tucao.h"
#include "class/model/Page1.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"

std::shared_ptr<DownloadTucaoTaskTwo> DownloadTucaoTaskTwo::initWithDownloadChapter_page(
    const std::shared_ptr<DownloadChapter1>& chapter, const std::shared_ptr<Page1>& page) {
    auto task = std::shared_ptr<DownloadTucaoTaskTwo>(new DownloadTucaoTaskTwo(chapter));
    task->page_ = page;
    return task;
}

void DownloadTucaoTaskTwo::main() {
    if (isCancelled()) return;
    if (!run()) reportFailure(Report::TucaoFail);
}

bool DownloadTucaoTaskTwo::run() {
    if (!downloadChapter_ || !page_) return false;
    const auto paths = chapterPaths();
    const std::string pageId = page_->pageId().value_or(std::string());
    if (!paths || !PersistenceManager::isSafePageId(pageId)) return false;

    auto request = GetTucaoServiceTwo::init();
    request->setImage_id(pageId);
    request->setType(std::string("all"));
    for (int attempt = 0; attempt < kRequestTries; ++attempt) {
        request->setLogin(loginInUse());
        request->synchronousRequest();
        if (!request->error()) break;
    }
    if (request->error()) return false;
    // A refusal would otherwise leave the chapter short of a file for ever.
    auto list = GetTucaoServiceTwo::tucaoListWithReply(request->tucaoData());
    if (!list) {
        platform::logf(platform::LogLevel::Warning, "download: the comments of page %s were refused", pageId.c_str());
        return false;
    }
    const std::string file = PersistenceManager::tucaoFileInChapterDir(paths->chapterDir, pageId);
    if (file.empty()) return false;
    // Whole or absent like the pictures (temporary file and rename), without waiting for the disk: a
    // comment file lost to a power cut is fetched again.
    std::string archive;
    try {
        archive = platform::KeyedArchive::archivedDataWithRootObjects(*list, "Tucao");
    } catch (...) {
        return false;
    }
    // Written in turn on the file queue, after the pictures still waiting there, and counted after them.
    bool written = false;
    fileQueue()->sync([&] {
        written = writeChapterFile(*paths, file, archive, PersistenceManager::kArchiveFileMode);
        if (written) fileSaved(pageId, true);
    });
    if (!written) {
        platform::logf(platform::LogLevel::Error, "download: the comments of page %s were not written", pageId.c_str());
        return false;
    }
    return true;
}
