// Number readers for option values and definition-file arguments.
#include <cstdlib>
#include <string>

#include "korvel/number_text_p.h"

namespace korvel {

namespace {

// 2^40 is above every 32-bit value, and clamping to it keeps result * 16 + 15 far within int64.
constexpr int64_t kSaturated = int64_t{1} << 40;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseInteger(std::string_view text, int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    // The sign comes before "$", so "-$1F" gives -31 and "$-1" is rejected.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Rejects empty text, a lone sign and a "$" with no digits.
    if (i == text.size()) return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) return false;
        result = result * base + digit;
        // Clamping at each step stops any long string of digits from overflowing.
        if (result > kSaturated) result = kSaturated;
    }
    // A saturated negative number becomes -2^40.
    value = negative ? -result : result;
    return true;
}

bool ParseReal(std::string_view text, double& value) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits are counted before and after the point together, so ".5" and "5." pass and "." fails.
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
        // A bare exponent mark such as "1e" or "1e+" is rejected.
        if (exponentDigits == 0) return false;
    }
    // Any trailing character, as in "1.5x", rejects the whole token.
    if (i != text.size()) return false;
    // The text is known to be well formed, so strtod reads all of it.
    value = std::strtod(std::string(text).c_str(), nullptr);
    return true;
}

}  // namespace korvel
