/*
 * Runs a program in a forked child and hands its exit status and output back to a test, in two
 * ways. run_tool passes the streams through temporary files and blocks until the child ends.
 * spawn_tool connects pipes and returns at once, so that a test can signal the child, once
 * catches_signal has seen its handler, and then give the handle to wait_tool, which reaps the
 * child and closes the pipes. On both paths the child exits with 126 when it cannot enter its
 * directory and with 127 when execv fails.
 */
#include "run_tool.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel::testing {

namespace {
std::string temp_name(const char* tag) {
    // mkstemp overwrites the X's in place, so the string must be writable and holds the real name
    // afterwards. The file then exists, which lets run_tool's child open it without O_CREAT.
    std::string t = std::string(P_tmpdir) + "/tandrel-tool-" + tag + "-XXXXXX";
    const int fd = ::mkstemp(t.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return t;
}
}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb" gives "a" and "": empty lines count, the unfinished "b" does not.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write test file " + path);
}

tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd) {
    // Files take any amount of output while the parent sits in waitpid; an unread pipe would fill
    // up and block the child.
    const std::string in_path = temp_name("in"), out_path = temp_name("out"),
                      err_path = temp_name("err");
    write_file(in_path, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
        // _exit skips the atexit handlers and stdio buffers that fork copied from the test
        // process; exit could write buffered text twice.
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    tool_result r;
    int wstatus = 0;
    // When fork fails or a signal ends the child, status keeps its initial -1.
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        r.status = WEXITSTATUS(wstatus);
    }
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

spawned_tool spawn_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::vector<int>& ignored) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must drop its copy of in[1] above all: while it is open, standard input never
        // reaches end of file, even after the parent closes its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        // Ignored signals stay ignored across execv, whereas handlers are reset, so this has to
        // happen before it.
        for (int s : ignored) ::signal(s, SIG_IGN);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now; with them open, drain would wait
    // forever for end of file.
    return {pid, in[1], out[0], err[0]};
}

namespace {
// Reads until all writers have closed the pipe, then marks fd as closed with -1, so a second call
// returns "" and closes nothing twice.
std::string drain(int& fd) {
    std::string text;
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    fd = -1;
    return text;
}
}  // namespace

int wait_tool(spawned_tool& child, double seconds, std::string* out, std::string* err) {
    int wstatus = 0;
    // Stays -2 when the deadline passes, whatever status the killed child leaves.
    int result = -2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const pid_t done = ::waitpid(child.pid, &wstatus, WNOHANG);
        if (done == child.pid) {
            result = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            break;
        }
        // Tested after waitpid, so even with 0 seconds a child that has already ended gives its
        // real status.
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (child.in >= 0) {
        ::close(child.in);
        child.in = -1;
    }
    const std::string o = drain(child.out), e = drain(child.err);
    if (out) *out = o;
    if (err) *err = e;
    return result;
}

bool catches_signal(int pid, int s) {
    // 1500 tries of 20 ms make the 30 s. The file is opened anew each time to get the current
    // state.
    for (int tries = 0; tries < 1500; ++tries) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            // The line holds a hexadecimal mask in which signal s is bit s - 1: SIGTERM (15) is
            // bit 14, 0x4000.
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (s - 1)) & 1) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace tandrel::testing
