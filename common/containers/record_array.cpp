// Out-of-line helpers of the record arrays: the out-of-memory stop and key texts.
#include "common/containers/record_array.h"

#include <cstdlib>
#include <cstring>

#include "common/platform/runtime_stop.h"

namespace common {

// Never returns: the throw leaves the caller at once, so SetCapacity keeps its old block and count
// when realloc fails.
void RecordArrayOutOfMemory() {
    throw RuntimeStop(kStopOutOfMemory);
}

char* DuplicateText(const char* text) {
    if (text == nullptr) return nullptr;
    // n counts the terminator, so the copy is zero-terminated too.
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy == nullptr) RecordArrayOutOfMemory();
    std::memcpy(copy, text, n);
    return copy;
}

void FreeText(char* text) {
    std::free(text);
}

int CompareTexts(const char* a, const char* b) {
    // A null text compares as empty, so a null key sorts with the empty texts.
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Stops at a's end or at the first differing byte: "ab" against "abc" gives 0 minus 'c', a
    // negative result, so a prefix sorts first.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

}  // namespace common
