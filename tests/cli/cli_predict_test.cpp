// `tandrel predict`, run as a user runs it, with small predictor modules written here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "run_tool.hpp"

namespace fs = std::filesystem;
using tandrel::testing::read_file;
using tandrel::testing::run_tool;
using tandrel::testing::spawn_tool;
using tandrel::testing::split_lines;
using tandrel::testing::tool_result;
using tandrel::testing::wait_tool;
using tandrel::testing::write_file;

namespace {

const std::string tool = TANDREL_TOOL;

// Sequences whose first feature (the GGG share, in thousandths) is known: all G gives 1000,
// all A gives 0, 30 G then 30 A gives 28 of 58 trinucleotides, 482.
const std::string all_g(60, 'G');
const std::string all_a(60, 'A');
const std::string half = std::string(30, 'G') + std::string(30, 'A');

// Verdict P from 500 thousandths up, probability = thousandths / 1000; every call is logged
// with the function and the feature file's folder.
std::string scoring_module(const fs::path& log, bool with_scores = true) {
    std::string m = "LOG = '";
    m += log.string();
    m += "'"
         R"(
import os

def _value(name, function):
    with open(LOG, "a") as log:
        log.write("%s %s\n" % (function, os.path.dirname(name)))
    with open(name, "rb") as f:
        return int(f.read().split(b"\r\n")[1].split(b",")[1])

def p0(name): return int(_value(name, "p0") >= 500)
def p1(name): return int(_value(name, "p1") >= 500)
def p2(name): return int(_value(name, "p2") >= 500)
def p3(name): return int(_value(name, "p3") >= 500)

def warning(species):
    return "" if species == 2 else "species %d is not validated" % species

def threshold(species):
    return 0.5
)";
    if (with_scores) {
        m += R"(
def score_files(species, names):
    return [_value(n, "score") / 1000 for n in names]
)";
    }
    return m;
}

std::string fasta(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text;
    for (const auto& [name, seq] : records) text += ">" + name + "\n" + seq + "\n";
    return text;
}

class CliPredict : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-cli-predict-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "package");
        fs::create_directories(dir_ / "tmp");
        write_file(path("package/pelvex.py"), scoring_module(dir_ / "calls.log"));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    /// Waits up to ten seconds for the file a test module makes when it is called.
    bool wait_for(const std::string& name) const {
        for (int i = 0; i < 400 && !fs::exists(path(name)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return fs::exists(path(name));
    }

    // Runs `tandrel predict` in the scratch folder, with its own temporary folder.
    tool_result predict(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                        "TANDREL_PACKAGE=" + path("package"), tool, "predict"};
        all.insert(all.end(), args.begin(), args.end());
        return run_tool("/usr/bin/env", all, input, dir_.string());
    }
    bool temporary_folder_empty() const { return fs::is_empty(dir_ / "tmp"); }

    fs::path dir_;
};

TEST_F(CliPredict, VerdictsKeepInputOrderAcrossBatchesAndTouchNothingElse) {
    write_file(path("res0.csv"), "the user's own file");
    const auto r =
        predict({"-s", "saccharomyces CEREVISIAE", "--batch-size", "2"},
                fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}, {"r4", all_g}, {"r5", all_a}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "r1,P,1.0000\nr2,N,0.0000\nr3,N,0.4820\nr4,P,1.0000\nr5,N,0.0000\n");
    // A validated species: no warning, only the model that answered.
    EXPECT_EQ(r.err, "tandrel: features model of Saccharomyces cerevisiae (pelvex from " +
                         path("package") + ")\n");
    EXPECT_EQ(read_file(path("res0.csv")), "the user's own file");
    // The feature files lived in one private folder below TMPDIR, gone afterwards.
    const auto calls = split_lines(read_file(path("calls.log")));
    ASSERT_EQ(calls.size(), 10u);
    const std::string folder = calls[0].substr(3);
    EXPECT_EQ(fs::path(folder).parent_path(), dir_ / "tmp");
    for (const auto& call : calls) EXPECT_EQ(call.substr(call.find(' ') + 1), folder);
    EXPECT_TRUE(temporary_folder_empty());
}

