// A copy of the built program laid out as an installation, prefix/bin/vard
// beside prefix/share/vard/include, run with a home folder of the test's own:
// where its headers and its settings come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using vard::test::FileText;
using vard::test::RunBinary;
using vard::test::RunResult;

class Installation {
  public:
    // prefix_ is built from root_, so root_ must stay declared before prefix_ in the member list;
    // if the order is swapped, prefix_ is made from a root_ not yet set.
    Installation() : root_(vard::test::ScratchDir()), prefix_(root_ / "prefix") {
        fs::create_directories(prefix_ / "bin");
        fs::create_directories(headers());
        // HOME is pointed at root/home when the program runs, so this folder and vard.ini in it
        // stand in for the user's own settings folder.
        fs::create_directories(root_ / "home" / ".config" / "vard");
        // overwrite_existing stops copy_file from throwing if a vard is already at that path.
        fs::copy_file(vard::test::ProgramPath(vard::test::Program::kVard), prefix_ / "bin" / "vard",
                      fs::copy_options::overwrite_existing);
    }

    const fs::path& root() const { return root_; }
    fs::path headers() const { return prefix_ / "share" / "vard" / "include"; }
    fs::path userSettings() const { return root_ / "home" / ".config" / "vard" / "vard.ini"; }
    // The test below shows this file beside the binary taking precedence over the user's vard.ini.
    fs::path besideSettings() const { return prefix_ / "bin" / "vard.INI"; }

    // Creates the parent folders and ends every file with a newline; the unnamed ofstream is
    // flushed and closed at the end of the statement, before any run reads the file.
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // Runs the installed copy in the root folder with nothing of the caller's
    // environment that could name a folder; the flat file it wrote.
    std::string FlatFileOf(const std::string& arguments, RunResult& result) const {
        // Removes the previous call's flat file, so a run that writes none cannot pass off the old
        // text as its own.
        fs::remove(root_ / "VARD.I");
        // env -u drops VARD_INCLUDE and XDG_CONFIG_HOME, and HOME points at the test's home, so
        // only the installed layout and the test's settings can tell vard where headers are; the
        // path is single-quoted for the shell.
        result = RunBinary((prefix_ / "bin" / "vard").string(), arguments,
                           {.dir = root_,
                            .environment = "env -u VARD_INCLUDE -u XDG_CONFIG_HOME HOME='" +
                                           (root_ / "home").string() + "'"});
        return FileText(root_ / "VARD.I");
    }

  private:
    fs::path root_, prefix_;
};

// shipped.tvh exists only in the installed folder, and both.tvh exists in both, so the flat file
// shows whether the -i folder wins and the installed folder is still searched afterwards.
TEST(InstalledProgram, FindsItsHeadersAfterEveryOtherFolder) {
    const Installation inst;
    Installation::Write(inst.headers() / "shipped.tvh", "from_installed");
    Installation::Write(inst.headers() / "both.tvh", "both_from_installed");
    Installation::Write(inst.root() / "mine" / "both.tvh", "both_from_mine");
    Installation::Write(inst.root() / "p.tvn", "#include shipped.tvh\n#include both.tvh");

    RunResult r;
    // "mine" is relative to the root, which is the run's working folder.
    const std::string flat = inst.FlatFileOf("-imine p.tvn", r);
    EXPECT_NE(flat.find("from_installed"), std::string::npos) << r.out;
    EXPECT_NE(flat.find("both_from_mine"), std::string::npos);
    EXPECT_EQ(flat.find("both_from_installed"), std::string::npos);

    // Without the folder, nothing else knows where the header is.
    fs::remove_all(inst.headers());
    // With the installed folder gone, the include must fail, which shows that the earlier find
    // came from that folder.
    inst.FlatFileOf("p.tvn", r);
    EXPECT_NE(r.out.find("Could not open include file \"shipped.tvh\""), std::string::npos)
        << r.out;
}

TEST(InstalledProgram, SettingsFromTheUsersFolderUnlessBesideTheProgram) {
    const Installation inst;
    Installation::Write(inst.root() / "user_inc" / "which.tvh", "user_settings");
    Installation::Write(inst.root() / "beside_inc" / "which.tvh", "beside_settings");
    Installation::Write(inst.userSettings(),
                        "[Paths]\nInclude=" + (inst.root() / "user_inc").string());
    Installation::Write(inst.root() / "p.tvn", "#include which.tvh");

    RunResult r;
    EXPECT_NE(inst.FlatFileOf("p.tvn", r).find("user_settings"), std::string::npos) << r.out;

    // The user's file is left in place, so beside_settings can only come out if the file beside
    // the program takes precedence.
    Installation::Write(inst.besideSettings(),
                        "[Paths]\nInclude=" + (inst.root() / "beside_inc").string());
    EXPECT_NE(inst.FlatFileOf("p.tvn", r).find("beside_settings"), std::string::npos) << r.out;
}

}  // namespace
