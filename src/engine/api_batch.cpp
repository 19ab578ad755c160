// Batch feature extraction: one feature vector and one feature file per sequence, computed
// in an OpenMP loop. No interpreter call happens here.
#include <exception>
#include <stdexcept>

#include "base/domain.hpp"
#include "engine/api.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"
#include "features/multi_pseknc.hpp"

namespace API {

std::string feature_file_name(std::int32_t index) {
    return tandrel::domain::feature_file_name(static_cast<std::uint64_t>(index));
}

void api::set_feature_dir(std::filesystem::path dir) {
    feature_dir_ = std::move(dir);
}

std::vector<std::vector<double>> api::start(int len, const std::vector<std::string>& input) {
    // Until the loop has written every file the batch is empty, so a failed batch can never
    // hand a file of an earlier one to the predictor.
    count = 0;
    filenames.clear();
    if (len < 0 || static_cast<std::size_t>(len) > input.size()) {
        throw std::invalid_argument("batch of " + std::to_string(len) + " sequences but " +
                                    std::to_string(input.size()) + " given");
    }
    std::vector<std::string> names(static_cast<std::size_t>(len));
    const bool here = feature_dir_.empty() || feature_dir_ == ".";
    for (int i = 0; i < len; ++i) {
        names[i] = here ? feature_file_name(i) : (feature_dir_ / feature_file_name(i)).string();
    }
    auto vectors = pseknct(input, names, len);
    filenames = std::move(names);
    count = len;
    return vectors;
}

std::vector<std::vector<double>> api::pseknct(const std::vector<std::string>& input,
                                              const std::vector<std::string>& outputfile, int len) {
    std::vector<std::vector<double>> result(static_cast<std::size_t>(len));
    // An exception must not leave an OpenMP region: each iteration keeps its own, and the
    // first in input order is rethrown once every iteration has finished.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(len));
#pragma omp parallel for
    for (int i = 0; i < len; ++i) {
        try {
            result[i] = run(input[i], outputfile[i]);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return result;
}

std::vector<double> api::run(const std::string& s, const std::string& out) {
    auto vector = tandrel::feature_vector(s);  // every value before the file is opened
    tandrel::write_feature_file(out, vector);
    return vector;
}

std::vector<double> api::tztq(const std::string& input, int lambda, int t, double w,
                              const std::array<int, 12>& select) {
    return tandrel::tztq(input, lambda, t, w, select);
}

}  // namespace API
