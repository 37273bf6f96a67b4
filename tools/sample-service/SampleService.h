#pragma once
// The sample service: the API paths the client uses, over the generated catalogue, with state per
// login key, bound to 127.0.0.1 only.
#include <cstdint>
#include <memory>
#include <string>

namespace sample {

struct ServiceOptions {
    uint64_t seed = 1;
    std::string dataDir;    // generated pictures are kept here
    double faultRate = 0;   // share of requests that get a fault (0: none)
    int slowMs = 2000;      // delay of a slow reply
    int holdShelfMs = 0;    // a whole-shelf sync's reply waits this long after it is made (edits meanwhile)
    bool verbose = false;   // one line per request on standard error
    bool review = false;    // the version check says the application is in store review ("from" 1)
    std::string offerUpdate;  // a version name: the version check offers that update
    bool launchAd = true;   // false: the launch advertisement reply says there is none ("stateCode" -1)
    int comics = 40;        // size of the generated catalogue (a large shelf needs a large one)
    int longComicChapters = 0;  // above 0: the coin comic (10002) has that many chapters
    // Above 0: that comic has one chapter more (released now), and its detail reply lists its first
    // chapter's entry unreadably: an update that arrives with one damaged entry.
    int64_t damagedUpdateComic = 0;
    bool loseSpendAnswers = false;  // a spend made is answered by a dropped connection
};

class SampleService {
public:
    explicit SampleService(ServiceOptions options);
    ~SampleService();
    SampleService(const SampleService&) = delete;
    SampleService& operator=(const SampleService&) = delete;

    // Binds to 127.0.0.1 on the port (0: a free one). Returns the port, or -1.
    int bind(int port);
    // "http://127.0.0.1:PORT/" once bound.
    std::string baseUrl() const;
    // Serves until stop(); false when it could not serve at all.
    bool listen();
    // Safe from any thread; slow replies in progress end at once.
    void stop();
    // A one-line summary of the requests served and the faults given.
    std::string summary() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sample
