// The plix command as a user meets it: arguments, streams, exit statuses and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/transpile.h"
#include "emit/output_buffer.h"
#include "lexer/lexer.h"
#include "support/test_support.h"

namespace {

using plix::test::read_file;
using plix::test::run_command;
using plix::test::run_plix_binary;
using plix::test::TempDir;

// Expected on standard output with status 0 for help, and on standard error with status 2 when
// there are no arguments. The comparison is byte for byte, so the trailing spaces in the drawing
// and the UTF-8 bytes of the dash count. The version here and the one in the --version case below
// must change together.
const std::string usage_text =
    "     /\\   /\\       \n"
    "    /  \\_/  \\      \n"
    "--|(  ^ . ^  )|----\n"
    "\n"
    "PLIX 0.1.2 \xe2\x80\x94 source-to-source C++ transpiler\n"
    "\n"
    "usage: plix <input.plix> [-o out.cpp] [-g|--line-directives]\n"
    "            [--tokens] [--roundtrip] [--no-rule1]\n"
    "\n"
    "options:\n"
    "  -o <file>            write generated C++ to a file\n"
    "  -g, --line-directives  map compiler diagnostics to PLIX lines\n"
    "  --tokens             print the lexer token stream\n"
    "  --roundtrip          re-emit the token stream without rewriting\n"
    "  --no-rule1           allow single-letter user identifiers\n"
    "  --no-animation       disable the interactive loading mascot\n"
    "  -h, --help           show this help\n"
    "  --version            show the installed version\n";

// Runs the parser in process, so none of the named files has to exist.
TEST(ArgumentWalk, SetsOptionsByExactWords) {
    const plix::ParsedArguments parsed = plix::parse_arguments(
        {"first.plix", "--tokens", "--roundtrip", "--no-rule1", "-g", "--no-animation", "-o", "a.cpp", "main.plix"});
    ASSERT_FALSE(parsed.finished);
    const plix::Options& opt = parsed.options;
    EXPECT_EQ(opt.input_path, "main.plix");  // the last positional wins
    EXPECT_EQ(opt.output_path, "a.cpp");
    // One check covers five flags: a failure says that some flag was not set, not which one.
    EXPECT_TRUE(opt.show_tokens && opt.roundtrip && opt.no_rule1 && opt.line_directives && opt.no_animation);

    // A repeated -o is no error: "1" is taken first and then replaced by "2".
    const plix::ParsedArguments long_form = plix::parse_arguments({"--line-directives", "x.plix", "-o", "1", "-o", "2"});
    EXPECT_TRUE(long_form.options.line_directives);
    EXPECT_EQ(long_form.options.output_path, "2");
}

// The word after -o is consumed as a path whatever it looks like. In the first row "-g" becomes
// the output path and must not switch on line directives as well; an empty word is accepted in the
// same way.
TEST(ArgumentWalk, OutputTakesTheNextArgumentVerbatim) {
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-o", "-g", "x.plix"}, "-g"},
        {{"-o", "", "x.plix"}, ""},
        {{"-o", "--tokens", "x.plix"}, "--tokens"},
    };
    for (const auto& c : cases) {
        const plix::ParsedArguments parsed = plix::parse_arguments(c.args);
        ASSERT_FALSE(parsed.finished);
        EXPECT_EQ(parsed.options.output_path, c.output);
        // These two flags are the ones the swallowed words would have set, so they show that a
        // word is not used twice.
        EXPECT_FALSE(parsed.options.line_directives);
        EXPECT_FALSE(parsed.options.show_tokens);
    }
}

