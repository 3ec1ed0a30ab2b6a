// quarnel-fetch against a loopback HTTP server that the tests start
// (tests/fetch_server.py), serving the generated registry files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

namespace fs = std::filesystem;

// Checks quarnel-fetch by its exit status, its printed lines and the bytes it leaves in the target
// directory. Each fixture copies a registry set, generated once per process, into a server root of
// its own and writes a sources file with that server's URLs. A test then changes the served files
// or the server's rules, runs the fetch and compares served with fetched bytes. The server is a
// child process that the tests steer and watch through files in the scratch directory: port, rules
// and request log. Rules must therefore be written before the fetch they are meant for. The order
// of this list is also the order of the sources and of the expected output lines.
const std::vector<std::string> kRegistryFiles = {"delegated-afrinic-latest", "delegated-apnic-latest",
                                                 "delegated-arin-extended-latest", "delegated-lacnic-latest",
                                                 "delegated-ripencc-latest"};

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// That lets log() return no lines after clear_log(); where presence itself matters, the tests ask
// fs::exists instead.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the
// bytes are written out before the caller starts a process that reads them. The parent directory
// must exist already.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// `text` as it stands inside a JSON string.
std::string json_text(const std::string& text) {
    std::string out;
    // Newline, quote and backslash are the characters escaped here. Other control characters, a
    // tab for instance, pass through as they are, so the text must hold none if the result is to
    // be valid JSON.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Runs a command to its end, its output to /dev/null; its exit status.
int run_command(const std::vector<std::string>& command) {
    // The words go to execvp as they stand, with no shell between, so paths and whole Python
    // programs need no quoting. The child leaves through _exit(127) if the program cannot be
    // started, which keeps it from running on into the rest of the tests.
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt waitpid, which then returns -1 without a status, so the wait is
    // repeated until the child has been reaped.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // An exit with status 3 gives 3; an end by signal 9 gives 128 + 9 = 137, as a shell would
    // report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The generated world's five registry files with their checksum files, made once.
const std::string& generated_world() {
    // The initialiser of a local static runs on the first call alone; later calls return the same
    // path. The process id in the name keeps test programs that run at the same time apart, and
    // remove_all clears what an earlier process with the same id may have left.
    static const std::string directory = [] {
        std::string made = fs::temp_directory_path() / ("quarnel-fetch-world-" + std::to_string(::getpid()));
        fs::remove_all(made);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return a string.
        EXPECT_EQ(run_command({"python3", QUARNEL_SOURCE_DIR "/bench/generate.py", "--scale", "0.01", "--md5", "both",
                               "--quiet", "--out", made}),
                  0);
        return made;
    }();
    return directory;
}

// The loopback server, serving `root`; stopped when the object goes (and
// by itself after two minutes whatever happens).
class LoopbackServer {
public:
    // Returns once the port file has appeared or the wait has run out. The root directory and, for
    // TLS, the certificate and key are made before the fork, since the server gets their paths on
    // its command line.
    LoopbackServer(const std::string& scratch, bool tls = false) : scratch_(scratch) {
        root_ = scratch + "/root";
        fs::create_directories(root_);
        std::vector<std::string> command = {"python3",     QUARNEL_SOURCE_DIR "/tests/fetch_server.py",
                                            "--root",      root_,
                                            "--port-file", scratch + "/port",
                                            "--log",       log_path(),
                                            "--rules",     scratch + "/rules.json",
                                            "--lifetime",  "120"};
        if (tls) {
            const std::string cert = scratch + "/cert.pem", key = scratch + "/key.pem";
            EXPECT_EQ(run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                                   cert, "-batch"}),
                      0);
            command.insert(command.end(), {"--cert", cert, "--key", key});
            ca_file_ = cert;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        // Looks up to 200 times, 50 ms apart, so about ten seconds at most. The port is known only
        // from this file, and base_ cannot be put together before it is there.
        for (int k = 0; k < 200 && !fs::exists(scratch + "/port"); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + read_file(scratch + "/port");
    }
    // SIGKILL needs no cooperation from the server, even in the middle of a stalled answer. The
    // waitpid after it reaps the child, so the process is gone before the destructor returns.
    ~LoopbackServer() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    const std::string& root() const { return root_; }
    std::string url(const std::string& path) const { return base_ + path; }
    const std::string& ca_file() const { return ca_file_; }
    // Each path answers as `rules` (JSON) says from the next request on.
    void rules(const std::string& json) const { write_file(scratch_ + "/rules.json", json); }
    // The requests so far, one line each: "GET PATH STATUS BYTES conditional|plain".
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream text(read_file(log_path()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    void clear_log() const { fs::remove(log_path()); }

private:
    std::string log_path() const { return scratch_ + "/requests.log"; }
    std::string scratch_, root_, base_, ca_file_;
    pid_t pid_ = -1;
};

// A server with the generated files in it, a directory to fetch into and
// the sources file that names the server's files.
class FetchE2e : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. The constructor has already run by then,
    // so the server is started and the files are copied even for a skipped test.
    void SetUp() override {
        if (!fetch_binary_available()) GTEST_SKIP() << "no quarnel-fetch for $QUARNEL_E2E_RUNNER";
    }
    // GoogleTest makes a new fixture object for each test, so changed files, rules and logs do not
    // carry over from one test to the next. The sources file is written last because its URLs hold
    // the port the server was given.
    explicit FetchE2e(bool tls = false) : server(scratch.path(), tls) {
        for (const std::string& name : kRegistryFiles) {
            fs::copy_file(generated_world() + "/" + name, server.root() + "/" + name);
            fs::copy_file(generated_world() + "/" + name + ".md5", server.root() + "/" + name + ".md5");
        }
        fs::create_directories(dir());
        std::string lines;
        for (const std::string& name : kRegistryFiles) lines += server.url("/" + name) + "\n";
        write_file(scratch.at("sources.txt"), lines);
    }
    std::string dir() const { return scratch.at("dir"); }
    RunResult fetch(std::vector<std::string> arguments = {}) {
        // The defaults come first and the test's arguments after them, so a test's own --retries
        // stands later on the command line than the 1 given here. The directory is the positional
        // argument and goes last.
        std::vector<std::string> all = {"--sources", scratch.at("sources.txt"), "--retries", "1"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(dir());
        return run_fetch(scratch.path(), all);
    }
    std::string served(const std::string& name) const { return read_file(server.root() + "/" + name); }
    std::string fetched(const std::string& name) const { return read_file(dir() + "/" + name); }
    // The server publishes a new `name` (the last record's date changed, its
    // counts the same; each time another) and its checksum file.
    void publish_new(const std::string& name) {
        std::string bytes = served(name);
        // The file must end in a newline. Searching from size - 2 steps over that one and finds
        // the newline before the last line, so last is the index where the final record begins.
        std::size_t last = bytes.rfind('\n', bytes.size() - 2) + 1;
        std::string line = bytes.substr(last);
        std::size_t date = 0;
        for (int bar = 0; bar < 5; ++bar) date = line.find('|', date) + 1;
        // Replaces the four digits of the year, so the file keeps its length. The first call
        // writes 1901, the second 1902, and the hundredth 1900; contents would repeat only after
        // 100 calls on one fixture, and the tests here stay well below that.
        line.replace(date, 4, std::to_string(1900 + ++published_ % 100));
        bytes = bytes.substr(0, last) + line;
        write_file(server.root() + "/" + name, bytes);
        // This is the BSD form of a checksum line, name before digest. Other tests write the
        // md5sum form, digest before name, so both are read.
        write_file(server.root() + "/" + name + ".md5", "MD5 (" + name + ") = " + md5_hex(bytes) + "\n");
    }
    // In the test's own process: a helper process per digest (md5sum) can fail to
    // start on a loaded machine, and an empty digest would look like a bad checksum file.
    static std::string md5_hex(const std::string& bytes) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5 failed");
        static const char kHex[] = "0123456789abcdef";
        std::string text;
        // Each byte gives two digits, the high half first: 0x3f becomes "3f". An MD5 of 16 bytes
        // gives 32 lowercase digits.
        for (unsigned int k = 0; k < size; ++k) {
            text += kHex[digest[k] >> 4];
            text += kHex[digest[k] & 15];
        }
        return text;
    }
    // The size is taken from the file as it is served at the time of the call, so this has to be
    // called while the server still holds the version that was fetched.
    std::string downloaded_line(const std::string& name) const {
        return " + " + name + "   Downloaded " + grouped(served(name).size()) + " bytes (checksum good)\n";
    }
    static std::string grouped(std::size_t value) {
        std::string digits = std::to_string(value), out;
        for (std::size_t k = 0; k < digits.size(); ++k) {
            // A comma goes in wherever the number of digits still to come is a multiple of three.
            // For 1234567 that is at k = 1 (six left) and k = 4 (three left), giving 1,234,567.
            // The test k > 0 keeps 123456 from starting with a comma.
            if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
            out += digits[k];
        }
        return out;
    }

    // scratch must stay declared before server: members are built in this order and destroyed in
    // reverse, so the server gets a directory that exists and is stopped before that directory
    // object goes.
    ScratchDirectory scratch;
    LoopbackServer server;
    int published_ = 0;
};

TEST_F(FetchE2e, TheSecondFetchOfUnchangedFilesTransfersNoBody) {
    RunResult first = fetch();
    EXPECT_EQ(first.exit_status, 0) << first.console << first.errors;
    std::string expected;
    for (const std::string& name : kRegistryFiles) expected += downloaded_line(name);
    EXPECT_EQ(first.console, expected + "5 updated, 0 unchanged, 0 failed\n");
    EXPECT_EQ(first.errors, "");
    for (const std::string& name : kRegistryFiles) {
        // Comparing inside EXPECT_TRUE makes a failure print the name alone; EXPECT_EQ would print
        // both files in full.
        EXPECT_TRUE(fetched(name) == served(name)) << name;
        EXPECT_TRUE(fetched(name + ".md5") == served(name + ".md5")) << name;
    }
    EXPECT_TRUE(fs::exists(dir() + "/quarnel-fetch.state"));

    server.clear_log();
    RunResult second = fetch();
    EXPECT_EQ(second.exit_status, 0) << second.console << second.errors;
    expected.clear();
    for (const std::string& name : kRegistryFiles) expected += " + " + name + "   Unchanged\n";
    EXPECT_EQ(second.console, expected + "0 updated, 5 unchanged, 0 failed\n");
    std::vector<std::string> log = server.log();
    // Sorting takes the order of the requests out of the comparison; kRegistryFiles is
    // alphabetical, so the expected list is sorted already. Equality also shows that the second
    // run asked for no checksum file, just one conditional request per registry file.
    std::sort(log.begin(), log.end());
    std::vector<std::string> conditional;
    for (const std::string& name : kRegistryFiles) conditional.push_back("GET /" + name + " 304 0 conditional");
    EXPECT_EQ(log, conditional);

    // What was fetched is what quarnel builds its table from.
    RunResult table = run_quarnel(dir(), {"/C"});
    EXPECT_EQ(table.exit_status, 0) << table.console;
    EXPECT_TRUE(fs::exists(dir() + "/GEOLOC.DAT"));
}

TEST_F(FetchE2e, WithoutValidatorsTheChecksumDecides) {
    // The rules name the registry files but not their .md5 files. The size is 1 while only the
    // opening brace is there, so the first entry gets no comma before it.
    std::string plain = "{";
    for (const std::string& name : kRegistryFiles)
        plain += std::string(plain.size() > 1 ? "," : "") + "\"/" + name + "\": {\"plain\": true}";
    server.rules(plain + "}");
    EXPECT_EQ(fetch().exit_status, 0);
    server.clear_log();
    RunResult second = fetch();
    EXPECT_EQ(second.exit_status, 0) << second.console;
    EXPECT_NE(second.console.find("0 updated, 5 unchanged, 0 failed\n"), std::string::npos) << second.console;
    // A request for a registry file itself would show its name followed by the status, without
    // .md5, and fail here. So the second run has to decide from the checksum files alone.
    for (const std::string& line : server.log()) EXPECT_NE(line.find(".md5 200"), std::string::npos) << line;
}

// Each fault meets one file whose new copy is due; the old copy stays, the
// line says why, the status is 2, and the other files still update.
TEST_F(FetchE2e, EachFaultKeepsTheOldFileAndTheOthersStillUpdate) {
    ASSERT_EQ(fetch().exit_status, 0);
    const std::string name = "delegated-arin-extended-latest";
    const std::string path = "/" + name;
    struct Case {
        const char* what;
        std::string rules;
        std::string reason;  // what the line says, up to the URL
        std::vector<std::string> options;
    };
    const std::string header = served(name).substr(0, served(name).find('\n') + 1);
    // The tail "|summary\n" is 9 characters long, so the cut falls just after the last summary
    // line: header and summaries stay, every record goes.
    const std::string summaries = served(name).substr(0, served(name).rfind("|summary\n") + 9);
    // Where a case replaces the body, it also serves the checksum of that body, so the refusal has
    // to come from the contents and not from a mismatch. The wrong checksum case does the reverse
    // and leaves the file good. "fail": 9 outlasts the single retry that fetch() allows. In the
    // last case the real newline of the header is dropped and an escaped one added, so the served
    // body is the header exactly.
    const std::vector<Case> cases = {
        {"not found", "{\"" + path + "\": {\"status\": 404}}", "HTTP status 404"},
        {"server errors each time", "{\"" + path + "\": {\"fail\": 9, \"status\": 500}}", "HTTP status 500"},
        {"a cut body", "{\"" + path + "\": {\"cut\": 1000}}", "the body ended after 1000 of "},
        {"a stall", "{\"" + path + "\": {\"stall\": 30}}", "timed out after 1 s", {"--timeout", "1", "--retries", "0"}},
        {"a wrong checksum", "{\"" + path + ".md5\": {\"body\": \"MD5 (x) = 0123456789abcdef0123456789abcdef\\n\"}}",
         "checksum mismatch: the file's MD5 is "},
        {"an HTML page with status 200",
         "{\"" + path + "\": {\"body\": \"<html><body>Try later</body></html>\\n\"}, \"" + path +
             ".md5\": {\"body\": \"" + md5_hex("<html><body>Try later</body></html>\n") + "  " + name + "\\n\"}}",
         "quarnel would not read it: "},
        {"cut after its summary lines",
         "{\"" + path + "\": {\"body\": \"" + json_text(summaries) + "\"}, \"" + path + ".md5\": {\"body\": \"" +
             md5_hex(summaries) + "  " + name + "\\n\"}}",
         "quarnel would not read it: Not a registry statistics file (no records)"},
        {"the header alone",
         "{\"" + path + "\": {\"body\": \"" + header.substr(0, header.size() - 1) + "\\n\"}, \"" + path +
             ".md5\": {\"body\": \"" + md5_hex(header) + "  " + name + "\\n\"}}",
         "quarnel would not read it: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before publish_new, so old and served copies differ in each case. All five files
        // get a new version, which is why the other four must count as updated.
        const std::string old_file = fetched(name), old_checksum = fetched(name + ".md5");
        for (const std::string& each : kRegistryFiles) publish_new(each);
        server.rules(c.rules);
        RunResult run = fetch(c.options);
        server.rules("{}");
        EXPECT_EQ(run.exit_status, 2) << run.console << run.errors;
        const std::string error_line = " + " + name + "   Error: " + c.reason;
        EXPECT_NE(run.console.find(error_line), std::string::npos) << run.console;
        EXPECT_NE(run.console.find("4 updated, 0 unchanged, 1 failed\n"), std::string::npos) << run.console;
        // rfind with position 0 can match at index 0 alone, so a result of 0 means that the text
        // starts with this string.
        EXPECT_EQ(run.errors.rfind("quarnel-fetch: " + name + ": " + c.reason, 0), 0u) << run.errors;
        EXPECT_TRUE(fetched(name) == old_file);
        EXPECT_EQ(fetched(name + ".md5"), old_checksum);
        for (const std::string& each : kRegistryFiles) {
            if (each != name) {
                EXPECT_TRUE(fetched(each) == served(each)) << each;
            }
        }
        // No name in the directory may start with a dot: a failed run must not leave its working
        // files behind.
        for (const auto& entry : fs::directory_iterator(dir()))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

TEST_F(FetchE2e, ServerErrorsAreTriedAgainAndRedirectsFollowed) {
    const std::string arin = "/delegated-arin-extended-latest";
    fs::create_directories(server.root() + "/moved");
    fs::copy_file(server.root() + arin, server.root() + "/moved" + arin);
    // apnic fails once and fetch() allows one retry, which is just enough. The name arin starts
    // with a slash for use in URLs, and substr(1) takes it off for file names.
    server.rules("{\"" + arin + "\": {\"redirect\": \"/moved" + arin +
                 "\"}, \"/delegated-apnic-latest\": {\"fail\": 1, \"status\": 503}}");
    RunResult run = fetch();
    EXPECT_EQ(run.exit_status, 0) << run.console << run.errors;
    EXPECT_TRUE(fetched(arin.substr(1)) == served(arin.substr(1)));
    EXPECT_TRUE(fetched("delegated-apnic-latest") == served("delegated-apnic-latest"));
}

TEST_F(FetchE2e, AFallbackIsUsedWhenTheFirstPlaceFails) {
    fs::create_directories(server.root() + "/mirror");
    const std::string name = "delegated-lacnic-latest";
    fs::copy_file(server.root() + "/" + name, server.root() + "/mirror/" + name);
    fs::copy_file(server.root() + "/" + name + ".md5", server.root() + "/mirror/" + name + ".md5");
    server.rules("{\"/" + name + "\": {\"status\": 404}}");
    // One sources line with three fields: the file, its checksum and a second place for the file.
    // Only the file at the first place answers 404.
    write_file(scratch.at("sources.txt"), server.url("/" + name) + " " + server.url("/" + name + ".md5") + " " +
                                              server.url("/mirror/" + name) + "\n");
    RunResult run = fetch();
    EXPECT_EQ(run.exit_status, 0) << run.console << run.errors;
    EXPECT_EQ(run.console, downloaded_line(name) + "1 updated, 0 unchanged, 0 failed\n");
    EXPECT_TRUE(fetched(name) == served(name));
}

TEST_F(FetchE2e, ASecondFetchIntoTheSameDirectoryWaitsOrIsRefused) {
    server.rules("{\"/delegated-afrinic-latest\": {\"stall\": 4}}");
    // The stall of 4 is longer than the timeout of 2 and there is no retry, so this run holds the
    // directory for about two seconds and then ends with status 2 for its one failed file.
    BackgroundRun first = start_fetch_in_background(
        scratch.path(), {"--sources", scratch.at("sources.txt"), "--timeout", "2", "--retries", "0", dir()});
    // Gives the first run time to take the lock and send its request. The rules are cleared
    // afterwards, so the later runs meet no stall, while the request already being answered keeps
    // its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server.rules("{}");
    RunResult refused = fetch();
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.console, "Error: the directory " + dir() +
                                   " is locked: another quarnel run is writing in this directory (--wait SECONDS waits "
                                   "for it)\n");
    // Twenty seconds is well over what the first run still needs, so this run gets the lock after
    // it and succeeds.
    RunResult waited = fetch({"--wait", "20"});
    EXPECT_EQ(waited.exit_status, 0) << waited.console;
    RunResult first_end = wait_for_background(first);
    EXPECT_EQ(first_end.exit_status, 2) << first_end.console;
}

// A fetch killed at any moment leaves each file old or complete new, and
// the next fetch clears what the killed one left.
TEST_F(FetchE2e, AKilledFetchLeavesEveryFileOldOrCompleteNew) {
    ASSERT_EQ(fetch().exit_status, 0);
    // A fixed seed gives the same series of delays each time the test runs.
    std::mt19937 random(20261225);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> old_files;
        for (const std::string& name : kRegistryFiles) old_files.push_back(fetched(name));
        for (const std::string& name : kRegistryFiles) publish_new(name);
        BackgroundRun run = start_fetch_in_background(scratch.path(), {"--sources", scratch.at("sources.txt"), dir()});
        // From 0 to 59,999 microseconds, so the kills fall at different points of a run, some
        // perhaps before it has written anything.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(run.pid, SIGKILL);
        // The killed process must be gone before the files are read; the check below would
        // otherwise look at a directory still in use.
        wait_for_background(run);
        for (std::size_t k = 0; k < kRegistryFiles.size(); ++k) {
            const std::string now = fetched(kRegistryFiles[k]);
            EXPECT_TRUE(now == old_files[k] || now == served(kRegistryFiles[k])) << kRegistryFiles[k];
        }
    }
    // Runs without --wait, so it also shows that a killed run does not leave the directory locked.
    RunResult after = fetch();
    EXPECT_EQ(after.exit_status, 0) << after.console;
    for (const std::string& name : kRegistryFiles) EXPECT_TRUE(fetched(name) == served(name));
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(FetchE2e, GzipAndZipBodiesAreUnpackedUnderTheirOwnNames) {
    const std::string root = server.root();
    fs::create_directories(root + "/packed");
    // With -c, sys.argv[1] is the server root and sys.argv[2] the examples directory. country.zip
    // holds one CSV inside a folder, one at the top and a text file; none.zip holds no CSV at all.
    ASSERT_EQ(run_command({"python3", "-c",
                           "import gzip, shutil, sys, zipfile\n"
                           "with open(sys.argv[1] + '/delegated-lacnic-latest', 'rb') as i, "
                           "gzip.open(sys.argv[1] + '/packed/delegated-lacnic-latest.gz', 'wb') as o:\n"
                           "    shutil.copyfileobj(i, o)\n"
                           "with zipfile.ZipFile(sys.argv[1] + '/packed/country.zip', 'w') as z:\n"
                           "    z.write(sys.argv[2] + '/GeoIPCountrySample.csv', 'inner/GeoIPCountrySample.csv')\n"
                           "    z.write(sys.argv[2] + '/IP2LOCATION-LITE-DB1.CSV', 'IP2LOCATION-LITE-DB1.CSV')\n"
                           "    z.writestr('README.txt', 'not a csv')\n"
                           "with zipfile.ZipFile(sys.argv[1] + '/packed/none.zip', 'w') as z:\n"
                           "    z.writestr('README.txt', 'not a csv')\n",
                           root, QUARNEL_EXAMPLES}),
              0);
    const std::string gz = root + "/packed/delegated-lacnic-latest.gz";
    // The checksum covers the packed bytes, as they travel, and not the file that comes out of
    // them.
    write_file(gz + ".md5", md5_hex(read_file(gz)) + "  delegated-lacnic-latest.gz\n");
    write_file(scratch.at("sources.txt"),
               server.url("/packed/delegated-lacnic-latest.gz") + "\n" + server.url("/packed/country.zip") + " -\n");
    const bool zip_supported = std::getenv("QUARNEL_E2E_WINDOWS") == nullptr;
    RunResult first = fetch();
    // Without zip support the archive fails on its own line, and the gzip file beside it must
    // still arrive.
    if (!zip_supported) {
        EXPECT_NE(first.console.find(" + country.zip   Error: "), std::string::npos) << first.console;
        EXPECT_TRUE(fetched("delegated-lacnic-latest") == served("delegated-lacnic-latest"));
        return;
    }
    EXPECT_EQ(first.exit_status, 0) << first.console << first.errors;
    EXPECT_TRUE(fetched("delegated-lacnic-latest") == served("delegated-lacnic-latest"));
    // The folder inner/ inside the archive is dropped: the file lands directly in the target
    // directory.
    EXPECT_TRUE(fetched("GeoIPCountrySample.csv") == read_file(QUARNEL_EXAMPLES "/GeoIPCountrySample.csv"));
    EXPECT_TRUE(fetched("IP2LOCATION-LITE-DB1.CSV") == read_file(QUARNEL_EXAMPLES "/IP2LOCATION-LITE-DB1.CSV"));
    EXPECT_FALSE(fs::exists(dir() + "/README.txt"));
    RunResult second = fetch();
    EXPECT_EQ(second.console,
              " + delegated-lacnic-latest.gz   Unchanged\n + country.zip   Unchanged\n"
              "0 updated, 2 unchanged, 0 failed\n");

    write_file(scratch.at("sources.txt"), server.url("/packed/none.zip") + " -\n");
    RunResult none = fetch();
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_NE(none.console.find(" + none.zip   Error: "), std::string::npos) << none.console;
}

class FetchE2eTls : public FetchE2e {
protected:
    // TEST_F builds its fixture without arguments, so TLS is chosen by a class of its own.
    FetchE2eTls() : FetchE2e(true) {}
};

TEST_F(FetchE2eTls, HttpsIsVerifiedAndACaFileAddsACertificate) {
    // Without --ca-file nothing vouches for the self-signed certificate, so all five downloads
    // must fail and no file may appear.
    RunResult refused = fetch({"--retries", "0"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.console.find("0 updated, 0 unchanged, 5 failed\n"), std::string::npos) << refused.console;
    for (const std::string& name : kRegistryFiles) EXPECT_FALSE(fs::exists(dir() + "/" + name));

    if (std::getenv("QUARNEL_E2E_WINDOWS") != nullptr)
        GTEST_SKIP() << "Wine's WinHTTP does not trust a further certificate file (--ca-file)";
    RunResult trusted = fetch({"--ca-file", server.ca_file()});
    EXPECT_EQ(trusted.exit_status, 0) << trusted.console << trusted.errors;
    for (const std::string& name : kRegistryFiles) EXPECT_TRUE(fetched(name) == served(name));
}

// The nightly job as cron runs it, under its short PATH and nothing else in
// the environment: quiet when all is well, on standard error otherwise, and
// a status that tells a kept table from a download that failed.
TEST_F(FetchE2e, TheNightlyJobRunsUnderCronsPath) {
    if (!nightly_available()) GTEST_SKIP() << "no nightly job for $QUARNEL_E2E_RUNNER";
    // The job is given the directory and no sources option, so the list is put into that
    // directory.
    fs::copy_file(scratch.at("sources.txt"), dir() + "/quarnel-fetch.sources");
    const std::string two_days_on = "QUARNEL_TEST_CLOCK=1417514400";  // 2014-12-02 10:00 UTC
    const std::string years_on = "QUARNEL_TEST_CLOCK=1798192800";     // 2026-12-25 10:00 UTC

    RunResult good = run_nightly(scratch.path(), dir(), {two_days_on});
    EXPECT_EQ(good.exit_status, 0) << good.errors;
    EXPECT_EQ(good.console, "");
    EXPECT_EQ(good.errors, "");
    const std::string table = fetched("GEOLOC.DAT");
    EXPECT_NE(table.find("\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir() + "/COUNTRY.LST"));
    const nlohmann::json summary = nlohmann::json::parse(fetched("quarnel-summary.json"));
    EXPECT_EQ(summary["status"], 0);
    EXPECT_EQ(summary["replaced"], true);
    EXPECT_EQ(summary["inputs"].size(), kRegistryFiles.size());

    // Files five registries published twelve years before the run: a
    // warning each on standard error, the table still built.
    RunResult stale = run_nightly(scratch.path(), dir(), {years_on});
    EXPECT_EQ(stale.exit_status, 0) << stale.errors;
    EXPECT_EQ(stale.console, "");
    for (const std::string& name : kRegistryFiles)
        EXPECT_NE(stale.errors.find("quarnel: warning: " + name + ": published "), std::string::npos) << stale.errors;

    // An empty file published under a registry's name is not put in place;
    // the table is built from the one fetched before, and the status says so.
    const std::string kept = fetched("delegated-afrinic-latest");
    write_file(server.root() + "/delegated-afrinic-latest", "");
    // The checksum matches the empty file, so the download itself is in order and it is the
    // contents that get refused.
    write_file(server.root() + "/delegated-afrinic-latest.md5",
               "MD5 (delegated-afrinic-latest) = " + md5_hex("") + "\n");
    RunResult empty = run_nightly(scratch.path(), dir(), {two_days_on});
    // Status 3 means a table was built although a download failed; status 2 further down means
    // that quarnel kept the old table.
    EXPECT_EQ(empty.exit_status, 3) << empty.errors;
    // A quiet fetch tells its failures alone, on standard output and standard error.
    const std::string reason = "quarnel would not read it: Not a registry statistics file (no version line)";
    EXPECT_EQ(empty.console, " + delegated-afrinic-latest   Error: " + reason + " (" +
                                 server.url("/delegated-afrinic-latest") + ")\n");
    EXPECT_EQ(empty.errors, "quarnel-fetch: delegated-afrinic-latest: " + reason + "\n");
    EXPECT_TRUE(fetched("delegated-afrinic-latest") == kept);
    // The inputs and the clock are those of the first run, so the table built again has to be the
    // same byte for byte.
    EXPECT_TRUE(fetched("GEOLOC.DAT") == table);

    // The same file put in place by hand: quarnel keeps the old table.
    write_file(dir() + "/delegated-afrinic-latest", "");
    // The checksum file belongs to the earlier contents and would not fit the empty file now in
    // place.
    fs::remove(dir() + "/delegated-afrinic-latest.md5");
    RunResult refused = run_nightly(scratch.path(), dir(), {two_days_on});
    EXPECT_EQ(refused.exit_status, 2) << refused.errors;
    EXPECT_EQ(refused.console, "");
    EXPECT_NE(
        refused.errors.find("quarnel: delegated-afrinic-latest: Not a registry statistics file (no version line)"),
        std::string::npos)
        << refused.errors;
    EXPECT_TRUE(fetched("GEOLOC.DAT") == table);
    const nlohmann::json kept_summary = nlohmann::json::parse(fetched("quarnel-summary.json"));
    EXPECT_EQ(kept_summary["status"], 2);
    EXPECT_EQ(kept_summary["replaced"], false);
    EXPECT_EQ(kept_summary["inputs"][0]["error"], "Not a registry statistics file (no version line)");
}

TEST(FetchCommandLine, HelpVersionAndABadCommandLine) {
    // This test does not use the fixture, so the check in its SetUp does not apply and is made
    // here; no server is started.
    if (!fetch_binary_available()) GTEST_SKIP() << "no quarnel-fetch for $QUARNEL_E2E_RUNNER";
    ScratchDirectory scratch;
    RunResult help = run_fetch(scratch.path(), {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.console.rfind("Usage: quarnel-fetch [OPTIONS] [DIR]\n", 0), 0u);
    RunResult version = run_fetch(scratch.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.console.rfind("quarnel-fetch ", 0), 0u);
    RunResult bad = run_fetch(scratch.path(), {"--retries", "many"});
    // A bad command line gives status 1 and writes to standard error alone, apart from the status
    // 2 of a failed download.
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(bad.errors,
              "quarnel-fetch: --retries needs a whole number from 0 to 100, not \"many\"\nsee quarnel-fetch --help\n");
    EXPECT_EQ(bad.console, "");
}

}  // namespace
}  // namespace quarnel::e2e
