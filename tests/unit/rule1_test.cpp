// Rule #1: which single-letter names are reported, where, and with which words.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lexer/columns.h"
#include "lexer/lexer.h"
#include "rules/rule1.h"

namespace {

struct Finding {
    int line;
    int col;
    char letter;
    bool operator==(const Finding&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << f.line << ':' << f.col << " '" << f.letter << '\'';
}

// The findings for `source`, with each message checked to name the letter it reports.
std::vector<Finding> findings_for(const std::string& source) {
    std::vector<Finding> found;
    plix::TextArena texts;
    for (const plix::Diagnostic& d : plix::check_rule1(plix::tokenize_text(texts, source))) {
        const std::string quoted = d.message.substr(std::string("single-letter identifier '").size(), 2);
        EXPECT_EQ(quoted.size(), 2U);
        EXPECT_EQ(quoted[1], '\'');
        found.push_back({d.line, d.col, quoted.empty() ? '?' : quoted[0]});
    }
    return found;
}

TEST(Rule1, MessageNamesTheLetterAndTheRule) {
    plix::TextArena texts;
    const std::vector<plix::Diagnostic> found = plix::check_rule1(plix::tokenize_text(texts, "int q = 3;"));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].line, 1);
    EXPECT_EQ(found[0].col, 5);
    EXPECT_EQ(found[0].message,
              "single-letter identifier 'q' is reserved; user names must be 2+ characters (rule #1)");
}

