// The features and pseknc commands, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "run_tool.hpp"

namespace fs = std::filesystem;
using tandrel::testing::read_file;
using tandrel::testing::run_tool;
using tandrel::testing::split_lines;
using tandrel::testing::write_file;

namespace {

// Both paths come from macros that the build must define as string literals; the golden folder
// holds the expected files that several tests compare byte for byte.
const std::string tool = TANDREL_TOOL;
const std::string golden = TANDREL_GOLDEN_DIR;

// Gives each test its own scratch folder and the tool's built-in example. Tests run the program as
// a child process and judge it by exit status, the two output streams and the files left in the
// folder, so they share no state with each other.
class CliFeatures : public ::testing::Test {
  protected:
    // The process id and the test name together keep concurrent runs of this binary out of each
    // other's folders. Clearing the folder first matters because a killed run leaves its folder
    // behind and process ids are reused. A fatal failure here makes GoogleTest skip the test body
    // but still call TearDown.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-cli-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        example_ = run_tool(tool, {"features", "--print-example"}).out;
        // An empty example would let later tests feed nothing to the tool and fail for a
        // misleading reason, so the test stops here.
        ASSERT_FALSE(example_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Joins with the path operator, so a name may contain subfolders such as feats/res0.csv, but
    // an absolute name would replace the scratch folder altogether.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string example_;
};

// Splits at every comma with no regard for quotes. Empty fields are kept: ",SC_1,SC_2," gives four
// fields, the first and last empty, and an empty line gives one empty field. The field counts
// checked below depend on this.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t c; (c = line.find(',', start)) != std::string::npos; start = c + 1) {
        f.push_back(line.substr(start, c - start));
    }
    // What follows the last comma is a field too, even when it is empty; the loop stops before
    // adding it.
    f.push_back(line.substr(start));
    return f;
}

