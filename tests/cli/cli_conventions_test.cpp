// Conventions that every command of `tandrel` keeps: names of commands and options, -V, a
// closed output pipe, gzip output, outputs that must not destroy inputs, and signals.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "run_tool.hpp"

namespace fs = std::filesystem;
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
        std::vector<std::string> all = {"TMPDIR=" + path("tmp"),
                                        "TANDREL_PACKAGE=" + path("package"), tool};
        all.insert(all.end(), args.begin(), args.end());
        auto child = spawn_tool("/usr/bin/env", all, dir_.string());
        ::close(child.out);  // the reader is gone before anything is written
        child.out = -1;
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

// Whether process `pid` catches signal `s`, waited for up to 30 s: a signal sent earlier
// would test how fast the program starts (slow under sanitizers on a busy machine), not what
// it does with the signal.
bool catches_signal(int pid, int s) {
    for (int tries = 0; tries < 1500; ++tries) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (s - 1)) & 1) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
