#pragma once
/// What `tandrel scan` checks of its output prefix before it scans, and the lock that keeps
/// the file sets of two scans on one prefix apart.

#include <string>
#include <vector>

namespace tandrel::cli {

/// Refuses (cli_failure) a prefix whose files would replace an input (a FASTA, the known
/// BED, the model file; exit status 1), a prefix that names a folder ("dir/" would write
/// the hidden files dir/.bed and dir/.json; exit status 1), and an existing PREFIX.json that
/// is not a scan's own summary (a model file written by `train`, say; exit status 1). Reads
/// `known` whole when given, so that a malformed BED fails now rather than after the scan
/// (exit status 2). `map`: PREFIX.html is written too.
void check_scan_outputs(const std::string& prefix, const std::vector<std::string>& inputs,
                        const std::string& known, bool map);

/// Holds an exclusive lock on the folder of `prefix` (flock on the folder itself: no lock
/// file is left behind) while one scan puts its files in place, so that a concurrent scan
/// on the same prefix never mixes its files with this one's. Waits for the lock; a signal
/// ends the wait (cli_failure, as interrupt_guard::check). No lock where the file system
/// has none.
class prefix_lock {
  public:
    explicit prefix_lock(const std::string& prefix);
    ~prefix_lock();
    prefix_lock(const prefix_lock&) = delete;
    prefix_lock& operator=(const prefix_lock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace tandrel::cli
