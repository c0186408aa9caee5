// Benchmark peer of osc_bank.tvn written by hand: 64 sine oscillators with the
// engine's fixed-point rules (a 32-bit phase per oscillator, the table entry
// at phase >> 17, a wrapping sum, the scale by 1/64 as an arithmetic shift,
// saturation to 16 bits), rendered in blocks of 8192 samples into a raw
// 16-bit mono file. Usage: hand_loop <seconds> <output file>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hand_loop <seconds> <output file>\n");
        return 2;
    }
    constexpr double kRate = 44100.0;
    constexpr int kOscillators = 64;
    constexpr int kBlock = 8192;
    const long long total = std::llround(std::atof(argv[1]) * kRate);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;

    std::vector<std::int16_t> sine(32768);
    for (int i = 0; i < 32768; ++i)
        sine[i] =
            static_cast<std::int16_t>(std::lround(32767.0 * std::sin(2 * M_PI * i / 32768.0)));
    std::uint32_t phase[kOscillators] = {};
    std::uint32_t increment[kOscillators];
    for (int k = 0; k < kOscillators; ++k) {
        const double f = 55.0 * std::pow(2.0, k / 12.0);
        increment[k] = static_cast<std::uint32_t>(std::llround(f * 4294967295.0 / kRate));
    }
    std::vector<std::int16_t> block(kBlock);
    for (long long done = 0; done < total; done += kBlock) {
        const int n = static_cast<int>(total - done < kBlock ? total - done : kBlock);
        for (int s = 0; s < n; ++s) {
            std::uint32_t mix = 0;
            for (int k = 0; k < kOscillators; ++k) {
                mix += static_cast<std::uint32_t>(std::int32_t{sine[phase[k] >> 17]});
                phase[k] += increment[k];
            }
            std::int32_t v = static_cast<std::int32_t>(mix) >> 6;
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            block[s] = static_cast<std::int16_t>(v);
        }
        std::fwrite(block.data(), 2, static_cast<std::size_t>(n), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
