// The scoring pass of a genome scan with small scorers written here: which windows are
// scored, what the scorer sees, batching and threads, and faults of the scorer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/genome_scan.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace tandrel::scan {
namespace {

// Draws from a fixed seed with `% 4` rather than a standard distribution, so each standard library
// yields the same letters. The N run covers 1000 to 1199 and the single K sits at 4321; the window
// counts expected below depend on these positions.
std::string test_chromosome() {
    std::mt19937 rng(7);
    std::string s(6000, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    for (int i = 1000; i < 1200; ++i) s[i] = 'N';
    s[4321] = 'K';
    return s;
}

// Divides by the length, so the view must not be empty. Tests call it directly for their expected
// values and can compare doubles exactly, because the same letters give the same quotient.
double at_share(std::string_view w) {
    std::size_t at = 0;
    for (char c : w) at += c == 'A' || c == 'T';
    return static_cast<double>(at) / static_cast<double>(w.size());
}

// The throw turns an unexpected composition vector into a test failure: with uses_composition off,
// the scan has to hand over an empty span.
window_scorer letters_scorer() {
    window_scorer s;
    s.uses_composition = false;
    s.per_window = [](std::string_view w, std::span<const double> units) {
        if (!units.empty()) throw std::logic_error("units given to a letters-only model");
        return at_share(w);
    };
    return s;
}

TEST(GenomeScan, ScoresCleanWindowsAndSkipsTheRest) {
    const std::string chromosome = test_chromosome();
    scan_settings settings;
    settings.grid = {300, 50};
    settings.batch = 7;
    scan_timing timing;
    std::vector<std::size_t> progress;
    const auto p = score_chromosome(chromosome, settings, letters_scorer(), timing,
                                    [&](std::size_t done) { progress.push_back(done); });
    ASSERT_EQ(p.size(), settings.grid.count(chromosome.size()));
    std::size_t scored = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        // The view points into the chromosome without copying it, so the window must lie wholly
        // inside the record, which is what the grid's count has to guarantee.
        const std::string_view w(chromosome.data() + settings.grid.start(k), 300);
        const bool clean = w.find_first_not_of("ACGT") == std::string_view::npos;
        if (!clean) {
            EXPECT_TRUE(std::isnan(p[k])) << "window " << k;
            continue;
        }
        // Exact equality is intended: the scorer ran the same function on the same 300 letters.
        EXPECT_EQ(p[k], at_share(w)) << "window " << k;
        ++scored;
    }
    // The N run spoils the windows starting at 750..1150 (9), the K at 4321 six more.
    EXPECT_EQ(p.size() - scored, 15u);
    EXPECT_EQ(scored, clean_window_count(chromosome, settings.grid));
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), scored);
    // Rounds up, one report per batch: 115 windows less 15 spoiled leave 100, which make 14
    // batches of 7 and a last one of 2, so 15 reports.
    EXPECT_EQ(progress.size(), (scored + 6) / 7);
}

