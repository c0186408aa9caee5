// Benchmark peers of osc_bank.tvn and song.tvn written by hand, with the
// engine's fixed-point rules, rendered in blocks of 8192 samples into raw
// 16-bit mono files at 44100 Hz.
//
//   hand_loop osc <seconds> <out>            sample by sample, every oscillator
//   hand_loop osc-blocks <seconds> <out>     oscillator by oscillator over a block
//   hand_loop song <seconds> <pluck.wav> <notes.txt> <out>   voice by voice
//
// The oscillators: a 32-bit phase each, the table entry at phase >> 17, a
// wrapping sum, the scale by 1/64 as an arithmetic shift, saturation to 16
// bits. The song: each note of notes.txt (first sample, note-off sample, key,
// velocity; make_inputs.py writes it) plays the 16-bit sample from its first
// frame at the note's pitch (a 16.16 position), scaled by the velocity and by
// 1/8 as the Tarvian program scales it, until its note-off or the sample's
// end; the voices are summed and saturated.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 8192;

std::int16_t Clip(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

int Oscillators(bool byOscillator, double seconds, const char* outName) {
    constexpr int kOscillators = 64;
    const long long total = std::llround(seconds * kRate);
    std::FILE* out = std::fopen(outName, "wb");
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
    std::vector<std::uint32_t> mix(kBlock);
    for (long long done = 0; done < total; done += kBlock) {
        const int n = static_cast<int>(total - done < kBlock ? total - done : kBlock);
        if (byOscillator) {
            std::fill(mix.begin(), mix.begin() + n, 0u);
            for (int k = 0; k < kOscillators; ++k) {
                std::uint32_t p = phase[k];
                const std::uint32_t step = increment[k];
                for (int s = 0; s < n; ++s) {
                    mix[s] += static_cast<std::uint32_t>(std::int32_t{sine[p >> 17]});
                    p += step;
                }
                phase[k] = p;
            }
        } else {
            for (int s = 0; s < n; ++s) {
                std::uint32_t sum = 0;
                for (int k = 0; k < kOscillators; ++k) {
                    sum += static_cast<std::uint32_t>(std::int32_t{sine[phase[k] >> 17]});
                    phase[k] += increment[k];
                }
                mix[s] = sum;
            }
        }
        for (int s = 0; s < n; ++s) block[s] = Clip(static_cast<std::int32_t>(mix[s]) >> 6);
        std::fwrite(block.data(), 2, static_cast<std::size_t>(n), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

struct Note {
    long long first, off;
    std::uint32_t rate;  // frames per sample, 16 fraction bits
    std::int32_t level;  // the velocity's value times 1/8
    std::uint64_t position = 0;
    bool done = false;
};

// The 16-bit mono data of a canonical WAV file.
std::vector<std::int16_t> ReadWav(const char* name) {
    std::vector<std::int16_t> frames;
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return frames;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    if (bytes.size() < 44) return frames;
    frames.resize((bytes.size() - 44) / 2);
    std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
    return frames;
}

int Song(double seconds, const char* wavName, const char* notesName, const char* outName) {
    const std::vector<std::int16_t> sample = ReadWav(wavName);
    std::FILE* list = std::fopen(notesName, "r");
    if (sample.size() < 2 || list == nullptr) return 1;
    std::vector<Note> notes;
    long long first, off;
    int key, velocity;
    while (std::fscanf(list, "%lld %lld %d %d", &first, &off, &key, &velocity) == 4) {
        // Equal temperament from A = 440 Hz, the sample's own pitch 220 Hz; the
        // channel volume 127 scales the velocity by 127/128 first.
        const float f = static_cast<float>(440.0 * std::exp((key - 69) * std::log(2.0) / 12.0));
        const std::uint32_t rate = static_cast<std::uint32_t>(
            std::nearbyint(double{f} * (65536.0 * (kRate / 220.0) / kRate)));
        const std::int32_t scaled =
            static_cast<std::int32_t>(127u * velocity / 128u * 32768u / 127u);
        notes.push_back(Note{first, off, rate, scaled >> 3});
    }
    std::fclose(list);
    // Reads at or past this frame are silent and stop the note.
    const std::uint32_t end = static_cast<std::uint32_t>(sample.size() - 2);

    const long long total = std::llround(seconds * kRate);
    std::FILE* out = std::fopen(outName, "wb");
    if (out == nullptr) return 1;
    std::vector<std::int32_t> mix(kBlock);
    std::vector<std::int16_t> block(kBlock);
    std::size_t next = 0;  // notes are in order of their first sample
    std::vector<Note*> playing;
    for (long long done = 0; done < total; done += kBlock) {
        const int n = static_cast<int>(total - done < kBlock ? total - done : kBlock);
        std::fill(mix.begin(), mix.begin() + n, 0);
        while (next < notes.size() && notes[next].first < done + n)
            playing.push_back(&notes[next++]);
        for (Note* note : playing) {
            const long long from = note->first > done ? note->first : done;
            const long long to = note->off < done + n ? note->off : done + n;
            std::uint64_t position = note->position;
            const std::int32_t level = note->level;
            for (long long s = from; s < to; ++s) {
                const std::uint32_t frame = static_cast<std::uint32_t>(position >> 16);
                if (frame >= end) {
                    note->done = true;
                    break;
                }
                mix[s - done] +=
                    static_cast<std::int32_t>((std::int64_t{sample[frame]} * level) >> 15);
                position += note->rate;
            }
            note->position = position;
            if (to < done + n) note->done = true;
        }
        std::size_t kept = 0;
        for (Note* note : playing)
            if (!note->done) playing[kept++] = note;
        playing.resize(kept);
        for (int s = 0; s < n; ++s) block[s] = Clip(mix[s]);
        std::fwrite(block.data(), 2, static_cast<std::size_t>(n), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "osc" || mode == "osc-blocks") && argc == 4)
        return Oscillators(mode == "osc-blocks", std::atof(argv[2]), argv[3]);
    if (mode == "song" && argc == 6) return Song(std::atof(argv[2]), argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: hand_loop osc|osc-blocks <seconds> <out>\n"
                 "       hand_loop song <seconds> <pluck.wav> <notes.txt> <out>\n");
    return 2;
}
