// The table of FASTA cases in docs/fasta_dialects.md, run through the reader in each dialect:
// the command line and genome dialects from memory, from a plain file and from a gzip file
// (all three must agree), the window's from memory as the window reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "features/fasta_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using tandrel::fasta_dialect;
using tandrel::fasta_error;
using tandrel::fasta_fault;
using tandrel::fasta_reader;

// Only `input` is decoded to real bytes. The three expected outcomes stay in the table's notation,
// because outcome() builds its text in that notation and the two are compared as strings.
struct table_row {
    std::string what;
    std::string input;
    std::string command_line;
    std::string genome;
    std::string window;
};

// Repeats a 16-letter pattern up to n letters, so {20} becomes ACGTTGCAAGCTTCGAACGT. With `lower`
// set each letter is shifted into the lower-case range.
std::string bases(std::size_t n, bool lower) {
    static const char pattern[] = "ACGTTGCAAGCTTCGA";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = pattern[i % 16];
        s += lower ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return s;
}

// The table's notation: \n \r \t \0 \\ \xHH, {N} bases, {Nl} lower-case bases.
std::string unescape(const std::string& cell) {
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '{') {
            const auto close = cell.find('}', i);
            // The text between the braces is the count, with an optional trailing l for lower
            // case: {55l} yields "55l", the l is dropped, and stoul reads 55.
            std::string n = cell.substr(i + 1, close - i - 1);
            const bool lower = !n.empty() && n.back() == 'l';
            if (lower) n.pop_back();
            out += bases(std::stoul(n), lower);
            // Leaves i on the closing brace, so the loop's own ++i goes on with the character
            // after it.
            i = close;
        } else if (c == '\\' && i + 1 < cell.size()) {
            const char e = cell[++i];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'x':
                    // Here i stands on the x, so the two hex digits are at i + 1 and i + 2.
                    // Stepping i over them keeps the digits from being copied out as letters as
                    // well: \x1f gives the single byte 0x1f.
                    out += static_cast<char>(std::stoi(cell.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                    break;
                default:
                    // Takes any other escaped character as itself, which is how a double backslash
                    // becomes a single one.
                    out += e;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Writes bytes the way the table spells them, so that names and bad letters from the reader can be
// compared with its cells. Runs of bases are not folded back into {N}; outcome() prints a sequence
// as its length instead.
std::string escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        // Without the unsigned type a byte such as 0xc3 could be negative, and would then pass the
        // test for control characters and print with extra leading f digits. The format gives two
        // lower-case hex digits, \xc3, so the expected cells have to be spelled that way too.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\0') {
            out += "\\0";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Finds the table by its "| Case |" heading and reads rows until the first line that does not
// start with "| ". The path is relative to TANDREL_SOURCE_DIR, or to the working directory when
// that is not set. A file that cannot be opened gives an empty list, which the test rejects.
std::vector<table_row> read_table() {
    const char* root = std::getenv("TANDREL_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/docs/fasta_dialects.md");
    std::vector<table_row> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("| Case |", 0) == 0) {
            in_table = true;
            std::getline(in, line);  // the |---| line
            continue;
        }
        if (!in_table) continue;
        if (line.rfind("| ", 0) != 0) break;
        std::vector<std::string> cells;
        std::size_t at = 2;
        for (;;) {
            const auto bar = line.find(" | ", at);
            // Cells are parted by " | ", and the last one ends at the row's closing " |". For "| a
            // | b |" the first cell runs from 2 to 3, the next starts at 6, and no further
            // separator is found, so it ends at 7. A cell must not contain " | " itself, as it
            // would be split there.
            const auto end = bar == std::string::npos ? line.rfind(" |") : bar;
            std::string cell = line.substr(at, end - at);
            // Backticks only mark code in the document and are not part of the value. The size
            // check keeps a lone backtick from counting as both the opening and the closing one.
            if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
                cell = cell.substr(1, cell.size() - 2);
            }
            cells.push_back(cell);
            if (bar == std::string::npos) break;
            at = bar + 3;
        }
        // A row with the wrong number of cells fails the test but does not stop the reading, so
        // the remaining rows are still run.
        if (cells.size() != 5)
            ADD_FAILURE() << "table row with " << cells.size() << " cells: " << line;
        else
            rows.push_back({cells[0], unescape(cells[1]), cells[2], cells[3], cells[4]});
    }
    return rows;
}

