// Number literals: the text is checked for the one accepted shape before it
// is converted, so the float library never sees signs, exponents or a second
// point.
#include <cmath>
#include <cstdlib>

#include "vard/compiler/number_literal_p.h"

namespace vard {

NumberStatus ReadNumberLiteral(const char* text, std::int32_t& raw) {
    const char* p = text;
    if (*p < '0' || *p > '9') return NumberStatus::kMalformed;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p != 0) return NumberStatus::kMalformed;

    float value = std::strtof(text, nullptr);
    if (!(std::fabs(value) < 65536.0f)) return NumberStatus::kOverflow;
    // Exact in double; nearbyint rounds ties to even in the default mode.
    raw = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(value) * 32768.0));
    return NumberStatus::kOk;
}

}  // namespace vard