// Status 2 marks a usage error, and standard output then stays empty. Help and version are
// answered only when they are the sole argument: next to any other word, even a second --version,
// they are unknown options. A trailing -o with no word after it is unknown too. In the row with
// "x.plix" and "", the empty last positional replaces the first, which leaves no input; with "-o"
// and "-g" the only other word has become the output path.
TEST(CommandLine, AnswersHelpVersionAndUsageErrors) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 2, "", usage_text},
        {{"-h"}, 0, usage_text, ""},
        {{"--help"}, 0, usage_text, ""},
        {{"--version"}, 0, "plix 0.1.2\n", ""},
        {{"-h", "x.plix"}, 2, "", "unknown option: -h\n"},
        {{"x.plix", "--help"}, 2, "", "unknown option: --help\n"},
        {{"--version", "--version"}, 2, "", "unknown option: --version\n"},
        {{"x.plix", "-o"}, 2, "", "unknown option: -o\n"},
        {{"-"}, 0, "", ""},  // an empty standard input is an empty program
        {{"x.plix", "--name"}, 2, "", "unknown option: --name\n"},
        {{"--Tokens", "x.plix"}, 2, "", "unknown option: --Tokens\n"},
        {{"-o=out.cpp", "x.plix"}, 2, "", "unknown option: -o=out.cpp\n"},
        {{"-gx", "x.plix"}, 2, "", "unknown option: -gx\n"},
        {{"--tokens"}, 2, "", "error: no input file\n"},
        {{"x.plix", ""}, 2, "", "error: no input file\n"},
        {{"-o", "-g"}, 2, "", "error: no input file\n"},
        {{"--unknown", "--tokens"}, 2, "", "unknown option: --unknown\n"},
    };
    for (const auto& c : cases) {
        // Names the arguments of the failing row, since all rows share the same checks.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto result = run_plix_binary(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The listing takes precedence over --roundtrip and -g, which leave no trace in the output. It
// also comes without the rule #1 check: the lone x is not an exempt letter, yet the status is 0
// and standard error is empty.
TEST(CommandLine, ListsTokens) {
    TempDir dir;
    // The blank line and the two leading spaces put "count" at 3:3, so both line and column
    // counting are tested. The five-byte literal starts at column 11, which puts the ";" at 16,
    // and the final newline puts End at 4:1.
    const std::string input = dir.write("list.plix", "x\n\n  count = \"a b\"; // c\n");
    const auto result = run_plix_binary({input, "--tokens", "--roundtrip", "-g"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "[1:1] Identifier  'x'\n"
              "[3:3] Identifier  'count'\n"
              "[3:9] Punct  '='\n"
              "[3:11] StringLit  '\"a b\"'\n"
              "[3:16] Punct  ';'\n"
              "[3:18] LineComment  '// c'\n"
              "[4:1] End\n");
}

// Covers both states of the output path: a missing file is not created, and an existing one keeps
// its content.
TEST(CommandLine, TokensNeverTouchTheOutputFile) {
    TempDir dir;
    const std::string input = dir.write("t.plix", "ab\n");
    const std::string out_path = dir.path() + "/out.cpp";
    const auto fresh = run_plix_binary({input, "--tokens", "-o", out_path});
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.out, "[1:1] Identifier  'ab'\n[2:1] End\n");
    EXPECT_FALSE(plix::test::file_exists(out_path));

    dir.write("out.cpp", "keep me");
    EXPECT_EQ(run_plix_binary({input, "--tokens", "-o", out_path}).status, 0);
    EXPECT_EQ(read_file(out_path), "keep me");
}

TEST(CommandLine, RoundTripIsByteExactAndSkipsEverythingElse) {
    TempDir dir;
    // Mixes CRLF and LF line ends, a tab before a line end, leading spaces and shorthand that a
    // normal run would rewrite. The names x, y and z would also break rule #1, so status 0 shows
    // that the check is skipped.
    std::string source = "i vector\r\nint x = y ?? z;\t\n p a;\n";
    // The explicit length keeps the bytes after the leading NUL, where a plain C string would
    // stop. The literal spells nine bytes, so a length of 10 takes its terminating NUL too, and
    // the source ends in an unclosed quote followed by a NUL.
    source += std::string("\0\xff\x80 \"open", 10);
    const std::string input = dir.write("rt.plix", source);
    const auto to_stdout = run_plix_binary({input, "--roundtrip", "-g"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, source);
    EXPECT_EQ(to_stdout.err, "");

    const std::string out_path = dir.path() + "/rt.cpp";
    const auto to_file = run_plix_binary({"--roundtrip", input, "-o", out_path});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(read_file(out_path), source);
}

// The input has no final newline, and none may be added. The old output is longer than the new
// one, so overwriting it in place without cutting it would leave a tail behind.
TEST(CommandLine, WritesTheOutputFileExactly) {
    TempDir dir;
    const std::string input = dir.write("plain.plix", "int main() {\n    return 0;\n}");
    const std::string out_path = dir.write("plain.cpp", "old content that is longer than the new one....");
    const auto result = run_plix_binary({input, "-o", out_path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(out_path), "int main() {\n    return 0;\n}");

    const auto empty = run_plix_binary({dir.write("empty.plix", "")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

// Input failures give status 1, apart from the 2 of usage errors, and leave an existing output
// file as it was. A directory gets the same message as a missing file.
TEST(CommandLine, ReportsInputThatCannotBeRead) {
    TempDir dir;
    const std::string out_path = dir.write("existing.cpp", "precious");
    const std::string missing = dir.path() + "/missing.plix";
    const auto result = run_plix_binary({missing, "-o", out_path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: cannot read " + missing + "\n");
    EXPECT_EQ(read_file(out_path), "precious");

    const auto directory = run_plix_binary({dir.path()});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "error: cannot read " + dir.path() + "\n");
}

// A token may span the whole file and holds less than 4 GiB, so larger files are refused before
// they are read; the sparse file costs no disk space or memory.
TEST(CommandLine, RefusesInputLargerThanFourGibibytes) {
    TempDir dir;
    const std::string input = dir.write("huge.plix", "");
    // Extends the empty file to 4294967297 bytes without writing data. The cast comes before the
    // shift because shifting a 32-bit int by 32 is undefined.
    ASSERT_EQ(truncate(input.c_str(), (off_t{1} << 32) + 1), 0);
    const std::string out_path = dir.write("huge.cpp", "precious");
    const auto result = run_plix_binary({input, "-o", out_path, "--no-animation"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + input + " is too large: plix reads files under 4 GiB\n");
    EXPECT_EQ(read_file(out_path), "precious");
}

// Goes through the ways a write can fail: a missing folder, a full device and a closed stream.
// Writes to /dev/full fail with "no space left", which stands in for a full disk.
TEST(CommandLine, ReportsOutputThatCannotBeWritten) {
    TempDir dir;
    const std::string input = dir.write("w.plix", "int main() {}\n");
    const std::string in_missing_dir = dir.path() + "/no/such/dir/out.cpp";
    const auto missing_dir = run_plix_binary({input, "-o", in_missing_dir});
    EXPECT_EQ(missing_dir.status, 1);
    EXPECT_EQ(missing_dir.out, "");
    EXPECT_EQ(missing_dir.err, "error: cannot write " + in_missing_dir + "\n");

    const auto full_file = run_plix_binary({input, "-o", "/dev/full"});
    EXPECT_EQ(full_file.status, 1);
    EXPECT_EQ(full_file.err, "error: cannot write /dev/full\n");

    // The empty mode is a plain transpile. $2 is left unquoted in the shell command so that an
    // empty mode vanishes; quoted, it would arrive as an empty positional and replace the input
    // path. The exec makes the status that of plix itself.
    for (const std::string& mode : {std::string(""), std::string("--tokens"), std::string("--roundtrip")}) {
        SCOPED_TRACE(mode);
        const auto full_stdout =
            run_command({"sh", "-c", "exec \"$0\" \"$1\" $2 > /dev/full", PLIX_BINARY, input, mode});
        EXPECT_EQ(full_stdout.status, 1);
        EXPECT_EQ(full_stdout.err, "error: cannot write standard output\n");
    }
    // Help text is output like any other, so failing to deliver it turns the usual status 0 into
    // 1.
    const auto help_full = run_command({"sh", "-c", "exec \"$0\" --help > /dev/full", PLIX_BINARY});
    EXPECT_EQ(help_full.status, 1);
    EXPECT_EQ(help_full.err, "error: cannot write standard output\n");

    // Here descriptor 1 is not open at all, unlike the full device above, so a file opened by the
    // process could be given that number. The run must still end in the standard output error.
    const auto closed_stdout = run_command({"sh", "-c", "exec \"$0\" \"$1\" >&-", PLIX_BINARY, input});
    EXPECT_EQ(closed_stdout.status, 1);
    EXPECT_EQ(closed_stdout.err, "error: cannot write standard output\n");
}

TEST(CommandLine, FailedWriteKeepsTheExistingFile) {
    TempDir dir;
    // More than 200000 bytes of source, well over the limit set below: 64 blocks are 32 KiB or 64
    // KiB, depending on the block size the shell uses. The current length goes into each name,
    // which keeps the names distinct.
    std::string big;
    while (big.size() < 200000) big += "int value_" + std::to_string(big.size()) + " = 1;\n";
    const std::string input = dir.write("big.plix", big);
    const std::string out_path = dir.write("big.cpp", "precious");
    // A file size limit makes the write fail part-way, as a full disk would.
    const auto result = run_command(
        {"sh", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$1\" -o \"$2\"", PLIX_BINARY, input, out_path});
    // An ignored signal stays ignored across exec, so reaching the limit shows up as a failed
    // write and status 1. Without the trap, XFSZ would kill the process before it could report
    // anything.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: cannot write " + out_path + "\n");
    EXPECT_EQ(read_file(out_path), "precious");
    // The two expected entries are big.plix and big.cpp.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // no temporary file left behind
}

TEST(CommandLine, ReplacedFileKeepsItsMode) {
    TempDir dir;
    const std::string input = dir.write("mode.plix", "int main() {}\n");
    const std::string out_path = dir.write("mode.cpp", "old");
    // Set explicitly so that the expected mode does not depend on the umask of the test run.
    ASSERT_EQ(chmod(out_path.c_str(), 0640), 0);
    EXPECT_EQ(run_plix_binary({input, "-o", out_path}).status, 0);
    struct stat info {};
    ASSERT_EQ(stat(out_path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file(out_path), "int main() {}\n");
}

// The output is written a buffer at a time; several buffers' worth, with rewritten tokens all
// through it, must reach a pipe and a file exactly as the emitters give it as a string. The
// file is transpiled in pieces whose text waits in a temporary file, or in memory when the
// temporary folder cannot hold one.
TEST(CommandLine, WritesOutputLargerThanItsBufferExactly) {
    TempDir dir;
    std::string source = "i vector\n";
    // Large enough that the later pieces' text goes through a temporary file.
    for (int k = 0; source.size() < std::max(plix::output_buffer_bytes, plix::spill_from_bytes); ++k) {
        source += "int value_" + std::to_string(k) + "() => cfg ?? " + std::to_string(k) + ";\n";
        source += "    p $\"item {k}\";\n\n";
    }
    const std::string input = dir.write("big.plix", source);
    const std::string out_path = dir.path() + "/big.cpp";
    // Two directive settings, two temporary folders and two destinations make eight runs, and the
    // runs of one setting share a single expected string.
    for (const bool line_directives : {false, true}) {
        SCOPED_TRACE(line_directives);
        // The expected text comes from the in-process pipeline over the whole token list. A new
        // Rewriter for each setting keeps one round's state out of the next, and the input path is
        // the same one the binary receives.
        plix::Rewriter rw;
        rw.tokens = plix::tokenize_text(rw.texts, source);
        const std::string expected = plix::run_pipeline(rw, line_directives, input);
        // Keeps the test meaningful if the buffer size changes: the output must fill the buffer
        // more than twice.
        ASSERT_GT(expected.size(), 2 * plix::output_buffer_bytes);
        // The second folder does not exist, so no temporary file can be made there and the waiting
        // text has to stay in memory.
        for (const std::string& temporary_folder : {std::string("/tmp"), dir.path() + "/missing"}) {
            SCOPED_TRACE(temporary_folder);
            const std::map<std::string, std::string> env = {{"TMPDIR", temporary_folder}};
            std::vector<std::string> args = {input, "--no-rule1", "--no-animation"};
            if (line_directives) args.push_back("-g");
            const auto to_pipe = run_plix_binary(args, env);
            EXPECT_EQ(to_pipe.status, 0);
            EXPECT_EQ(to_pipe.err, "");
            EXPECT_TRUE(to_pipe.out == expected);  // not EXPECT_EQ: a difference would print megabytes
            // Only the destination is added to the same arguments, so a difference between the two
            // runs can come only from the way the output is written.
            args.insert(args.end(), {"-o", out_path});
            const auto to_file = run_plix_binary(args, env);
            EXPECT_EQ(to_file.status, 0);
            EXPECT_EQ(to_file.out, "");
            EXPECT_TRUE(read_file(out_path) == expected);
        }
    }
    // The round trip writes the source a stretch at a time, to a pipe and to a file.
    const auto round_trip = run_plix_binary({input, "--roundtrip"});
    EXPECT_EQ(round_trip.status, 0);
    EXPECT_TRUE(round_trip.out == source);
    const auto round_trip_to_file = run_plix_binary({input, "--roundtrip", "-o", out_path});
    EXPECT_EQ(round_trip_to_file.status, 0);
    EXPECT_TRUE(read_file(out_path) == source);
}

// A file done on threads (from 256 KiB) or from 4 MiB on: the later pieces' text waits beside
// the output file, after the first piece's text as guessed before the rest of the file is
// known. Whether the guess holds (the first piece prints) or not (only later pieces print, so
// the lines added after the includes differ), the file that replaces the old one holds the
// whole text with the old file's mode, and no temporary file is left.
TEST(CommandLine, LargeOutputReplacesTheFileWhetherOrNotItsStartWasGuessed) {
    // 1 MiB is past the 256 KiB where threads begin but short of the size where spilling begins;
    // the second size reaches that one.
    for (const std::size_t size : {std::size_t{1} << 20, plix::spill_from_bytes}) {
        for (const bool prints_at_start : {true, false}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, prints at start: " << prints_at_start);
            TempDir dir;
            std::string source = "i vector\n";
            // Runs only when the start must not print. The 4000 lines come to about 79 KB of plain
            // declarations, which keeps the first print out of the first piece.
            for (int k = 0; !prints_at_start && k < 4000; ++k) {
                source += "int plain_" + std::to_string(k) + " = 1;\n";
            }
            // Fills up to the wanted size with functions that print. When the loop above was
            // skipped, these start right after the first line.
            for (int k = 0; source.size() < size; ++k) {
                source += "void show_" + std::to_string(k) + "(int k) { p $\"item {k}\"; }\n";
            }
            const std::string input = dir.write("large.plix", source);
            const std::string out_path = dir.write("large.cpp", "old");
            ASSERT_EQ(chmod(out_path.c_str(), 0640), 0);
            plix::Rewriter rw;
            rw.tokens = plix::tokenize_text(rw.texts, source);
            // Line directives are off here, matching the command below, which does not pass -g.
            const std::string expected = plix::run_pipeline(rw, false, input);
            const auto result = run_plix_binary({input, "-o", out_path, "--no-animation"});
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(read_file(out_path) == expected);  // not EXPECT_EQ: a difference would print megabytes
            struct stat info {};
            ASSERT_EQ(stat(out_path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0640u);
            // Only large.plix and large.cpp may remain. The count is exact because each round has
            // a folder of its own.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
        }
    }
}

// The run does not pass --no-animation, so the silence on standard error does not rest on that
// flag.
TEST(CommandLine, WithoutATerminalTheMascotWritesNothing) {
    TempDir dir;
    const std::string input = dir.write("m.plix", "int main() {}\n");
    const auto result = run_plix_binary({input, "-o", dir.path() + "/m.cpp"}, {{"PLIX_NO_ANIMATION", "\x01unset"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}

}  // namespace

namespace {

TEST(CommandLine, ExhaustedMemoryIsReportedNotAborted) {
    plix::test::TempDir dir;
    std::string line = "int value = compute(items[index], 42);\n";
    // One namespace around it all: a file with no place to cut into pieces is lexed whole.
    std::string source = "namespace huge {\n";
    while (source.size() < (24u << 20)) source += line;
    // A line of 39 bytes holds 13 tokens, so 24 MiB of them make about 8.4 million tokens. The
    // limit of 128 MiB would leave about 16 bytes for each, even if the source text and the
    // program took no room.
    source += "}\n";
    const std::string input = dir.write("huge.plix", source);
    const std::string out_path = dir.write("huge.cpp", "precious");
    // 128 MiB of address space: the file is read, but its tokens do not fit.
    const auto result = plix::test::run_command(
        {"sh", "-c", "ulimit -v 131072; exec \"$0\" \"$1\" -o \"$2\"", PLIX_UNSANITIZED_BINARY, input, out_path});
    // An AddressSanitizer build reserves far more address space than the limit allows, which is
    // why this test runs a separate binary. Status 1 with a message shows that the failed
    // allocation was handled, where an abort would end in a signal.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "error: out of memory\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(plix::test::read_file(out_path), "precious");
}

}  // namespace

namespace {

// Zero times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

TEST(CommandLine, RefusesGeneratedCodeThatGrowsWithoutBound) {
    // Each row trips a different limit. The 2000 chained fallbacks exceed the 64 nesting levels.
    // The 40 in the second row pass that check, but their generated text grows too large; that
    // source is only 911 bytes, so 32 times the input adds about 29 KB and the limit is
    // practically 256 MiB.
    const struct {
        std::string name, source, message;
    } cases[] = {
        {"deep.plix", "int main() { auto value = " + repeated("holder?.item ?? ", 2000) + "0; }\n",
         "error: deep.plix: constructs nested more than 64 levels deep; nothing was written\n"},
        {"doubling.plix", "int main() { auto value = " + repeated("holder?.item?.part ?? ", 40) + "0; }\n",
         "error: doubling.plix: generated code would exceed 256 MiB plus 32 times the input (nested or repeated "
         "constructs); nothing was written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write(c.name, c.source);
        const std::string out_path = dir.write("out.cpp", "precious");
        // Runs inside the temporary folder with a bare file name, so the message contains
        // "deep.plix" and can be compared with a fixed text.
        const auto result = run_command({PLIX_BINARY, c.name, "-o", out_path, "--no-animation"}, {}, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(read_file(out_path), "precious");
        // Decided before any output is started, so standard output gets nothing either.
        const auto to_stdout = run_command({PLIX_BINARY, c.name, "--no-animation"}, {}, dir.path());
        EXPECT_EQ(to_stdout.status, 1);
        EXPECT_EQ(to_stdout.out, "");
        EXPECT_EQ(to_stdout.err, c.message);
    }
}

// The counterpart of the nesting refusal above: 60 chained fallbacks stay just below the limit of
// 64 and must still be accepted.
TEST(CommandLine, DeepButBoundedNestingStillTranspiles) {
    TempDir dir;
    const std::string input =
        dir.write("ok.plix", "int main() { auto value = " + repeated("holder?.item ?? ", 60) + "0; }\n");
    const auto result = run_plix_binary({input, "--no-rule1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Looks only for the innermost fallback, the final 0 converted to the type of the item before
    // it. Finding it shows that the rewriting reached the deepest level, without fixing the rest
    // of the long output.
    EXPECT_NE(result.out.find("static_cast<decltype(((holder))->item)>(0)"), std::string::npos);
}

}  // namespace
