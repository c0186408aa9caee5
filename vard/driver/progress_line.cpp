// Formatting and pacing of the progress line. The fields keep fixed widths so
// that each line covers the one before it.
#include "vard/driver/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "common/platform/console.h"

namespace vard {
namespace {

// snprintf returns the length the whole field would need, so a longer field is cut to the 255
// characters that fit. A negative or zero result appends nothing.
template <typename... Args>
void Append(std::string& text, const char* format, Args... args) {
    char field[256];
    const int n = std::snprintf(field, sizeof field, format, args...);
    if (n > 0) text.append(field, std::min(static_cast<std::size_t>(n), sizeof field - 1));
}

}  // namespace

std::string FormatProgressLine(const ProgressFigures& f) {
    std::string text;
    // The load of 0 .. 1 is shown as a percentage, so 0.25 appears as " 25.0".
    Append(text, "Load: %5.1f  Code size: %5zu  Q:%4d", f.load * 100.0, f.codeSize, f.quality);
    if (f.withInput) {
        Append(text, "%8.3f", f.inputSeconds);
        if (f.withOutput)
            Append(text, "%8.3f%8.3f", f.outputSeconds, f.inputSeconds - f.outputSeconds);
        Append(text, "%8.3f", f.programSeconds);
    }
    // With endSamples at -1 there is no fixed length. For example, 44100 of 88200 samples done
    // shows " 50.0%".
    if (f.endSamples > 0) {
        Append(text, "  Progress: %5.1f%%",
               100.0 * static_cast<double>(f.samplesDone) / static_cast<double>(f.endSamples));
    }
    text += '\r';
    return text;
}

bool ProgressDisplay::Due() {
    // shown_ is set on every ask, even one the pacer refuses, so Finish still writes the final
    // line.
    shown_ = true;
    return pacer_.Due(clock_());
}

void ProgressDisplay::Write(const ProgressFigures& figures) {
    console_.Write(FormatProgressLine(figures));
}

void ProgressDisplay::Finish(const ProgressFigures& figures) {
    if (shown_) console_.Write(FormatProgressLine(figures));
}

}  // namespace vard
