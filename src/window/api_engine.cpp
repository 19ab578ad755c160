#include "engine/api.hpp"
#include "window/prediction_engine.hpp"

namespace tandrel::window {

namespace {
// Forwards to the one engine object that the window owns for its whole life.
class api_engine final : public prediction_engine {
  public:
    std::vector<std::vector<double>> start(int len,
                                           const std::vector<std::string>& input) override {
        return ap_.start(len, input);
    }
    std::optional<std::vector<std::int32_t>> pse_api(int type,
                                                     API::progress_indicator& p) override {
        return ap_.pse_api(type, p);
    }

  private:
    API::api ap_;
};
}  // namespace

std::unique_ptr<prediction_engine> make_api_engine() {
    return std::make_unique<api_engine>();
}

}  // namespace tandrel::window
