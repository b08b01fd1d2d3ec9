// Exact text: each tests/golden/<name>.plix is run through plix from inside tests/golden, and
// standard output must equal <name>.cpp byte for byte. Names starting with "fail_" must exit
// nonzero with empty standard output and standard error equal to <name>.stderr.
// With PLIX_UPDATE_GOLDEN=1 the expectation files are rewritten instead, for review like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::CommandResult;
using plix::test::file_exists;
using plix::test::read_file;
using plix::test::run_command;

const std::string golden_dir = PLIX_TEST_DATA_DIR "/golden";

struct GoldenCase {
    std::string test_name;  // the file stem with every other character made an underscore
    std::string stem;       // bare file name without ".plix"
};

std::string sanitized_name(const std::string& text) {
    std::string name = text;
    for (char& ch : name) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!keep) ch = '_';
    }
    return name;
}

std::vector<GoldenCase> discover_cases() {
    std::vector<std::string> stems;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(golden_dir, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".plix") {
            stems.push_back(entry.path().stem().string());
        }
    }
    std::sort(stems.begin(), stems.end());
    std::vector<GoldenCase> cases;
    for (const std::string& stem : stems) cases.push_back({sanitized_name(stem), stem});
    return cases;
}

bool updating_expectations() {
    const char* value = std::getenv("PLIX_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

bool is_failure_case(const std::string& stem) { return stem.rfind("fail_", 0) == 0; }

std::vector<std::string> extra_arguments(const std::string& stem) {
    const std::string args_path = golden_dir + "/" + stem + ".args";
    std::vector<std::string> words;
    if (!file_exists(args_path)) return words;
    std::istringstream in(read_file(args_path));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void write_expectation(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Names the file in gtest's messages instead of dumping the record's bytes.
void PrintTo(const GoldenCase& item, std::ostream* os) { *os << item.stem; }

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputMatchesExpectationFile) {
    const std::string& stem = GetParam().stem;
    std::vector<std::string> argv{PLIX_BINARY, "--no-animation", stem + ".plix"};
    const std::vector<std::string> extra = extra_arguments(stem);
    argv.insert(argv.end(), extra.begin(), extra.end());
    const CommandResult run = run_command(argv, {}, golden_dir);

    if (is_failure_case(stem)) {
        const std::string stderr_path = golden_dir + "/" + stem + ".stderr";
        if (updating_expectations()) write_expectation(stderr_path, run.err);
        EXPECT_NE(run.status, 0) << "a fail_ case must exit nonzero";
        EXPECT_EQ(run.out, "") << "a fail_ case must write nothing to standard output";
        ASSERT_TRUE(file_exists(stderr_path)) << "missing " << stderr_path;
        EXPECT_EQ(run.err, read_file(stderr_path));
        return;
    }
    const std::string cpp_path = golden_dir + "/" + stem + ".cpp";
    if (updating_expectations() && run.status == 0) write_expectation(cpp_path, run.out);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(file_exists(cpp_path)) << "missing " << cpp_path;
    EXPECT_EQ(run.out, read_file(cpp_path));
}

INSTANTIATE_TEST_SUITE_P(Files, Golden, testing::ValuesIn(discover_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.test_name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
