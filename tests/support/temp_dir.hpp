/*
 * Gives a test its own directory under the system's temporary folder, with helpers to list entries
 * and to read and write whole files. The constructor clears and creates the directory and the
 * destructor deletes it, so paths taken from the object are useful only while it lives.
 */
#pragma once
// A fresh directory per test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tandrel::testing {

class temp_dir {
  public:
    temp_dir() {
        // Outside a running test there is no test info, hence the fallback name. Two objects in
        // one test get the same path, and the second empties it.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tandrel-features-") + std::to_string(::getpid()) + "-" +
                           (info ? info->name() : "test");
        // Names of parameterised tests contain slashes, which would otherwise create nested
        // directories.
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    /// Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no specified order, so sorting makes comparisons repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tandrel::testing
