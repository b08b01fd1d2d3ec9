// The mascot draws on file descriptor 2 directly: it is decoration, so write errors are
// ignored, and it never touches standard output.
#include "mascot/mascot.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace plix {

namespace {

constexpr std::string_view ear_line = R"(     /\   /\       )";
constexpr std::string_view head_line = R"(    /  \_/  \      )";

// Indexed by frame number, so the count must match the 13 frames play_mascot runs through and the
// divisor in frame_text. Entry 8, with the closed eyes, is the one held longer.
constexpr std::array<std::string_view, 13> face_lines = {
    R"(--\(  o . o  )/----)", R"(--\( 'O . O' )/----)", R"(--\( 'O . O' )/----)",
    R"(--\( 'O . o  )|----)", R"(--|( 'O . o  )/----)", R"(--\(  o . O' )|----)",
    R"(--|(  o . O' )/----)", R"(--/(  o . o  )\----)", R"(--|(  - . -  )|----)",
    R"(--|(  ^ . ^  )|----)", R"(--\(  ^ . ^  )/----)", R"(--|(  o . o  )|----)",
    R"(--\(  o . o  )/----)",
};
constexpr std::string_view still_face_line = R"(--|(  ^ . ^  )|----)";

constexpr std::string_view coral = "\x1b[38;2;255;111;97m";
constexpr std::string_view gold = "\x1b[38;2;255;211;67m";
constexpr std::string_view blue = "\x1b[38;2;71;145;255m";
constexpr std::string_view turquoise = "\x1b[38;2;64;224;208m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view erase_line = "\r\x1b[2K";
// Five is the height of a frame: ears, head, face, file name and bar. A change to the number of
// lines must be made here and in play_mascot too.
constexpr std::string_view cursor_up_five = "\x1b[5A";
constexpr std::string_view filled_cell = "\xe2\x96\x88";  // U+2588
constexpr std::string_view empty_cell = "\xe2\x96\x91";   // U+2591
constexpr int bar_cells = 28;

// Whether the environment and the terminal allow drawing.
bool animation_allowed() {
    // Any value but "0" switches the animation off.
    const char* off = std::getenv("PLIX_NO_ANIMATION");
    if (off != nullptr && std::string_view(off) != "0") return false;
    return isatty(2) == 1;
}

// A write may take only part of the bytes, so the loop goes on with the rest; an interrupted call
// is repeated, and any other failure drops what is left.
void write_stderr(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(2, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Sleeps the whole duration, resuming after a signal with the time that was left.
void sleep_milliseconds(long ms) {
    // Split because the nanosecond field must stay below one second: 1500 ms gives 1 s and
    // 500000000 ns.
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    timespec left{};
    while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

void append_face_line(std::string& out, std::string_view line, bool colour) {
    out += erase_line;
    if (colour) out += coral;
    out += line;
    if (colour) out += reset;
    out += '\n';
}

// Redraws over the previous frame: it needs five lines above the cursor and leaves the cursor
// below them again. `frame` must be 0 to 12.
std::string frame_text(int frame, std::string_view file_name, bool colour) {
    std::string out(cursor_up_five);
    append_face_line(out, ear_line, colour);
    append_face_line(out, head_line, colour);
    append_face_line(out, face_lines[static_cast<std::size_t>(frame)], colour);
    out += erase_line;
    if (colour) {
        out += blue;
        out += "Transpiling: ";
        out += turquoise;
        out += file_name;
        out += reset;
    } else {
        out += "Transpiling: ";
        out += file_name;
    }
    out += '\n';
    out += erase_line;
    // Counting from one lets the last frame reach 100%; frame 0 gives 1/13, which shows as 2 cells
    // and 8%.
    out += render_progress_bar(static_cast<double>(frame + 1) / 13.0, colour);
    out += '\n';
    return out;
}

}  // namespace

std::string render_progress_bar(double fraction, bool colour) {
    if (!(fraction > 0.0)) fraction = 0.0;  // also maps NaN to 0
    if (fraction > 1.0) fraction = 1.0;
    // Adding 0.5 before the cast rounds to the nearest whole. Cells and percent round separately,
    // so 0.99 fills all 28 cells beside 99%.
    const int filled = static_cast<int>(bar_cells * fraction + 0.5);
    const int percent = static_cast<int>(100 * fraction + 0.5);
    std::string out;
    if (colour) out += coral;
    out += '[';
    for (int cell = 0; cell < bar_cells; ++cell) {
        const bool full = cell < filled;
        if (colour) out += full ? gold : blue;
        out += full ? filled_cell : empty_cell;
    }
    if (colour) {
        out += coral;
        out += "] ";
        out += bold;
        out += gold;
    } else {
        out += "] ";
    }
    const std::string digits = std::to_string(percent);
    // Pads the number to three columns so the line keeps its width from 8% to 100%.
    out.append(digits.size() < 3 ? 3 - digits.size() : 0, ' ');
    out += digits;
    out += '%';
    if (colour) out += reset;
    return out;
}

void play_mascot(std::string_view file_name) {
    if (!animation_allowed()) return;
    const bool colour = std::getenv("NO_COLOR") == nullptr;
    // Makes the five lines that the first frame moves up over, scrolling the terminal if needed.
    write_stderr("\n\n\n\n\n");
    for (int frame = 0; frame < 13; ++frame) {
        write_stderr(frame_text(frame, file_name, colour));
        sleep_milliseconds(frame == 8 ? 70 : 28);
    }
    // Blanks the five lines and returns to the first, so later output starts where the animation
    // stood.
    std::string clear(cursor_up_five);
    for (int line = 0; line < 5; ++line) {
        clear += erase_line;
        clear += '\n';
    }
    clear += cursor_up_five;
    write_stderr(clear);
}

void draw_mascot_art(std::ostream& out) {
    out << ear_line << '\n' << head_line << '\n' << still_face_line << '\n';
}

}  // namespace plix
