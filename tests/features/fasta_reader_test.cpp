// FASTA reading for the command line: accepted layouts and the exact error messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "features/fasta_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using tandrel::testing::read_bytes;
using tandrel::testing::temp_dir;
using tandrel::testing::write_bytes;

// Distinct bases so that a joined sequence can be told from a wrongly joined one.
std::string bases(std::size_t n, std::size_t offset = 0) {
    // `offset` starts the 16-letter pattern further along: bases(4) is ACGT and bases(4, 5) is
    // GCAA. Records built with different offsets therefore differ in content and not just in
    // length.
    static const char pattern[] = "ACGTTGCAAGCTTCGA";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += pattern[(i + offset) % 16];
    return s;
}

// The cast to unsigned char is needed because tolower() is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The input split into lines of 60, each ended by `eol`.
std::string wrapped(const std::string& s, const std::string& eol) {
    // 130 letters give lines of 60, 60 and 10. A length that is a multiple of 60 gets no empty
    // line at the end, and an empty input gives no lines at all.
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 60) out += s.substr(i, 60) + eol;
    return out;
}

// One input with the result it must give. The same list drives the whole, piecewise and blockwise
// reading tests, so a case added here is checked in all three ways.
struct fasta_case {
    const char* name;
    std::string bytes;
    bool gzip;
    std::vector<std::pair<std::string, std::string>> records;  // read before any error
    std::string error;  // "" for none; "{file}" stands for the path
};

