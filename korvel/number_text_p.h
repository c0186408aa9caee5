// Strict readers of the numbers that command-line options and definition
// files hold: a whole token must be the number, nothing may follow it.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvel {

// An optional sign, then decimal digits or "$" and hexadecimal digits.
// Values too large for 32 bits saturate, so range checks still reject them.
bool ParseInteger(std::string_view text, int64_t& value);

// Decimal notation with an optional fraction and exponent: "1", "-0.5", "2.5e-1".
bool ParseReal(std::string_view text, double& value);

}  // namespace korvel
