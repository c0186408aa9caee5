// Number literals of the language: decimal digits with an optional point and
// fraction, no sign and no exponent, stored as 15-bit fixed point.
#pragma once

#include <cstdint>

namespace vard {

enum class NumberStatus { kOk, kMalformed, kOverflow };

// Reads a number token into its fixed-point raw value: the text becomes the
// nearest 32-bit float, which must stay below 65536 in magnitude, then raw is
// that float times 32768 rounded to the nearest integer, ties to even.
NumberStatus ReadNumberLiteral(const char* text, std::int32_t& raw);

}  // namespace vard
