#pragma once

// For the tests of the system's platform: a fresh scratch directory that is
// the current directory while a test runs, with a platform to try in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quarnel::testing {

// The system's platform, as a program named "quarnel" without arguments gets it.
inline std::unique_ptr<Platform> make_platform() {
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    return make_system_platform(1, argv);
}

// Replaces `name` with `bytes` through the platform.
inline Status replace(Platform& platform, const std::string& name, const std::string& bytes) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(name);
    if (!started.ok()) return started.status();
    Status status = started.value()->write(bytes);
    if (status.ok()) status = started.value()->finish();
    if (status.ok()) status = started.value()->put_in_place();
    return status;
}

class ScratchDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // Other builds may run the same tests at the same time: the name is
        // the test's and a random one.
        std::random_device random;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        do {
            scratch_ =
                std::filesystem::temp_directory_path() / ("quarnel-platform-" + test + "-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(scratch_));
        std::filesystem::current_path(scratch_);
        platform_ = make_platform();
    }
    void TearDown() override {
        platform_.reset();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

    static void put(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file opened through the platform; null, and a failed expectation,
    // when it cannot be.
    std::unique_ptr<File> open(const std::string& name, OpenMode mode) {
        Result<std::unique_ptr<File>> opened = platform_->open(name, mode);
        EXPECT_TRUE(opened.ok()) << name << ": " << opened.status().reason();
        return opened.ok() ? opened.take() : nullptr;
    }
    // What one read of up to 64 bytes gives.
    static std::string read_all(File& file) {
        std::string text(64, '\0');
        Result<std::size_t> got = file.read(text.data(), text.size());
        EXPECT_TRUE(got.ok());
        text.resize(got.ok() ? got.value() : 0);
        return text;
    }
    static std::vector<std::string> sorted(FileList list) {
        std::sort(list.names.begin(), list.names.end());
        return list.names;
    }
    // The entries of the current directory, whatever their kind.
    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path previous_;
    std::filesystem::path scratch_;
    std::unique_ptr<Platform> platform_;
};

}  // namespace quarnel::testing