// Inputs are built from a few shared sequences. Cases with an error also list the records before
// it, since a reader must hand out each good record before it reports the bad one.
std::vector<fasta_case> cases() {
    const std::string s1 = bases(130);
    const std::string s2 = bases(70, 5);
    const std::string two_records_lf =
        ">seq1\n" + wrapped(s1, "\n") + ">seq2 with words\n" + s2 + "\n";
    const std::string two_records_crlf =
        ">seq1\r\n" + wrapped(s1, "\r\n") + ">seq2 with words\r\n" + s2 + "\r\n";
    // What the LF, CRLF, blank-line, lower-case and gzip layouts must all reduce to: joined lines,
    // upper-case letters, and the header's full text as the name.
    const std::vector<std::pair<std::string, std::string>> two = {{"seq1", s1},
                                                                  {"seq2 with words", s2}};
    // The N follows 1233 bases, so it is reported at position 1234. Wrapped at 60 it falls on the
    // 21st sequence line (20 * 60 = 1200), which shows that positions count letters through the
    // whole record and leave out line ends, for CRLF input too.
    std::string with_n = bases(1233) + "N" + bases(20);
    // Longer than one read of the file (128 KiB) or one inflated chunk (64 KiB): lines
    // that lie whole in a chunk and lines across two are read alike.
    const std::string long_seq = bases(300000, 3);
    const std::string no_record = "{file}: no FASTA record found (a record starts with a '>' line)";
    return {
        {"lf", two_records_lf, false, two, ""},
        {"crlf", two_records_crlf, false, two, ""},
        {"blank_lines_and_no_final_newline",
         "\n\r\n>seq1\n\n" + s1.substr(0, 60) + "\r\n\n" + s1.substr(60) +
             "\n\n>seq2 with words\n" + s2,
         false, two, ""},
        {"lower_case", ">seq1\n" + lower(wrapped(s1, "\n")) + ">seq2 with words\n" + lower(s2),
         false, two, ""},
        {"gzip", two_records_lf, true, two, ""},
        {"gzip_crlf", two_records_crlf, true, two, ""},
        {"minimum_length", ">m\n" + bases(55) + "\n", false, {{"m", bases(55)}}, ""},
        {"illegal_N",
         ">seq1\n" + wrapped(s1, "\n") + ">chr7_12\n" + wrapped(with_n, "\n"),
         false,
         {{"seq1", s1}},
         "{file}: record 'chr7_12': illegal character 'N' at position 1234"},
        {"gzip_illegal_N",
         ">chr7_12\n" + wrapped(with_n, "\r\n"),
         true,
         {},
         "{file}: record 'chr7_12': illegal character 'N' at position 1234"},
        {"long_record_lower_case_crlf",
         ">long\r\n" + lower(wrapped(long_seq, "\r\n")) + ">seq2 with words\r\n" + s2 + "\r\n",
         false,
         {{"long", long_seq}, {"seq2 with words", s2}},
         ""},
        {"gzip_long_record",
         ">long\n" + wrapped(long_seq, "\n") + ">seq2 with words\n" + s2,
         true,
         {{"long", long_seq}, {"seq2 with words", s2}},
         ""},
        {"illegal_past_the_first_read",
         ">seq1\n" + wrapped(s1, "\n") + ">long\n" + wrapped(long_seq + "acgtn", "\n"),
         false,
         {{"seq1", s1}},
         "{file}: record 'long': illegal character 'n' at position 300005"},
        {"lower_case_illegal_letter_named_as_written",
         ">q\n" + lower(bases(60)) + "\nacgtu\r\n",
         false,
         {},
         "{file}: record 'q': illegal character 'u' at position 65"},
        {"iupac_code",
         ">r\n" + bases(60) + "\n" + bases(9) + "R\n",
         false,
         {},
         "{file}: record 'r': illegal character 'R' at position 70"},
        {"digit",
         ">d\n7" + bases(60) + "\n",
         false,
         {},
         "{file}: record 'd': illegal character '7' at position 1"},
        {"space_inside",
         ">s\n" + bases(30) + " " + bases(30) + "\n",
         false,
         {},
         "{file}: record 's': illegal character ' ' at position 31"},
        {"tab",
         ">t\n" + bases(60) + "\t\n",
         false,
         {},
         "{file}: record 't': illegal character '\\t' at position 61"},
        {"cr_inside_line",
         ">c\n" + bases(30) + "\r" + bases(30) + "\n",
         false,
         {},
         "{file}: record 'c': illegal character '\\r' at position 31"},
        {"nul_byte",
         ">z\n" + bases(60) + std::string(1, '\0') + bases(40) + "\n",
         false,
         {},
         "{file}: line 2: contains a NUL byte (binary file?)"},
        {"nul_after_a_bad_letter_of_its_line",
         ">z\n" + bases(60) + "\n" + bases(40) + "R" + bases(20) + std::string(1, '\0') + "\n",
         false,
         {},
         "{file}: line 3: contains a NUL byte (binary file?)"},
        // A record ends when the next header line is read; that line's NUL comes before the
        // record's own shortness.
        {"nul_in_the_header_after_a_short_record",
         ">a\n" + bases(60) + "\n>b\n" + bases(50) + "\n>c" + std::string(3, '\0') + "\n" +
             bases(60) + "\n",
         false,
         {{"a", bases(60)}},
         "{file}: line 5: contains a NUL byte (binary file?)"},
        {"text_before_header",
         "ACGT\n>x\n" + bases(60) + "\n",
         false,
         {},
         "{file}: line 1: text before the first '>' header line"},
        {"text_after_blank_lines",
         "\n\r\nname\n>x\n" + bases(60) + "\n",
         false,
         {},
         "{file}: line 3: text before the first '>' header line"},
        {"short_record",
         ">ok\n" + bases(60) + "\n>short\n" + bases(54) + "\n",
         false,
         {{"ok", bases(60)}},
         "{file}: record 'short': sequence of 54 bases is shorter than the minimum of 55"},
        {"header_without_sequence",
         ">a\n>b\n" + bases(60) + "\n",
         false,
         {},
         "{file}: record 'a': sequence of 0 bases is shorter than the minimum of 55"},
        {"empty_file", "", false, {}, no_record},
        {"only_blank_lines", "\n\r\n\n", false, {}, no_record},
        {"empty_gzip", "", true, {}, no_record},
    };
}

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// fasta_case. It keeps failure output to the case's name instead of a dump of its members, some of
// which hold sequences of 300000 letters.
void PrintTo(const fasta_case& c, std::ostream* os) {
    *os << c.name;
}

// The case's bytes as the file `path`, gzip-compressed when the case says so.
void write_input(const std::string& path, const fasta_case& c) {
    if (!c.gzip) return write_bytes(path, c.bytes);
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // An empty input writes no data, but the file is still opened and closed as gzip, which is
    // what the empty_gzip case reads.
    if (!c.bytes.empty()) {
        ASSERT_EQ(gzwrite(gz, c.bytes.data(), static_cast<unsigned>(c.bytes.size())),
                  static_cast<int>(c.bytes.size()));
    }
    // The end of the gzip stream is written on closing, so the input is complete only if this
    // succeeds.
    ASSERT_EQ(gzclose(gz), Z_OK);
}

