// Conventions that every command of `tandrel` keeps: names of commands and options, -V, a
// closed output pipe, gzip output, outputs that must not destroy inputs, and signals.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "run_tool.hpp"

namespace fs = std::filesystem;
using tandrel::testing::catches_signal;
using tandrel::testing::read_file;
using tandrel::testing::run_tool;
using tandrel::testing::spawn_tool;
using tandrel::testing::split_lines;
using tandrel::testing::wait_tool;
using tandrel::testing::write_file;

namespace {

const std::string tool = TANDREL_TOOL;
const std::string record = ">r1\n" + std::string(30, 'G') + std::string(30, 'A') + "\n";

class CliConventions : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-cli-conventions-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "package");
        fs::create_directories(dir_ / "tmp");
        write_file(path("package/pelvex.py"),
                   "def score_vectors(species, vectors):\n    return [0.9] * len(vectors)\n"
                   "def threshold(species):\n    return 0.5\n");
        write_file(path("in.fa"), record);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Entries of the scratch folder other than the fixtures.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const auto n = e.path().filename().string();
            if (n != "package" && n != "tmp" && n != "in.fa") names.push_back(n);
        }
        for (const auto& e : fs::directory_iterator(dir_ / "tmp")) {
            names.push_back("tmp/" + e.path().filename().string());
        }
        return names;
    }
    tandrel::testing::tool_result run(const std::vector<std::string>& args,
                                      const std::string& input = "") {
        std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                        "TANDREL_PACKAGE=" + path("package"), tool};
        all.insert(all.end(), args.begin(), args.end());
        return run_tool("/usr/bin/env", all, input, dir_.string());
    }

    fs::path dir_;
};

TEST_F(CliConventions, MistypedNamesAreNamedWithTheClosestRealOne) {
    struct misuse {
        std::vector<std::string> args;
        std::string message;
    };
    const misuse cases[] = {
        {{"predcit", "-s", "2"},
         "tandrel: unknown command 'predcit'; did you mean 'predict'? (commands: features, "},
        {{"frobnicate"}, "tandrel: unknown command 'frobnicate' (commands: "},
        {{"predict", "--hepl"},
         "tandrel: unknown option '--hepl' for 'tandrel predict'; did you mean '--help'?"},
        {{"predict", "-s", "2", "--windwo=300", "in.fa"},
         "tandrel: unknown option '--windwo' for 'tandrel predict'; did you mean '--window'?"},
        {{"features", "-x", "in.fa"}, "tandrel: unknown option '-x' for 'tandrel features' (see"},
        {{"--verison"},
         "tandrel: unknown option '--verison' for 'tandrel'; did you mean "
         "'--version'?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
    }
    // Values that look like options are still values, and "--" ends the options.
    const auto negative = run({"pseknc", "--lambda", "1", "--type", "1", "--properties", "1",
                               "--weight", "-0.5", "--", "in.fa"});
    EXPECT_EQ(negative.status, 0) << negative.err;
}

TEST_F(CliConventions, EveryCommandKnowsItsVersionAndTheProgramListsItsCommands) {
    for (const char* command : {"", "features", "pseknc", "predict", "train", "models"}) {
        for (const char* flag : {"-V", "--version"}) {
            SCOPED_TRACE(std::string(command) + " " + flag);
            std::vector<std::string> args;
            if (*command) args.push_back(command);
            args.push_back(flag);
            const auto r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind("tandrel ", 0), 0u) << r.out;
        }
    }
    const auto alone = run({});
    EXPECT_EQ(alone.status, 0);
    for (const char* command : {"features", "pseknc", "predict", "train", "models"}) {
        EXPECT_NE(alone.out.find(std::string("  ") + command + " "), std::string::npos)
            << alone.out;
    }
}

