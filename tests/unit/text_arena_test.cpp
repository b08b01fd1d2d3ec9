// The arena that owns created texts: every view it gives stays valid and unchanged while it
// grows, whatever the sizes, and moving the arena keeps them valid too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "lexer/text_arena.h"

namespace {

using plix::TextArena;
using plix::TokenText;

TEST(TextArena, KeptTextsSurviveLaterGrowthAndAMove) {
    TextArena arena;
    std::vector<std::string> expected;
    std::vector<TokenText> kept;
    // Small texts fill several blocks; every seventh one is large enough for a block of its own.
    for (int k = 0; k < 5000; ++k) {
        std::string text = "text " + std::to_string(k);
        if (k % 7 == 0) text.append(static_cast<std::size_t>(10000 + k), static_cast<char>('a' + k % 26));
        expected.push_back(text);
        kept.push_back(arena.keep(text));
        text.assign(text.size(), '#');  // the arena holds a copy, not the caller's bytes
    }
    const TextArena moved = std::move(arena);
    for (std::size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k].view(), expected[k]) << "text " << k;
}

TEST(TextArena, JoinsPartsAndGivesEmptyTextsNoStorage) {
    TextArena arena;
    EXPECT_EQ(arena.keep_joined({"std::", "", "vector"}).view(), "std::vector");
    EXPECT_TRUE(arena.keep(std::string_view()).empty());
    EXPECT_TRUE(arena.keep_joined({"", ""}).empty());
    const std::string big(70000, 'x');
    EXPECT_EQ(arena.keep_joined({big, "!"}).view(), big + "!");
}

// A large finished text is taken over, not copied; a short one is copied into a block.
TEST(TextArena, TakesOverLargeStringsAndCopiesShortOnes) {
    TextArena arena;
    std::string large(20000, 'x');
    const char* const large_bytes = large.data();
    const TokenText kept_large = arena.keep(std::move(large));
    EXPECT_EQ(kept_large.data(), large_bytes);
    EXPECT_EQ(kept_large.size(), 20000u);
    std::string small = "short text";
    const TokenText kept_small = arena.keep(std::move(small));
    EXPECT_EQ(kept_small.view(), "short text");
}

// Tokens are views into the adopted source; the source keeps its place however short it is.
TEST(TextArena, TokensOfAnAdoptedTextPointIntoIt) {
    TextArena arena;
    const std::vector<plix::Token> tokens = plix::tokenize_text(arena, "a b");
    const std::vector<plix::Token> more = plix::tokenize_text(arena, std::string(100, ' ') + "c");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text().view(), "a");
    EXPECT_EQ(tokens[1].leading().view(), " ");
    EXPECT_EQ(tokens[1].text().data(), tokens[0].text().data() + 2);
    EXPECT_EQ(more[0].text().view(), "c");
}

}  // namespace
