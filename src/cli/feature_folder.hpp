#pragma once
/// A run's feature files (--feature-dir), made where a failed run cannot mix them with an
/// earlier run's.

#include <filesystem>

namespace tandrel::cli {

/// A private folder inside the feature folder `dir` for this run's files, moved into `dir`
/// by `publish` when the run has succeeded; dropped without `publish` (an error, a signal),
/// it goes with everything in it and `dir` stays as it was. Throws cli_failure (exit status
/// 2) when the folder cannot be made.
class staged_feature_files {
  public:
    explicit staged_feature_files(const std::filesystem::path& dir);
    ~staged_feature_files();
    staged_feature_files(const staged_feature_files&) = delete;
    staged_feature_files& operator=(const staged_feature_files&) = delete;

    /// Where this run writes its files.
    const std::filesystem::path& path() const { return stage_; }
    /// Moves every file made into the feature folder (renames in one file system), replacing
    /// files of the same names. Throws cli_failure (exit status 2).
    void publish() const;

  private:
    std::filesystem::path dir_;
    std::filesystem::path stage_;
};

}  // namespace tandrel::cli