TEST_F(CliFeatures, ExampleTableAndFeatureFilesMatchGoldenBytes) {
    const auto r = run_tool(tool, {"features", "--example", "--feature-dir", path("feats")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(golden + "/example_features.csv"));
    EXPECT_EQ(read_file(path("feats/res0.csv")), read_file(golden + "/example_res0.csv"));
    EXPECT_EQ(read_file(path("feats/res1.csv")), read_file(golden + "/example_res1.csv"));
    // The example holds two records and the files are numbered from zero, so a third file would
    // mean one written for no record.
    EXPECT_FALSE(fs::exists(path("feats/res2.csv")));
}

TEST_F(CliFeatures, StdinFileAndGzipInputsGiveTheSameTable) {
    const std::string expected = read_file(golden + "/example_features.csv");
    write_file(path("ex.fa"), example_);
    gzFile gz = gzopen(path("ex.fa.gz").c_str(), "wb");
    // A null handle must stop the test before the write and close calls use it.
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, example_.data(), static_cast<unsigned>(example_.size()));
    // Closing flushes the compressed data and writes the gzip trailer; the tool must not read the
    // file before this.
    gzclose(gz);
    // CR LF line ends, blank lines and lower case must not change a value.
    std::string crlf;
    // Each line feed becomes two CR LF pairs, which puts a blank line after every line, including
    // between the lines of a single sequence. In the bases, A, G and T turn lower case while C
    // stays upper, so the sequences end up in mixed case.
    for (char c : example_) {
        if (c == '\n')
            crlf += "\r\n\r\n";
        else
            crlf += static_cast<char>(c >= 'A' && c <= 'Z' && c != 'S' && c != 'C' ? c + 32 : c);
    }
    write_file(path("crlf.fa"), crlf);
    // The first two runs pass the FASTA through standard input, without a file name and with "-";
    // the last two name a file and leave standard input empty, so a table can only come from the
    // file.
    const struct {
        std::vector<std::string> args;
        std::string input;
    } runs[] = {
        {{"features"}, example_},
        {{"features", "-"}, example_},
        {{"features", path("ex.fa")}, ""},
        {{"features", path("ex.fa.gz")}, ""},
    };
    for (const auto& run : runs) {
        const auto r = run_tool(tool, run.args, run.input);
        SCOPED_TRACE(run.args.back());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
    // The lower-casing above spares the header letters S and C only, so compare values.
    const auto r = run_tool(tool, {"features", path("crlf.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = split_lines(r.out), want = split_lines(expected);
    ASSERT_EQ(got.size(), want.size());
    // Starts at 1 to skip the header line, whose record names may differ in case after the
    // rewriting above. The trace adds 1 to give line numbers as an editor shows them.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST_F(CliFeatures, RowLayoutIsTheTransposedTable) {
    const auto table = split_lines(read_file(golden + "/example_features.csv"));
    const auto r =
        run_tool(tool, {"features", "--layout", "rows", "-o", path("rows.csv"), "-"}, example_);
    ASSERT_EQ(r.status, 0) << r.err;
    // With -o the table goes to the file alone, so standard output must stay empty.
    EXPECT_TRUE(r.out.empty());
    const auto rows = split_lines(read_file(path("rows.csv")));
    ASSERT_EQ(rows.size(), 3u);
    const auto header = split_fields(rows[0]);
    // One name column and 550 features. Unlike the columns layout, these lines have no trailing
    // comma, which would show up here as a 552nd field.
    ASSERT_EQ(header.size(), 551u);
    EXPECT_EQ(header[0], "name");
    EXPECT_EQ(header[550], "f550");
    for (int record = 0; record < 2; ++record) {
        const auto row = split_fields(rows[1 + record]);
        ASSERT_EQ(row.size(), 551u);
        EXPECT_EQ(row[0], record == 0 ? "SC_1" : "SC_2");
        for (int j = 1; j <= 550; ++j) {
            EXPECT_EQ(row[j], split_fields(table[j])[1 + record]) << "f" << j;
        }
    }
}

TEST_F(CliFeatures, BadInputIsReportedWithStatusTwoAndLeavesNoOutput) {
    // Exactly the minimum length, so a record made with it is rejected for its bad letter and not
    // for being short.
    const std::string seq55(55, 'A');
    // Positions count from 1 within the record and leave out line ends: 1233 C then N gives
    // position 1234, and a digit opening the second line after 55 bases gives 56. A space inside a
    // line does count, so the one after ACGT is at 5.
    const struct {
        const char* what;
        std::string input;
        std::string message;
    } cases[] = {
        {"N base", ">ok\n" + seq55 + "\n>chr7_12\n" + std::string(1233, 'C') + "N" + seq55 + "\n",
         "input.fa: record 'chr7_12': illegal character 'N' at position 1234"},
        {"space inside", ">r1\nACGT ACGT" + seq55 + "\n",
         "record 'r1': illegal character ' ' at position 5"},
        {"digit", ">r2\n" + seq55 + "\n1" + seq55 + "\n",
         "record 'r2': illegal character '1' at position 56"},
        {"text before header", "ACGT\n>r\n" + seq55 + "\n",
         "input.fa: line 1: text before the first '>'"},
        {"short record", ">tiny\n" + std::string(54, 'G') + "\n",
         "record 'tiny': sequence of 54 bases is shorter than the minimum of 55"},
        {"header only", ">empty\n", "record 'empty': sequence of 0 bases"},
        {"no record", "\n\n", "input.fa: no FASTA record found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("input.fa"), c.input);
        // Written again for each case, so that the check below shows a failed run neither
        // truncated nor replaced an existing result.
        write_file(path("out.csv"), "older results\n");
        // Runs inside the scratch folder with relative names, which is why the expected messages
        // can begin with plain "input.fa:".
        const auto r = run_tool(tool, {"features", "-o", "out.csv", "input.fa"}, "", dir_.string());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(path("out.csv")), "older results\n");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
        // Only input.fa and out.csv belong here; a third entry would be a partial output that the
        // failed run did not clean up.
        EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
    }
    const auto missing = run_tool(tool, {"features", path("nope.fa")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nope.fa: cannot open"), std::string::npos) << missing.err;
}

TEST_F(CliFeatures, UnwritableOutputsAreErrors) {
    write_file(path("ex.fa"), example_);
    // Two kinds of mismatch are tried: a folder where the output file should go, and further down
    // a plain file where the feature folder should be.
    fs::create_directories(path("adir"));
    const auto to_dir = run_tool(tool, {"features", "-o", path("adir"), path("ex.fa")});
    EXPECT_EQ(to_dir.status, 2);
    EXPECT_NE(to_dir.err.find("cannot write"), std::string::npos) << to_dir.err;
    write_file(path("plainfile"), "x");
    const auto feature_dir =
        run_tool(tool, {"features", "--feature-dir", path("plainfile"), path("ex.fa")});
    EXPECT_EQ(feature_dir.status, 2);
    EXPECT_NE(feature_dir.err.find("cannot use feature folder"), std::string::npos)
        << feature_dir.err;
}

TEST_F(CliFeatures, PsekncWritesOneLinePerRecordAndNamesTheRecordAtALimit) {
    write_file(path("ex.fa"), example_);
    const auto r = run_tool(tool, {"pseknc", "--lambda", "4", "--weight", "0.1", "--type", "2",
                                   "--properties", "3,9,11", path("ex.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // One name, 64 values, then lambda values for each of the three properties: 1 + 64 + 3 * 4 =
    // 77 fields. The two lines expected above also show that no header line is printed.
    EXPECT_EQ(split_fields(lines[0]).size(), 1u + 64u + 3u * 4u);
    EXPECT_EQ(split_fields(lines[1])[0], "SC_2");

    // The first record is long enough for lambda 58 and the second is not, so the error must name
    // s60: the limit depends on each record's length, not on the first record or the file as a
    // whole.
    write_file(path("short.fa"),
               ">fine\n" + std::string(300, 'A') + "\n>s60\n" + std::string(60, 'C') + "\n");
    const auto too_deep = run_tool(
        tool, {"pseknc", "--lambda", "58", "--type", "1", "--properties", "1", path("short.fa")});
    EXPECT_EQ(too_deep.status, 2);
    EXPECT_NE(
        too_deep.err.find("record 's60': lambda 58 is too large for a sequence of 60 letters"),
        std::string::npos)
        << too_deep.err;

    // Each message is a fragment that must appear in standard error. The weight -1e9 also shows
    // that a value starting with a minus sign is read as a number and not as an option.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } misuse[] = {
        {{"pseknc", "--lambda", "3", "--type", "1", path("ex.fa")},
         "needs at least one property table"},
        {{"pseknc", "--lambda", "3", "--type", "2", "--properties", "3,3", path("ex.fa")}, "twice"},
        {{"pseknc", "--lambda", "3", "--type", "2", "--weight", "-1e9", "--properties", "4",
          path("ex.fa")},
         "not positive"},
        {{"pseknc", "--lambda", "3", "--type", "3", path("ex.fa")}, "--type"},
        {{"pseknc", "--lambda", "3", "--type", "1", "--properties", "13", path("ex.fa")},
         "--properties"},
    };
    for (const auto& m : misuse) {
        SCOPED_TRACE(m.message);
        const auto bad = run_tool(tool, m.args);
        // Any failing status will do here; the message is what tells these cases apart.
        EXPECT_NE(bad.status, 0);
        EXPECT_NE(bad.err.find(m.message), std::string::npos) << bad.err;
    }
}

}  // namespace

namespace {

// Records of varied lengths (55 to 454 bases, some in lower case), enough for several batches.
std::string many_records(int count) {
    // The text is the same on every call, since the generator starts from a fixed seed and its
    // unsigned arithmetic wraps at 32 bits. Names restart at rec0 each time, so joining two
    // results repeats names.
    std::string text;
    std::uint32_t x = 2024;
    for (int r = 0; r < count; ++r) {
        x = x * 1664525u + 1013904223u;
        // The top nine bits give 0 to 511; the remainder by 400 gives 0 to 399, hence lengths from
        // 55, the shortest the tool accepts, to 454.
        const int length = 55 + static_cast<int>(x >> 23) % 400;
        text += ">rec" + std::to_string(r) + " sample\n";
        for (int i = 0; i < length; ++i) {
            x = x * 1664525u + 1013904223u;
            // The top two bits pick one of the four letters; the high bits of such a generator
            // vary better than the low ones.
            const char base = "ACGT"[x >> 30];
            text += (r % 7 == 3) ? static_cast<char>(base - 'A' + 'a') : base;
            // Wraps after 70 bases. A length that is a multiple of 70 gets a second line feed
            // after the loop, so such records are followed by a blank line.
            if (i % 70 == 69) text += '\n';
        }
        text += '\n';
    }
    return text;
}

// The columns table rebuilt from the rows layout.
std::string transposed(const std::string& rows_text) {
    // Skips the header row and rebuilds the other table exactly, including the comma that ends
    // every line: two records give ",rec0,rec1," and then "f1,a,b,". Each row must have 551
    // fields, because the loop indexes up to 550 without checking.
    const auto rows = split_lines(rows_text);
    std::vector<std::vector<std::string>> fields;
    for (std::size_t i = 1; i < rows.size(); ++i) fields.push_back(split_fields(rows[i]));
    std::string out = ",";
    for (const auto& f : fields) {
        out += f[0];
        out += ',';
    }
    out += "\n";
    for (int j = 1; j <= 550; ++j) {
        out += 'f';
        out += std::to_string(j);
        out += ',';
        for (const auto& f : fields) {
            out += f[j];
            out += ',';
        }
        out += "\n";
    }
    return out;
}

// Several batches, computed on one thread or several: the same bytes; and the columns, which
// go through a temporary file once there is more than one batch, are the rows transposed.
TEST_F(CliFeatures, ThreadsAndBatchesGiveTheSameBytes) {
    write_file(path("many.fa"), many_records(9000));
    std::string rows;
    // Rows must come first: the columns pass compares against the rows text saved here.
    for (const char* layout : {"rows", "columns"}) {
        SCOPED_TRACE(layout);
        const auto one =
            run_tool(tool, {"features", "--threads", "1", "--layout", layout, path("many.fa")});
        ASSERT_EQ(one.status, 0) << one.err;
        const auto several = run_tool(tool, {"features", "--threads", "7", "--layout", layout, "-o",
                                             path("out.csv"), path("many.fa")});
        ASSERT_EQ(several.status, 0) << several.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole tables of
        // thousands of records.
        EXPECT_TRUE(one.out == read_file(path("out.csv")));
        if (std::string(layout) == "rows") {
            rows = one.out;
            EXPECT_EQ(split_lines(rows).size(), 9001u);
        } else {
            EXPECT_TRUE(one.out == transposed(rows));
        }
    }
}

// A write that fails after many rows (a full disk) ends the run with the reason, whether
// the rows are written by the thread that computes them or by a writer thread beside the
// computing ones, which all stop.
TEST_F(CliFeatures, AWriteFailingMidwayEndsTheRunOnAnyNumberOfThreads) {
    write_file(path("many.fa"), many_records(3000));
    for (const char* threads : {"1", "6"}) {
        SCOPED_TRACE(threads);
        // The device /dev/full opens normally and refuses written data with the "no space" error,
        // so the failure appears while writing and not on opening.
        const auto r = run_tool(tool, {"features", "--threads", threads, "--layout", "rows", "-o",
                                       "/dev/full", path("many.fa")});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot write '/dev/full': No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

// An input error in a later batch: the records before it are written as they would be one
// by one, the same whatever the threads, and the error ends the run; nothing after it is
// written, even when many records follow it (computed by other threads meanwhile).
TEST_F(CliFeatures, ErrorInALaterBatchAfterTheSameOutput) {
    // Sixty valid bases put the N at position 61 and keep the record above the minimum length,
    // leaving the letter as its only fault.
    const std::string broken = ">broken\n" + std::string(60, 'A') + "N\n";
    const struct {
        const char* what;
        std::string input;
    } cases[] = {
        {"at the end", many_records(5000) + broken},
        {"with records after it", many_records(5000) + broken + many_records(4000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("bad.fa"), c.input);
        tandrel::testing::tool_result results[2];
        int k = 0;
        for (const char* threads : {"1", "5"}) {
            // No -o here: rows already sent to standard output stay visible after the failure, so
            // the partial output can be counted and compared. Slot 0 holds the single-threaded
            // run, slot 1 the one with five threads.
            results[k] = run_tool(
                tool, {"features", "--threads", threads, "--layout", "rows", path("bad.fa")});
            EXPECT_EQ(results[k].status, 2);
            EXPECT_NE(results[k].err.find("record 'broken': illegal character 'N' at position 61"),
                      std::string::npos)
                << results[k].err;
            ++k;
        }
        // A header and the 5000 good records. In the second case this also shows that none of the
        // 4000 records after the broken one got out.
        EXPECT_EQ(split_lines(results[0].out).size(), 5001u);
        EXPECT_TRUE(results[0].out == results[1].out);
        EXPECT_EQ(results[0].err, results[1].err);
    }
}

TEST_F(CliFeatures, ColumnLayoutNamesAnUnusableTemporaryFolder) {
    write_file(path("many.fa"), many_records(4500));
    // Going through env sets TMPDIR for the child alone. The folder is never created, and 4500
    // records are meant to be enough to need the temporary table.
    const auto result = run_tool("/usr/bin/env", {"TMPDIR=" + path("missing"), tool, "features",
                                                  "-o", path("out.csv"), path("many.fa")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("temporary table in '" + path("missing") + "'"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(path("out.csv")));
}

// A feature folder that holds the files of an earlier, longer run: the files beyond this
// run's records would be taken for this run's; they are removed and the removal said.
TEST_F(CliFeatures, FeatureFolderLosesTheFilesOfALongerEarlierRun) {
    fs::create_directories(path("feats"));
    for (int i = 0; i < 6; ++i) write_file(path("feats/res" + std::to_string(i) + ".csv"), "old");
    // Near misses of the resN.csv pattern: a leading zero, a letter for the number, an extra
    // suffix, and an unrelated name. Removal must match the exact form, or a user's own files
    // would be lost.
    for (const char* other : {"res07.csv", "resX.csv", "res3.csv.bak", "notes.txt"}) {
        write_file(path(std::string("feats/") + other), "kept");
    }
    const auto r = run_tool(
        tool, {"features", "--example", "--feature-dir", path("feats"), "-o", path("table.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("feats/res1.csv")), read_file(golden + "/example_res1.csv"));
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(fs::exists(path("feats/res" + std::to_string(i) + ".csv")));
    for (const char* other : {"res07.csv", "resX.csv", "res3.csv.bak", "notes.txt"}) {
        EXPECT_EQ(read_file(path(std::string("feats/") + other)), "kept") << other;
    }
    // The example rewrites res0 and res1, so of the six old files res2 to res5 are surplus: four
    // removed.
    EXPECT_NE(r.err.find("removed 4 feature files of an earlier run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(res2.csv to res5.csv)"), std::string::npos) << r.err;

    const auto again = run_tool(
        tool, {"features", "--example", "--feature-dir", path("feats"), "-o", path("table.csv")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");  // nothing left to remove, nothing said

    // -q removes them as well, without the note.
    for (int i = 2; i < 4; ++i) write_file(path("feats/res" + std::to_string(i) + ".csv"), "old");
    const auto quiet = run_tool(tool, {"features", "-q", "--example", "--feature-dir",
                                       path("feats"), "-o", path("table.csv")});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(fs::exists(path("feats/res2.csv")));
}

// A run that fails part way (a bad record in a later batch) leaves the
// feature folder exactly as it was: no file of this run beside an earlier run's.
TEST_F(CliFeatures, AFailedRunLeavesTheFeatureFolderAsItWas) {
    fs::create_directories(path("feats"));
    for (int i = 0; i < 4; ++i) write_file(path("feats/res" + std::to_string(i) + ".csv"), "old");
    // The bad record comes after the first batch, whose files are written by then.
    const std::string fasta = many_records(5000) + ">bad\nACGTZ\n";
    // The last record is bad both for its Z and for its five letters; either fault ends the run
    // with status 2.
    write_file(path("in.fa"), fasta);
    const auto r = run_tool(tool, {"features", "--threads", "1", "--feature-dir", path("feats"),
                                   "-o", path("table.csv"), path("in.fa")});
    EXPECT_EQ(r.status, 2) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path("feats"))) {
        names.push_back(e.path().filename().string());
        // Old contents show that this run's res0 to res3 did not replace the earlier ones; the
        // list of names below shows that no res4 or later was added.
        EXPECT_EQ(read_file(e.path().string()), "old") << e.path();
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"res0.csv", "res1.csv", "res2.csv", "res3.csv"}));
    EXPECT_FALSE(fs::exists(path("table.csv")));
}

}  // namespace
