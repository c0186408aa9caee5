// A folder of its own for each driver test, so that tests running in
// parallel never share a file (the flat file "VARD.I" above all).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vard::test {

// An empty folder named after the running test, inside the test's build
// folder.
inline std::filesystem::path ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("driver_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::current_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vard::test
