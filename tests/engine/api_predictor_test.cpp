// The predictor bridge with the real embedded interpreter and small predictor modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/api.hpp"
#include "engine/predictor_module.hpp"
#include "engine_test_support.hpp"
#include "base/atomic_file.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace fs = std::filesystem;
using tandrel::testing::random_dna;
using tandrel::testing::recording_progress;

namespace {

class Predictor : public tandrel::testing::EngineTest {};

std::vector<std::string> batch(int n) {
    std::vector<std::string> seqs;
    for (int i = 0; i < n; ++i) {
        // Length and seed depend on i alone, so batch(2) is the same as the first two sequences of
        // batch(3).
        seqs.push_back(random_dna(120 + 10 * static_cast<std::size_t>(i),
                                  static_cast<std::uint32_t>(7 * i + 3)));
    }
    return seqs;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline removes the LF but leaves a CR in place, so callers that split CR LF text must drop
    // it themselves. A final line end does not add an empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Logs every call with the file's line count at call time and answers with the file's first
// value (position 0 in thousandths), so that order and content can both be checked.
const char* const recording_module = R"(import sys
with open("import.log", "w") as log:
    log.write("\n".join(sys.path) + "\n")

def _call(function, name):
    with open(name, "rb") as f:
        lines = f.read().split(b"\r\n")
    with open("calls.log", "a") as log:
        log.write("%s %s %d\n" % (function, name, len(lines) - 1))
    return int(lines[1].split(b",")[1])

def p0(name): return _call("p0", name)
def p1(name): return _call("p1", name)
def p2(name): return _call("p2", name)
def p3(name): return _call("p3", name)
)";

TEST_F(Predictor, SpeciesFunctionSeesEveryCompleteFileInOrder) {
    write_module(recording_module);
    // A decoy on PYTHONPATH must not be imported: the interpreter ignores the environment.
    fs::create_directory("decoy");
    // If this module were imported, every label would be 99 and neither log file would be written.
    write("decoy/pelvex.py", "def p2(name): return 99\n");
    ::setenv("PYTHONPATH", (dir_ / "decoy").c_str(), 1);
    API::api engine;
    ::unsetenv("PYTHONPATH");
    ASSERT_TRUE(engine.predictor_loaded()) << engine.last_error();

    // The recording module writes sys.path while it is imported. Comparing the whole list shows
    // that the package folder comes first and that nothing from the environment has been added.
    std::vector<std::string> path = {"./package"};
    for (const auto& d : API::python_library_dirs()) path.push_back(d);
    EXPECT_EQ(lines_of(read("import.log")), path);

    // Twelve sequences reach res10.csv and res11.csv, which an alphabetical order would put before
    // res2.csv; the calls must follow the numbers.
    const auto seqs = batch(12);
    const auto vectors = engine.start(12, seqs);
    recording_progress progress(50);
    const auto labels = engine.pse_api(2, progress);
    ASSERT_TRUE(labels) << engine.last_error();

    std::vector<std::string> expected_calls;
    std::vector<std::int32_t> expected_labels;
    for (int i = 0; i < 12; ++i) {
        // A complete file has 551 lines, one heading and 550 values. The module splits at CR LF,
        // and the empty piece after the last line end is why it subtracts one. A file still being
        // written at the time of the call would show a smaller count.
        expected_calls.push_back("p2 res" + std::to_string(i) + ".csv 551");
        // The module answers with the first value in thousandths, so 0.25 in the vector becomes
        // the label 250. Rounding is needed because the product may land just below the whole
        // number, where a plain cast would lose one.
        expected_labels.push_back(static_cast<std::int32_t>(std::lround(vectors[i][0] * 1000)));
    }
    EXPECT_EQ(lines_of(read("calls.log")), expected_calls);
    EXPECT_EQ(*labels, expected_labels);
    // -1 means that no sequence failed.
    EXPECT_EQ(engine.failed_index(), -1);
}

TEST_F(Predictor, ProgressRisesByFortyOverCountPerSequence) {
    write_module("def p0(name): return 1\n");
    API::api engine;
    // The step is 40 / n in whole numbers, so the bar need not reach 90: three sequences give 63,
    // 76 and 89.
    const int steps[] = {40, 20, 13, 10, 8};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(std::to_string(n) + " sequences");
        // The same engine takes all five batches, so each count also has to replace the one before
        // it.
        engine.start(n, batch(n));
        recording_progress progress(50);
        const auto labels = engine.pse_api(0, progress);
        ASSERT_TRUE(labels) << engine.last_error();
        EXPECT_EQ(*labels, std::vector<std::int32_t>(n, 1));
        std::vector<int> expected;
        for (int k = 1; k <= n; ++k) expected.push_back(50 + k * steps[n - 1]);
        EXPECT_EQ(progress.values, expected);
    }
}