// Lengths as the dialect counts them: UTF-16 code units for the window, bytes otherwise.
std::size_t length_of(const std::string& s, const fasta_dialect& d) {
    if (!d.count_utf16_units) return s.size();
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are left out, so the two bytes C3
    // A9 count as one.
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The records read and the fault, in the table's notation.
std::string outcome(fasta_reader reader, const fasta_dialect& d) {
    // Items are joined by single spaces in reading order, with the fault last, as in "a"=60 !
    // short "b" (54). Only errors thrown while records are read are caught here; one thrown while
    // the reader is built happens in the caller, before this function starts.
    std::string out;
    const auto add = [&](const std::string& item) {
        if (!out.empty()) out += ' ';
        out += item;
    };
    try {
        while (auto r = reader.next()) {
            std::string item = "\"";
            item += escape(r->name);
            item += "\"=";
            item += std::to_string(length_of(r->sequence, d));
            add(item);
        }
    } catch (const fasta_error& e) {
        const std::string message = e.what();
        const auto line_of = [&] {
            // The line number is taken from the message text: ": line " is 7 characters long, so
            // `at` points to the first digit, and the number runs to the next colon.
            const auto at = message.find(": line ") + 7;
            return message.substr(at, message.find(':', at) - at);
        };
        // A lambda rather than a value, so that e.record() is read only for the short and illegal
        // faults.
        const auto name = [&] { return "\"" + escape(e.record()->name) + "\""; };
        switch (e.fault()) {
            case fasta_fault::no_record:
                add("! no record");
                break;
            case fasta_fault::too_many:
                add("! too many (" + std::to_string(e.count()) + ")");
                break;
            case fasta_fault::preamble:
                add("! preamble (" + line_of() + ")");
                break;
            case fasta_fault::binary:
                add("! NUL (" + line_of() + ")");
                break;
            case fasta_fault::too_short:
                add("! short " + name() + " (" +
                    std::to_string(length_of(e.record()->sequence, d)) + ")");
                break;
            case fasta_fault::illegal:
                // offset() counts from 0 within the sequence, while the table counts positions
                // from 1.
                add("! illegal '" + escape(std::string(1, e.record()->sequence[e.offset()])) +
                    "' at " + std::to_string(e.offset() + 1) + " " + name());
                break;
            default:
                add("! " + message);
        }
    }
    return out;
}

void write_gzip(const std::string& path, const std::string& bytes) {
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    // gzclose() writes out what is still buffered and the end of the stream, so a failed write may
    // show only here. The ASSERT macros need a function returning void, and on failure they leave
    // this helper, not the test that called it.
    ASSERT_EQ(gzclose(gz), Z_OK);
}

TEST(FastaDialects, EveryCaseOfTheTable) {
    const auto rows = read_table();
    // Without this check a document that was not found would give no rows, and the loop below
    // would pass having tested nothing.
    ASSERT_GT(rows.size(), 30u) << "docs/fasta_dialects.md not found or its table not read";
    tandrel::testing::temp_dir dir;
    const std::string plain = (dir / "case.fa").string();
    const std::string gz = (dir / "case.fa.gz").string();
    const fasta_dialect window = tandrel::window_dialect(55, "\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tandrel::testing::write_bytes(plain, row.input);
        write_gzip(gz, row.input);
        const std::pair<fasta_dialect, std::string> file_dialects[] = {
            {tandrel::command_line_dialect(), row.command_line},
            {tandrel::genome_dialect(), row.genome}};
        for (const auto& [d, expected] : file_dialects) {
            EXPECT_EQ(outcome(fasta_reader::from_text(row.input, d), d), expected);
            EXPECT_EQ(outcome(fasta_reader(plain, d), d), expected) << "plain file";
            EXPECT_EQ(outcome(fasta_reader(gz, d), d), expected) << "gzip file";
        }
        std::string got;
        // Building the window's reader can itself throw, before outcome() is entered, so the
        // faults from that step are put into the table's notation here.
        try {
            got = outcome(fasta_reader::from_text(row.input, window), window);
        } catch (const fasta_error& e) {  // the count comes before any record
            got = e.fault() == fasta_fault::no_record
                      ? "! no record"
                      : "! too many (" + std::to_string(e.count()) + ")";
        }
        EXPECT_EQ(got, row.window) << "window";
    }
}

}  // namespace