TEST_F(CliPredict, SpeciesByIndexOrNameChoosesTheFunction) {
    struct spelling {
        const char* arg;
        int species;
    };
    for (const auto& s :
         {spelling{"0", 0}, spelling{"schizosaccharomyces", 0},
          spelling{"Schizosaccharo myces pombe", 0}, spelling{"k", 1}, spelling{"2", 2},
          spelling{"SACCH", 2}, spelling{" pichia  pastoris", 3}, spelling{"pombe", 0},
          spelling{"S. cerevisiae", 2}, spelling{"lact", 1},
          // P. pastoris' current name, as the guide writes it
          spelling{"Komagataella phaffii", 3}, spelling{"K. phaffii", 3}, spelling{"phaff", 3},
          // a start that fitted a listed name keeps it
          spelling{"K. l", 1}, spelling{"kom", 3}}) {
        SCOPED_TRACE(s.arg);
        fs::remove(path("calls.log"));
        const auto r = predict({"-s", s.arg}, fasta({{"r1", all_g}}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "r1,P,1.0000\n");
        const std::string k = std::to_string(s.species);
        EXPECT_EQ(split_lines(read_file(path("calls.log")))[0].substr(0, 2), "p" + k);
        const auto err = split_lines(r.err);
        ASSERT_EQ(err.size(), s.species == 2 ? 1u : 2u) << r.err;
        EXPECT_EQ(err[0].rfind("tandrel: features model of ", 0), 0u) << r.err;
        const char* binomials[] = {"Schizosaccharomyces pombe", "Kluyveromyces lactis",
                                   "Saccharomyces cerevisiae", "Pichia pastoris"};
        EXPECT_NE(err[0].find(binomials[s.species]), std::string::npos) << r.err;
        if (s.species != 2) {
            EXPECT_EQ(err[1], "tandrel: warning: species " + k + " is not validated");
        }
    }
    for (const auto& bad : {"s", "4", "yeast", ""}) {
        SCOPED_TRACE(bad);
        const auto r = predict({"-s", bad}, fasta({{"r1", all_g}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("species '") + bad + "'"), std::string::npos) << r.err;
        // The list offered spells every species as a binomial, with the program's prefix.
        EXPECT_EQ(r.err.rfind("tandrel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("0 'Schizosaccharomyces pombe', 1 'Kluyveromyces lactis'"),
                  std::string::npos)
            << r.err;
    }
    // A missing --species is said as every other misuse is.
    const auto none = run_tool(tool, {"predict"}, fasta({{"r1", all_g}}));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tandrel: --species is required (see 'tandrel predict --help')\n");
}

TEST_F(CliPredict, ManyRecordsInDefaultBatches) {
    std::vector<std::pair<std::string, std::string>> records;
    std::string expected;
    for (int i = 0; i < 1001; ++i) {  // one batch of 1000 (res999.csv), then one more
        const bool origin = i % 3 == 0;
        std::string name = "s";
        name += std::to_string(i);
        expected += name + (origin ? ",P\n" : ",N\n");
        records.emplace_back(std::move(name), origin ? all_g : half);
    }
    write_file(path("package/pelvex.py"), scoring_module(dir_ / "calls.log", false));
    write_file(path("many.fa"), fasta(records));
    const auto r = predict({"-s", "2", "-o", "verdicts.csv", "many.fa"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("verdicts.csv")), expected);
}

TEST_F(CliPredict, FailuresEndWithAStatusAMessageAndNoOutput) {
    fs::create_directories(dir_ / "raising");
    write_file(path("raising/pelvex.py"), scoring_module(dir_ / "calls.log") + R"(
def p2(name):
    if _value(name, "p2") == 482:
        raise ValueError("cannot read " + os.path.basename(name))
    return 1
)");
    fs::create_directories(dir_ / "bad_scores");
    write_file(path("bad_scores/pelvex.py"), scoring_module(dir_ / "calls.log") + R"(
def score_files(species, names):
    return [2.0 for n in names]
)");
    fs::create_directories(dir_ / "empty");
    const std::string records = fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}});
    struct failure {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string message;
    };
    const failure cases[] = {
        {"a predictor call raises",
         {"-s", "2", "-o", "verdicts.csv", "--package", "raising"},
         records,
         3,
         "tandrel: standard input: record 'r3': predictor failed: pelvex.p2('"},
        {"probabilities out of range",
         {"-s", "2", "-o", "verdicts.csv", "--package", "bad_scores"},
         records,
         3,
         "not a probability"},
        {"no module",
         {"-s", "2", "-o", "verdicts.csv", "--package", "empty"},
         records,
         3,
         "No module named 'pelvex'"},
        {"no package folder",
         {"-s", "2", "-o", "verdicts.csv", "--package", "missing"},
         records,
         2,
         "package folder 'missing' (--package) does not exist"},
        {"bad FASTA",
         {"-s", "2", "-o", "verdicts.csv"},
         fasta({{"r1", all_g}, {"r2", "ACGTN" + all_a}}),
         2,
         "record 'r2': illegal character 'N' at position 5"},
        {"an output that cannot be written",
         {"-s", "2", "-o", "no/such/folder/v.csv"},
         records,
         2,
         "no/such/folder/v.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = c.args;
        args.push_back("--quiet");  // the message alone
        const auto r = predict(args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(path("verdicts.csv")));
        EXPECT_TRUE(temporary_folder_empty());
    }
}

TEST_F(CliPredict, GenomeScanPredictsEveryWindowUnderItsRegionName) {
    const auto r = predict({"-s", "2", "--window", "60", "--step", "50"},
                           fasta({{"chrA from a lab strain", all_g + all_a + "GGGGGGGGGG"},
                                  {"exact", all_g},
                                  {"short", all_g.substr(0, 59)}}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> regions;
    for (const auto& line : split_lines(r.out)) regions.push_back(line.substr(0, line.find(',')));
    // Every 50 bases while a window fits: the last 20 bases of chrA are in no window; a
    // record of one window's length is one window, a shorter one none (and is counted).
    EXPECT_EQ(regions, (std::vector<std::string>{"chrA:1-60", "chrA:51-110", "exact:1-60"}));
    EXPECT_NE(r.err.find("tandrel: 3 windows predicted, 0 skipped (a letter other than A, C, G, "
                         "T)\ntandrel: 1 record shorter than the window, so in no window\n"),
              std::string::npos)
        << r.err;
    const auto lines = split_lines(r.out);
    EXPECT_EQ(lines[0].substr(0, 12), "chrA:1-60,P,");  // the all-G window, as a whole record
    const auto misuse = predict({"-s", "2", "--step", "5"}, fasta({{"r1", all_g}}));
    EXPECT_EQ(misuse.status, 1);
    EXPECT_NE(misuse.err.find("--step needs --window"), std::string::npos) << misuse.err;
}

// Gaps of a genome (N, IUPAC codes) cost only the windows that hold them; lower case reads
// as upper case; the count of skipped windows is reported.
TEST_F(CliPredict, GenomeScanSkipsWindowsWithUnreadableBases) {
    std::string lower(all_g.size(), 'g');
    // 60 G, then N R, then 60 A: windows 1-60 and 63-122 are readable, all others hold N or R.
    const std::string chr = lower + "NR" + std::string(60, 'a');
    const auto r = predict({"-s", "2", "--window", "60", "--step", "2"},
                           fasta({{"chrB", chr}, {"gap", std::string(60, 'N')}, {"g", all_g}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chrB:1-60,P,1.0000\nchrB:63-122,N,0.0000\ng:1-60,P,1.0000\n");
    // chrB: starts 0, 2, ..., 62 (32 windows), 30 of them over the gap; "gap" is one window.
    EXPECT_NE(r.err.find("tandrel: 3 windows predicted, 31 skipped (a letter other than A, C, G, "
                         "T)\n"),
              std::string::npos)
        << r.err;
    // Without --window an N is still an error.
    const auto whole = predict({"-s", "2", "-q"}, fasta({{"chrB", chr}}));
    EXPECT_EQ(whole.status, 2);
    EXPECT_NE(whole.err.find("illegal character 'N' at position 61"), std::string::npos)
        << whole.err;
}

// What a user typed or named comes back in messages safely: control characters escaped,
// long names cut, a TMPDIR or --package that cannot be used named for what is wrong.
TEST_F(CliPredict, MessagesNameTheCulpritSafely) {
    write_file(path("package/pelvex.py"), "def p2(name):\n    return 1\n");
    write_file(path("a_file"), "");
    struct message_case {
        const char* what;
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    };
    const std::string long_name(500, 'x');
    const message_case cases[] = {
        {"escape sequences in a name",
         {},
         {},
         ">red\x1b[31m\a\r!\n" + all_g + "N\n",
         2,
         "tandrel: standard input: record 'red\\x1b[31m\\x07\\r!': illegal character 'N' at "
         "position 61\n"},
        {"a long name",
         {},
         {},
         ">" + long_name + "\n" + all_g + "N\n",
         2,
         "tandrel: standard input: record '" + std::string(120, 'x') +
             "...(500 bytes)': illegal character 'N' at position 61\n"},
        {"empty TMPDIR",
         {"TMPDIR="},
         {},
         fasta({{"r1", all_g}}),
         2,
         "tandrel: TMPDIR is set but empty; set it to a folder for temporary files, or unset it "
         "to use /tmp\n"},
        {"relative TMPDIR",
         {"TMPDIR=tmp"},
         {},
         fasta({{"r1", all_g}}),
         2,
         "tandrel: TMPDIR 'tmp' is not an absolute path\n"},
        {"missing TMPDIR",
         {"TMPDIR=/no/such/dir"},
         {},
         fasta({{"r1", all_g}}),
         2,
         "tandrel: TMPDIR '/no/such/dir' does not exist\n"},
        {"--package naming a file",
         {},
         {"--package", "a_file"},
         fasta({{"r1", all_g}}),
         2,
         "tandrel: --package 'a_file' is not a folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                        "TANDREL_PACKAGE=" + path("package")};
        all.insert(all.end(), c.env.begin(), c.env.end());
        all.insert(all.end(), {tool, "predict", "-s", "2", "-q"});
        all.insert(all.end(), c.args.begin(), c.args.end());
        const auto r = run_tool("/usr/bin/env", all, c.input, dir_.string());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// A module that scores vectors: one call per batch, in memory, no feature file anywhere
// unless asked for; labels from its threshold.
std::string vector_module(const fs::path& log) {
    std::string m = "LOG = '";
    m += log.string();
    m += "'"
         R"(
import os

def score_vectors(species, vectors):
    with open(LOG, "a") as log:
        log.write("score_vectors %d %d %d\n"
                  % (species, len(vectors), len(os.listdir(os.environ["TMPDIR"]))))
    return [v[0] / 1000 for v in vectors]

def threshold(species):
    return 0.482

def p2(name):
    raise RuntimeError("the species function must not be called")
)";
    return m;
}

TEST_F(CliPredict, VectorsGoToTheModuleOnceABatchInMemory) {
    write_file(path("package/pelvex.py"), vector_module(dir_ / "calls.log"));
    const auto r =
        predict({"-s", "2", "--batch-size", "2", "-q"},
                fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}, {"r4", all_g}, {"r5", all_a}}));
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.482 reaches the threshold 0.482: an origin.
    EXPECT_EQ(r.out, "r1,P,1.0000\nr2,N,0.0000\nr3,P,0.4820\nr4,P,1.0000\nr5,N,0.0000\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(split_lines(read_file(path("calls.log"))),
              (std::vector<std::string>{"score_vectors 2 2 0", "score_vectors 2 2 0",
                                        "score_vectors 2 1 0"}));
    EXPECT_TRUE(temporary_folder_empty());

    // --feature-dir keeps the files, numbered across batches, as `features` writes them.
    const auto kept = predict({"-s", "2", "--batch-size", "2", "-q", "--feature-dir", "kept"},
                              fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}}));
    ASSERT_EQ(kept.status, 0) << kept.err;
    const auto reference =
        run_tool(tool, {"features", "--feature-dir", path("ref"), "-o", path("table.csv")},
                 fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}}));
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const char* name : {"res0.csv", "res1.csv", "res2.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(path(std::string("kept/") + name)),
                  read_file(path(std::string("ref/") + name)));
        EXPECT_FALSE(read_file(path(std::string("kept/") + name)).empty());
    }
    EXPECT_FALSE(fs::exists(path("kept/res3.csv")));
}