// Every command takes -q (scripts pass it to all alike); a mistake still speaks, with the
// program's name first.
TEST_F(CliConventions, EveryCommandTakesQuietAndStillSaysItsErrors) {
    for (const char* command : {"features", "pseknc", "predict", "scan", "train", "models",
                                "sequence-features", "report"}) {
        SCOPED_TRACE(command);
        const auto help = run({command, "--help"});
        EXPECT_NE(help.out.find("-q,--quiet"), std::string::npos) << help.out;
        const auto wrong = run({command, "-q", "--no-such-option"});
        EXPECT_EQ(wrong.status, 1);
        EXPECT_EQ(wrong.err.rfind("tandrel: unknown option '--no-such-option'", 0), 0u)
            << wrong.err;
    }
    const auto quiet =
        run({"pseknc", "-q", "--lambda", "1", "--type", "1", "--properties", "1", "in.fa"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// `tandrel ... | head` ends quietly with the status a shell shows for SIGPIPE, after its
// clean-up, whichever command it is.
TEST_F(CliConventions, AClosedOutputPipeEndsQuietly) {
    const std::vector<std::vector<std::string>> commands = {
        {"features", "in.fa"},
        {"features", "--layout", "rows", "in.fa"},
        {"pseknc", "--lambda", "2", "--type", "1", "--properties", "1", "in.fa"},
        {"predict", "-s", "2", "-q", "in.fa"},
        {"predict", "-s", "2", "-q", "--window", "55", "--step", "1", "in.fa"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // The command starts only once its standard input ends, which happens after the
        // reader of its output is gone: a small output would otherwise fit in the pipe
        // before the close and end with status 0.
        std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                        "TANDREL_PACKAGE=" + path("package"),
                                        "/bin/sh",
                                        "-c",
                                        "read -r _; exec \"$@\"",
                                        "sh",
                                        tool};
        all.insert(all.end(), args.begin(), args.end());
        auto child = spawn_tool("/usr/bin/env", all, dir_.string());
        ::close(child.out);  // the reader is gone before anything is written
        child.out = -1;
        ::close(child.in);
        child.in = -1;
        std::string err;
        EXPECT_EQ(wait_tool(child, 60, nullptr, &err), 141);
        EXPECT_EQ(err, "");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

std::string gunzip(const std::string& file) {
    gzFile in = gzopen(file.c_str(), "rb");
    std::string text;
    if (in == nullptr) return text;
    char buf[4096];
    for (int n; (n = gzread(in, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    gzclose(in);
    return text;
}

TEST_F(CliConventions, AnOutputNamedDotGzIsGzip) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"features", "--layout", "rows", "in.fa"},
          std::vector<std::string>{"predict", "-s", "2", "-q", "in.fa"}}) {
        SCOPED_TRACE(args[0]);
        const auto plain = run(args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        auto with_output = args;
        with_output.insert(with_output.begin() + 1, {"-o", "out.csv.gz"});
        const auto r = run(with_output);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = read_file(path("out.csv.gz"));
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(gunzip(path("out.csv.gz")), plain.out);
        fs::remove(path("out.csv.gz"));
    }
}

TEST_F(CliConventions, AnOutputNamingAnInputIsRefused) {
    fs::create_symlink("in.fa", dir_ / "alias.fa");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"features", "-o", "in.fa", "in.fa"},
          std::vector<std::string>{"features", "-o", "alias.fa", "in.fa"},
          std::vector<std::string>{"pseknc", "--lambda", "1", "--type", "1", "--properties", "1",
                                   "-o", "in.fa", "in.fa"},
          std::vector<std::string>{"predict", "-s", "2", "-o", "./in.fa", "in.fa"}}) {
        SCOPED_TRACE(args[0] + " -o " + args[args.size() - 2]);
        write_file(path("in.fa"), record);
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is an input file"), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(path("in.fa")) == record) << "the input was replaced";
    }
}

// Every other command that writes files refuses to replace what it reads, under any of its
// names, before it starts work: the scan's default prefix over its known BED, a page over
// the scan's own files, a CSV over its FASTA or definition, a model over its training data.
TEST_F(CliConventions, NoCommandReplacesItsInputs) {
    const std::string bed = "chrA\t10\t20\tARS1\n";
    const std::string model = "{\"format\": \"a model file\"}\n";
    struct refusal {
        std::vector<std::string> args;
        std::string kept;  // the file that must stay as it was
        std::string message;
    };
    const refusal cases[] = {
        {{"scan", "-s", "2", "--known", "in.bed", "in.fa"}, "in.bed", "is an input file"},
        {{"scan", "-s", "2", "--known", "k.bed", "-o", "k", "in.fa"}, "k.bed", "is an input file"},
        {{"scan", "-s", "2", "--model-file", "m.json", "-o", "m", "in.fa"},
         "m.json",
         "is an input file"},
        // `train -o m.json`, then a scan of m.fa with the default prefix.
        {{"scan", "-s", "2", "--model-file", "m_sequence.json", "m.fa"},
         "m.json",
         "is not a scan's summary"},
        {{"scan", "-s", "2", "-o", "sub/", "in.fa"}, "", "names a folder"},
        {{"report", "toy", "-o", "toy.bed"}, "toy.bed", "is an input file"},
        {{"report", "toy", "--known", "k.bed", "-o", "k.bed"}, "k.bed", "is an input file"},
        {{"sequence-features", "--definition", "def.json", "-o", "in.fa", "in.fa"},
         "in.fa",
         "is an input file"},
        {{"sequence-features", "--definition", "def.json", "-o", "def.json", "in.fa"},
         "def.json",
         "is an input file"},
        {{"train", "-s", "2", "--positives", "in.fa", "--negatives", "m.fa", "-o", "in.fa"},
         "in.fa",
         "is an input file"},
        {{"train", "-s", "2", "--positives", "x_sequence.json", "--negatives", "m.fa", "-o",
          "x.json"},
         "x_sequence.json",
         "is an input file"},
    };
    fs::create_directories(dir_ / "sub");
    fs::copy_file(std::string(TANDREL_MODELS) + "/s_cerevisiae_sequence.json", path("def.json"));
    for (const auto& c : cases) {
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        SCOPED_TRACE(all);
        for (const char* name : {"in.bed", "k.bed", "toy.bed"}) write_file(path(name), bed);
        for (const char* name : {"m.json", "m_sequence.json", "x_sequence.json"}) {
            write_file(path(name), model);
        }
        write_file(path("m.fa"), record);
        const std::string before = c.kept.empty() ? "" : read_file(path(c.kept));
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.kept.empty()) {
            EXPECT_EQ(read_file(path(c.kept)), before) << "replaced";
        }
        EXPECT_EQ(fs::exists(path("in.bedgraph")) || fs::exists(path("sub/.bed")), false);
    }
}

// -o /dev/stdout (or /dev/fd/1) writes through the descriptor the shell opened: with `>>`
// the output is appended after what the file held, as a shell's own redirection would.
TEST_F(CliConventions, OutputToDevStdoutWritesThroughTheDescriptor) {
    const auto plain = run({"features", "--layout", "rows", "in.fa"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        write_file(path("log"), "earlier line\n");
        const std::string line =
            "env TMPDIR=tmp '" + tool + "' features --layout rows -o " + name + " in.fa >> log";
        const auto r = run_tool("/bin/sh", {"-c", line}, "", dir_.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path("log")), "earlier line\n" + plain.out);
        fs::remove(path("log"));
    }
}

// A signal that comes while predict is still starting (loading the predictor), before it
// waits for input, ends it just the same: the wait for input never begins.
TEST_F(CliConventions, ASignalBeforeTheFirstReadEndsTheWait) {
    std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                    "TANDREL_PACKAGE=" + path("package"),
                                    tool,
                                    "predict",
                                    "-s",
                                    "2",
                                    "-q",
                                    "-o",
                                    "out.csv"};
    auto child = spawn_tool("/usr/bin/env", all, dir_.string());  // standard input stays open
    ASSERT_TRUE(catches_signal(child.pid, SIGINT));
    ::kill(child.pid, SIGINT);
    std::string err;
    EXPECT_EQ(wait_tool(child, 30, nullptr, &err), 128 + SIGINT) << err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// features and pseknc end in order on a signal too, leaving no temporary file beside -o.
TEST_F(CliConventions, InterruptedCommandsLeaveNoFiles) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"features", "-o", "out.csv"},
          std::vector<std::string>{"features", "--layout", "rows", "-o", "out.csv"},
          std::vector<std::string>{"pseknc", "--lambda", "1", "--type", "1", "--properties", "1",
                                   "-o", "out.csv"},
          std::vector<std::string>{"predict", "-s", "2", "-q", "-o", "out.csv"}}) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(args[0] + " signal " + std::to_string(s));
            std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                            "TANDREL_PACKAGE=" + path("package"), tool};
            all.insert(all.end(), args.begin(), args.end());
            auto child = spawn_tool("/usr/bin/env", all, dir_.string());
            // One record, and standard input stays open: the command waits for more.
            ASSERT_EQ(::write(child.in, record.data(), record.size()),
                      static_cast<ssize_t>(record.size()));
            ASSERT_TRUE(catches_signal(child.pid, s));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(child.pid, s);
            std::string err;
            EXPECT_EQ(wait_tool(child, 30, nullptr, &err), 128 + s) << err;
            EXPECT_EQ(err, "tandrel: interrupted by signal " + std::to_string(s) +
                               "; no output file written\n");
            EXPECT_EQ(leftovers(), std::vector<std::string>{});
        }
    }
}