TEST(GenomeScan, CompositionModelsSeeTheFeatureFileUnitsOfEachWindow) {
    const std::string chromosome = test_chromosome();
    const window_grid grid{100, 250};
    // The model reports what it was given, so the scan's vectors can be checked afterwards:
    // the GGG share in whole thousandths and the AA Markov value at six digits.
    const auto probe = [](std::span<const double> u) {
        if (u.size() != 550) throw std::logic_error("not 550 values");
        // The feature file keeps six significant digits, so u[534] is rounded to five decimals
        // before it is compared with a value parsed from text. Dividing by 1e6 brings the sum down
        // to the range from zero to one that a score has to stay in.
        return (u[0] + std::round(u[534] * 1e5)) / 1e6;
    };
    window_scorer by_window;
    by_window.per_window = [&](std::string_view, std::span<const double> u) { return probe(u); };
    window_scorer by_batch;
    std::size_t calls = 0;
    // Goes through the same probe as the per-window scorer, so both routes must show the model
    // identical vectors. The answer holds one value per vector, in the order given.
    by_batch.per_batch = [&](const std::vector<std::vector<double>>& units) {
        ++calls;
        EXPECT_LE(units.size(), 64u);
        std::vector<double> out;
        for (const auto& u : units) out.push_back(probe(u));
        return out;
    };
    scan_settings settings;
    settings.grid = grid;
    settings.batch = 64;
    settings.threads = 3;
    scan_timing timing;
    const auto a = score_chromosome(chromosome, settings, by_window, timing);
    const auto b = score_chromosome(chromosome, settings, by_batch, timing);
    // Of the 24 windows, the one at 1000 meets the N run and the one at 4250 holds the K. The 22
    // left fit in a single batch of 64, so one call is expected.
    EXPECT_EQ(calls, (clean_window_count(chromosome, grid) + 63) / 64);
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k])) continue;
        const auto v = feature_vector(std::string_view(chromosome).substr(grid.start(k), 100));
        const std::string file = feature_file_text(v);
        // Line 2 is "0,<thousandths>", line 536 "534,<%.6g>".
        const auto line = [&](int n) {
            std::size_t at = 0;
            for (int i = 1; i < n; ++i) at = file.find("\r\n", at) + 2;
            return file.substr(at, file.find("\r\n", at) - at);
        };
        // The substr calls drop the index and comma, two characters for "0," and four for "534,".
        // For example, "0,25" and "534,0.0312" give (25 + 3120) / 1e6 = 0.003145.
        const double expected =
            (std::stod(line(2).substr(2)) + std::round(std::stod(line(536).substr(4)) * 1e5)) / 1e6;
        EXPECT_EQ(a[k], expected) << "window " << k;
        EXPECT_EQ(b[k], expected) << "window " << k;
    }
}

TEST(GenomeScan, ThreadsAndBatchSizesGiveTheSameScores) {
    const std::string chromosome = test_chromosome();
    window_scorer s;
    // A score that depends on every value of the vector, bit for bit.
    s.per_window = [](std::string_view, std::span<const double> u) {
        double h = 0.0;
        // The factor makes the result depend on the order of the values as well as on the values
        // themselves. A NaN counts as 0.5, since it would otherwise swallow the rest of the sum
        // and be refused as a score. fmod keeps the magnitude below one.
        for (double x : u) h = std::fmod(h * 1.000001 + (std::isnan(x) ? 0.5 : x), 1.0);
        return h;
    };
    scan_timing timing;
    std::vector<double> first;
    for (const int threads : {1, 4}) {
        // With 100 clean windows these sizes mean one window at a time, three full batches and one
        // left over, and a single batch that is never filled.
        for (const std::size_t batch : {1u, 33u, 100000u}) {
            const scan_settings settings{{300, 50}, threads, batch};
            const auto p = score_chromosome(chromosome, settings, s, timing);
            // The run with one thread and batches of one becomes the reference for the five that
            // follow.
            if (first.empty()) {
                first = p;
                continue;
            }
            ASSERT_EQ(p.size(), first.size());
            for (std::size_t k = 0; k < p.size(); ++k) {
                // Compares bytes because skipped windows hold NaN, which is unequal to itself
                // under ==.
                EXPECT_TRUE(std::memcmp(&p[k], &first[k], sizeof(double)) == 0)
                    << threads << " threads, batch " << batch << ", window " << k;
            }
        }
    }
}

