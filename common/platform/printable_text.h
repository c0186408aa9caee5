// Text from files (song lyrics, module titles, sample names) made safe for a
// terminal: a file must not move the cursor, set the window title or write
// the clipboard, so control characters become "?".
#pragma once

#include <string>
#include <string_view>

namespace common {

// Bytes below 32, 127, and C1 controls (the bytes 128-159 outside a UTF-8
// sequence, and the code points U+0080-U+009F written in UTF-8) replaced by
// "?"; every other byte, valid UTF-8 included, kept.
std::string PrintableText(std::string_view text);

}  // namespace common
