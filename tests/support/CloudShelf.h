#pragma once
// The cloud shelf as the service keeps it: a shelf sync's records (its "data" form field, base64 of
// "id|add|…" and "id|delete|…" records joined by "^") applied to the comic ids an account holds there.
#include "platform/foundation/Text.h"
#include "tests/support/FakeService.h"

#include <set>
#include <string>

namespace kuvtest {

// Applies the sync's records to `ids`; answers the records as sent (decoded), for a test that looks at them.
inline std::string applyShelfRecords(const RecordedRequest& sync, std::set<std::string>& ids) {
    const std::string records = platform::text::base64Decode(sync.formField("data")).value_or("");
    size_t start = 0;
    while (start < records.size()) {
        size_t end = records.find('^', start);
        if (end == std::string::npos) end = records.size();
        const std::string record = records.substr(start, end - start);
        start = end + 1;
        const size_t bar = record.find('|');
        if (bar == std::string::npos) continue;
        const std::string id = record.substr(0, bar);
        if (record.compare(bar, 5, "|add|") == 0) ids.insert(id);
        if (record.compare(bar, 8, "|delete|") == 0) ids.erase(id);
    }
    return records;
}

}  // namespace kuvtest
