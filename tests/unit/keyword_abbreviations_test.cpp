/*
 * Checks that short words such as c, k and nil are replaced by their C++ keywords only where they
 * stand as words of their own. The tests run the expansion pass alone on source text and compare
 * the result; the neighbours of a word decide whether it counts as a member, a qualifier, a
 * literal affix or a keyword. Fixed cases pin the expansions and the exceptions, while a generated
 * input compares the pass with the table returned by keyword_abbreviations(). The remaining tests
 * look at the table object itself and at the token fields the pass must leave alone.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace {

using plix::test::run_single_pass;

// The word e depends on what precedes it: alone it gives enum class, but after using it gives
// enum, and a comment in between does not hide the using.
TEST(KeywordAbbreviations, ExpandsFreeStandingWords) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"c Point { pub: k int value; };", "class Point { public: const int value; };"},
        {"f (a i = 0; i < count; ++i)", "for (auto i = 0; i < count; ++i)"},
        {"e Color { Red, Green };", "enum class Color { Red, Green };"},
        {"u e Color;", "using enum Color;"},
        {"using /* c */ e Color;", "using /* c */ enum Color;"},
        {"ptr = nil;", "ptr = nullptr;"},
        {"r 0;", "return 0;"},
        {"w (x) { b; cont; } el d p;", "while (x) { break; continue; } else delete p;"},
        {"s S : pub B { v void g() o; };", "struct S : public B { virtual void g() override; };"},
        {"n app { ke int N = 1; }", "namespace app { constexpr int N = 1; }"},
        {"pri: pro: op", "private: protected: operator"},
        {"int pro = 0;", "int protected = 0;"},  // a name equal to an abbreviation is expanded too
        {"r /* why */ x;", "return /* why */ x;"},
        {"u u;", "using using;"},                 // a replaced text is not looked up again
        {"r\"done\";", "return\"done\";"},        // not a literal prefix: still a keyword
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::expand_keyword_abbreviations, c.input), c.expected);
    }
}

// A word after ., ->, ?. or :: or before :: is a name, and comments between the two are skipped
// when looking for that neighbour. A prefix or suffix that touches a literal belongs to the
// literal.
TEST(KeywordAbbreviations, LeavesMembersQualifiersAndLiteralAffixesAlone) {
    const std::string cases[] = {
        "obj.c", "ptr->k", "std::f", "node?.n", "c::size", "obj. /* x */ r", "c /* x */ :: value",
        "auto greeting = \"hi\"s;",  // standard string literal suffix
        "u\"text\"", "u8\"text\"", "U'x'", "L\"wide\"", "uR\"(raw)\"",
        "\"a\"sv + 'x'b + R\"(y)\"s",
        "p x; i y; which z; li q;",  // consumed by their own passes, not in the table
        "\"c f r\" // el nil",
        "cl fo ret E",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_single_pass(plix::expand_keyword_abbreviations, input), input);
    }
}

// Here op is expanded although it follows ::, which protects other words. What comes after it
// decides: op<( and op()( name an operator and its parameter list, whereas op(x) is a call and op
// = 1 has no parenthesis after the symbol. After a dot it stays a member name even when < and (
// follow.
TEST(KeywordAbbreviations, OperatorDefinedOutOfLine) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"bool Version::op<(k Version& rhs) k", "bool Version::operator<(const Version& rhs) const"},
        {"bool Version::op==(k Version& rhs)", "bool Version::operator==(const Version& rhs)"},
        {"a Version::op<=>(k Version&)", "auto Version::operator<=>(const Version&)"},
        {"int& Grid::op[](int at)", "int& Grid::operator[](int at)"},
        {"int Fn::op()(int at)", "int Fn::operator()(int at)"},
        {"Big& Big::op+=(k Big& more)", "Big& Big::operator+=(const Big& more)"},
        {"Node* Iter::op->()", "Node* Iter::operator->()"},
        // A qualified name `op` that is no operator keeps its text.
        {"ns::op(x);", "ns::op(x);"},
        {"ns::op = 1;", "ns::op = 1;"},
        {"obj.op<(1)", "obj.op<(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::expand_keyword_abbreviations, c.input), c.expected);
    }
}