TEST(GenomeScan, ScorerFaultsStopTheScan) {
    const std::string chromosome = test_chromosome();
    const scan_settings settings{{300, 50}, 4, 16};
    scan_timing timing;

    window_scorer raises = letters_scorer();
    // The return type has to be spelled out: a body that only throws would be deduced as void,
    // which does not fit a scorer returning double.
    raises.per_window = [](std::string_view, std::span<const double>) -> double {
        throw std::runtime_error("model broke");
    };
    EXPECT_THROW(score_chromosome(chromosome, settings, raises, timing), std::runtime_error);

    struct bad_case {
        const char* what;
        std::function<std::vector<double>(std::size_t)> answer;
    };
    // Each answer is built from the number of windows in the batch, so the first case has the
    // wrong count but valid values, and the other two the right count but values that are no
    // probability.
    const bad_case cases[] = {
        {"one value short", [](std::size_t n) { return std::vector<double>(n - 1, 0.5); }},
        {"above one", [](std::size_t n) { return std::vector<double>(n, 1.5); }},
        {"NaN",
         [](std::size_t n) {
             return std::vector<double>(n, std::numeric_limits<double>::quiet_NaN());
         }},
    };
    for (const auto& c : cases) {
        window_scorer s;
        s.per_batch = [&](const std::vector<std::vector<double>>& u) { return c.answer(u.size()); };
        EXPECT_THROW(score_chromosome(chromosome, settings, s, timing), scoring_error) << c.what;
    }
    window_scorer negative = letters_scorer();
    // The range check has to hold on the per-window route too, not just for batch answers.
    negative.per_window = [](std::string_view, std::span<const double>) { return -0.1; };
    EXPECT_THROW(score_chromosome(chromosome, settings, negative, timing), scoring_error);

    // An interrupt between batches ends the scan with whatever the callback throws.
    int batches = 0;
    // Batches of 16 over 100 clean windows would bring seven reports; the callback throws on the
    // second.
    EXPECT_THROW(score_chromosome(chromosome, settings, letters_scorer(), timing,
                                  [&](std::size_t) {
                                      if (++batches == 2) throw std::range_error("stop");
                                  }),
                 std::range_error);
    // Exactly two shows that the callback is not called again once it has thrown.
    EXPECT_EQ(batches, 2);
}

