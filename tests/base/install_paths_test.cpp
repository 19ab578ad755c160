// Where the programs find what is installed with them: in an installed prefix, in the build
// tree (which has the same layout), never in the working folder (the window's package beside
// the program first), and the places tried, in order, when nothing is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/install_paths.hpp"

namespace fs = std::filesystem;

namespace {

// A scratch folder that is also the working directory for the test's life.
class install_paths : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tandrel-install-paths-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // An installed prefix: bin/ and the places the configured layout puts things.
    fs::path make_prefix(const std::string& name, bool with_contents) const {
        const fs::path bin = root_ / name / "bin";
        fs::create_directories(bin);
        if (with_contents) {
            for (const char* folder : {PACKAGE_FROM_BIN, TOOLS_FROM_BIN, VIEWER_FROM_BIN}) {
                fs::create_directories(bin / folder);
            }
            fs::create_directories(bin / GUIDE_FROM_BIN);
            std::ofstream(bin / GUIDE_FROM_BIN / "index.html") << "<html></html>\n";
        }
        return bin;
    }
    fs::path root_, previous_;
};

fs::path at(const fs::path& bin, const char* relative) {
    return (bin / relative).lexically_normal();
}

TEST_F(install_paths, AnInstalledPrefixIsFoundFromItsBinFolder) {
    const fs::path bin = make_prefix("opt", true);
    const auto package = tandrel::find_package(bin);
    EXPECT_EQ(package.path, at(bin, PACKAGE_FROM_BIN));
    EXPECT_EQ(package.tried, std::vector<fs::path>{at(bin, PACKAGE_FROM_BIN)});
    EXPECT_EQ(tandrel::find_training_tools(bin).path, at(bin, TOOLS_FROM_BIN));
    EXPECT_EQ(tandrel::find_genome_viewer(bin).path, at(bin, VIEWER_FROM_BIN));
    EXPECT_EQ(tandrel::find_guide(bin).path, at(bin, GUIDE_FROM_BIN) / "index.html");
    // A package in the working folder is never taken: its code would run wherever the
    // program is started.
    fs::create_directory("package");
    EXPECT_EQ(tandrel::find_package(bin).path, at(bin, PACKAGE_FROM_BIN));
    EXPECT_EQ(tandrel::find_window_package(bin).path, at(bin, PACKAGE_FROM_BIN));
    // The window's package beside the program comes before the installed one.
    fs::create_directory(bin / "package");
    const auto beside = tandrel::find_window_package(bin);
    EXPECT_EQ(beside.path, bin / "package");
    EXPECT_EQ(beside.tried, std::vector<fs::path>{bin / "package"});
    // An unpacked guide beside the program comes before the installed one.
    fs::create_directories(bin / "docs");
    std::ofstream(bin / "docs" / "index.html") << "<html></html>\n";
    EXPECT_EQ(tandrel::find_guide(bin).path, bin / "docs" / "index.html");
}

TEST_F(install_paths, WhenNothingIsThereThePlacesTriedAreNamed) {
    const fs::path bin = make_prefix("empty", false);
    const auto package = tandrel::find_package(bin);
    EXPECT_FALSE(package);
    EXPECT_EQ(package.places(), at(bin, PACKAGE_FROM_BIN).string());
    EXPECT_EQ(tandrel::find_window_package(bin).places(),
              (bin / "package").string() + " and " + at(bin, PACKAGE_FROM_BIN).string());
    const auto guide = tandrel::find_guide(bin);
    EXPECT_FALSE(guide);
    EXPECT_EQ(guide.places(), (bin / "docs" / "index.html").string() + " and " +
                                  (at(bin, GUIDE_FROM_BIN) / "index.html").string());
    EXPECT_FALSE(tandrel::find_training_tools(bin));
    EXPECT_EQ(tandrel::find_training_tools(bin).tried,
              std::vector<fs::path>{at(bin, TOOLS_FROM_BIN)});
    // A folder of that name that is a file does not count.
    fs::create_directories(at(bin, PACKAGE_FROM_BIN).parent_path());
    std::ofstream(at(bin, PACKAGE_FROM_BIN)) << "not a folder\n";
    EXPECT_FALSE(tandrel::find_package(bin));
    // Without the program's folder nothing is looked at, not even the working folder.
    fs::create_directory("package");
    EXPECT_FALSE(tandrel::find_package({}));
    EXPECT_TRUE(tandrel::find_package({}).tried.empty());
    EXPECT_TRUE(tandrel::find_window_package({}).tried.empty());
    EXPECT_TRUE(tandrel::find_training_tools({}).tried.empty());
}

TEST_F(install_paths, TheBuildTreeHasTheInstalledLayout) {
    const fs::path bin = BUILD_BIN;
    const auto package = tandrel::find_package(bin);
    ASSERT_TRUE(package) << package.places();
    EXPECT_TRUE(fs::equivalent(package.path, fs::path(SOURCE_DIR) / "package"));
    EXPECT_TRUE(fs::is_regular_file(package.path / "pelvex.py"));
    const auto guide = tandrel::find_guide(bin);
    ASSERT_TRUE(guide) << guide.places();
    EXPECT_TRUE(fs::equivalent(guide.path, fs::path(SOURCE_DIR) / "docs" / "index.html"));
    EXPECT_TRUE(tandrel::find_training_tools(bin)) << tandrel::find_training_tools(bin).places();
}

}  // namespace
