#pragma once
// The record model of "kuv.sqlite": the seven entities with their record classes, the named fetch
// templates (variables "ID": one id text, "ID_LIST": a list of id texts) and the orders in which the
// store hands records out. Templates carry no order of their own; the operations add these.
#include <memory>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"

class StoreModel {
public:
    StoreModel() = delete;

    // A new model with every entity and template (the record classes are registered on the way).
    static std::shared_ptr<platform::ManagedObjectModel> create();

    // ---- orders ----
    // DownloadComic: oldest registration first.
    static std::vector<platform::SortDescriptor> downloadComicOrder();
    // DownloadChapter of one comic: by position in the comic.
    static std::vector<platform::SortDescriptor> downloadChapterOrder();
    // Bookmark: newest first.
    static std::vector<platform::SortDescriptor> bookmarkOrder();
    // RecentReadInfo: most recent reading first.
    static std::vector<platform::SortDescriptor> recentReadOrder();
    // Bookshelf: updated comics first, among them unread ones first, then by newest update.
    static std::vector<platform::SortDescriptor> bookshelfOrder();
    // BookTmpShelf: newest update first.
    static std::vector<platform::SortDescriptor> tmpShelfOrder();
};
