/*
 * Translates the comic lists' filter values through small constant tables local to the methods.
 * Reply texts go through lookupText to a number, with a default chosen by the caller; filter codes
 * go through lookupCode to a request text. No state is kept between calls besides those constant
 * tables.
 */
#include "class/model/KuvWebServiceUtility.h"

#include <utility>

#include "class/model/RecordText.h"

namespace {

// Scans the table in order and returns the first exact match, so " 1" or "01" does not match "1".
// N is deduced from the array, so a table can grow without a separate count.
template <size_t N>
int32_t lookupText(const std::optional<std::string>& text, const std::pair<const char*, int32_t> (&table)[N],
                   int32_t otherwise) {
    if (!text) return otherwise;
    for (const auto& [key, value] : table)
        if (*text == key) return value;
    return otherwise;
}

// Compares the whole code and never splits it into bits: a combination needs its own row, or the
// result is empty.
template <size_t N>
std::string lookupCode(int32_t code, const std::pair<int32_t, const char*> (&table)[N]) {
    for (const auto& [key, value] : table)
        if (code == key) return value;
    return {};
}

}  // namespace

int32_t KuvWebServiceUtility::comicAccreditWithString(const std::optional<std::string>& text) {
    static const std::pair<const char*, int32_t> kTable[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
    return lookupText(text, kTable, 0);
}

int32_t KuvWebServiceUtility::comicAccreditWithValue(const platform::Value& value) {
    return comicAccreditWithString(RecordText::textOf(value));
}

int32_t KuvWebServiceUtility::comicPopularWithString(const std::optional<std::string>& text) {
    // "3" gives 4, not 3, because these codes double; parameterWithComicPopular turns 4 back into
    // "3". "0" shares code 1 with "1", so it comes back as "1".
    static const std::pair<const char*, int32_t> kTable[] = {{"0", 1}, {"1", 1}, {"2", 2}, {"3", 4}};
    return lookupText(text, kTable, 1);
}

int32_t KuvWebServiceUtility::comicReadOrderWithString(const std::optional<std::string>& text) {
    static const std::pair<const char*, int32_t> kTable[] = {{"2", 1}};
    return lookupText(text, kTable, 0);
}

int32_t KuvWebServiceUtility::comicSerialWithString(const std::optional<std::string>& text) {
    static const std::pair<const char*, int32_t> kTable[] = {{"1", 1}};
    return lookupText(text, kTable, 0);
}

// The texts do not follow the codes' order: 128 gives "9", while "8" belongs to 513. Code 3 (1 and
// 2 combined) has no row and gives "".
std::string KuvWebServiceUtility::parameterWithComicTheme(int32_t code) {
    // 513 is a code of its own (the list's "other" theme), not 512 combined with 1.
    static const std::pair<int32_t, const char*> kTable[] = {{1, "1"},   {2, "2"},   {4, "3"},    {8, "4"},
                                                             {16, "5"},  {32, "6"},  {64, "7"},   {128, "9"},
                                                             {256, "11"}, {512, "12"}, {513, "8"}};
    return lookupCode(code, kTable);
}

std::string KuvWebServiceUtility::parameterWithComicType(int32_t code) {
    static const std::pair<int32_t, const char*> kTable[] = {{1, "1"}, {2, "2"}, {4, "3"}, {8, "4"}};
    return lookupCode(code, kTable);
}

std::string KuvWebServiceUtility::parameterWithComicSerial(int32_t code) {
    // Code 0 has a row here, so it gives "0" rather than the empty text.
    static const std::pair<int32_t, const char*> kTable[] = {{0, "0"}, {1, "1"}};
    return lookupCode(code, kTable);
}

std::string KuvWebServiceUtility::parameterWithComicSort(int32_t code) {
    // The API's sort keys, not consecutive.
    static const std::pair<int32_t, const char*> kTable[] = {{0, "0"}, {1, "1"}, {2, "20"}, {3, "4"},
                                                             {4, "5"}, {5, "7"}, {6, "9"},  {7, "23"}};
    return lookupCode(code, kTable);
}

std::string KuvWebServiceUtility::parameterWithComicPopular(int32_t code) {
    static const std::pair<int32_t, const char*> kTable[] = {{1, "1"}, {2, "2"}, {4, "3"}};
    return lookupCode(code, kTable);
}
