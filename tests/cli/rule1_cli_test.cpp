// Rule #1 as a user meets it: the diagnostic lines, the count line, the status, and the
// options that skip the check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using plix::test::file_exists;
using plix::test::read_file;
using plix::test::run_plix_binary;
using plix::test::TempDir;

const std::string three_findings = "int x = 1;\n// y is fine here\n  int y = x;\n";

// Builds the whole of standard error, so a missing, extra or reordered diagnostic fails the
// comparison. The positions and the count of 3 are tied to three_findings and must change with it.
std::string expected_report(const std::string& path) {
    const std::string head = path + ":";
    const std::string tail = " is reserved; user names must be 2+ characters (rule #1)\n";
    return head + "1:5: error: single-letter identifier 'x'" + tail +
           head + "3:7: error: single-letter identifier 'y'" + tail +
           head + "3:11: error: single-letter identifier 'x'" + tail +
           "3 error(s); pass --no-rule1 to bypass.\n";
}

TEST(Rule1Command, ReportsEachFindingAndWritesNothing) {
    TempDir dir;
    const std::string input = dir.write("names.plix", three_findings);
    const std::string output = dir.path() + "/names.cpp";

    const auto to_file = run_plix_binary({input, "--no-animation", "-o", output});
    EXPECT_EQ(to_file.status, 1);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, expected_report(input));
    EXPECT_FALSE(file_exists(output));

    // With no -o the C++ would go to standard output, so the empty out below shows that not even
    // partial code is printed before the refusal.
    const auto to_stdout = run_plix_binary({input, "-g"});
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_EQ(to_stdout.out, "");
    EXPECT_EQ(to_stdout.err, expected_report(input));
}

// Opening or truncating the output before the check has passed would lose the previous contents
// and fail here.
TEST(Rule1Command, LeavesAnExistingOutputFileAlone) {
    TempDir dir;
    const std::string input = dir.write("names.plix", three_findings);
    const std::string output = dir.write("names.cpp", "previous contents\n");
    const auto result = run_plix_binary({input, "--no-animation", "-o", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(output), "previous contents\n");
}

TEST(Rule1Command, NamesThePathAsGiven) {
    TempDir dir;
    dir.write("q.plix", "int q;\n");
    // Running inside the temporary directory lets the relative path resolve, and the leading "./"
    // must come back unchanged in the message.
    const auto result = plix::test::run_command({PLIX_BINARY, "./q.plix"}, {}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "./q.plix:1:5: error: single-letter identifier 'q' is reserved; user names must be 2+ characters "
              "(rule #1)\n1 error(s); pass --no-rule1 to bypass.\n");
}

TEST(Rule1Command, SomeOptionsSkipTheCheck) {
    TempDir dir;
    const std::string input = dir.write("names.plix", three_findings);

    const auto bypass = run_plix_binary({input, "--no-rule1"});
    EXPECT_EQ(bypass.status, 0);
    EXPECT_EQ(bypass.err, "");
    EXPECT_NE(bypass.out.find("int y = x;"), std::string::npos) << bypass.out;

    const auto listing = run_plix_binary({input, "--tokens"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    EXPECT_NE(listing.out.find("[1:5] Identifier  'x'\n"), std::string::npos) << listing.out;

    // Adding -g must not slip #line directives into the round trip, which has to equal the source
    // byte for byte.
    const auto roundtrip = run_plix_binary({input, "--roundtrip", "-g"});
    EXPECT_EQ(roundtrip.status, 0);
    EXPECT_EQ(roundtrip.err, "");
    EXPECT_EQ(roundtrip.out, three_findings);
}

TEST(Rule1Command, CleanFileTranspiles) {
    TempDir dir;
    // The L prefix belongs to the string literal, so it must not be taken for a single-letter
    // identifier.
    const std::string input = dir.write("clean.plix", "int count = 1;\nauto wide = L\"w\";\n");
    const auto result = run_plix_binary({input});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("int count = 1;"), std::string::npos) << result.out;
}

}  // namespace