// Each case's input as a file in a folder of its own, and the message it should give, with
// the file's path in it.
class FastaCase : public ::testing::TestWithParam<fasta_case> {
  protected:
    // Runs before each test body. The path is not known until the folder exists, so the
    // placeholder in the expected message is filled in here; 6 is the length of "{file}". Cases
    // without an error have no placeholder and keep the empty string.
    void SetUp() override {
        const auto& c = GetParam();
        path_ = (dir_ / (c.gzip ? "input.fa.gz" : "input.fa")).string();
        write_input(path_, c);
        expected_error_ = c.error;
        if (const auto at = expected_error_.find("{file}"); at != std::string::npos) {
            expected_error_.replace(at, 6, path_);
        }
    }
    // GoogleTest makes a new fixture object for every test, so each one gets its own folder, which
    // lasts as long as the test body needs the file.
    temp_dir dir_;
    std::string path_;
    std::string expected_error_;
};

TEST_P(FastaCase, RecordsThenError) {
    const auto& c = GetParam();
    const std::string& path = path_;
    // Declared outside the try block so that the records read before an exception are still there
    // to be compared afterwards.
    std::vector<std::pair<std::string, std::string>> got;
    std::string error;
    try {
        tandrel::fasta_reader reader(path);
        EXPECT_EQ(reader.display_name(), path);
        while (auto record = reader.next()) got.emplace_back(record->name, record->sequence);
        EXPECT_FALSE(reader.next().has_value());  // the end stays the end
    } catch (const tandrel::fasta_error& e) {
        error = e.what();
    }
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(error, expected_error_);
}

// A chromosome read in pieces of any size gives the letters, records and errors that
// reading it whole gives.
TEST_P(FastaCase, PiecesGiveTheSameRecordsAndError) {
    const auto& c = GetParam();
    const std::string& path = path_;
    const std::string& expected = expected_error_;
    // The sizes lie on and around the line length of 60 and its half, so pieces end inside a line,
    // at its end and just past it. The last, 1048576, is larger than any sequence in the list and
    // takes a record in one piece.
    for (const std::size_t size : {1, 7, 30, 31, 60, 61, 1 << 20}) {
        std::vector<std::pair<std::string, std::string>> got;
        std::string error;
        try {
            tandrel::fasta_reader reader(path);
            while (auto record = reader.next_header()) {
                std::string piece;
                // next_piece() fills `piece` with at most `size` letters and returns false when
                // the record has no more, so the pieces must be appended in order to rebuild the
                // sequence.
                while (reader.next_piece(piece, size)) {
                    EXPECT_LE(piece.size(), size);
                    record->sequence += piece;
                }
                EXPECT_EQ(reader.letters_read(), record->sequence.size());
                // A record is added only after its last piece has been read. One whose fault shows
                // halfway is therefore left out, just as next() would not return it.
                got.emplace_back(record->name, record->sequence);
            }
            EXPECT_FALSE(reader.next_header().has_value());
        } catch (const tandrel::fasta_error& e) {
            error = e.what();
        }
        EXPECT_EQ(got, c.records) << "pieces of " << size;
        EXPECT_EQ(error, expected) << "pieces of " << size;
    }
}

// The input cut into blocks of whole records, each read on its own as other threads read
// them: the records, messages, line numbers and record numbers of reading it whole, however
// small or large the blocks.
TEST_P(FastaCase, BlocksGiveTheSameRecordsAndError) {
    const auto& c = GetParam();
    const std::string& path = path_;
    const std::string& expected = expected_error_;
    // The cases do not list this number, so it is taken from a plain read of the whole file and
    // then serves as the reference for every way of cutting. It stays 0 for inputs without an
    // error, matching `number` below.
    std::size_t expected_number = 0;  // of the record at fault
    try {
        tandrel::fasta_reader reader(path);
        while (reader.next()) {
        }
    } catch (const tandrel::fasta_error& e) {
        expected_number = e.count();
    }
    // The limits run from one record per block up to 4 MiB and 1048576 records, which takes any of
    // these inputs in a single block. The byte figure cannot be a hard cap: with a limit of 1 byte
    // a record of 300000 letters must still come out whole.
    const struct {
        std::size_t bytes, records;
    } cuts[] = {{1, 1}, {1, 1000}, {100, 2}, {4096, 1000}, {1 << 22, 1 << 20}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE("blocks of " + std::to_string(cut.bytes) + " bytes, " +
                     std::to_string(cut.records) + " records");
        std::vector<std::pair<std::string, std::string>> got;
        std::string error;
        std::size_t number = 0;
        std::size_t blocks = 0;
        try {
            tandrel::fasta_block_reader cutter(path, tandrel::command_line_dialect());
            tandrel::fasta_text_block block;
            // Cutting and parsing alternate here, and both can throw: the cutter when it looks for
            // the next block, the reader while it goes through one. Either way the error has to be
            // the one that reading the whole file gives.
            while (cutter.next(block, cut.bytes, cut.records)) {
                ++blocks;
                // Every earlier block has been read to its end by now, so the size of `got` is the
                // number of records that come before this block.
                EXPECT_EQ(block.records_before, got.size());
                // A block is only text, so the file's name is passed along for the messages;
                // without it they could not match those of the whole read.
                auto reader = tandrel::fasta_reader::from_block(
                    block, tandrel::command_line_dialect(), cutter.display_name());
                std::size_t records = 0;
                while (auto record = reader.next()) {
                    got.emplace_back(record->name, record->sequence);
                    ++records;
                }
                // Reached only if the block had no fault, because an exception leaves both loops.
                EXPECT_EQ(records, block.records);
            }
            EXPECT_FALSE(cutter.next(block, cut.bytes, cut.records));
        } catch (const tandrel::fasta_error& e) {
            error = e.what();
            number = e.count();
        }
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(number, expected_number);
        // With one record allowed per block, two records need at least two blocks. This shows that
        // the record limit is really applied, which comparing the records alone would not.
        if (error.empty() && cut.records == 1) {
            EXPECT_GE(blocks, got.size());
        }
    }
}