TEST_F(Predictor, FailingSpeciesFunctionGivesNoLabelsAndNamesTheCause) {
    // The expected messages quote line numbers of this source, which begins directly after the
    // opening parenthesis. A line added above a raise changes them. p2 is left out on purpose for
    // the missing function case.
    write_module(R"(def p0(name):
    raise ValueError("unreadable feature file " + name)

def p1(name):
    return "1"

def p3(name):
    if name == "res1.csv":
        raise KeyError("second")
    return 1
)");
    API::api engine;
    ASSERT_TRUE(engine.predictor_loaded()) << engine.last_error();
    engine.start(3, batch(3));
    struct expectation {
        int species;
        std::int32_t failed_index;
        std::string error;
    };
    // failed_index is the position of the sequence whose call failed, or -1 when the failure
    // belongs to no sequence, as with a missing function or an unknown species. The errors are
    // prefixes: those ending in "TypeError: " or "AttributeError: " leave the interpreter's own
    // wording open.
    const expectation cases[] = {
        {0, 0,
         "pelvex.p0('res0.csv'): ValueError: unreadable feature file res0.csv (pelvex.py, "
         "line 2)"},
        {1, 0, "pelvex.p1('res0.csv'): TypeError: "},
        {2, -1, "the predictor module has no function 'p2': AttributeError: "},
        {3, 1, "pelvex.p3('res1.csv'): KeyError: 'second' (pelvex.py, line 9)"},
        {4, -1, "no species 4 (0 to 3)"},
    };
    // One engine runs all the cases, so index and message must be set anew by each call; after
    // species 1 leaves 0, species 2 must bring back -1.
    for (const auto& c : cases) {
        SCOPED_TRACE("species " + std::to_string(c.species));
        recording_progress progress(50);
        EXPECT_FALSE(engine.pse_api(c.species, progress));
        EXPECT_EQ(engine.failed_index(), c.failed_index);
        EXPECT_EQ(engine.last_error().substr(0, c.error.size()), c.error);
    }
}

TEST_F(Predictor, FailedBatchIsNeverClassified) {
    write_module(recording_module);
    API::api engine;
    engine.start(2, batch(2));
    recording_progress progress(0);
    // This successful run puts two lines into calls.log and shows that the module works, so the
    // refusal further down can only be due to the failed batch.
    ASSERT_TRUE(engine.pse_api(1, progress)) << engine.last_error();

    fs::remove("res1.csv");
    fs::create_directory("res1.csv");  // the second batch cannot write its second file
    EXPECT_THROW(engine.start(2, batch(2)), tandrel::file_error);
    EXPECT_FALSE(engine.pse_api(1, progress));
    // The module appends to its log, so a call made for the failed batch would show up as a third
    // line.
    EXPECT_EQ(lines_of(read("calls.log")),
              (std::vector<std::string>{"p1 res0.csv 551", "p1 res1.csv 551"}));
}

TEST_F(Predictor, WithoutModuleBatchesStillWorkAndPredictionGivesNothing) {
    API::api engine;  // package/ is empty
    EXPECT_FALSE(engine.predictor_loaded());
    EXPECT_NE(engine.last_error().find("No module named 'pelvex'"), std::string::npos)
        << engine.last_error();
    const auto vectors = engine.start(2, batch(2));
    EXPECT_EQ(vectors.size(), 2u);
    EXPECT_TRUE(fs::exists("res1.csv"));
    recording_progress progress(50);
    EXPECT_FALSE(engine.pse_api(2, progress));
    // Progress is not touched at all when there is nothing to call.
    EXPECT_TRUE(progress.values.empty());
    EXPECT_FALSE(engine.probabilities(2));
    EXPECT_FALSE(engine.has_function("p2"));
}

TEST_F(Predictor, InterpreterThatCannotStartLeavesTheProgramRunning) {
    write_module("def p0(name): return 1\n");
    // Without the standard library the interpreter finds no `encodings` and cannot start.
    API::api engine(API::search_path{"./package", {}});
    EXPECT_FALSE(engine.predictor_loaded());
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(engine.last_error().rfind("cannot start the Python interpreter", 0), 0u)
        << engine.last_error();
    // Feature extraction does not need Python and must go on working without it.
    EXPECT_EQ(engine.start(1, batch(1)).size(), 1u);
    recording_progress progress(50);
    EXPECT_FALSE(engine.pse_api(0, progress));
    EXPECT_FALSE(engine.module_text("warning", 0));
}

