#pragma once
// One ranking of the ranking page: its name, two lines of description, the cover picture and the list
// filter (name and value) that opens its comics. `argCon` and `explainUrl` are kept as the reply gives
// them; nothing reads them. A plain record: one thread at a time.
#include <memory>
#include <string>

class RankingInfo {
public:
    static std::shared_ptr<RankingInfo> init() { return std::make_shared<RankingInfo>(); }

    std::string rankingName;
    std::string rankingDescription1;
    std::string rankingDescription2;
    std::string cover;
    std::string argCon;
    std::string argName;
    std::string argValue;
    std::string explainUrl;
};
