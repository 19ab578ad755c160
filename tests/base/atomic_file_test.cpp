// Whole-file output: the final name holds either the old file or the complete new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace {

using tandrel::testing::read_bytes;
using tandrel::testing::temp_dir;
using tandrel::testing::write_bytes;

std::string big_text(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "line " + std::to_string(s.size()) + "\n";
    return s;
}

TEST(AtomicFile, CommitMakesTheWholeContentAppearUnderTheFinalName) {
    temp_dir dir;
    const auto target = dir / "out.csv";
    const std::string content = big_text(300000);  // several buffer flushes
    {
        tandrel::atomic_file f(target);
        EXPECT_FALSE(std::filesystem::exists(target));  // nothing under the final name yet
        for (std::size_t i = 0; i < content.size(); i += 7000) f.write(content.substr(i, 7000));
        f.commit();
    }
    EXPECT_EQ(read_bytes(target), content);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

TEST(AtomicFile, PiecesOfEverySizeKeepTheirOrder) {
    // Small pieces are buffered, large ones written from where they are; a durable file
    // past several writeback steps (4 MB) must still hold every byte in order.
    temp_dir dir;
    const auto target = dir / "out.csv";
    const std::string content = big_text(9 << 20);
    const std::size_t sizes[] = {1, 65535, 7, 65536, 300000, 65530, 3, 1 << 20, 5000};
    {
        tandrel::atomic_file f(target, true);
        for (std::size_t i = 0, k = 0; i < content.size(); ++k) {
            const std::size_t n = std::min(sizes[k % std::size(sizes)], content.size() - i);
            f.write(std::string_view(content).substr(i, n));
            i += n;
        }
        f.commit();
    }
    EXPECT_TRUE(read_bytes(target) == content);  // not EXPECT_EQ: 9 MB in a failure message
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

TEST(AtomicFile, DurableFilesOfEveryLengthAroundTheBlocks) {
    // A durable file's full 4-MB buffers go by direct writes where the file system takes
    // them, the rest (and everything where it does not: tmpfs before Linux 6.6) by ordinary
    // writes after them: the bytes and the length are exactly those given, on the disk's
    // file system and on tmpfs, around the block and buffer sizes.
    temp_dir dir;
    std::vector<std::filesystem::path> folders{dir.path()};
    const std::filesystem::path shm = "/dev/shm";
    std::optional<std::filesystem::path> in_memory;
    if (std::filesystem::is_directory(shm)) {
        in_memory = shm / ("tandrel-atomic-" + std::to_string(::getpid()));
        std::filesystem::create_directories(*in_memory);
        folders.push_back(*in_memory);
    }
    const std::string text = big_text((12 << 20) + 5000);
    for (const auto& folder : folders) {
        // Up to three full buffers: one written while the next fills, in their order.
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
              std::size_t{4097}, std::size_t{(4 << 20) - 1}, std::size_t{4 << 20},
              std::size_t{(4 << 20) + 4097}, std::size_t{8 << 20},
              std::size_t{(12 << 20) + 4097}}) {
            SCOPED_TRACE(folder.string() + ", " + std::to_string(length) + " bytes");
            const auto target = folder / "out.csv";
            const std::string_view content(text.data(), length);
            {
                tandrel::atomic_file f(target, true);
                // In pieces of an odd size, some larger than the buffer of small pieces.
                for (std::size_t i = 0; i < length; i += 70001) {
                    f.write(content.substr(i, std::min<std::size_t>(70001, length - i)));
                }
                f.commit();
            }
            EXPECT_EQ(std::filesystem::file_size(target), length);
            EXPECT_TRUE(read_bytes(target) == content);
        }
    }
    if (in_memory) std::filesystem::remove_all(*in_memory);
}

TEST(AtomicFile, CommitReplacesAnOlderFile) {
    temp_dir dir;
    const auto target = dir / "out.csv";
    write_bytes(target, big_text(50000));
    tandrel::write_file_atomically(target, "new\n");
    EXPECT_EQ(read_bytes(target), "new\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
}

// Abandoned (an exception between writes) or failing (the disk refuses the bytes): either way
// no temporary file stays behind and the final name keeps what it had, or stays absent.
TEST(AtomicFile, AFailedOrAbandonedWriteLeavesTheOldStateAndNoTemporaryFile) {
    for (bool older : {false, true}) {
        for (bool provoke_error : {false, true}) {
            SCOPED_TRACE(std::string(older ? "older file" : "no older file") +
                         (provoke_error ? ", write error" : ", abandoned"));
            temp_dir dir;
            const auto target = dir / "out.csv";
            if (older) write_bytes(target, "old\n");
            if (provoke_error) {
                tandrel::testing::file_size_limit limit(10000);
                EXPECT_THROW(tandrel::write_file_atomically(target, big_text(200000)),
                             tandrel::file_error);
            } else {
                tandrel::atomic_file f(target);
                f.write(big_text(200000));
            }
            if (older) {
                EXPECT_EQ(read_bytes(target), "old\n");
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
            } else {
                EXPECT_TRUE(dir.entries().empty());
            }
        }
    }
}

TEST(AtomicFile, UnwritableTargetsAreErrorsNamingTheFile) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "folder");
    const std::filesystem::path targets[] = {dir / "folder", dir / "missing" / "out.csv"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        try {
            tandrel::write_file_atomically(target, "x");
            ADD_FAILURE() << "no error";
        } catch (const tandrel::file_error& e) {
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder"});
}

// A pipe (like /dev/stdout) cannot be replaced by a rename; it is written directly.
TEST(AtomicFile, APipeIsWrittenDirectly) {
    temp_dir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_bytes(fifo); });
    tandrel::write_file_atomically(fifo, "through the pipe\n");
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

}  // namespace

namespace {

// What the user's target was stays so: a private file stays private, a link stays a link
// (its target gets the content), and a name as long as a folder entry may be still works.
TEST(AtomicFile, ReplacingKeepsPermissionsLinksAndLongNames) {
    temp_dir dir;
    const auto secret = dir / "secret.csv";
    write_bytes(secret, "old\n");
    ::chmod(secret.c_str(), 0600);
    tandrel::write_file_atomically(secret, "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::filesystem::create_directory(dir / "data");
    write_bytes(dir / "data" / "real.csv", "old\n");
    std::filesystem::create_symlink("data/real.csv", dir / "link.csv");
    std::filesystem::create_symlink("data/new.csv", dir / "dangling.csv");
    tandrel::write_file_atomically(dir / "link.csv", "through the link\n");
    tandrel::write_file_atomically(dir / "dangling.csv", "made by the link\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.csv"));
    EXPECT_EQ(read_bytes(dir / "data" / "real.csv"), "through the link\n");
    EXPECT_EQ(read_bytes(dir / "data" / "new.csv"), "made by the link\n");

    const std::string long_name = std::string(250, 'x') + ".csv";  // 254 characters
    tandrel::write_file_atomically(dir / long_name, "long\n");
    EXPECT_EQ(read_bytes(dir / long_name), "long\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling.csv", "data", "link.csv",
                                                       "secret.csv", long_name}));
}

}  // namespace
