#pragma once
// Helpers for the engine tests: a scratch working directory holding a predictor package,
// test sequences and a progress indicator that records every value it is set to.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api.hpp"

namespace tandrel::testing {

/// A fresh folder that is the working directory for the test's lifetime (so that the
/// engine's "./package" is the test's own). The embedded interpreter starts once per
/// process, so every test that builds an engine needs a process of its own: ctest runs
/// each test case separately; a second engine in one process skips its test.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes package/pelvex.py (the predictor module the engine will import).
    void write_module(const std::string& source) const;
    /// Copies the shipped module's Python files from `source_dir`/package into package/
    /// (its model files are left to the test).
    void copy_module_sources(const std::filesystem::path& source_dir) const;
    /// Writes a file below the scratch folder.
    void write(const std::filesystem::path& name, const std::string& text) const;
    /// Contents of a file below the scratch folder ("" when missing).
    std::string read(const std::filesystem::path& name) const;

    std::filesystem::path dir_;

  private:
    std::filesystem::path previous_cwd_;
};

/// Reproducible pseudo-random DNA of `length` letters.
std::string random_dna(std::size_t length, std::uint32_t seed);

/// Records the values set on it.
class recording_progress : public API::progress_indicator {
  public:
    explicit recording_progress(int start) : value_(start) {}
    int value() const override { return value_; }
    void set_value(int v) override {
        value_ = v;
        values.push_back(v);
    }
    std::vector<int> values;

  private:
    int value_;
};

}  // namespace tandrel::testing