// Records left unread are read to their end (and checked) before the next one starts.
TEST(FastaReader, PiecesOfARecordLeftUnreadAreSkipped) {
    // Record a has 300 letters on two lines, of which only 10 are read before the next header is
    // asked for. The other 290 must be passed over without reaching b's name or pieces.
    temp_dir dir;
    const std::string path = (dir / "input.fa").string();
    write_bytes(path, ">a\n" + bases(200) + "\n" + bases(100) + "\n>b\n" + bases(60) + "\n>c\n" +
                          bases(60) + "N\n");
    tandrel::fasta_reader reader(path);
    std::string piece;
    ASSERT_TRUE(reader.next_header().has_value());
    ASSERT_TRUE(reader.next_piece(piece, 10));
    EXPECT_EQ(piece, bases(10));
    const auto b = reader.next_header();
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->name, "b");
    ASSERT_TRUE(reader.next_piece(piece, 1000));
    // Asking for 1000 letters gives the 60 that b has; a piece does not run on into record c. The
    // call after it returns false and empties `piece`, so no old text is left for a caller to use
    // twice.
    EXPECT_EQ(piece, bases(60));
    EXPECT_FALSE(reader.next_piece(piece, 1000));
    EXPECT_TRUE(piece.empty());
    ASSERT_TRUE(reader.next_header().has_value());
    try {
        // No piece of c has been read, and no header follows it. The call still has to go through
        // c's letters to find the end of the input, and meets the N after 60 bases, at position
        // 61.
        reader.next_header();
        ADD_FAILURE() << "the N of the skipped record must be reported";
    } catch (const tandrel::fasta_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ": record 'c': illegal character 'N' at position 61");
    }
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// which limits what fasta_case::name may hold.
INSTANTIATE_TEST_SUITE_P(Inputs, FastaCase, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A gzip file cut off in transit must not read as a complete, shorter file.
TEST(FastaReader, TruncatedGzipIsAnError) {
    // Writes 40 records of 3000 letters, compresses them and keeps the first half of the bytes.
    // The file then starts as proper gzip but stops before the end of its stream.
    temp_dir dir;
    std::string text;
    std::uint32_t x = 12345;
    for (int r = 0; r < 40; ++r) {
        text += ">r" + std::to_string(r) + "\n";
        for (int i = 0; i < 3000; ++i) {
            x = x * 1664525u +
                1013904223u;  // varied bases, so the stream does not shrink to nothing
            // The unsigned product wraps modulo 2^32, and the shift by 30 leaves the top two bits,
            // a value from 0 to 3 that picks a letter. The low bits of such a generator repeat
            // after short periods and would make the text easy to compress.
            text += "ACGT"[x >> 30];
        }
        text += "\n";
    }
    const std::string whole = (dir / "whole.fa.gz").string();
    gzFile gz = gzopen(whole.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    const std::string bytes = read_bytes(whole);
    const std::string cut = (dir / "cut.fa.gz").string();
    write_bytes(cut, bytes.substr(0, bytes.size() / 2));

    int records = 0;
    std::string error;
    try {
        tandrel::fasta_reader reader(cut);
        while (reader.next()) ++records;
    } catch (const tandrel::fasta_error& e) {
        error = e.what();
    }
    // Records that lie before the cut may still be returned. How many depends on how the data was
    // compressed, so the test asks only for fewer than all 40, together with the error.
    EXPECT_LT(records, 40);
    EXPECT_NE(error.find("truncated gzip file"), std::string::npos) << error;
}

TEST(FastaReader, MissingFileAndMinimumLength) {
    temp_dir dir;
    const std::string missing = (dir / "missing.fa").string();
    try {
        // The open failure has to come from the constructor, as no read follows.
        tandrel::fasta_reader reader(missing);
        ADD_FAILURE() << "no error";
    } catch (const tandrel::fasta_error& e) {
        EXPECT_EQ(std::string(e.what()), missing + ": cannot open: No such file or directory");
    }

    const std::string path = (dir / "short.fa").string();
    write_bytes(path, ">tiny\nacgtN\n>ten\nACGTACGTAC\n");
    // The minimum of 4 is below the 5 letters of "acgtN", so the record is not too short and the
    // exception can only come from the N.
    tandrel::fasta_reader reader(path, 4);
    EXPECT_THROW(reader.next(), tandrel::fasta_error);  // N is never a base
    write_bytes(path, ">ten\nACGTACGTAC\n");
    // The sequence has exactly 10 letters, so this shows that the minimum is inclusive.
    tandrel::fasta_reader ten(path, 10);
    const auto record = ten.next();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->sequence, "ACGTACGTAC");
}

}  // namespace

