/*
 * Checks the mascot animation and its progress bar at two levels. The first tests call the drawing
 * functions directly and compare exact bytes, escape sequences included. The rest run the built
 * binary on a pseudo-terminal through stderr_on_terminal and compare the bytes captured there with
 * plain_drawing or with single coloured fragments. plain_drawing takes its bars from
 * render_progress_bar, so those comparisons lean on the direct bar tests for the bar's own
 * correctness.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "mascot/mascot.h"
#include "support/test_support.h"

namespace {

const std::string filled = "\xe2\x96\x88";
const std::string empty = "\xe2\x96\x91";

// Each bar cell is a three-byte string, so the single-character fill constructor of std::string
// cannot build a run of them.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

TEST(ProgressBar, PlainBarsAtTheEnds) {
    // One thirteenth of 28 cells is 2.15, giving 2 filled and 26 empty; 7.7 percent prints as 8,
    // padded to three columns.
    EXPECT_EQ(plix::render_progress_bar(1.0 / 13.0, false), "[" + repeat(filled, 2) + repeat(empty, 26) + "]   8%");
    EXPECT_EQ(plix::render_progress_bar(1.0, false), "[" + repeat(filled, 28) + "] 100%");
    // Fractions outside 0 to 1 are clamped, so -3.0 draws the empty bar and 7.0 the full one.
    EXPECT_EQ(plix::render_progress_bar(-3.0, false), "[" + repeat(empty, 28) + "]   0%");
    EXPECT_EQ(plix::render_progress_bar(7.0, false), "[" + repeat(filled, 28) + "] 100%");
}

TEST(ProgressBar, FrameValuesFollowTheRounding) {
    // Pairs of filled cells and percent, each rounded to nearest on its own. For c = 3, 4/13 of 28
    // is 8.62, so 9 cells, and 30.8 percent becomes 31.
    const int expected[13][2] = {{2, 8},   {4, 15},  {6, 23},  {9, 31},  {11, 38}, {13, 46}, {15, 54},
                                 {17, 62}, {19, 69}, {22, 77}, {24, 85}, {26, 92}, {28, 100}};
    for (int c = 0; c < 13; ++c) {
        SCOPED_TRACE(c);
        const std::string percent = std::to_string(expected[c][1]);
        const std::string bar = "[" + repeat(filled, expected[c][0]) + repeat(empty, 28 - expected[c][0]) + "] " +
                                std::string(3 - percent.size(), ' ') + percent + "%";
        EXPECT_EQ(plix::render_progress_bar((c + 1) / 13.0, false), bar);
    }
}

TEST(ProgressBar, ColourPrecedesEveryCell) {
    const std::string coral = "\x1b[38;2;255;111;97m";
    const std::string gold = "\x1b[38;2;255;211;67m";
    const std::string blue = "\x1b[38;2;71;145;255m";
    const std::string bar = plix::render_progress_bar(0.5, true);
    // The colour is repeated before every cell, even between equal neighbours, and a single reset
    // closes the whole bar.
    EXPECT_EQ(bar, coral + "[" + repeat(gold + filled, 14) + repeat(blue + empty, 14) + coral + "] \x1b[1m" + gold +
                       " 50%\x1b[0m");
}

TEST(MascotArt, StillFaceHasThreeLines) {
    std::ostringstream out;
    plix::draw_mascot_art(out);
    EXPECT_EQ(out.str(), "     /\\   /\\       \n    /  \\_/  \\      \n--|(  ^ . ^  )|----\n");
}

// Runs plix with standard error on a raw pseudo-terminal and returns what it drew there.
std::string stderr_on_terminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               int& status) {
    int master = -1;
    termios raw{};
    // Raw mode turns off output processing; otherwise the terminal would turn each "\n" into
    // "\r\n" and the exact comparisons would fail.
    cfmakeraw(&raw);
    // forkpty puts the child's standard input, output and error all on this terminal, so generated
    // code written to standard output is captured too.
    const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            // A marker value stands for removing the variable, because an empty value is a
            // separate case that the tests also need.
            if (value == "\x01unset") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::vector<char*> argv{const_cast<char*>(PLIX_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit keeps the forked copy of the test program from
        // running its exit handlers or flushing inherited buffers.
        _exit(127);
    }
    std::string drawn;
    char buffer[4096];
    // The output is drained before waitpid, since a child blocked on a full terminal buffer would
    // never exit.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            drawn.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(master);
    int raw_status = 0;
    waitpid(pid, &raw_status, 0);
    // A child ended by a signal gives -1, which equals no real exit code.
    status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
    return drawn;
}

// Indexed by frame, so the order is part of what is tested.
const std::string faces[13] = {
    "--\\(  o . o  )/----", "--\\( 'O . O' )/----", "--\\( 'O . O' )/----", "--\\( 'O . o  )|----",
    "--|( 'O . o  )/----", "--\\(  o . O' )|----", "--|(  o . O' )/----", "--/(  o . o  )\\----",
    "--|(  - . -  )|----", "--|(  ^ . ^  )|----", "--\\(  ^ . ^  )/----", "--|(  o . o  )|----",
    "--\\(  o . o  )/----"};

// The exact drawing without colour for a given file name.
std::string plain_drawing(const std::string& name) {
    // Five line feeds reserve the rows; each frame then moves up five, and clears and rewrites
    // every row.
    std::string out = "\n\n\n\n\n";
    for (int c = 0; c < 13; ++c) {
        out += "\x1b[5A";
        out += "\r\x1b[2K     /\\   /\\       \n";
        out += "\r\x1b[2K    /  \\_/  \\      \n";
        out += "\r\x1b[2K" + faces[c] + "\n";
        out += "\r\x1b[2KTranspiling: " + name + "\n";
        out += "\r\x1b[2K" + plix::render_progress_bar((c + 1) / 13.0, false) + "\n";
    }
    // The closing sequence blanks the five rows and moves back up, leaving the cursor where the
    // drawing began.
    out += "\x1b[5A" + repeat("\r\x1b[2K\n", 5) + "\x1b[5A";
    return out;
}

class MascotOnTerminal : public testing::Test {
protected:
    // dir must stay declared first: members are initialized in declaration order, and both paths
    // below are built from it.
    plix::test::TempDir dir;
    std::string input = dir.write("face.plix", "int main() {}\n");
    std::string output = dir.path() + "/face.cpp";
};

TEST_F(MascotOnTerminal, DrawsThirteenFramesWithoutColourWhenNoColorIsEmpty) {
    int status = -1;
    // An empty NO_COLOR still turns colour off, while "0" for PLIX_NO_ANIMATION leaves the
    // animation on.
    const std::string drawn =
        stderr_on_terminal({input, "-o", output}, {{"NO_COLOR", ""}, {"PLIX_NO_ANIMATION", "0"}}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(drawn, plain_drawing(input));
    EXPECT_EQ(plix::test::read_file(output), "int main() {}\n");
}

TEST_F(MascotOnTerminal, UsesColourWhenNoColorIsUnset) {
    int status = -1;
    const std::string drawn =
        stderr_on_terminal({input, "-o", output}, {{"NO_COLOR", "\x01unset"}, {"PLIX_NO_ANIMATION", "\x01unset"}}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(drawn.find("\r\x1b[2K\x1b[38;2;255;111;97m--\\(  o . o  )/----\x1b[0m\n"), std::string::npos);
    EXPECT_NE(drawn.find("\x1b[38;2;71;145;255mTranspiling: \x1b[38;2;64;224;208m" + input + "\x1b[0m\n"),
              std::string::npos);
    EXPECT_NE(drawn.find(plix::render_progress_bar(1.0, true)), std::string::npos);
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\x1b[5A");
}

TEST_F(MascotOnTerminal, StaysSilentWhenTurnedOff) {
    // Set values other than "0" silence the drawing here, even "" and "00". The last two rows
    // unset the variable, so that only the flag or the absent -o can be the cause.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    } cases[] = {
        {{input, "-o", output}, {{"PLIX_NO_ANIMATION", "1"}}},
        {{input, "-o", output}, {{"PLIX_NO_ANIMATION", ""}}},
        {{input, "-o", output}, {{"PLIX_NO_ANIMATION", "00"}}},
        {{input, "-o", output, "--no-animation"}, {{"PLIX_NO_ANIMATION", "\x01unset"}}},
        {{input}, {{"PLIX_NO_ANIMATION", "\x01unset"}}},  // no -o: the result goes to standard output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.env));
        int status = -1;
        const std::string drawn = stderr_on_terminal(c.args, c.env, status);
        EXPECT_EQ(status, 0);
        // Without -o the terminal shows the generated code and nothing else.
        EXPECT_EQ(drawn, c.args.size() == 1 ? "int main() {}\n" : "");
    }
}

TEST_F(MascotOnTerminal, PlaysBeforeTheInputIsOpened) {
    int status = -1;
    const std::string missing = dir.path() + "/missing.plix";
    const std::string drawn = stderr_on_terminal({missing, "-o", output}, {{"NO_COLOR", "1"}}, status);
    EXPECT_EQ(status, 1);
    // The full animation precedes the error, which shows that a missing input is noticed only
    // after the last frame is erased.
    EXPECT_EQ(drawn, plain_drawing(missing) + "error: cannot read " + missing + "\n");
    EXPECT_FALSE(plix::test::file_exists(output));
}

}  // namespace
