// What the driver tells the user about the settings a program ended with.
#include "vard/base/settings.h"

#include <cstdio>

namespace vard {
namespace {

std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

}  // namespace

std::string OutfileRateWarning(const Settings& settings) {
    const auto& files = settings.outfileRates;
    bool differ = false;
    for (const auto& file : files) differ = differ || file.rate != files.front().rate;
    if (!differ) return {};
    std::string text = "Warning: the outfile statements ask for different rates (";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + files[i].name + "\" " + RateText(files[i].rate);
    }
    return text + "); every file runs at " + RateText(settings.sampleRate) + " Hz";
}

}  // namespace vard
