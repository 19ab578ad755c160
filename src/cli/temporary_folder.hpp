#pragma once
/// A private folder for intermediate files, removed with everything in it when the object
/// goes (also when a command ends with an error).

#include <filesystem>
#include <string>

namespace tandrel::cli {

class temporary_folder {
  public:
    /// Creates "$TMPDIR/<prefix>XXXXXX" (/tmp when TMPDIR is unset), readable by the owner
    /// only. Throws cli_failure (exit_bad_input) naming a TMPDIR that is empty, relative or
    /// missing, or why the folder cannot be made.
    explicit temporary_folder(const std::string& prefix);
    ~temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tandrel::cli
