// A copy of the built program laid out as an installation, prefix/bin/vard
// beside prefix/share/vard/include, run with a home folder of the test's own:
// where its headers and its settings come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using vard::test::ProgramRun;

struct Installation {
    explicit Installation(const fs::path& root) : prefix(root / "prefix"), home(root / "home") {
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share" / "vard" / "include");
        fs::create_directories(home / ".config" / "vard");
        fs::copy_file(VARD_BINARY_DIR "/vard/driver/vard", prefix / "bin" / "vard",
                      fs::copy_options::overwrite_existing);
    }
    void Header(const fs::path& folder, const std::string& name, const std::string& text) const {
        fs::create_directories(folder);
        std::ofstream(folder / name) << text << "\n";
    }
    fs::path installedHeaders() const { return prefix / "share" / "vard" / "include"; }
    fs::path userSettings() const { return home / ".config" / "vard" / "vard.ini"; }
    std::string Command(const std::string& arguments) const {
        return "env -u VARD_INCLUDE -u XDG_CONFIG_HOME HOME='" + home.string() + "' '" +
               (prefix / "bin" / "vard").string() + "' " + arguments;
    }
    fs::path prefix, home;
};

std::string FlatFile(const ProgramRun& run) {
    const auto bytes = run.Bytes("VARD.I");
    return std::string(bytes.begin(), bytes.end());
}

TEST(InstalledProgram, FindsItsHeadersAfterEveryOtherFolder) {
    ProgramRun run("headers");
    const Installation inst(run.dir());
    inst.Header(inst.installedHeaders(), "shipped.tvh", "from_installed");
    inst.Header(inst.installedHeaders(), "both.tvh", "both_from_installed");
    inst.Header(run.dir() / "mine", "both.tvh", "both_from_mine");
    std::ofstream(run.dir() / "p.tvn") << "#include shipped.tvh\n#include both.tvh\n";

    run.Run(inst.Command("-imine p.tvn"));
    EXPECT_NE(FlatFile(run).find("from_installed"), std::string::npos) << run.console();
    EXPECT_NE(FlatFile(run).find("both_from_mine"), std::string::npos);
    EXPECT_EQ(FlatFile(run).find("both_from_installed"), std::string::npos);

    // Without the folder, nothing else knows where the header is.
    fs::remove_all(inst.installedHeaders());
    run.Run(inst.Command("p.tvn"));
    EXPECT_NE(run.console().find("Could not open include file \"shipped.tvh\""), std::string::npos)
        << run.console();
}

TEST(InstalledProgram, SettingsFromTheUsersFolderUnlessBesideTheProgram) {
    ProgramRun run("settings");
    const Installation inst(run.dir());
    inst.Header(run.dir() / "user_inc", "which.tvh", "user_settings");
    inst.Header(run.dir() / "beside_inc", "which.tvh", "beside_settings");
    std::ofstream(inst.userSettings())
        << "[Paths]\nInclude=" << (run.dir() / "user_inc").string() << "\n";
    std::ofstream(run.dir() / "p.tvn") << "#include which.tvh\n";

    run.Run(inst.Command("p.tvn"));
    EXPECT_NE(FlatFile(run).find("user_settings"), std::string::npos) << run.console();

    std::ofstream(inst.prefix / "bin" / "vard.INI")
        << "[Paths]\nInclude=" << (run.dir() / "beside_inc").string() << "\n";
    run.Run(inst.Command("p.tvn"));
    EXPECT_NE(FlatFile(run).find("beside_settings"), std::string::npos) << run.console();
}

}  // namespace
