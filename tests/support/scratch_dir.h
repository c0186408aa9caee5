// Folders of a test's own, so that tests running in parallel never share a
// file (the flat file "VARD.I" above all).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vard::test {

// An empty folder named after the running test (and tag, when one test needs
// several), inside the test's build folder, kept after the test for a look.
inline std::filesystem::path ScratchDir(const std::string& tag = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("run_") + info->test_suite_name() + "_" + info->name();
    if (!tag.empty()) name += "_" + tag;
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::current_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A fresh folder under /tmp made current for the life of the object, then
// removed.
class TempDirectory {
  public:
    TempDirectory() {
        char pattern[] = "/tmp/vard_test_XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    std::filesystem::path previous_;
};

}  // namespace vard::test
