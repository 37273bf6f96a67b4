/*
 * Installs the reader's entry in the shared route table, building the reader through
 * ReadComicManager from three ids.
 */
#include "class/reader/ReaderRoutes.h"

#include "class/common/Routes.h"
#include "class/reader/ReadComicManager.h"

void registerReaderRoutes() {
    Routes::table().reader = [](const Routes::Text& comicId, const Routes::Text& chapterId, const Routes::Text& pageId) {
        return ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    };
}