// Batches that run across chromosomes: each chromosome comes back whole and in order, with
// the scores it gets alone, from batches that fill regardless of where chromosomes end; even
// chromosomes without a clean window (too short, all N) keep their place.
TEST(GenomeScanner, BatchesRunAcrossChromosomesAndEachComesBackAsAlone) {
    std::mt19937 rng(11);
    const auto random_letters = [&](std::size_t n) {
        std::string s(n, 'A');
        for (char& c : s) c = "ACGT"[rng() % 4];
        return s;
    };
    // Elements of a braced list are evaluated left to right, so the draws from the shared
    // generator, and with them the letters, are fixed. Reordering the entries changes the
    // sequences.
    std::vector<std::string> genome = {random_letters(1200),  random_letters(80),
                                       std::string(700, 'N'), random_letters(301),
                                       test_chromosome(),     random_letters(650)};
    genome[5][400] = 'N';
    const window_grid grid{100, 30};
    std::size_t calls = 0;
    window_scorer by_batch;
    by_batch.per_batch = [&](const std::vector<std::vector<double>>& units) {
        ++calls;
        std::vector<double> out;
        for (const auto& u : units) out.push_back(u[0] / 1000.0 + u[540] / 10.0);
        return out;
    };
    for (const int threads : {1, 3}) {
        const scan_settings settings{grid, threads, 13};
        scan_timing timing;
        std::vector<std::vector<double>> alone;
        std::size_t clean = 0;
        for (const auto& c : genome) {
            // The reference for the combined runs: each chromosome is scored by itself with the
            // same settings and model.
            alone.push_back(score_chromosome(c, settings, by_batch, timing));
            clean += clean_window_count(c, grid);
        }
        // Zero stands for handing over whole records with add. Pieces of 97 are shorter than the
        // window of 100, so each window has to be put together from at least two of them.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{97}}) {
            SCOPED_TRACE(piece == 0 ? "whole chromosomes" : "pieces of " + std::to_string(piece));
            std::vector<std::size_t> order, progress;
            std::vector<std::vector<double>> together;
            // The runs that made the reference, and the previous piece size, went through the same
            // counter.
            calls = 0;
            genome_scanner scanner(
                settings, by_batch, timing,
                [&](const scanned_chromosome& c, std::vector<double>& p) {
                    order.push_back(c.number);
                    EXPECT_EQ(c.length, genome[c.number].size());
                    ASSERT_NE(c.letters, nullptr);
                    EXPECT_EQ(c.letters->substr(0), genome[c.number]);
                    // The scores arrive by non-const reference, so the callback may take them over
                    // instead of copying.
                    together.push_back(std::move(p));
                },
                [&](std::size_t done) { progress.push_back(done); });
            for (const auto& c : genome) {
                if (piece == 0) {
                    scanner.add(c);
                    continue;
                }
                scanner.begin_chromosome();
                for (std::size_t at = 0; at < c.size(); at += piece) {
                    // substr cuts the last piece short at the end of the record, so the length
                    // need not be a multiple of the piece.
                    scanner.append(std::string_view(c).substr(at, piece));
                }
                scanner.end_chromosome();
            }
            scanner.finish();
            EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
            // The clean windows number 37, 0, 0, 7, 184 and 16, together 244, which makes 19
            // batches of up to 13. Scored one chromosome at a time they would need 3 + 1 + 15 + 2
            // = 21, so a batch closed at a chromosome end would show up here.
            EXPECT_EQ(calls, (clean + 12) / 13) << "batches filled across chromosome ends";
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), clean);
            ASSERT_EQ(together.size(), alone.size());
            for (std::size_t k = 0; k < alone.size(); ++k) {
                ASSERT_EQ(together[k].size(), alone[k].size()) << "chromosome " << k;
                for (std::size_t w = 0; w < alone[k].size(); ++w) {
                    EXPECT_EQ(std::memcmp(&together[k][w], &alone[k][w], sizeof(double)), 0)
                        << threads << " threads, chromosome " << k << ", window " << w;
                }
            }
        }
    }

    // A fault names the chromosome whose window the model failed on, inside a batch that
    // began in an earlier chromosome.
    window_scorer fails_on_n = letters_scorer();
    fails_on_n.per_window = [](std::string_view w, std::span<const double>) {
        return w.starts_with("GATTACA") ? 2.0 : 0.5;
    };
    std::vector<std::string> named = {random_letters(500), random_letters(500)};
    // With a step of 30, window 7 starts at 210, so the marker stands exactly at the start of a
    // window, where the scorer looks for it.
    named[1].replace(210, 7, "GATTACA");  // window 7 of the second chromosome
    // Each record has 14 windows, so the 28 never fill a batch of 1000. Scoring waits for
    // finish(), and the bad window is the 22nd of that one batch.
    const scan_settings one_batch{grid, 2, 1000};
    scan_timing timing;
    genome_scanner scanner(one_batch, fails_on_n, timing,
                           [](const scanned_chromosome&, std::vector<double>&) {});
    // These calls stand outside EXPECT_THROW, so a fault raised this early would fail the test.
    for (const auto& c : named) scanner.add(c);
    EXPECT_THROW(scanner.finish(), scoring_error);
    EXPECT_EQ(scanner.failed_chromosome(), 1u);
}

