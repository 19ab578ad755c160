// The multi-property extractor `tztq` on arbitrary arguments and bytes: it either refuses the
// arguments exactly when the literal reference finds the block undefined, or gives the
// reference's block bit for bit (for the shorter cases), every value a whole number of
// thousandths, 64 + tables x lambda of them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "features/multi_pseknc.hpp"
#include "reference_features.hpp"

namespace {

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // lambda (signed byte), type, a weight from a small signed grid or raw, twelve table bits.
    const int lambda = static_cast<std::int8_t>(data[0]);
    const int type = data[1] % 3;
    double w = static_cast<double>(static_cast<std::int8_t>(data[2])) / 16.0;
    std::size_t used = 5;
    if (data[2] == 0x80 && size >= 13) {
        std::memcpy(&w, data + 5, 8);
        used = 13;
    }
    tandrel::table_selection select{};
    for (int k = 0; k < 12; ++k) select[k] = ((data[3] | (data[4] << 8)) >> k) & 1;
    std::string s(reinterpret_cast<const char*>(data) + used, size - used);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        c = u < 248 ? "ACGT"[u & 3] : static_cast<char>(u);
    }
    // The literal reference evaluates every factor twice by string search: it meets the
    // shorter cases only; the longer ones are checked for their size and values.
    const bool compare = s.size() <= 60 && lambda <= 12;
    std::optional<std::vector<double>> ref;
    if (compare) ref = tandrel::reference::tztq(s, lambda, type, w, select);
    int tables = 0;
    for (const int k : select) tables += k;
    try {
        const auto block = tandrel::tztq(s, lambda, type, w, select);
        if (compare && !ref) broken("refused by the reference, accepted by the library");
        if (block.size() !=
            64 + static_cast<std::size_t>(tables) * static_cast<std::size_t>(lambda)) {
            broken("block size");
        }
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (compare && std::memcmp(&block[i], &(*ref)[i], sizeof(double)) != 0) {
                broken("reference bits");
            }
            // k / 1000.0 for a whole k (k / 1000.0 * 1000.0 need not give k back exactly).
            const double k = std::nearbyint(block[i] * 1000.0);
            if (k / 1000.0 != block[i]) broken("whole thousandths");
        }
    } catch (const tandrel::pseknc_domain_error&) {
        if (compare && ref) broken("accepted by the reference, refused by the library");
    }
    return 0;
}