TEST_F(CliPredict, TheSequenceModelAnswersWhenThereIsOneAndSaysSo) {
    write_file(path("package/pelvex.py"), vector_module(dir_ / "calls.log") + R"(
def has_sequence_model(species):
    return species == 2

def sequence_threshold(species):
    return 0.25

def score_sequences(species, sequences, vectors):
    assert not vectors  # a sequence model reads the letters: no 550 values computed for it
    return [s.count("A") / len(s) for s in sequences]
)");
    const std::string records = fasta({{"g", all_g}, {"h", half}});
    struct choice {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const choice cases[] = {
        {{"-s", "2"},
         0,
         "g,N,0.0000\nh,P,0.5000\n",
         "tandrel: sequence model of Saccharomyces cerevisiae (pelvex from " + path("package") +
             ")\n"},
        {{"-s", "2", "--model", "features", "--header", "--model-column"},
         0,
         "name,verdict,probability,model\ng,P,1.0000,features\nh,P,0.4820,features\n",
         "tandrel: features model of Saccharomyces cerevisiae (pelvex from " + path("package") +
             ")\n"},
        {{"-s", "2", "--model-column", "-q"}, 0, "g,N,0.0000,sequence\nh,P,0.5000,sequence\n", ""},
        {{"-s", "1"},
         0,
         "g,P,1.0000\nh,P,0.4820\n",
         "tandrel: features model of Kluyveromyces lactis (pelvex from " + path("package") + ")\n"},
        {{"-s", "1", "--model", "sequence"},
         3,
         "",
         "tandrel: the predictor module in " + path("package") +
             " has no sequence model for Kluyveromyces "
             "lactis\n"},
        {{"-s", "1", "--model", "words"}, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = predict(c.args, records);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.status != 1) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// A module whose sequence model is the shipped yeast file beside it (the program reads and
// evaluates that file while the module starts), followed by `tail`.
std::string file_sequence_module(const fs::path& log, const std::string& tail) {
    return vector_module(log) + R"(
import json, time
_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models",
                     "s_cerevisiae_sequence.json")
with open(_FILE) as f:
    FILE_THRESHOLD = json.load(f)["threshold"]

def has_sequence_model(organism):
    return organism == 2

def sequence_threshold(organism):
    return FILE_THRESHOLD

def score_sequences(organism, sequences, vectors):
    return [s.count("A") / len(s) for s in sequences]
)" + tail;
}

// The records are read and scored while the module starts, from its model file; whatever the
// module then says (the same model, another threshold, no sequence model, a failure), the run
// shows what it shows when the module answers first, as it does for standard input.
TEST_F(CliPredict, RecordsReadWhileTheModuleStartsGiveTheModulesAnswer) {
    fs::create_directories(dir_ / "package/models");
    fs::copy_file(fs::path(TANDREL_MODELS) / "s_cerevisiae_sequence.json",
                  dir_ / "package/models/s_cerevisiae_sequence.json");
    struct module_case {
        const char* what;
        const char* tail;
        const char* says;  // in standard error of a run on good records
    };
    const module_case modules[] = {
        {"the file's model, after a slow start",
         "time.sleep(0.3)\ndef sequence_warning(organism):\n    return 'not validated'\n",
         "evaluated by tandrel"},
        {"another threshold", "def sequence_threshold(organism):\n    return 0.25\n",
         "sequence model of Saccharomyces cerevisiae (pelvex from"},
        {"no sequence model, after a slow start",
         "time.sleep(0.3)\ndef has_sequence_model(organism):\n    return False\n",
         "features model of Saccharomyces cerevisiae (pelvex from"},
        {"a failing import", "time.sleep(0.3)\nraise ImportError('no model today')\n",
         "no model today"},
    };
    std::vector<std::pair<std::string, std::string>> good, bad;
    for (int i = 0; i < 7; ++i) {
        std::string name = "r";
        name += std::to_string(i);
        good.emplace_back(name, i % 2 ? all_g : half);
        bad.emplace_back(name, i == 5 ? half + "!" : good.back().second);
    }
    for (const auto& m : modules) {
        write_file(path("package/pelvex.py"), file_sequence_module(dir_ / "calls.log", m.tail));
        for (const auto* records : {&good, &bad}) {
            SCOPED_TRACE(std::string(m.what) + (records == &bad ? ", a bad sixth record" : ""));
            write_file(path("in.fa"), fasta(*records));
            const std::vector<std::string> args = {"-s", "2", "--batch-size", "2", "--header"};
            auto from_file = args;
            from_file.push_back("in.fa");
            const auto read_ahead = predict(from_file);
            auto piped = predict(args, fasta(*records));
            const std::string stdin_name = "standard input";
            if (const auto at = piped.err.find(stdin_name); at != std::string::npos) {
                piped.err.replace(at, stdin_name.size(), "in.fa");
            }
            EXPECT_EQ(read_ahead.status, piped.status);
            EXPECT_EQ(read_ahead.out, piped.out);
            EXPECT_EQ(read_ahead.err, piped.err);
            if (records == &good) {
                EXPECT_NE(read_ahead.err.find(m.says), std::string::npos) << read_ahead.err;
                EXPECT_EQ(read_ahead.status, std::string(m.says) == "no model today" ? 3 : 0);
            } else if (read_ahead.status != 3) {
                EXPECT_EQ(read_ahead.status, 2);
                EXPECT_NE(read_ahead.out.find("r1,"), std::string::npos);  // written before
                EXPECT_NE(read_ahead.err.find("in.fa: record 'r5'"), std::string::npos);
            }
        }
    }
}

// The model evaluated here gets many batches at once, but a failure shows what batches of
// --batch-size records, each evaluated while the next was read, showed: the verdicts of the
// batches before the one read when the reading failed, or before the batch of a record the
// model failed on once the batch after it was read, whichever came first.
TEST_F(CliPredict, AFailureShowsTheVerdictsOfTheBatchesBeforeIt) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto model = nlohmann::json::parse(
        read_file(std::string(source) + "/tests/package/fixtures/sequence_model.json"));
    ASSERT_TRUE(model.is_object());
    // An exact and a near ACS core give +inf and -inf: NaN, for the records holding both.
    for (int i : {1, 2}) {
        model["transform"]["mean"][i] = 0.0;
        model["transform"]["scale"][i] = 1e-300;
        model["classifier"]["coef"][i] = i == 1 ? 1e308 : -1e308;
    }
    fs::create_directories(dir_ / "package/models");
    write_file(path("package/models/s_cerevisiae_sequence.json"), model.dump());
    write_file(path("package/pelvex.py"),
               "def has_sequence_model(s): return True\n"
               "def sequence_threshold(s): return 0.6\n"
               "def score_sequences(s, seqs, vectors=None): return [0.5] * len(seqs)\n");
    std::string plain;
    for (int i = 0; i < 40; ++i) plain += "ACG";  // no T: no core by chance
    const std::string cores = plain + "TTTTATGTTTT" + plain + "TTTTATGTTTC" + plain;
    struct failure_case {
        int nan_at, bad_at;  // records (-1: none)
        std::size_t lines;   // verdicts written
        int status;
        std::string culprit;
    };
    const failure_case cases[] = {
        {5, -1, 4, 3, "r5"},     // batch 2 fails once batch 3 is read
        {5, 6, 4, 2, "r6"},      // ... but batch 3's reading fails first
        {5, 8, 4, 3, "r5"},      // batch 4's reading comes after it
        {-1, 1, 0, 2, "r1"},     // in the first batch: nothing written
        {-1, 9, 6, 2, "r9"},     // batch 4: batches 0 to 2 written
        {0, -1, 0, 3, "r0"},     // the first batch's failure, once the second is read
        {11, -1, 10, 3, "r11"},  // the last batch's, at the end
        {-1, -1, 12, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("failing model at " + std::to_string(c.nan_at) + ", letter at " +
                     std::to_string(c.bad_at));
        std::vector<std::pair<std::string, std::string>> records;
        for (int i = 0; i < 12; ++i) {
            std::string name = "r";
            name += std::to_string(i);
            records.emplace_back(name, i == c.nan_at ? cores : i == c.bad_at ? plain + "!" : plain);
        }
        write_file(path("in.fa"), fasta(records));
        const auto r = predict({"-s", "2", "-q", "--batch-size", "2", "in.fa"});
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto lines = split_lines(r.out);
        ASSERT_EQ(lines.size(), c.lines) << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string name = "r";  // appended: g++ 12 -Wrestrict misfires on "r" + ...
            name += std::to_string(i);
            EXPECT_EQ(lines[i].substr(0, lines[i].find(',')), name);
        }
        if (c.status != 0) {
            EXPECT_NE(r.err.find("record '" + c.culprit + "'"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.status == 3 ? "not a probability" : "illegal character"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST_F(CliPredict, ModuleOutputNeverReachesTheVerdictsAndIsNotLost) {
    write_file(path("package/pelvex.py"), vector_module(dir_ / "calls.log") + R"(
import sys
print("loading the model")
_score = score_vectors
def score_vectors(species, vectors):
    print("scoring", len(vectors))
    sys.stdout.write("no line end")
    return _score(species, vectors)
)");
    const auto r =
        predict({"-s", "2", "-q"}, fasta({{"r1 first record", all_g}, {"r,\"2\"\tsecond", all_a}}));
    ASSERT_EQ(r.status, 0) << r.err;
    // A record is named by its header's first word; names with a comma or a quote are
    // quoted as CSV, so the line keeps its columns.
    EXPECT_EQ(r.out, "r1,P,1.0000\n\"r,\"\"2\"\"\",N,0.0000\n");
    EXPECT_EQ(r.err, "loading the model\nscoring 2\nno line end");
}

// What a module can do to the process besides answering: end it, write past sys.stdout,
// read standard input, move the working folder, fork, return the wrong kind of object.
// Each either fails the run (status 3, a message, no output, no temporary file) or is kept
// from the results.
TEST_F(CliPredict, HostileModulesNeverPassForSuccessNorReachTheVerdicts) {
    struct hostile_case {
        const char* what;
        const char* code;  // appended to the scoring module
        int status;
        const char* message;  // in standard error
    };
    const hostile_case cases[] = {
        {"os._exit(0) at import", "import os\nos._exit(0)\n", 3, "os._exit(0)"},
        {"os._exit(0) in a call", "_s = score_vectors\ndef score_vectors(s, v):\n    os._exit(0)\n",
         3, "os._exit(0)"},
        {"exit(0) from C in a call",
         "import ctypes\ndef score_vectors(s, v):\n    ctypes.CDLL(None).exit(0)\n", 3,
         "ended the process during a call"},
        {"posix._exit(0) in a call", "import posix\ndef score_vectors(s, v):\n    posix._exit(0)\n",
         3, "os._exit(0)"},
        {"os.write to fd 1",
         "_s = score_vectors\ndef score_vectors(s, v):\n    os.write(1, b'junk1\\n')\n"
         "    return _s(s, v)\n",
         0, "junk1"},
        {"sys.__stdout__",
         "import sys\n_s = score_vectors\ndef score_vectors(s, v):\n"
         "    sys.__stdout__.write('junk2\\n')\n    return _s(s, v)\n",
         0, "junk2"},
        {"a subprocess",
         "import subprocess\n_s = score_vectors\ndef score_vectors(s, v):\n"
         "    subprocess.run(['echo', 'junk3'])\n    return _s(s, v)\n",
         0, "junk3"},
        {"dup2 of /dev/null onto fd 1",
         "_s = score_vectors\ndef score_vectors(s, v):\n"
         "    os.dup2(os.open('/dev/null', os.O_WRONLY), 1)\n    return _s(s, v)\n",
         0, ""},
        {"reading standard input",
         "import sys\n_s = score_vectors\ndef score_vectors(s, v):\n"
         "    sys.stdin.read()\n    os.read(0, 100000)\n    return _s(s, v)\n",
         0, ""},
        {"chdir",
         "_s = score_vectors\ndef score_vectors(s, v):\n    os.chdir('/')\n"
         "    return _s(s, v)\n",
         0, ""},
        {"a dict", "def score_vectors(s, v):\n    return {i / 100: 0 for i in range(len(v))}\n", 3,
         "returned dict, not a list"},
        {"truth values", "def score_vectors(s, v):\n    return [True] * len(v)\n", 3,
         "returned bool for vector 0, not a number"},
        {"os.fork",
         "_s = score_vectors\ndef score_vectors(s, v):\n    os.fork()\n"
         "    return _s(s, v)\n",
         3, "forked the process"},
    };
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < 40; ++i) {
        std::string name = "r";
        name += std::to_string(i);
        records.emplace_back(std::move(name), i % 2 ? all_g : all_a);
    }
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        expected += 'r';  // appended piecewise: "r" + std::string trips GCC 12's -Wrestrict
        expected += std::to_string(i);
        expected += i % 2 ? ",P,1.0000\n" : ",N,0.0000\n";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("package/pelvex.py"), vector_module(dir_ / "calls.log") + c.code);
        // Standard input carries the FASTA, in batches, so that a module reading it would
        // swallow later records.
        const auto r =
            predict({"-s", "2", "-q", "--batch-size", "4", "-o", "out.csv"}, fasta(records));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.status == 0) {
            EXPECT_EQ(read_file(path("out.csv")), expected);
        } else {
            EXPECT_FALSE(fs::exists(path("out.csv")));
        }
        EXPECT_TRUE(temporary_folder_empty());
        for (const auto& e : fs::directory_iterator(dir_)) {
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
        fs::remove(path("out.csv"));
    }
    // `models` runs the module in a Python process of its own: os._exit fails it the same.
    write_file(path("package/pelvex.py"), "import os\nos._exit(0)\n");
    const auto models = run_tool(tool, {"models", "--package", path("package")});
    EXPECT_EQ(models.status, 3) << models.err;
    EXPECT_NE(models.err.find("os._exit(0)"), std::string::npos) << models.err;
    EXPECT_EQ(models.out, "");
}

// The same module output, on standard output as the results go there.
TEST_F(CliPredict, ModuleWritesPastSysStdoutStayOutOfTheVerdicts) {
    write_file(path("package/pelvex.py"), vector_module(dir_ / "calls.log") + R"(
import sys, subprocess
os.write(1, b"at import\n")
_s = score_vectors
def score_vectors(s, v):
    os.write(1, b"fd 1\n")
    sys.__stdout__.write("dunder\n")
    subprocess.run(["echo", "child"])
    return _s(s, v)
)");
    const auto r = predict({"-s", "2", "-q"}, fasta({{"r1", all_g}, {"r2", all_a}}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "r1,P,1.0000\nr2,N,0.0000\n");
    for (const char* text : {"at import", "fd 1", "dunder", "child"}) {
        EXPECT_NE(r.err.find(text), std::string::npos) << text << ": " << r.err;
    }
}

// A ./package in the working folder is someone else's code wherever the program is run
// (a downloaded data folder): the command line imports its own package, or the one named
// by --package or TANDREL_PACKAGE.
TEST_F(CliPredict, APackageInTheWorkingFolderIsNeverImportedUnlessNamed) {
    std::string marker_module = "open(r'";
    marker_module += path("imported");
    marker_module += "', 'w').close()\n";
    write_file(path("package/pelvex.py"), marker_module + vector_module(dir_ / "calls.log"));
    write_file(path("in.fa"), fasta({{"r1", all_g}}));
    struct package_case {
        const char* what;
        std::vector<std::string> env;
        std::vector<std::string> args;
        bool imported;
    };
    const package_case cases[] = {
        {"predict", {}, {"predict", "-s", "2", "in.fa"}, false},
        {"scan", {}, {"scan", "-s", "2", "-o", "out/scan", "in.fa"}, false},
        {"models", {}, {"models"}, false},
        {"named by the variable",
         {"TANDREL_PACKAGE=package"},
         {"predict", "-s", "2", "in.fa"},
         true},
        {"named by the option", {}, {"predict", "-s", "2", "--package", "package", "in.fa"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("imported"));
        std::vector<std::string> all = {"-u", "TANDREL_PACKAGE", "TMPDIR=" + path("tmp")};
        all.insert(all.end(), c.env.begin(), c.env.end());
        all.push_back(tool);
        all.insert(all.end(), c.args.begin(), c.args.end());
        const auto r = run_tool("/usr/bin/env", all, "", dir_.string());
        EXPECT_EQ(fs::exists(path("imported")), c.imported) << r.err;
        if (!c.imported && c.args.front() == "predict") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("share/tandrel/package"), std::string::npos) << r.err;
        }
    }
    const auto help = run_tool(tool, {"predict", "--help"});
    EXPECT_NE(help.out.find("TANDREL_PACKAGE"), std::string::npos) << help.out;
}

// A run that fails part way (the module raises at the third record, batches of one) leaves
// its --feature-dir as it was, not this run's first files among an earlier run's.
TEST_F(CliPredict, AFailedRunLeavesTheFeatureFolderAsItWas) {
    write_file(path("package/pelvex.py"), scoring_module(dir_ / "calls.log") + R"(
def p2(name):
    if _value(name, "p2") == 482:
        raise ValueError("cannot read " + os.path.basename(name))
    return 1
)");
    fs::create_directories(dir_ / "feats");
    for (int i = 0; i < 3; ++i) write_file(path("feats/res" + std::to_string(i) + ".csv"), "old");
    const auto r =
        predict({"-s", "2", "-q", "--batch-size", "1", "--feature-dir", "feats", "-o", "v.csv"},
                fasta({{"r1", all_g}, {"r2", all_a}, {"r3", half}}));
    EXPECT_EQ(r.status, 3) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "feats")) {
        names.push_back(e.path().filename().string());
        EXPECT_EQ(read_file(e.path().string()), "old") << e.path();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"res0.csv", "res1.csv", "res2.csv"}));
    EXPECT_FALSE(fs::exists(path("v.csv")));
}