// Unlike the member and qualifier checks, this one does not look past comments: one between u and
// the literal separates them just as a blank does.
TEST(KeywordAbbreviations, AffixesNeedToTouchTheLiteral) {
    const struct {
        std::string input, expected;
    } cases[] = {
        {"u \"text\";", "using \"text\";"},   // a blank before the literal: a word of its own
        {"\"hi\" s", "\"hi\" struct"},        // a blank after the literal likewise
        {"u /* x */\"t\"", "using /* x */\"t\""},
        {"f\"x\"", "for\"x\""},               // only u8, u, U and L are prefixes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run_single_pass(plix::expand_keyword_abbreviations, c.input), c.expected);
    }
}

// Adding or removing an entry means changing this count. The word e is absent because it has no
// single expansion, so the pass must treat it apart from the table.
TEST(KeywordAbbreviations, TableHoldsTheTwentyOneEntries) {
    const auto& table = plix::keyword_abbreviations();
    EXPECT_EQ(table.size(), 21u);
    EXPECT_EQ(table.at("cont"), "continue");
    EXPECT_EQ(table.at("ke"), "constexpr");
    EXPECT_EQ(table.count("e"), 0u);
    EXPECT_EQ(table.count("p"), 0u);
}

// Every word of up to three letters, and every abbreviation with a letter more, stands after
// leadings that change from word to word: exactly the table's words are expanded, and each
// shows its own leading, however many of its kind came before.
TEST(KeywordAbbreviations, ExpandsExactlyTheWordsOfTheTable) {
    // The expected text comes from this same table, so the test proves which words are replaced
    // and that their leadings survive; the wording of the expansions rests on the fixed cases
    // above.
    const auto& table = plix::keyword_abbreviations();
    std::vector<std::string> words;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (char a : letters) {
        words.push_back(std::string(1, a));
        words.push_back(std::string(1, static_cast<char>(a - 'a' + 'A')));
        for (char b : letters) {
            words.push_back(std::string{a, b});
            for (char c : letters) words.push_back(std::string{a, b, c});
        }
    }
    // An extra letter catches matching by prefix: contx must not become continuex. Shorter results
    // may repeat words from the loops above, which does no harm, and the table's iteration order
    // does not matter, since input and expected are built together from words.
    for (const auto& entry : table) {
        for (char extra : letters) words.push_back(std::string(entry.first) + extra);
    }
    const std::string leadings[] = {" ", "\n", "\n    ", "\t", "  ", "\n\n", "\n        "};
    std::string input, expected;
    for (std::size_t k = 0; k < words.size(); ++k) {
        // Seven leadings taken in turn give neighbouring words different ones, so a leading
        // carried over from an earlier token would show up in the output.
        const std::string& leading = leadings[k % std::size(leadings)];
        const auto found = table.find(words[k]);
        // The pass handles e outside the table, so its expansion is written out here. The
        // semicolon that ends the previous word keeps using from standing directly before it,
        // hence enum class and not enum.
        const std::string expansion = words[k] == "e"            ? "enum class"
                                      : found == table.end() ? words[k]
                                                             : std::string(found->second);
        input += leading + words[k] + ";";
        expected += leading + expansion + ";";
    }
    EXPECT_EQ(run_single_pass(plix::expand_keyword_abbreviations, input), expected);
}

TEST(KeywordAbbreviations, TableIsBuiltOnceAcrossThreads) {
    // Each thread writes its own element and both are joined before the reads, so the array needs
    // no lock. The threads compete for the first build only if nothing in the process has asked
    // for the table earlier.
    const void* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &plix::keyword_abbreviations(); });
    std::thread second([&] { seen[1] = &plix::keyword_abbreviations(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &plix::keyword_abbreviations());
}

TEST(KeywordAbbreviations, ChangesTextsOnly) {
    plix::Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "x;\n   nil");
    const std::size_t before = rw.tokens.size();
    plix::expand_keyword_abbreviations(rw);
    // An assertion, not an expectation, because the index below relies on the count: x, the
    // semicolon, nil and the End token.
    ASSERT_EQ(rw.tokens.size(), before);
    const plix::Token& keyword = rw.tokens[2];
    EXPECT_EQ(keyword.text(), "nullptr");
    // The kind stays Identifier even though nullptr is a C++ keyword, so code after this pass has
    // to recognise keywords by their text.
    EXPECT_EQ(keyword.kind, plix::TokenKind::Identifier);
    EXPECT_EQ(keyword.leading(), "\n   ");
    EXPECT_EQ(keyword.line, 2);
}

}  // namespace
