// Control characters out of file texts before they reach the terminal.
#include "common/platform/printable_text.h"

namespace common {

namespace {

bool IsContinuation(unsigned char c) {
    return c >= 0x80 && c <= 0xBF;
}

// Length of the valid UTF-8 sequence at text[at] (2 to 4), or 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
    return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 32 || c == 127) {
            shown += '?';
            ++at;
            continue;
        }
        if (c < 128) {
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) {
            // A byte outside UTF-8: a C1 control, or a character of an
            // 8-bit code page that stays as it is.
            shown += c <= 159 ? '?' : static_cast<char>(c);
            ++at;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (c == 0xC2 && second <= 0x9F) {
            shown += '?';  // U+0080-U+009F, the C1 controls in UTF-8
        } else {
            shown.append(text.substr(at, length));
        }
        at += length;
    }
    return shown;
}

}  // namespace common
