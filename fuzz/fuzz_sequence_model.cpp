// The sequence model reader on arbitrary model files: it either refuses a file with
// model_error or gives a model whose threshold lies in (0, 1), whose species is one of the
// four, and whose probability of a window is NaN (the callers' error) or within [0, 1], the
// same bits on every evaluation and for a second load of the same file.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/sequence_model.hpp"

namespace {

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

const std::filesystem::path& model_path() {
    static const std::filesystem::path path = [] {
        char folder[] = "/tmp/fuzz-sequence-model-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        return std::filesystem::path(folder) / "model.json";
    }();
    return path;
}

// A window of `n` bases: an AT-rich pattern with an ACS-like stretch, so that the motif
// features are not all zero.
std::string window(std::size_t n) {
    static const char pattern[] = "TTTTATGTTTTTAAACGTTAGCATTTATAATT";
    std::string w(n, 'A');
    for (std::size_t i = 0; i < n; ++i) w[i] = pattern[i % (sizeof pattern - 1)];
    return w;
}

double score(const tandrel::models::sequence_model& m, const std::string& w) {
    try {
        return m.probability(w);
    } catch (const std::invalid_argument&) {  // a window the model cannot read
        return -1.0;
    }
}

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(model_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    using tandrel::models::sequence_model;
    std::optional<sequence_model> m;
    try {
        m.emplace(sequence_model::load(model_path()));
    } catch (const tandrel::models::model_error&) {
        return 0;
    }
    if (!(m->threshold() > 0.0 && m->threshold() < 1.0)) broken("threshold outside (0, 1)");
    if (m->species_index() < 0 || m->species_index() > 3) broken("species outside 0..3");
    const sequence_model again = sequence_model::load(model_path());
    const std::size_t lengths[] = {
        300, 55, static_cast<std::size_t>(std::min<long>(m->window_length(), 3000))};
    for (const std::size_t n : lengths) {
        if (n == 0) continue;
        const std::string w = window(n);
        const double p = score(*m, w);
        if (p == -1.0) continue;
        if (!std::isnan(p) && !(p >= 0.0 && p <= 1.0)) broken("probability outside [0, 1]");
        if (!same(p, score(*m, w))) broken("a second evaluation differs");
        if (!same(p, score(again, w))) broken("a second load evaluates differently");
    }
    return 0;
}