TEST_F(CliPredict, AModuleContradictingItselfIsAnError) {
    write_file(path("package/pelvex.py"), scoring_module(dir_ / "calls.log") + R"(
def score_files(species, names):
    return [0.0 for n in names]
)");
    const auto r = predict({"-s", "2", "-q"}, fasta({{"r1", all_g}}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("record 'r1': predictor failed: pelvex.p2 says origin but "
                         "pelvex.score_files gives 0 against the threshold 0.5"),
              std::string::npos)
        << r.err;
}

// Ctrl-C ends a run in order: no output file under its name, no feature files left behind.
TEST_F(CliPredict, AnInterruptedRunLeavesNothingBehind) {
    std::string module = "import time\ndef p2(name):\n    open(r'";
    module += path("started");
    module += "', 'w').close()\n    time.sleep(0.2)\n    return 1\n";
    write_file(path("package/pelvex.py"), module);
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < 200; ++i) {
        std::string name = "r";  // appended, not "r" + ...: g++ 12 -Wrestrict misfires there
        name += std::to_string(i);
        records.emplace_back(std::move(name), all_g);
    }
    write_file(path("in.fa"), fasta(records));
    const std::string tmpdir = "TMPDIR=" + path("tmp");
    const std::string package = "TANDREL_PACKAGE=" + path("package");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::execl("/usr/bin/env", "env", tmpdir.c_str(), package.c_str(), tool.c_str(), "predict",
                "-s", "2", "--batch-size", "1", "-o", "out.csv", "in.fa",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for("started")) << "the predictor was never called";
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_FALSE(fs::exists(path("out.csv")));
    EXPECT_TRUE(temporary_folder_empty());
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename().string().find("out.csv"), std::string::npos) << e.path();
    }
}

