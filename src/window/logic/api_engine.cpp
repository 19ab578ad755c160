#include <cstdio>

#include "engine/api.hpp"
#include "base/install_paths.hpp"
#include "window/prediction_engine.hpp"

namespace tandrel::window {

namespace {
// "package" beside the program, else the package installed with the program: what a
// double-clicked program sees, whatever the working folder holds. Without either the
// engine is pointed at the first place looked at, so that "Predict" ends as it always has
// when the module is missing (error5); a terminal learns where the window looked.
API::search_path predictor_search_path(const std::filesystem::path& program_folder) {
    const tandrel::found_path package = tandrel::find_window_package(program_folder);
    API::search_path path;
    if (!package) {
        std::fprintf(stderr, "tandrel-gui: no predictor package: looked in %s\n",
                     package.places().c_str());
        if (!package.tried.empty()) path.package_dir = package.tried.front().string();
        return path;
    }
    path.package_dir = package.path.string();
    return path;
}

// Forwards to the one engine object that the window owns for its whole life.
class api_engine final : public prediction_engine {
  public:
    explicit api_engine(const std::filesystem::path& program_folder)
        : ap_(predictor_search_path(program_folder)) {}

    std::vector<std::vector<double>> start(int len,
                                           const std::vector<std::string>& input) override {
        return ap_.start(len, input);
    }
    std::optional<std::vector<std::int32_t>> pse_api(int type,
                                                     API::progress_indicator& p) override {
        return ap_.pse_api(type, p);
    }
    std::string species_warning(int type) override {
        return ap_.module_text("warning", type).value_or("");
    }

  private:
    API::api ap_;
};
}  // namespace

std::unique_ptr<prediction_engine> make_api_engine_for(
    const std::filesystem::path& program_folder) {
    return std::make_unique<api_engine>(program_folder);
}

std::unique_ptr<prediction_engine> make_api_engine() {
    return make_api_engine_for(tandrel::program_folder());
}

}  // namespace tandrel::window