TEST(Rule1, ReportsEveryUnexemptLetterInTokenOrder) {
    const struct {
        std::string source;
        std::vector<Finding> expected;
    } cases[] = {
        {"x = y;", {{1, 1, 'x'}, {1, 5, 'y'}}},  // first token of the file is reported too
        {"int t, x, A, Z;", {{1, 5, 't'}, {1, 8, 'x'}, {1, 11, 'A'}, {1, 14, 'Z'}}},
        {"x = x + x;\n  x++;", {{1, 1, 'x'}, {1, 5, 'x'}, {1, 9, 'x'}, {2, 3, 'x'}}},  // no dedup
        {"a b c d e f i k n o p r s u v w T F", {}},                                    // the 18 exempt
        {"int g, h, j, l, m, q, t, x, y, z;", {{1, 5, 'g'}, {1, 8, 'h'}, {1, 11, 'j'}, {1, 14, 'l'},
                                               {1, 17, 'm'}, {1, 20, 'q'}, {1, 23, 't'}, {1, 26, 'x'},
                                               {1, 29, 'y'}, {1, 32, 'z'}}},
        {"int C = S + W;", {{1, 5, 'C'}, {1, 9, 'S'}, {1, 13, 'W'}}},  // exemption is case-sensitive
        {"$x + 7 + _ + xy + \"q\" + 'q' // q\n/* z */", {}},           // no candidates
        {"x.length", {{1, 1, 'x'}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_for(c.source), c.expected);
    }
}

TEST(Rule1, SkipsMemberAndQualifiedNames) {
    const struct {
        std::string source;
        std::vector<Finding> expected;
    } cases[] = {
        {"point.x + node->y + ns::z + user?.q;", {}},
        {"point. /* note */ x;", {}},
        {"point.// note\n  x;", {}},
        {"::x;", {}},
        {"point.x + y;", {{1, 11, 'y'}}},
        {"value -> /* a */ /* b */ z;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_for(c.source), c.expected);
    }
}

TEST(Rule1, ExemptsTemplateParameterLettersEverywhere) {
    const struct {
        std::string source;
        std::vector<Finding> expected;
    } cases[] = {
        {"template<class U> U twice(U value);", {}},
        {"U early;\ntemplate <typename U> U twice(U value);\nU later;", {}},  // before and after
        {"template class Box<int>; int x;", {{1, 30, 'x'}}},
        {"template; X y;", {{1, 11, 'X'}, {1, 13, 'y'}}},  // ";" comes first: nothing collected
        {"template<class X, class Y = std::map<X, int> > Y go(X); Q q;", {{1, 57, 'Q'}, {1, 59, 'q'}}},
        {"template<template<class Q> class Z> class Wd; Z g; Q h;", {{1, 49, 'g'}, {1, 54, 'h'}}},  // nested
        {"template<class X> X one; Y two;", {{1, 26, 'Y'}}},  // the walk ends at the closing ">"
        {"template<int N> struct Bits { bool get() { return N >= M; } }; int M;",
         {{1, 56, 'M'}, {1, 68, 'M'}}},
        {"template<class X x", {}},                          // a walk that never closes
        {"template x", {{1, 10, 'x'}}},                      // no ";" or "<" after it at all
        {"template", {}},
        // A lambda's template parameters are exempt like a template's.
        {"auto pick = []<typename U>(U val) { return val; };", {}},
        {"auto id = [] /* c */ <class V>(V val) => val; V later;", {}},
        {"bool low = vals[0] < N && M > 2;", {{1, 22, 'N'}, {1, 27, 'M'}}},  // a comparison after "]"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_for(c.source), c.expected);
    }
}

// The lexer splits ">>" into two ">", but a pass-made or hand-made ">>", ">=" or "<=" token
// is no angle bracket: it neither opens nor closes a template parameter walk.
TEST(Rule1, CountsOnlyLoneAngleBracketsInTemplateWalks) {
    using plix::TokenKind;
    plix::TextArena texts;
    const auto punct = [](plix::TokenText text) { return plix::Token::adjacent(TokenKind::Punct, "", text, 1); };
    const auto name = [&texts](plix::TokenText text) {
        return plix::joined_token(texts, TokenKind::Identifier, " ", text, 1);
    };
    // " template< X>>>=<= Y> Z": Z stands in column 23.
    const std::vector<plix::Token> tokens = {
        name("template"), punct("<"),  name("X"), punct(">>"), punct(">="), punct("<="),
        name("Y"),        punct(">"), name("Z"), plix::Token::adjacent(TokenKind::End, "", "", 1)};
    const std::vector<plix::Diagnostic> found = plix::check_rule1(tokens);
    ASSERT_EQ(found.size(), 1U);  // X and Y are parameters; the walk closes at the ">" before Z
    EXPECT_EQ(found[0].col, 23);
}

// An encoding prefix or a literal suffix glued to a literal belongs to the literal.
TEST(Rule1, SkipsEncodingPrefixesAndLiteralSuffixes) {
    const struct {
        std::string source;
        std::vector<Finding> expected;
    } cases[] = {
        {"auto w1 = L\"wide\"; auto w2 = U'x'; auto w3 = LR\"(raw)\"; auto w4 = U\"32\";", {}},
        {"auto w5 = u8\"eight\"; auto w6 = u'c'; auto w7 = UR\"x(raw)x\";", {}},
        {"auto s1 = \"hi\"q; auto s2 = 'c'X; auto s3 = R\"(r)\"y;", {}},
        {"auto g1 = L \"wide\";", {{1, 11, 'L'}}},   // space between: a name, then a literal
        {"auto g2 = \"hi\" q;", {{1, 16, 'q'}}},     // space between: not a suffix
        {"auto g3 = X\"bad\";", {{1, 11, 'X'}}},     // not an encoding prefix
        {"auto g4 = L;", {{1, 11, 'L'}}},
        {"auto g5 = $\"in {tt}\"q;", {{1, 21, 'q'}}},  // an interpolated string takes no suffix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(findings_for(c.source), c.expected);
    }
}

TEST(Rule1, CountsLinesAndColumnsInBytes) {
    EXPECT_EQ(findings_for("// \xc3\xa9t\xc3\xa9\n\n\t  \xc3\xa9 = x;\n"), (std::vector<Finding>{{3, 9, 'x'}}));
}

// Many "template" words before one unclosed "<", or deeply nested lists, still give the
// exact letters (the walks are shared, not repeated per word).
TEST(Rule1, HandlesManyTemplateWordsAndDeepNesting) {
    std::string flat;
    for (int k = 0; k < 20000; ++k) flat += "template ";
    flat += "< class X ";
    EXPECT_EQ(findings_for(flat + "\nX"), std::vector<Finding>{});

    std::string nested;
    for (int k = 0; k < 20000; ++k) nested += "template<";
    nested += "class X";
    for (int k = 0; k < 20000; ++k) nested += " >";  // apart, since ">>" is one token
    const int y_col = static_cast<int>(nested.size()) + 2;
    nested += " Y;";
    EXPECT_EQ(findings_for(nested), (std::vector<Finding>{{1, y_col, 'Y'}}));
}

// The rule as first stated: one walk per "template" from its first ";" or "<", a depth
// count per walk, and sets of letter strings. The check finds the same letters with one
// scan; on token soups of angles, template words and letters both must report the same.
std::vector<Finding> findings_by_literal_walks(const std::vector<plix::Token>& tokens) {
    auto is_punct = [](const plix::Token& t, const char* text) {
        return t.kind == plix::TokenKind::Punct && t.text() == text;
    };
    std::set<std::string> template_letters;
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].kind != plix::TokenKind::Identifier || tokens[k].text() != "template") continue;
        std::size_t stop = k + 1;
        while (stop < tokens.size() && !is_punct(tokens[stop], ";") && !is_punct(tokens[stop], "<")) ++stop;
        if (stop == tokens.size() || is_punct(tokens[stop], ";")) continue;
        int depth = 0;
        for (std::size_t w = stop; w < tokens.size(); ++w) {
            if (tokens[w].kind == plix::TokenKind::Identifier && tokens[w].text().size() == 1) {
                template_letters.insert(std::string(tokens[w].text()));
            }
            if (is_punct(tokens[w], "<")) ++depth;
            if (is_punct(tokens[w], ">") && --depth == 0) break;
        }
    }
    const std::set<std::string> exempt = {"a", "b", "c", "d", "e", "f", "i", "k", "n",
                                          "o", "p", "r", "s", "u", "v", "w", "T", "F"};
    std::vector<Finding> found;
    int previous_code = -1;
    plix::ColumnCounter columns;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const plix::Token& t = tokens[k];
        const std::int32_t col = columns.next(t);
        const bool letter = t.kind == plix::TokenKind::Identifier && t.text().size() == 1 &&
                            std::isalpha(static_cast<unsigned char>(t.text()[0])) != 0;
        const bool member = previous_code >= 0 && (tokens[previous_code].kind == plix::TokenKind::NullSafe ||
                                                   is_punct(tokens[previous_code], ".") ||
                                                   is_punct(tokens[previous_code], "->") ||
                                                   is_punct(tokens[previous_code], "::"));
        const std::string text(t.text());
        if (letter && !exempt.contains(text) && !template_letters.contains(text) && !member) {
            found.push_back({t.line, col, t.text()[0]});
        }
        if (t.kind != plix::TokenKind::LineComment && t.kind != plix::TokenKind::BlockComment) {
            previous_code = static_cast<int>(k);
        }
    }
    return found;
}

TEST(Rule1, TemplateLettersMatchOneWalkPerTemplateWord) {
    const std::vector<std::string> pieces = {"template", "<", ">", ">>", "<=", ";", "X", "Y", "Z",
                                             "t",        "_", "::", ".", "/* c */", "class", "\n"};
    std::mt19937 random(20261220);
    for (int round = 0; round < 2000; ++round) {
        std::string source;
        const int length = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < length; ++k) source += pieces[random() % pieces.size()] + " ";
        SCOPED_TRACE(source);
        plix::TextArena texts;
        EXPECT_EQ(findings_for(source), findings_by_literal_walks(plix::tokenize_text(texts, source)));
    }
}

}  // namespace
