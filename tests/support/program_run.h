// Runs the built programs the way a user does: in a scratch folder of the
// test's own, with files copied there, standard input that never has a key,
// and the console text kept for the test to read.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vard::test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Samples of a 16-bit little-endian file of channels channels, channel
// channel (0 = first), starting at byte skip.
inline std::vector<std::int16_t> Samples16(const std::vector<std::uint8_t>& b, int channels = 1,
                                           int channel = 0, std::size_t skip = 0) {
    std::vector<std::int16_t> out;
    const std::size_t frame = 2u * static_cast<std::size_t>(channels);
    for (std::size_t at = skip + 2u * static_cast<std::size_t>(channel); at + 1 < b.size();
         at += frame)
        out.push_back(static_cast<std::int16_t>(b[at] | b[at + 1] << 8));
    return out;
}

class ProgramRun {
  public:
    // A fresh folder named after the running test and tag.
    explicit ProgramRun(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("run_") + info->test_suite_name() + "_" + info->name() + "_" + tag;
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::current_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    const fs::path& dir() const { return dir_; }
    const std::string& console() const { return console_; }

    // Copies a file of the repository (path relative to its top) here.
    void Copy(const std::string& repositoryPath) {
        const fs::path from = fs::path(VARD_SOURCE_DIR) / repositoryPath;
        fs::copy_file(from, dir_ / from.filename(), fs::copy_options::overwrite_existing);
    }

    // Runs a command line here with the environment prefix given; the exit
    // status.
    int Run(const std::string& commandLine, const std::string& environment = "") {
        const std::string command = "cd '" + dir_.string() + "' && " + environment + " " +
                                    commandLine + " < /dev/null > console.txt 2>&1";
        const int status = std::system(command.c_str());
        const std::vector<std::uint8_t> text = FileBytes(dir_ / "console.txt");
        console_.assign(text.begin(), text.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Vard(const std::string& arguments, const std::string& backend = "interp") {
        return Run("'" + std::string(VARD_BINARY_DIR) + "/vard/driver/vard' " + arguments,
                   "VARD_BACKEND=" + backend);
    }
    int Korvel(const std::string& arguments) {
        return Run("'" + std::string(VARD_BINARY_DIR) + "/korvel/korvel' " + arguments);
    }

    std::vector<std::uint8_t> Bytes(const std::string& name) const {
        return FileBytes(dir_ / name);
    }

  private:
    fs::path dir_;
    std::string console_;
};

// The backends a run can choose here.
inline std::vector<std::string> RunBackends() {
    return {"interp", "native"};
}

}  // namespace vard::test
