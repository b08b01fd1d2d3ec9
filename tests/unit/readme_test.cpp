// The language tour in README.md shows real plix output: every PLIX block beside a C++ block
// must transpile to exactly that C++.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The ```cpp blocks of `text`, in order.
std::vector<std::string> code_blocks(const std::string& text) {
    std::vector<std::string> blocks;
    const std::string open = "```cpp\n";
    const std::string close = "\n```";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const std::size_t body = at + open.size();
        const std::size_t end = text.find(close, body);
        if (end == std::string::npos) break;
        blocks.push_back(text.substr(body, end - body));
        at = end + close.size();
    }
    return blocks;
}

TEST(Readme, TourShowsWhatPlixWrites) {
    const std::string readme = plix::test::read_file(PLIX_SOURCE_DIR "/README.md");
    const std::string tour_start = "## A tour of the language";
    const std::size_t from = readme.find(tour_start);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = readme.find("\n## ", from + tour_start.size());
    const std::vector<std::string> blocks = code_blocks(readme.substr(from, to - from));
    ASSERT_GE(blocks.size(), 8u);
    ASSERT_EQ(blocks.size() % 2, 0u);
    for (std::size_t k = 0; k < blocks.size(); k += 2) {
        SCOPED_TRACE(blocks[k]);
        EXPECT_EQ(plix::test::transpile_text(blocks[k] + "\n"), blocks[k + 1] + "\n");
    }
}

}  // namespace