// A module whose call for `function` announces itself, then takes `seconds`; in Python, so
// that only an interrupt inside the call can end it early.
std::string slow_module(const fs::path& started, const char* function, double seconds) {
    std::string m = "import time\nSTARTED = r'";
    m += started.string();
    m += "'\n";
    m += R"(
def _slow():
    open(STARTED, "w").close()
    time.sleep()" +
         std::to_string(seconds) + R"()

def threshold(species):
    return 0.5
)";
    if (std::string(function) == "p2") {
        m += "\ndef p2(name):\n    _slow()\n    return 1\n";
    } else if (std::string(function) == "import") {
        m += "\ndef score_vectors(species, vectors):\n    return [1.0] * len(vectors)\n_slow()\n";
    } else {
        m += "\ndef score_vectors(species, vectors):\n    _slow()\n    return [1.0] * "
             "len(vectors)\n";
    }
    return m;
}

// Signals while the module is busy: the run ends at once, in order, even when the second
// signal of a `timeout` (to the process, then to its group) comes during the clean-up.
TEST_F(CliPredict, SignalsEndSlowModuleCallsPromptlyAndCleanUpOnce) {
    struct signal_case {
        const char* what;
        const char* function;  // p2: feature files in a private folder; else in memory
        std::vector<int> signals;
    };
    const signal_case cases[] = {
        {"Ctrl-C in a slow species function", "p2", {SIGINT}},
        {"Ctrl-C in a slow batch call", "score_vectors", {SIGINT}},
        {"two SIGTERM at once", "p2", {SIGTERM, SIGTERM}},
        {"SIGINT then SIGTERM", "score_vectors", {SIGINT, SIGTERM}},
        {"Ctrl-C while the module is imported", "import", {SIGINT}},
    };
    write_file(path("in.fa"), fasta({{"r1", all_g}, {"r2", all_a}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("started"));
        write_file(path("package/pelvex.py"), slow_module(dir_ / "started", c.function, 120));
        auto child = spawn_tool("/usr/bin/env",
                                {"TMPDIR=" + path("tmp"), "TANDREL_PACKAGE=" + path("package"),
                                 tool, "predict", "-s", "2", "-q", "-o", "out.csv", "in.fa"},
                                dir_.string());
        ASSERT_TRUE(wait_for("started")) << "the module was never called";
        for (int s : c.signals) ::kill(child.pid, s);
        std::string err;
        // Far below the module's 120 s: only an interrupted call ends this soon.
        const int status = wait_tool(child, 30, nullptr, &err);
        // Two signals sent together may be taken by two threads at the same moment: the run
        // names whichever it saw first, and ends with that signal's status.
        const int seen = status - 128;
        EXPECT_TRUE(std::find(c.signals.begin(), c.signals.end(), seen) != c.signals.end())
            << "status " << status << ": " << err;
        if (std::string(c.function) == "import") {  // before any file was begun
            EXPECT_EQ(err, "tandrel: interrupted by signal " + std::to_string(seen) + "\n");
        } else {
            EXPECT_EQ(err,
                      "tandrel: interrupted by signal " + std::to_string(seen) +
                          (std::string(c.function) == "p2" ? "; temporary files removed" : "") +
                          "; no output file written\n");
        }
        EXPECT_TRUE(temporary_folder_empty());
        for (const auto& e : fs::directory_iterator(dir_)) {
            const auto name = e.path().filename().string();
            EXPECT_TRUE(name == "package" || name == "tmp" || name == "in.fa" || name == "started")
                << name;
        }
    }
}

// While records are read ahead, the module runs on a thread of its own: a signal still ends
// its slow import or call at once (the guard hands it on to that thread).
TEST_F(CliPredict, SignalsEndTheModuleOnItsOwnThread) {
    fs::create_directories(dir_ / "package/models");
    fs::copy_file(fs::path(TANDREL_MODELS) / "s_cerevisiae_sequence.json",
                  dir_ / "package/models/s_cerevisiae_sequence.json");
    const std::string started =
        "def _started():\n    open(r'" + path("started") + "', 'w').close()\n";
    struct slow_case {
        const char* what;
        std::string tail;
        const char* err;
    };
    const slow_case cases[] = {
        {"a slow import", started + "_started()\ntime.sleep(120)\n", ""},
        {"a slow call after the module named another threshold",
         started + "def sequence_threshold(organism):\n    return 0.25\n"
                   "def score_sequences(organism, sequences, vectors):\n    _started()\n"
                   "    time.sleep(120)\n",
         "; no output file written"},
    };
    write_file(path("in.fa"), fasta({{"r1", all_g}, {"r2", all_a}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("started"));
        write_file(path("package/pelvex.py"), file_sequence_module(dir_ / "calls.log", c.tail));
        auto child = spawn_tool("/usr/bin/env",
                                {"TMPDIR=" + path("tmp"), "TANDREL_PACKAGE=" + path("package"),
                                 tool, "predict", "-s", "2", "-q", "-o", "out.csv", "in.fa"},
                                dir_.string());
        ASSERT_TRUE(wait_for("started")) << "the module was never called";
        ::kill(child.pid, SIGINT);
        std::string err;
        // Far below the module's 120 s: only an interrupted call ends this soon.
        EXPECT_EQ(wait_tool(child, 30, nullptr, &err), 128 + SIGINT) << err;
        EXPECT_EQ(err, std::string("tandrel: interrupted by signal 2") + c.err + "\n");
        EXPECT_FALSE(fs::exists(path("out.csv")));
        EXPECT_TRUE(temporary_folder_empty());
    }
}

// nohup and background jobs start the program with SIGHUP (or SIGINT) ignored: it stays so.
TEST_F(CliPredict, SignalsIgnoredAtStartStayIgnored) {
    write_file(path("package/pelvex.py"), slow_module(dir_ / "started", "score_vectors", 1));
    auto child = spawn_tool("/usr/bin/env",
                            {"TMPDIR=" + path("tmp"), "TANDREL_PACKAGE=" + path("package"), tool,
                             "predict", "-s", "2", "-q"},
                            dir_.string(), {SIGHUP, SIGINT});
    const std::string input = fasta({{"r1", all_g}});
    ASSERT_EQ(::write(child.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(child.in);
    child.in = -1;
    ASSERT_TRUE(wait_for("started"));
    ::kill(child.pid, SIGHUP);
    ::kill(child.pid, SIGINT);
    std::string out, err;
    EXPECT_EQ(wait_tool(child, 60, &out, &err), 0) << err;
    EXPECT_EQ(out, "r1,P,1.0000\n");
}

}  // namespace

// The interpreter lives in a module of its own beside the program (libexec/tandrel), loaded
// only by commands that need the predictor: a program without it still computes features,
// and a prediction fails with the predictor's status, naming the missing file.
TEST_F(CliPredict, WithoutTheInterpreterModuleOnlyThePredictorFails) {
    fs::create_directories(dir_ / "tree" / "bin");
    const fs::path copy = dir_ / "tree" / "bin" / "tandrel";
    fs::copy_file(tool, copy);
    fs::permissions(copy, fs::perms::owner_all);
    write_file(path("in.fa"), fasta({{"r1", all_g}}));

    const auto features =
        run_tool(copy.string(), {"features", "--layout", "rows", "in.fa"}, "", dir_.string());
    EXPECT_EQ(features.status, 0) << features.err;
    EXPECT_EQ(split_lines(features.out).size(), 2u);

    const auto r = run_tool("/usr/bin/env",
                            {"TMPDIR=" + path("tmp"), "TANDREL_PACKAGE=" + path("package"),
                             copy.string(), "predict", "--model", "module", "-s", "2", "in.fa"},
                            "", dir_.string());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("cannot start the Python interpreter: cannot load " +
                         (dir_ / "tree" / "libexec" / "tandrel" / "tandrel_python.so").string()),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(temporary_folder_empty());
}
