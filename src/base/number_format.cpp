#include "base/number_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace tandrel {

namespace {
// std::to_chars with a precision formats as printf does in the "C" locale, unlike
// snprintf, whose decimal point follows the process locale (which a GUI toolkit sets).
std::string::size_type append_general(std::string& out, double x, int precision) {
    char buf[64];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    const auto start = out.size();
    out.append(buf, result.ptr);
    return start;
}
}  // namespace

namespace {
// The text of every whole thousandth k / 1000.0, k = 0..1000: 534 of the 550 feature values
// are such values, and looking them up is far cheaper than formatting them. Each entry is
// what the general path below writes for that value, so the bytes are the same either way.
struct thousandths_texts {
    std::array<double, 1001> value{};
    std::array<std::array<char, 8>, 1001> text{};
    std::array<std::uint8_t, 1001> size{};
    thousandths_texts() {
        for (int k = 0; k <= 1000; ++k) {
            value[k] = static_cast<double>(k) / 1000.0;
            std::string s;
            append_general_table_value(s, value[k]);
            size[k] = static_cast<std::uint8_t>(s.size());
            std::copy(s.begin(), s.end(), text[k].begin());
        }
    }
};

const thousandths_texts& thousandths_table() {
    static const thousandths_texts table;
    return table;
}
}  // namespace

namespace {
// Longest text of a value: "-2.22507385850720E-308" is 22 characters.
constexpr std::size_t max_value_text = 32;

// Writes the general form of x at p (room for max_value_text); returns the end.
char* write_general(char* p, double x) {
    if (std::isnan(x)) return std::copy_n("NaN", 3, p);
    if (std::isinf(x))
        return x > 0 ? std::copy_n("Infinity", 8, p) : std::copy_n("-Infinity", 9, p);
    if (x == 0.0) {
        *p = '0';  // negative zero too
        return p + 1;
    }
    char* end = std::to_chars(p, p + max_value_text, x, std::chars_format::general, 15).ptr;
    std::replace(p, end, 'e', 'E');
    return end;
}

// The texts of the values last formatted by write_general on this thread, by their bits. The
// values that are not whole thousandths are mostly the Markov shares, ratios of two counts
// of a record, and the same ratios come again and again across records of one length:
// copying a kept text is far cheaper than formatting it again, and gives the same bytes.
class general_texts {
  public:
    char* write(char* p, double x) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        entry& e = entries_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - slot_bits)];
        if (e.size != 0 && e.bits == bits) {
            std::copy_n(e.text.data(), e.text.size(), p);  // all of it, then cut
            return p + e.size;
        }
        char* end = write_general(p, x);
        const auto size = static_cast<std::size_t>(end - p);
        if (size <= e.text.size()) {
            e.bits = bits;
            e.size = static_cast<std::uint8_t>(size);
            std::copy_n(p, size, e.text.data());
        }
        return end;
    }

  private:
    static constexpr int slot_bits = 12;
    struct entry {
        std::uint64_t bits = 0;
        std::uint8_t size = 0;  // 0: empty
        std::array<char, 23> text{};
    };
    std::array<entry, std::size_t{1} << slot_bits> entries_{};
};

char* write_general_kept(char* p, double x) {
    // Made on a thread's first use (128 KB), not with every thread of the process.
    thread_local std::unique_ptr<general_texts> kept;
    if (!kept) kept = std::make_unique<general_texts>();
    return kept->write(p, x);
}

// Writes x at p, from the table when it is a whole thousandth; returns the end.
inline char* write_value(char* p, double x, const thousandths_texts& t) {
    if (x >= 0.0 && x <= 1.0) {
        const int k = static_cast<int>(x * 1000.0);
        if (t.value[k] == x) {                                   // -0.0 too: both paths write "0"
            std::copy_n(t.text[k].data(), t.text[k].size(), p);  // all 8 bytes, then cut
            return p + t.size[k];
        }
    }
    return write_general_kept(p, x);
}
}  // namespace

void append_table_value(std::string& out, double x) {
    char buf[max_value_text];
    out.append(buf, write_value(buf, x, thousandths_table()));
}

namespace {
// `values` with their separators, a block at a time through a buffer on the stack, each value
// at its longest; `write_one(p, i)` writes value i at p and returns its end.
template <class WriteOne>
void append_in_blocks(std::string& out, std::size_t count, char separator, bool separator_first,
                      WriteOne write_one) {
    constexpr std::size_t block = 128;
    char buf[block * (max_value_text + 1)];
    for (std::size_t first = 0; first < count; first += block) {
        const std::size_t last = std::min(count, first + block);
        char* p = buf;
        for (std::size_t i = first; i < last; ++i) {
            if (separator_first) *p++ = separator;
            p = write_one(p, i);
            if (!separator_first) *p++ = separator;
        }
        out.append(buf, p);
    }
}
}  // namespace

void append_table_values(std::string& out, std::span<const double> values, char separator,
                         bool separator_first) {
    const auto& t = thousandths_table();
    append_in_blocks(out, values.size(), separator, separator_first,
                     [&](char* p, std::size_t i) { return write_value(p, values[i], t); });
}

void append_table_values(std::string& out, std::span<const double> values,
                         std::span<const std::uint16_t> thousandths, char separator,
                         bool separator_first) {
    const auto& t = thousandths_table();
    append_in_blocks(out, values.size(), separator, separator_first, [&](char* p, std::size_t i) {
        const std::uint16_t k = i < thousandths.size() ? thousandths[i] : no_thousandths;
        if (k <= 1000) {
            std::copy_n(t.text[k].data(), t.text[k].size(), p);  // all 8 bytes, then cut
            return p + t.size[k];
        }
        return write_value(p, values[i], t);
    });
}

void append_general_table_value(std::string& out, double x) {
    char buf[max_value_text];
    out.append(buf, write_general(buf, x));
}

std::string format_table_value(double x) {
    std::string s;
    append_table_value(s, x);
    return s;
}

void append_markov_value(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan";
    } else {
        append_general(out, x, 6);
    }
}

}  // namespace tandrel