namespace {

// Compresses the text in memory to one complete gzip member, so that the cases below can join, cut
// and pad members byte by byte. An empty text also gives a full member, with header and trailer.
std::string gzip_member(const std::string& text) {
    // 15 is the largest window size, and adding 16 asks zlib for a gzip header and trailer instead
    // of its own.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer holds the worst case for this input, so the single deflate() call with Z_FINISH
    // can complete the stream and return Z_STREAM_END.
    std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Drops the unused end of the buffer. It is filled with zeros, which would otherwise follow
    // each member as padding and change what the cases test.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// What comes after a gzip member: another member is read on, zero padding is skipped (as
// gzip(1) and Python's gzip skip it), anything else is an error rather than records silently
// dropped. The fault shows while the last record is read (its end is not known before), so it is
// not returned.
TEST(FastaReader, WhatFollowsAGzipMember) {
    const std::string a = ">a\n" + bases(60) + "\n";
    const std::string b = ">b\n" + bases(70, 3) + "\n";
    // Only names are compared, and only a part of the message, as these cases are about where
    // reading stops and not about letters.
    struct follow_case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
        std::string error;  // a part of the message, "" for none
    };
    // Each entry is a first member with something after it, except the last. Splitting `a` after
    // 30 bytes leaves 27 of its bases in the first member, so a member's end must not act as a
    // line end. In the corrupt case the 10 bytes kept are the gzip header, and the 0xff that
    // follows announces a block type that deflate does not define.
    const std::vector<follow_case> cases = {
        {"two members", gzip_member(a) + gzip_member(b), {"a", "b"}, ""},
        {"a record across two members",
         gzip_member(a.substr(0, 30)) + gzip_member(a.substr(30)),
         {"a"},
         ""},
        {"an empty member between",
         gzip_member(a) + gzip_member("") + gzip_member(b),
         {"a", "b"},
         ""},
        {"zero padding", gzip_member(a) + std::string(1000, '\0'), {"a"}, ""},
        {"plain text after a member",
         gzip_member(a) + b,
         {},
         "are not gzip (plain text after a gzip file?)"},
        {"junk after a member", gzip_member(a) + "\x01\x02junk", {}, "from byte "},
        {"a member after zero padding",
         gzip_member(a) + std::string(8, '\0') + gzip_member(b),
         {"a", "b"},
         ""},
        {"a lone magic byte after a member", gzip_member(a) + "\x1f", {}, "are not gzip"},
        {"a cut second member",
         gzip_member(a) + gzip_member(b).substr(0, 15),
         {"a"},
         "truncated gzip file"},
        {"corrupt data",
         gzip_member(a).substr(0, 10) + std::string(40, '\xff'),
         {},
         "gzip: corrupt data"},
    };
    temp_dir dir;
    const std::string path = (dir / "input.fa.gz").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(path, c.bytes);
        std::vector<std::string> names;
        std::string error;
        try {
            tandrel::fasta_reader reader(path);
            while (auto r = reader.next()) names.push_back(r->name);
        } catch (const tandrel::fasta_error& e) {
            error = e.what();
        }
        EXPECT_EQ(names, c.names);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;  // the path once, first
        }
    }
}

}  // namespace
