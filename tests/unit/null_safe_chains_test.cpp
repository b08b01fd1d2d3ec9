#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "passes/passes.h"
#include "support/test_support.h"

namespace plix {
// The first version of the pass, which copies every token (null_safe_chains.cpp).
void rewrite_null_safe_chains_by_copying(Rewriter& rw);
}  // namespace plix

namespace {

using plix::Rewriter;
using plix::TokenKind;
using plix::test::run_single_pass;

using Case = plix::test::PassCase;

void expect_cases(const std::vector<Case>& cases) { plix::test::expect_pass_cases(plix::rewrite_null_safe_chains, cases); }

// One link over `base` with member `member`, temporary number `n`, empty value `empty`.
std::string one_link(const std::string& base, const std::string& member, int n, const std::string& empty,
                     const std::string& indent = "") {
    const std::string t = "_plix_chain_" + std::to_string(n);
    return "([&]() -> decltype(((" + base + "))->" + member + ")\n" + indent + "{\n" + indent + "    auto&& " + t +
           " = (" + base + ");\n" + indent + "    if (!" + t + ") return " + empty + ";\n" + indent +
           "    return " + t + "->" + member + ";\n" + indent + "}())";
}

TEST(NullSafeChains, WritesTheEightLineExample) {
    const std::string expected =
        "int main() {\n"
        "    auto city = ([&]() -> decltype((((user))->address)->city)\n"
        "    {\n"
        "        auto&& _plix_chain_0 = (user);\n"
        "        if (!_plix_chain_0) return decltype((((user))->address)->city){};\n"
        "        auto&& _plix_chain_1 = _plix_chain_0->address;\n"
        "        if (!_plix_chain_1) return decltype((((user))->address)->city){};\n"
        "        return _plix_chain_1->city;\n"
        "    }());\n"
        "}\n";
    EXPECT_EQ(run_single_pass(plix::rewrite_null_safe_chains,
                              "int main() {\n    auto city = user?.address?.city;\n}\n"),
              expected);
}

TEST(NullSafeChains, WritesFallbackAsStaticCast) {
    const std::string type = "decltype((((user))->address)->city)";
    const std::string empty = "static_cast<" + type + ">(fallback_city)";
    const std::string expected = "auto city = ([&]() -> " + type +
                                 "\n{\n    auto&& _plix_chain_0 = (user);\n    if (!_plix_chain_0) return " + empty +
                                 ";\n    auto&& _plix_chain_1 = _plix_chain_0->address;\n    if (!_plix_chain_1) return " +
                                 empty + ";\n    return _plix_chain_1->city;\n}());";
    EXPECT_EQ(run_single_pass(plix::rewrite_null_safe_chains, "auto city = user?.address?.city ?? fallback_city;"),
              expected);
}

TEST(NullSafeChains, RewritesChainForms) {
    const std::string user_name = one_link("user", "name", 0, "decltype(((user))->name){}");
    expect_cases({
        {"user?.name", user_name},
        {"user?.name.size()", user_name + ".size()"},
        {"user?.name ?? \"anonymous\";",
         one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(\"anonymous\")") + ";"},
        {"f(user?.name ?? other, 2)", "f(" + one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(other)") + ", 2)"},
        {"cfg.user?.name", one_link("cfg.user", "name", 0, "decltype(((cfg.user))->name){}")},
        {"find(id)?.name", one_link("find(id)", "name", 0, "decltype(((find(id)))->name){}")},
        {"x = user /* c */ ?.name;", "x = " + one_link("user /* c */", "name", 0, "decltype(((user /* c */))->name){}") + ";"},
        {"x = user?. /* a */ name /* b */ ;", "x = " + one_link("user", "name", 0, "decltype(((user))->name){}") + " ;"},
    });
}

TEST(NullSafeChains, IndentsAtTheLineOfTheFirstLink) {
    expect_cases({
        // No line feed before the first line: no indentation.
        {"\t  v = user?.name;", "\t  v = " + one_link("user", "name", 0, "decltype(((user))->name){}") + ";"},
        {"if (ok)\n\t  v = user?.name;",
         "if (ok)\n\t  v = " + one_link("user", "name", 0, "decltype(((user))->name){}", "\t  ") + ";"},
    });
}

TEST(NullSafeChains, LeavesIncompleteChainsUnchanged) {
    expect_cases({
        {"?.name", "?.name"},
        {"items?.(0)", "items?.(0)"},
        {"user?.", "user?."},
        {"user?.name?.(0)", one_link("user", "name", 0, "decltype(((user))->name){}") + "?.(0)"},
        {"user?.name ?? ;", one_link("user", "name", 0, "decltype(((user))->name){}") + " ?? ;"},
    });
}

TEST(NullSafeChains, LeavesGuardAfterChainToElvis) {
    const std::string chain = one_link("node", "next", 0, "decltype(((node))->next){}");
    expect_cases({
        {"node?.next ?? return;", chain + " ?? return;"},
        {"node?.next ?? return -1;", chain + " ?? return -1;"},
        {"node?.next ?? break;", chain + " ?? break;"},
        {"node?.next ?? continue;", chain + " ?? continue;"},
        {"node?.next ?? throw oops();", chain + " ?? throw oops();"},
        // Without ";" a break is an ordinary fallback text.
        {"node?.next ?? break", one_link("node", "next", 0, "static_cast<decltype(((node))->next)>(break)")},
    });
}

TEST(NullSafeChains, NumbersTemporariesAcrossFile) {
    Rewriter rw;
    rw.tokens = plix::tokenize_text(rw.texts, "a1 = user?.address?.city; b1 = item?.name;");
    plix::rewrite_null_safe_chains(rw);
    EXPECT_EQ(rw.chain_counter, 3);
    const std::string out = plix::test::concat_leading_and_text(rw.tokens);
    EXPECT_NE(out.find("auto&& _plix_chain_2 = (item);"), std::string::npos) << out;
    ASSERT_EQ(rw.tokens.size(), 9u);  // a1 = <chain> ; b1 = <chain> ; End
    EXPECT_EQ(rw.tokens[2].kind, TokenKind::Identifier);
    EXPECT_EQ(rw.tokens[2].leading(), " ");
    EXPECT_EQ(rw.tokens[2].line, 0);
}

TEST(NullSafeChains, FallbackChainStartsNumberingAgain) {
    const std::string inner = one_link("guest", "name", 0, "decltype(((guest))->name){}");
    const std::string expected = one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(" + inner + ")");
    EXPECT_EQ(run_single_pass(plix::rewrite_null_safe_chains, "user?.name ?? guest?.name"), expected);
}

// A base that reaches into a chain already folded takes that chain whole.
TEST(NullSafeChains, FoldsEarlierChainIntoLaterBase) {
    const std::string first = one_link("aa", "bb", 0, "decltype(((aa))->bb){}");
    const std::string second_base = first + "->cc";
    const std::string key_id = one_link("key", "id", 0, "decltype(((key))->id){}");
    const std::string find_base = "find(" + key_id + ")";
    expect_cases({
        {"x = aa?.bb->cc?.dd;", "x = " + one_link(second_base, "dd", 1, "decltype(((" + second_base + "))->dd){}") + ";"},
        {"x = aa?.bb.cc?.dd;",
         "x = " + one_link(first + ".cc", "dd", 1, "decltype(((" + first + ".cc))->dd){}") + ";"},
        {"find(key?.id)?.name", one_link(find_base, "name", 1, "decltype(((" + find_base + "))->name){}")},
        {"  f(aa?.bb ?? cc)?.dd",
         "  " + one_link("f(" + one_link("aa", "bb", 0, "static_cast<decltype(((aa))->bb)>(cc)") + ")", "dd", 1,
                         "decltype(((f(" + one_link("aa", "bb", 0, "static_cast<decltype(((aa))->bb)>(cc)") +
                             ")))->dd){}")},
    });
}

// Bases whose groups are longer than the pass walks back over before it looks openers up in
// an index, and lines longer than that before the first link.
TEST(NullSafeChains, FindsBasesAcrossLongGroups) {
    std::string args = "a0";
    for (int k = 1; k < 80; ++k) args += ", a" + std::to_string(k);
    const std::string call = "find(" + args + ")";
    const std::string lookup = "lookup<" + args + ">(1)";
    const std::string group = "(" + args + ")";
    const std::string sum = "v = " + args + ";";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x = " + call + "?.name;", "x = " + one_link(call, "name", 0, "decltype(((" + call + "))->name){}") + ";"},
        {"x = " + lookup + "?.name;",
         "x = " + one_link(lookup, "name", 0, "decltype(((" + lookup + "))->name){}") + ";"},
        {"x = " + group + ";\ny = b > " + group + "?.name;",
         "x = " + group + ";\ny = b > " + one_link(group, "name", 0, "decltype(((" + group + "))->name){}") + ";"},
        {"x = " + args + ")?.name;", "x = " + args + ")?.name;"},
        {"{\n  " + sum + " y = user?.name;",
         "{\n  " + sum + " y = " + one_link("user", "name", 0, "decltype(((user))->name){}", "  ") + ";"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_single_pass(plix::rewrite_null_safe_chains, input), expected);
    }
}

