#include "cli/input_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.hpp"

namespace tandrel::cli {

void for_each_record(const std::vector<std::string>& inputs,
                     const std::function<void(fasta_record&, const std::string&)>& visit) {
    const std::vector<std::string> stdin_only{"-"};
    const auto& sources = inputs.empty() ? stdin_only : inputs;
    try {
        for (const auto& path : sources) {
            fasta_reader reader(path);
            while (auto record = reader.next()) visit(*record, reader.display_name());
        }
    } catch (const fasta_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

output_sink::output_sink(const std::string& path) {
    if (path.empty() || path == "-") return;
    try {
        file_ = std::make_unique<atomic_file>(path);
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

void output_sink::write(std::string_view text) {
    if (file_) {
        try {
            file_->write(text);
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        throw cli_failure(exit_bad_input,
                          std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

void output_sink::commit() {
    if (file_) {
        try {
            file_->commit();
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
        return;
    }
    if (std::fflush(stdout) != 0) {
        throw cli_failure(exit_bad_input,
                          std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

std::string record_message(const std::string& source, const std::string& name,
                           const std::string& why) {
    return source + ": record '" + name + "': " + why;
}

}  // namespace tandrel::cli
