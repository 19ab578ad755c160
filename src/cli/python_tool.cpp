#include "cli/python_tool.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"

namespace tandrel::cli {

std::string python_program() {
    const char* chosen = std::getenv("TANDREL_PYTHON");
    return chosen && *chosen ? chosen : TANDREL_DEFAULT_PYTHON;
}

std::filesystem::path self_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw cli_failure(exit_bad_input, "cannot find the running program: " + ec.message());
    }
    return p;
}

int run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed execv through this pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw cli_failure(exit_bad_input,
                          std::string("cannot start ") + program + ": " + std::strerror(errno));
    }
    std::fflush(nullptr);  // nothing buffered may be written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw cli_failure(exit_bad_input,
                          std::string("cannot start ") + program + ": " + std::strerror(err));
    }
    if (pid == 0) {
        ::close(report[0]);
        ::execv(program.c_str(), argv.data());
        const int err = errno;
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

    // A signal to this process alone (kill, a service manager) is passed on, so that the
    // child does not run on and write its files after this process has ended; the command
    // then ends as interrupted once the child has gone. Ctrl-C at a terminal reaches the
    // child itself (the whole foreground group gets it): it is not sent a second time then.
    int status = 0;
    bool passed_on = false;
    while (true) {
        if (const int signal = interrupt_guard::signal_number(); signal != 0 && !passed_on) {
            const bool from_terminal = signal == SIGINT && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
            if (!from_terminal) ::kill(pid, signal);
            passed_on = true;
        }
        if (::waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) {
            throw cli_failure(exit_bad_input, std::string("lost the child process ") + program +
                                                  ": " + std::strerror(errno));
        }
    }
    interrupt_guard::check();
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        throw cli_failure(exit_bad_input,
                          std::string("cannot run ") + program + ": " + std::strerror(child_errno));
    }
    if (WIFSIGNALED(status)) {
        throw cli_failure(exit_bad_input,
                          program + " was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace tandrel::cli
