// A reply body handed to a request class, as the server (or anything between) may send it. The first
// byte picks the class; the rest is the body. The sandbox is a temporary folder of this process, since
// some replies are stored (the logged-in user, caches).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "class/service/AuthenticateQuenloUserService.h"
#include "class/service/AutoLoginService.h"
#include "class/service/BookShelfInfoSynchronizationService.h"
#include "class/service/BoutiqueService.h"
#include "class/service/BuyChapterService.h"
#include "class/service/ChangeUserPhotoService.h"
#include "class/service/CheckComicUpdateService.h"
#include "class/service/CheckVersionService.h"
#include "class/service/ComicYuePiaoService.h"
#include "class/service/GetCategoryInfoService.h"
#include "class/service/GetChapterInfoService.h"
#include "class/service/GetChapterInfoServiceTwo.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/service/GetRankService.h"
#include "class/service/GetSandboxService.h"
#include "class/service/KuvLoginService.h"
#include "class/service/LaunchAdRequest.h"
#include "class/service/OpenPlatformService.h"
#include "class/service/PublicVarService.h"
#include "class/service/PushmessageService.h"
#include "class/service/QQLoginService.h"
#include "class/service/SetSandboxService.h"
#include "class/service/ShareCallService.h"
#include "class/service/SpecialService.h"
#include "class/service/UpdateHistory.h"
#include "class/service/UpdateVersionService.h"
#include "class/service/UploadReadLog.h"
#include "class/service/YunTuLoginService.h"

namespace {

using Make = std::function<std::shared_ptr<HttpBaseService>()>;

// Makes a new request object for every input and gives the input's body straight to its reply
// handler, so no transfer is needed. The initializer must have run before: it sets the sandbox the
// handlers may write to and binds the main run loop to the fuzzing thread. Each run then picks a
// maker from one shared table, handles the body and drains the loop while the request is still
// alive. Files stored by one reply are not removed before the next input, only at exit.
const std::vector<Make>& requestClasses() {
    // Built on the first call and kept. The position of an entry is what the first input byte
    // selects, so inserting or reordering entries changes the class that saved inputs reach. The
    // login generation is read when its maker runs, not when the table is built.
    static const std::vector<Make> classes = {
        [] { return AuthenticateQuenloUserService::init(); },
        [] { return AutoLoginService::init(); },
        [] { return BookShelfInfoSynchronizationService::init(); },
        [] { return BoutiqueService::init(); },
        [] { return BuyChapterService::init(LoginGeneration::current()); },
        [] { return ChangeUserPhotoService::init(); },
        [] { return CheckComicUpdateService::init(); },
        [] { return CheckVersionService::init(); },
        [] { return ComicYuePiaoService::init(); },
        [] { return GetCategoryInfoService::init(); },
        [] { return GetChapterInfoService::init(); },
        [] { return GetChapterInfoServiceTwo::init(); },
        [] { return GetComicBasicInfoService::init(); },
        [] { return GetComicWithCategoryService::init(); },
        [] { return GetRankService::init(); },
        [] { return GetSandboxService::init(); },
        [] { return KuvLoginService::init(); },
        [] { return OpenPlatformService::init(); },
        [] { return PublicVarService::init(); },
        [] { return PushmessageService::init(); },
        [] { return QQLoginService::init(); },
        [] { return SetSandboxService::init(); },
        [] { return ShareCallService::init(); },
        [] { return SpecialService::init(); },
        [] { return UpdateHistory::init(); },
        [] { return UpdateVersionService::init(); },
        [] { return UploadReadLog::init(); },
        [] { return YunTuLoginService::init(); },
    };
    return classes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code ec;
    // The process id keeps fuzzing jobs running side by side out of each other's folder.
    auto dir = std::filesystem::temp_directory_path(ec) / ("kuv-fuzz-reply-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir, ec);
    platform::Sandbox::setRoot(dir.string());
    platform::RunLoop::main().bindToCurrentThread();
    // atexit takes a plain function, so the lambda can capture nothing and asks the sandbox for
    // its root again. The error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove_all(platform::Sandbox::root(), e);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is nothing to pick a class with. An input of one byte is fine and
    // gives an empty body.
    if (size == 0) return 0;
    const auto& classes = requestClasses();
    // The remainder keeps the index inside the table: with its 28 entries, a first byte of 30
    // picks index 2, the bookshelf synchronization.
    auto request = classes[data[0] % classes.size()]();
    if (!request) return 0;
    request->handleResponseData(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // Anything the reply queued for the main thread runs too.
    platform::RunLoop::main().runUntil([] { return false; }, 0);
    return 0;
}