TEST_F(Predictor, OptionalEntryPointsAreCheckedBeforeUse) {
    write_module(R"(def p0(name): return 0

def score_files(species, names):
    if species == 0:
        return [(int(n[-5]) + 1) / 4 for n in names]
    if species == 1:
        return [0.5]
    if species == 2:
        return (0.5, 1.5)
    raise OSError("model file missing")

def warning(species):
    return "" if species == 2 else "not validated on species %d" % species

def describe(species):
    return 7
)");
    API::api engine;
    engine.start(2, batch(2));
    EXPECT_TRUE(engine.has_function("score_files"));
    EXPECT_FALSE(engine.has_function("p1"));

    // The module takes the digit before ".csv" from each name: res0.csv gives (0 + 1) / 4 = 0.25
    // and res1.csv gives 0.5. This works for up to ten files.
    EXPECT_EQ(engine.probabilities(0), (std::vector<double>{0.25, 0.5}));
    struct failure {
        int species;
        const char* error;
    };
    // The three answers fail in different ways: too few values, a value outside 0..1 and an
    // exception. In the second, 0.5 is accepted and 1.5 is not, so the message must name res1.csv,
    // the file at the same position. A tuple is returned there, where species 0 returns a list.
    for (const auto& c : {failure{1, "pelvex.score_files returned 1 values for 2 files"},
                          failure{2,
                                  "pelvex.score_files returned 1.500000 for 'res1.csv', "
                                  "not a probability"},
                          failure{3, "pelvex.score_files: OSError: model file missing"}}) {
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(engine.probabilities(c.species));
        EXPECT_EQ(engine.last_error().rfind(c.error, 0), 0u) << engine.last_error();
    }

    EXPECT_EQ(engine.module_text("warning", 2), "");
    EXPECT_EQ(engine.module_text("warning", 0), "not validated on species 0");
    // describe returns the number 7, which is refused with an error and not turned into text.
    EXPECT_FALSE(engine.module_text("describe", 0));
    EXPECT_EQ(engine.last_error(), "pelvex.describe: TypeError: describe returned int, not str");
    EXPECT_FALSE(engine.module_text("nothing", 0));
}

}  // namespace

namespace {

TEST_F(Predictor, ASecondPackageFolderIsAnErrorNotASilentReuse) {
    write_module("def p0(name): return 1\n");
    fs::create_directory("other");
    write("other/pelvex.py", "def p0(name): return 0\n");
    API::api first;
    ASSERT_TRUE(first.predictor_loaded()) << first.last_error();
    API::api same(API::search_path{"package"});  // the same folder, spelled otherwise
    EXPECT_TRUE(same.predictor_loaded()) << same.last_error();
    // The addresses are compared: both spellings must lead to one and the same module object.
    EXPECT_EQ(&tandrel::engine::predictor_module::load("package"),
              &tandrel::engine::predictor_module::load("./package"));

    // Python keeps imported modules by name, so a second import of pelvex would quietly hand back
    // the one from the first folder. This is why another folder has to be an error.
    API::api second(API::search_path{"./other"});
    EXPECT_FALSE(second.predictor_loaded());
    EXPECT_NE(second.last_error().find("cannot also be loaded from ./other"), std::string::npos)
        << second.last_error();
    second.start(1, batch(1));
    recording_progress progress(50);
    EXPECT_FALSE(second.pse_api(0, progress));  // never the first folder's labels
    EXPECT_THROW(tandrel::engine::predictor_module::load("./other"),
                 tandrel::engine::predictor_error);
}

// The units the module scores are the feature file's, value for value (NaN where the
// sequence lacks a letter).
TEST(FileUnits, EqualTheFeatureFileText) {
    // The middle sequence has no G and no T, which brings NaN into the vector; the others cover
    // the plain values, one of them with only 57 letters.
    for (const std::string& seq :
         {random_dna(300, 11), std::string(40, 'A') + std::string(40, 'C'), random_dna(57, 5)}) {
        const auto vector = tandrel::feature_vector(seq);
        const auto units = tandrel::engine::to_file_units(vector);
        const auto lines = lines_of(tandrel::feature_file_text(vector));
        ASSERT_EQ(units.size(), 550u);
        for (std::size_t p = 0; p < 550; ++p) {
            SCOPED_TRACE(p);
            std::string value = lines[p + 1].substr(lines[p + 1].find(',') + 1);
            value.pop_back();  // the CR of CR LF
            // NaN is not equal to itself, so the comparison in the other branch would fail even
            // for a correct unit.
            if (value == "nan") {
                EXPECT_TRUE(std::isnan(units[p]));
            } else {
                // The comparison is exact, so the units must be rounded just as the text is;
                // values merely close to it would fail.
                EXPECT_EQ(units[p], std::strtod(value.c_str(), nullptr));
            }
        }
    }
    // 549 is one value short of a full vector.
    EXPECT_THROW(tandrel::engine::to_file_units(std::vector<double>(549, 0.0)),
                 std::invalid_argument);
}

}  // namespace
