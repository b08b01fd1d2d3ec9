// The loading mascot: an animated face on standard error while the result goes to a file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace plix {

// Plays the 13-frame animation on standard error when it is a terminal and the
// environment allows it (PLIX_NO_ANIMATION, NO_COLOR); otherwise writes nothing.
void play_mascot(std::string_view file_name);

// The progress bar line for `fraction` (clamped to 0..1), without line feed.
std::string render_progress_bar(double fraction, bool colour);

// The still face: three lines, no colour.
void draw_mascot_art(std::ostream& out);

}  // namespace plix