// A model that reads around its windows and knows their place on the chromosome scores a
// chromosome read in pieces exactly as it scores the whole record; the end rule's question
// is answered early for a long record and at the end for a short one, and until then no
// window of it is scored.
TEST(GenomeScanner, PiecesGiveTheScoresOfTheWholeRecordForContextAndEnds) {
    constexpr std::size_t flank = 120, distance = 400;
    window_scorer around;
    around.uses_composition = false;
    // The larger distance decides. With 400 letters held past a window, its centre is at least 550
    // from the end of the held letters, so that end is not mistaken for the record's. With just
    // the flank of 120 it would be 270, below 400, and the score would be halved wrongly.
    around.reach = std::max(flank, distance);
    around.end_letters = 10;
    // The A/T share of the window widened by `flank`, halved near a chromosome end; it reads
    // only the letters held and takes their end for the record's end.
    around.per_window_in_record = [](std::string_view letters, std::size_t offset,
                                     std::size_t start, std::size_t width, std::span<const double>,
                                     bool ends) {
        const std::size_t known = offset + letters.size();
        // The comparison comes first because the subtraction is unsigned and would wrap for
        // windows near the start.
        const std::size_t lo = start >= flank ? start - flank : 0;
        const std::size_t hi = std::min(known, start + width + flank);
        if (lo < offset) throw std::logic_error("context dropped before it was read");
        // Positions count from the start of the record, the view from `offset`. With offset 1000
        // and a window at 1500 of width 300, lo is 1380 and hi 1920, so 540 letters are read from
        // index 380.
        double p = at_share(letters.substr(lo - offset, hi - lo));
        const std::size_t centre = start + width / 2;
        // On the 200000-letter record this halves the five windows starting at 0 to 200 and the
        // five starting at 199500 to 199700. The one at 250 has its centre at 400 and keeps its
        // full score.
        if (ends && std::min(centre, known - centre) < distance) p /= 2;
        return p;
    };
    around.chromosome_ends = [](std::string_view head, std::string_view tail, std::size_t n) {
        // Once 5000 letters are reached, reading on cannot change the answer; below that, the tail
        // may still decide it.
        return n >= 5000 || head.starts_with("CCCCCC") || tail.ends_with("GGGGGG");
    };
    std::mt19937 rng(5);
    const auto random_letters = [&](std::size_t n) {
        std::string s(n, 'A');
        for (char& c : s) c = "ACGT"[rng() % 4];
        return s;
    };
    // Long enough to be a chromosome; a short one ending in a tract; a short draft contig.
    std::vector<std::string> genome = {random_letters(200000), random_letters(3000) + "GGGGGG",
                                       random_letters(3000)};
    // Spoils the 15 windows starting at 69750 to 70450, so skipping is also tested far inside a
    // record that arrives in pieces.
    genome[0].replace(70000, 500, std::string(500, 'N'));
    const std::vector<bool> ends = {true, true, false};
    const window_grid grid{300, 50};
    // The last size exceeds the longest record, so each record then arrives in a single append.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{1} << 20}) {
        for (const bool end_rule : {true, false}) {
            scan_settings settings{grid, 3, 64};
            settings.end_rule = end_rule;
            // The callback then gets a null letters pointer and has to look up the record in
            // `genome` by its number.
            settings.keep_letters = false;
            scan_timing timing;
            std::size_t seen = 0;
            genome_scanner scanner(
                settings, around, timing, [&](const scanned_chromosome& c, std::vector<double>& p) {
                    const std::string& record = genome[c.number];
                    EXPECT_EQ(c.letters, nullptr);
                    EXPECT_EQ(c.chromosome_ends, end_rule && ends[c.number]) << c.number;
                    const auto ok = acgt_windows(record, grid);
                    ASSERT_EQ(p.size(), ok.size());
                    for (std::size_t k = 0; k < p.size(); ++k) {
                        if (!ok[k]) {
                            EXPECT_TRUE(std::isnan(p[k]));
                            continue;
                        }
                        // The expected score comes from the same scorer given the full record at
                        // offset 0, where the end of the letters really is the record's end.
                        const double whole = around.per_window_in_record(
                            record, 0, grid.start(k), grid.width, {}, c.chromosome_ends);
                        // A fatal check leaves the callback at the first mismatch, which avoids
                        // thousands of messages for the long record.
                        ASSERT_EQ(p[k], whole) << "chromosome " << c.number << ", window " << k
                                               << ", pieces of " << piece;
                    }
                    ++seen;
                });
            for (const auto& c : genome) {
                scanner.begin_chromosome();
                for (std::size_t at = 0; at < c.size(); at += piece) {
                    scanner.append(std::string_view(c).substr(at, piece));
                }
                scanner.end_chromosome();
            }
            scanner.finish();
            // Catches a callback that never ran or that left early on a fatal check, since `seen`
            // is raised as its last step.
            EXPECT_EQ(seen, genome.size());
        }
    }
}

}  // namespace
}  // namespace tandrel::scan
