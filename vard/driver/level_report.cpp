// Peak levels relative to the largest 16-bit sample, 32767: a channel that
// reached full scale in either direction shows 0.0, one that went beyond it
// before clipping shows how far.
#include "vard/driver/level_report.h"

#include <cmath>
#include <cstdio>

namespace vard {
namespace {

std::string PeakText(std::uint32_t peak) {
    if (peak == 0) return "-inf";
    double db = 20.0 * std::log10(static_cast<double>(peak) / 32767.0);
    if (std::fabs(db) < 0.05) db = 0.0;  // no "-0.0"
    char text[32];
    std::snprintf(text, sizeof text, db > 0.0 ? "+%.1f" : "%.1f", db);
    return text;
}

}  // namespace

std::string LevelReportLine(const std::string& name, const std::vector<ChannelLevel>& levels,
                            bool clipping) {
    std::string line = name + ": peak ";
    std::uint64_t outOfRange = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) line += " / ";
        line += PeakText(levels[i].peak);
        outOfRange += levels[i].outOfRange;
    }
    line += " dBFS, " + std::to_string(outOfRange) + (outOfRange == 1 ? " sample " : " samples ");
    return line + (clipping ? "clipped" : "wrapped");
}

}  // namespace vard
