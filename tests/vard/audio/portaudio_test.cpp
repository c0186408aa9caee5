// The sound card through PortAudio, as far as a machine without sound
// hardware can show it: starting and stopping the library prints nothing,
// and every device the library lists can be named and refuses nonsense.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim_fixture.h"
#include "vard/audio/audio_port.h"
#include "vard/audio/portaudio_driver.h"

namespace vard {
namespace {

// Everything written to standard error while f runs.
template <typename F>
std::string StandardErrorOf(F&& f) {
    std::fflush(stderr);
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr) return "(no temporary file)";
    const int saved = dup(2);
    dup2(fileno(sink), 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

TEST(PortAudioDriverTest, StartsListsAndStopsWithoutAWord) {
    int outputs = -1, inputs = -1;
    const std::string chatter = StandardErrorOf([&] {
        AudioDevices devices;
        std::unique_ptr<AudioDriver> driver = MakePortAudioDriver();
        if (!driver) driver = MakeNullAudioDriver();
        EnumerateDevices(devices, std::move(driver));
        outputs = static_cast<int>(devices.outputs.size());
        inputs = static_cast<int>(devices.inputs.size());
        // Every listed device has a name; a format no device plays is refused.
        for (auto& port : devices.outputs) {
            DeviceCaps caps;
            port->GetCaps(caps);
            EXPECT_NE(caps.productName[0], '\0');
            EXPECT_FALSE(port->Open(64, 0.0f, 2, 1));
            EXPECT_FALSE(port->isOpen());
        }
    });
    EXPECT_EQ(chatter, "");
    EXPECT_GE(outputs, 0);
    EXPECT_GE(inputs, 0);
}

}  // namespace
}  // namespace vard
