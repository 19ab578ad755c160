#pragma once
/// The engine operations that the window uses, behind an interface
/// so that tests can put a scripted engine in the window.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/progress_indicator.hpp"

namespace tandrel::window {

/// Contract of `API::api` as the window relies on it; called on the window's thread only.
class prediction_engine {
  public:
    virtual ~prediction_engine() = default;

    /// Computes the 550 feature values of each of the `len` sequences (A, C, G, T bytes) and
    /// writes their feature files res0.csv, res1.csv, ... in the working directory. Entry i
    /// belongs to input[i]; the caller owns the result. May throw.
    virtual std::vector<std::vector<double>> start(int len,
                                                   const std::vector<std::string>& input) = 0;

    /// Classifies the feature files of the last `start` with species predictor `type` (0 to
    /// 3), raising `p` by 40 / count after each. One label per sequence (0: no origin), or
    /// nothing when the predictor cannot be used. May throw.
    virtual std::optional<std::vector<std::int32_t>> pse_api(int type,
                                                             API::progress_indicator& p) = 0;

    /// The predictor module's warning for species `type` (0 to 3): "" when its model was
    /// validated on that species, or when there is no module to ask.
    virtual std::string species_warning(int type) = 0;
};

/// The real engine (`API::api`): starts the embedded interpreter and imports the predictor
/// module "pelvex" from `program_folder`/package, else from the package installed with the
/// program (see tandrel::find_window_package); never from the working folder. Without
/// either, it says on standard error where it looked and classifies nothing. Defined in the
/// tandrel_window_engine library.
std::unique_ptr<prediction_engine> make_api_engine_for(const std::filesystem::path& program_folder);

/// As above, for the running program's own folder.
std::unique_ptr<prediction_engine> make_api_engine();

}  // namespace tandrel::window