// A signal to tandrel alone while a Python tool runs (`train`, `models`) reaches the tool
// too: tandrel ends as interrupted only once the tool has gone, so that no model file is
// written after the command has ended.
TEST_F(CliConventions, ASignalEndsThePythonToolWithTheCommand) {
    const std::string pid_file = path("tool.pid");
    write_file(path("python"), "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 60\n");
    fs::permissions(path("python"), fs::perms::owner_all);
    write_file(path("m.fa"), record);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"train", "-s", "2", "--positives", "in.fa", "--negatives",
                                   "m.fa", "-o", "model.json"},
          std::vector<std::string>{"models"}}) {
        for (const int s : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(args[0] + " signal " + std::to_string(s));
            fs::remove(pid_file);
            std::vector<std::string> all = {"TANDREL_PYTHON=" + path("python"),
                                            "TANDREL_PACKAGE=" + path("package"), tool};
            all.insert(all.end(), args.begin(), args.end());
            auto child = spawn_tool("/usr/bin/env", all, dir_.string());
            for (int i = 0; i < 1500 && read_file(pid_file).empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::string text = read_file(pid_file);
            ASSERT_FALSE(text.empty()) << "the tool never started";
            const int tool_pid = std::stoi(text);
            ::kill(child.pid, s);
            std::string err;
            EXPECT_EQ(wait_tool(child, 30, nullptr, &err), 128 + s) << err;
            EXPECT_NE(err.find("interrupted by signal"), std::string::npos) << err;
            const bool still_running = ::kill(tool_pid, 0) == 0;
            EXPECT_FALSE(still_running) << "the tool runs on";
            if (still_running) ::kill(tool_pid, SIGKILL);
        }
    }
}

}  // namespace