std::string random_chain_source(std::mt19937& rng, int pieces) {
    static const std::vector<std::string_view> words = {
        "aa", "bb", "f", "?.", "?.", "?.", "??", "(", ")", "[", "]", "<", ">", "::", ".", "->", ";", ",", "\n",
        "\n  ", "/*c*/", "// c\n", "return", "break", "throw", "1", "-", "{", "}", "a?.b ?? c", "\t"};
    return plix::test::random_source(rng, words, pieces);
}

// Short inputs, and long ones whose bases span groups longer than the short walk back.
TEST(NullSafeChains, MatchesTheCopyingPassOnGeneratedInput) {
    std::mt19937 rng(20261222);  // fixed seed: a failure replays exactly
    for (int run = 0; run < 2000; ++run) {
        const std::string source = random_chain_source(rng, run < 1800 ? 1 + run % 40 : 100 + run % 200);
        SCOPED_TRACE(source);
        Rewriter expected;
        expected.tokens = plix::tokenize_text(expected.texts, source);
        plix::rewrite_null_safe_chains_by_copying(expected);
        Rewriter actual;
        actual.tokens = plix::tokenize_text(actual.texts, source);
        plix::rewrite_null_safe_chains(actual);
        ASSERT_EQ(plix::test::concat_leading_and_text(actual.tokens), plix::test::concat_leading_and_text(expected.tokens));
        ASSERT_EQ(actual.tokens.size(), expected.tokens.size());
        ASSERT_EQ(actual.chain_counter, expected.chain_counter);
    }
}

}  // namespace
