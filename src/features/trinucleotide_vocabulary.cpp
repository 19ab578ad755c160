/*
 * Numbers the trinucleotides over G, A, C and T as base-4 values, first letter most significant,
 * and counts them in a sequence. The tables are built at compile time; lookup and counting use
 * nucleotide_rank, whose ranks have to follow the order of letters for both to agree on an index.
 */
#include "features/trinucleotide_vocabulary.hpp"

namespace tandrel {

namespace {
constexpr char letters[4] = {'G', 'A', 'C', 'T'};

constexpr std::array<std::array<char, 3>, vocabulary_size> make_letters() {
    std::array<std::array<char, 3>, vocabulary_size> out{};
    for (int k = 0; k < vocabulary_size; ++k) {
        // For k = 27 the digits are 1, 2 and 3, which gives ACT.
        out[k] = {letters[k / 16], letters[(k / 4) % 4], letters[k % 4]};
    }
    return out;
}
// Needs static storage, since the views in vocabulary_strings point into it.
constexpr auto vocabulary_letters = make_letters();

constexpr std::array<std::string_view, vocabulary_size> make_vocabulary() {
    std::array<std::string_view, vocabulary_size> out{};
    for (int k = 0; k < vocabulary_size; ++k) out[k] = {vocabulary_letters[k].data(), 3};
    return out;
}
constexpr auto vocabulary_strings = make_vocabulary();
}  // namespace

const std::array<std::string_view, vocabulary_size>& vocabulary() {
    return vocabulary_strings;
}

int vocabulary_index(std::string_view t) {
    if (t.size() != 3) return -1;
    const int a = nucleotide_rank(static_cast<unsigned char>(t[0]));
    const int b = nucleotide_rank(static_cast<unsigned char>(t[1]));
    const int c = nucleotide_rank(static_cast<unsigned char>(t[2]));
    if (a < 0 || b < 0 || c < 0) return -1;
    return 16 * a + 4 * b + c;
}

// index_list needs room for s.size() - 2 entries; a sequence shorter than 3 leaves it untouched.
void index_trinucleotides(std::string_view s, std::uint8_t* index_list,
                          trinucleotide_counts& counts) {
    counts.fill(0);
    if (s.size() < 3) return;
    const std::size_t n = s.size() - 2;
    // Rolling ranks: each letter is ranked once; a position with any unknown letter
    // counts nowhere and keeps index 0.
    int r0 = nucleotide_rank(static_cast<unsigned char>(s[0]));
    int r1 = nucleotide_rank(static_cast<unsigned char>(s[1]));
    for (std::size_t p = 0; p < n; ++p) {
        const int r2 = nucleotide_rank(static_cast<unsigned char>(s[p + 2]));
        // A negative rank makes the OR negative, so one test covers three letters.
        if ((r0 | r1 | r2) >= 0) {
            const int k = 16 * r0 + 4 * r1 + r2;
            index_list[p] = static_cast<std::uint8_t>(k);
            ++counts[k];
        } else {
            // Index 0 is also that of GGG, so the list alone cannot tell the two apart.
            index_list[p] = 0;
        }
        r0 = r1;
        r1 = r2;
    }
}

}  // namespace tandrel