namespace {

// Runs the tool in the scratch folder with `env` before it, waiting at most a minute: a
// command that hangs fails here instead of stalling the suite.
[[maybe_unused]] tandrel::testing::tool_result run_bounded(const std::string& dir,
                                                           std::vector<std::string> env,
                                                           const std::vector<std::string>& args) {
    env.push_back(tool);
    env.insert(env.end(), args.begin(), args.end());
    auto child = spawn_tool("/usr/bin/env", env, dir);
    ::close(child.in);
    child.in = -1;
    tandrel::testing::tool_result r;
    r.status = wait_tool(child, 60, &r.out, &r.err);
    return r;
}

}  // namespace

// A process that may start no more threads (ulimit -u, a cgroup's pids.max) still gets its
// answer, the same as with threads, on the one thread it has, and says why it is slow.
TEST_F(CliConventions, CommandsRunOnTheThreadsTheyCanStart) {
#ifndef TANDREL_NO_THREADS
    GTEST_SKIP() << "no thread-refusing library under sanitizers";
#else
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string package = std::string(source) + "/package";
    const std::string genome = std::string(source) + "/examples/chrIII_25001-45000.fa.gz";
    std::string records;
    for (int i = 0; i < 300; ++i) {
        records += ">r" + std::to_string(i) + "\n";
        for (int j = 0; j < 300; ++j) records += "ACGT"[(i * 7 + j * j * 13 + j / 5) % 4];
        records += "\n";
    }
    write_file(path("many.fa"), records);
    struct run_case {
        std::vector<std::string> args;
        std::string output;  // the output file; "" for standard output (a small one: the
                             // pipe is read only once the command has ended)
    };
    const run_case cases[] = {
        {{"features", "--example", "--threads", "4"}, ""},
        {{"features", "--layout", "rows", "-o", "rows.csv", "many.fa"}, "rows.csv"},
        {{"features", "-o", "columns.csv", "many.fa"}, "columns.csv"},
        {{"predict", "-s", "2", "--threads", "6", "many.fa"}, ""},  // the scratch module
        {{"predict", "-s", "2", "--package", package, "many.fa"}, ""},
        {{"predict", "-s", "0", "--model", "features", "--package", package, "--window", "300",
          "--step", "100", genome},
         ""},
        {{"scan", "-s", "2", "--package", package, "-o", "scan", genome}, "scan.bedgraph"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const std::vector<std::string> env = {"TMPDIR=" + path("tmp")};
        const auto normal = run_bounded(dir_.string(), env, c.args);
        ASSERT_EQ(normal.status, 0) << normal.err;
        const std::string normal_output = c.output.empty() ? normal.out : read_file(path(c.output));
        // No thread at all, or a limit reached while the pool starts its threads.
        for (const int allowed : {0, 2}) {
            SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
            auto limited = env;
            limited.push_back(std::string("LD_PRELOAD=") + TANDREL_NO_THREADS);
            limited.push_back("TANDREL_TEST_THREADS_ALLOWED=" + std::to_string(allowed));
            const auto r = run_bounded(dir_.string(), limited, c.args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("tandrel: warning: only " + std::to_string(allowed + 1) + " of "),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(" threads could be started"), std::string::npos) << r.err;
            EXPECT_EQ(c.output.empty() ? r.out : read_file(path(c.output)), normal_output);
        }
    }
#endif
}

// --threads means the same for every command that has it: 0 every core, a bound above.
TEST_F(CliConventions, ThreadCountsAreBoundedAlike) {
    for (const std::string command : {"features", "predict", "scan"}) {
        for (const std::string count : {"1025", "100000", "-1", "two"}) {
            SCOPED_TRACE(command + " --threads " + count);
            std::vector<std::string> args = {command, "--threads", count};
            if (command != "features") args.insert(args.end(), {"-s", "2"});
            args.push_back("in.fa");
            const auto r = run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("--threads: takes a whole number of threads from 0 (every core) "
                                 "to 1024, not '" +
                                 count + "'"),
                      std::string::npos)
                << r.err;
        }
    }
    const auto all = run({"predict", "-s", "2", "-q", "--threads", "0", "in.fa"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "r1,P,0.9000\n");
}
