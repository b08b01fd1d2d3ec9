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
                     const std::string& indent = "", const std::string& capture = "[&]") {
    const std::string t = "_plix_chain_" + std::to_string(n);
    return "(" + capture + "() -> decltype(((" + base + "))->" + member + ")\n" + indent + "{\n" + indent +
           "    auto&& " + t + " = (" + base + ");\n" + indent + "    if (!" + t + ") return " + empty + ";\n" +
           indent + "    return " + t + "->" + member + ";\n" + indent + "}())";
}

// A chain in the layout whose type is spelled from its first temporary: `links` are the link
// texts, temporaries are numbered from `n`, `empty` is what a false link returns.
std::string spelled_from_temporary(const std::string& base, const std::vector<std::string>& links, int n,
                                   const std::string& empty, const std::string& capture = "[&]") {
    auto name = [&](std::size_t k) { return "_plix_chain_" + std::to_string(n + static_cast<int>(k)); };
    std::string access;
    for (const std::string& link : links) access += "->" + link;
    std::string text = "(" + capture + "()\n{\n    auto&& " + name(0) + " = (" + base + ");\n" +
                       "    using _plix_chain_type = decltype([&] { return " + name(0) + access + "; }());\n" +
                       "    if (!" + name(0) + ") return " + empty + ";\n";
    for (std::size_t k = 1; k < links.size(); ++k) {
        text += "    auto&& " + name(k) + " = " + name(k - 1) + "->" + links[k - 1] + ";\n";
        text += "    if (!" + name(k) + ") return " + empty + ";\n";
    }
    return text + "    return " + name(links.size() - 1) + "->" + links.back() + ";\n}())";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string empty_value = "_plix_chain_type()";
std::string converted(const std::string& fallback) { return "static_cast<_plix_chain_type>(" + fallback + ")"; }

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
    // A declaration at the top of the file: outside every function, so no capture-default.
    const std::string expected = "auto city = ([]() -> " + type +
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
        {"user?.name ?? \"anonymous\";",
         one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(\"anonymous\")") + ";"},
        {"f(user?.name ?? other, 2)", "f(" + one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(other)") + ", 2)"},
        {"cfg.user?.name", one_link("cfg.user", "name", 0, "decltype(((cfg.user))->name){}")},
        {"find(id)?.name", one_link("find(id)", "name", 0, "decltype(((find(id)))->name){}")},
        // Comments between the base and the first link are dropped with the links.
        {"x = user /* c */ ?.name;", "x = " + one_link("user", "name", 0, "decltype(((user))->name){}") + ";"},
        {"x = user // who\n    ?.name;", "x = " + one_link("user", "name", 0, "decltype(((user))->name){}", "    ") + ";"},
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

TEST(NullSafeChains, LeavesCallGuardAfterChainToElvis) {
    const std::string chain = one_link("cfg", "logger", 0, "decltype(((cfg))->logger){}");
    expect_cases({
        {"cfg?.logger ?? report(\"no logger\");", chain + " ?? report(\"no logger\");"},
        {"{ cfg?.logger ?? report(f(1), 2); }", "{ " + chain + " ?? report(f(1), 2); }"},
        {"cfg?.logger ?? log.warn(\"x\");", chain + " ?? log.warn(\"x\");"},
        {"cfg?.logger ?? ns::stop()();", chain + " ?? ns::stop()();"},
        {"cfg?.logger ?? $abort();", chain + " ?? $abort();"},
        // Not at the start of a statement, or not a whole call statement: a fallback value.
        {"v = cfg?.logger ?? report(\"x\");",
         "v = " + one_link("cfg", "logger", 0, "static_cast<decltype(((cfg))->logger)>(report(\"x\"))") + ";"},
        {"cfg?.logger ?? report(\"x\") + 1;",
         one_link("cfg", "logger", 0, "static_cast<decltype(((cfg))->logger)>(report(\"x\") + 1)") + ";"},
    });
}

// Other forms inside a base or inside a link's steps are written out, not copied raw.
TEST(NullSafeChains, TranspilesFormsInBasesAndSteps) {
    const std::string base = "find(((name) ? (name) : (\"guest\")))";
    const std::string key_id = one_link("key", "id", 0, "decltype(((key))->id){}");
    expect_cases({
        {"v = find(name ?? \"guest\")?.age ?? 0;",
         "v = " + one_link(base, "age", 0, "static_cast<decltype(((" + base + "))->age)>(0)") + ";"},
        {"v = ptr?.find(key?.id);", "v = " + spelled_from_temporary("ptr", {"find(" + key_id + ")"}, 0, empty_value) + ";"},
        // The member name keeps its text even where it spells an abbreviation.
        {"v = ptr?.r(x ?? y);", "v = " + spelled_from_temporary("ptr", {"r(((x) ? (x) : (y)))"}, 0, empty_value) + ";"},
    });
}

// Outside every function body a lambda may not have a capture-default; inside a function,
// a lambda or a class body it captures by reference.
TEST(NullSafeChains, CapturesByReferenceOnlyInsideBodies) {
    const struct {
        const char* source;
        bool capture_free;
    } cases[] = {
        {"auto port = gp?.port ?? 80;", true},
        {"int port = gp?.port;", true},
        {"const Config* cfg = gp?.self;", true},
        {"std::vector<int> ports = gp?.ports;", true},
        {"$string name = gp?.name;", true},
        {"namespace app { namespace net { int port = gp?.port; } }", true},
        {"namespace app::net { Config cfg{gp?.port}; }", true},
        {"inline namespace v1 { int port(gp?.port); }", true},
        {"extern \"C\" { int port = gp?.port; }", true},
        {"int ports[] = { 1, { gp?.port } };", true},
        {"struct Holder { static inline int port = gp?.port; };", true},
        {"struct Plain { int a; }; int port = gp?.port;", true},
        {"void run() { } int port = gp?.port;", true},
        {"enum class Mode { On }; int port = gp?.port;", true},
        {"void open(int port = gp?.port);", true},
        {"struct Holder { Config* cfg; int port = cfg?.port; };", false},
        {"template <class T> struct Holder : Base<T> { T port = gp?.port; };", false},
        {"class Holder final { public: int port{gp?.port}; };", false},
        {"auto port_of = [](Config* c) { return c?.port; };", false},
        {"auto port_of = [] { return gp?.port; };", false},
        {"auto port_of = [](Config* c) mutable -> int { return c?.port; };", false},
        {"auto port_of(Config* c) -> int { return c?.port; }", false},
        {"constexpr int port_of(Config* c) { return c?.port; }", false},
        {"int port_of(Config* c) noexcept { return c?.port; }", false},
        {"int port_of(Config* c) noexcept(true) { return c?.port; }", false},
        {"int Server::port() const { return cfg?.port; }", false},
        {"template <class T> requires Small<T> int port_of(T c) { return c?.port; }", false},
        {"void run() { if (ok) { int v = gp?.port; } }", false},
        {"Server::Server(Config* c) : port{c?.port} { }", false},
        {"Server::Server(Config* c) : name{c?.name}, port{c?.port} { }", false},
        {"Server::Server(Config* c) : port(1) { auto v = c?.port; }", false},
        {"int port = pick([](Config* c) { return c?.port; }, gp);", false},
        {"namespace app { void run(Config* c) { int v = c?.port; } }", false},
        // No declaration around it: a statement or an expression taken on its own.
        {"v = gp?.port;", false},
        {"gp?.port", false},
        {"make({gp?.port})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = run_single_pass(plix::rewrite_null_safe_chains, c.source);
        const std::size_t free = occurrences(out, "([]()");
        const std::size_t by_reference = occurrences(out, "([&]()");
        EXPECT_GT(free + by_reference, 0u) << out;
        EXPECT_EQ(c.capture_free ? by_reference : free, 0u) << out;
    }
}

// A chain in a placeholder is written before the string's place is known; outside every
// function body its lambda loses the capture-default there too.
TEST(NullSafeChains, PlaceholderChainsFollowTheirScope) {
    const std::string outside = plix::test::transpile_text("std::string banner = $\"port {gp?.port ?? 80}\";\n");
    EXPECT_NE(outside.find("std::format(\"port {}\", ([]() -> decltype(((gp))->port)"), std::string::npos) << outside;
    EXPECT_EQ(outside.find("[&]()"), std::string::npos) << outside;
    const std::string with_calls = plix::test::transpile_text("$string banner = $\"{gp?.name() ?? \\\"x\\\"}\";\n");
    EXPECT_NE(with_calls.find("std::format(\"{}\", ([]()\n{"), std::string::npos) << with_calls;
    const std::string inside =
        plix::test::transpile_text("void show() { std::string banner = $\"port {gp?.port ?? 80}\"; }\n");
    EXPECT_NE(inside.find("std::format(\"port {}\", ([&]() -> decltype(((gp))->port)"), std::string::npos) << inside;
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
    EXPECT_EQ(rw.tokens[2].line, -1);  // no position of its own; stands for the base's line
}

// A chain stands for the line of its base (negated: it has no position of its own), so that
// line directives put its lines there, unless a literal in it spans lines: a directive after
// one of its line feeds would become part of the literal.
TEST(NullSafeChains, StandsForTheLineOfItsBase) {
    const struct {
        const char* source;
        std::int32_t line;
    } cases[] = {
        {"\n\nv = user?.name;", -3},
        {"\nv = user\n    ?.name ?? other;", -2},
        {"v = user?.name ?? R\"(two\nlines)\";", 0},
        {"v = user?.find(\"a\", R\"(two\nlines)\");", 0},
        {"v = find(R\"(two\nlines)\")?.name;", 0},
        {"v = find(R\"(two\nlines)\"?.size)?.name;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Rewriter rw;
        rw.tokens = plix::tokenize_text(rw.texts, c.source);
        plix::rewrite_null_safe_chains(rw);
        ASSERT_GE(rw.tokens.size(), 3u);
        EXPECT_EQ(rw.tokens[2].line, c.line);
    }
}

TEST(NullSafeChains, FallbackChainStartsNumberingAgain) {
    const std::string inner = one_link("guest", "name", 0, "decltype(((guest))->name){}");
    const std::string expected = one_link("user", "name", 0, "static_cast<decltype(((user))->name)>(" + inner + ")");
    EXPECT_EQ(run_single_pass(plix::rewrite_null_safe_chains, "user?.name ?? guest?.name"), expected);
}

// A base that holds a chain written before takes that chain whole, and the type is spelled
// from the first temporary, so no lambda stands in a decltype.
TEST(NullSafeChains, FoldsEarlierChainIntoLaterBase) {
    const std::string key_id = one_link("key", "id", 0, "decltype(((key))->id){}");
    const std::string with_fallback = one_link("aa", "bb", 0, "static_cast<decltype(((aa))->bb)>(cc)");
    expect_cases({
        {"find(key?.id)?.name", spelled_from_temporary("find(" + key_id + ")", {"name"}, 1, empty_value)},
        {"  f(aa?.bb ?? cc)?.dd", "  " + spelled_from_temporary("f(" + with_fallback + ")", {"dd"}, 1, empty_value)},
        {"(aa?.bb)?.cc", spelled_from_temporary("(" + one_link("aa", "bb", 0, "decltype(((aa))->bb){}") + ")", {"cc"},
                                                1, empty_value)},
    });
}

// A link is a member name with any calls, subscripts and member steps after it; each "?."
// tests the value before it once.
TEST(NullSafeChains, LinksTakeCallsSubscriptsAndMemberSteps) {
    expect_cases({
        {"v = ptr?.title();", "v = " + spelled_from_temporary("ptr", {"title()"}, 0, empty_value) + ";"},
        {"v = ptr?.title() ?? \"untitled\";",
         "v = " + spelled_from_temporary("ptr", {"title()"}, 0, converted("\"untitled\"")) + ";"},
        {"v = ptr?.items[0];", "v = " + spelled_from_temporary("ptr", {"items[0]"}, 0, empty_value) + ";"},
        {"v = ptr?.items.size();", "v = " + spelled_from_temporary("ptr", {"items.size()"}, 0, empty_value) + ";"},
        {"v = ptr?.next()?.name ?? \"none\";",
         "v = " + spelled_from_temporary("ptr", {"next()", "name"}, 0, converted("\"none\"")) + ";"},
        {"ptr?.flush();", spelled_from_temporary("ptr", {"flush()"}, 0, empty_value) + ";"},
        {"v = ptr?.boss->name;", "v = " + spelled_from_temporary("ptr", {"boss->name"}, 0, empty_value) + ";"},
        {"v = ptr?.at(1, 2)[3](4).first->second;",
         "v = " + spelled_from_temporary("ptr", {"at(1, 2)[3](4).first->second"}, 0, empty_value) + ";"},
        {"v = aa?.bb.cc?.dd;", "v = " + spelled_from_temporary("aa", {"bb.cc", "dd"}, 0, empty_value) + ";"},
        // A plain member after steps of an earlier link still takes the second layout.
        {"v = aa?.bb()?.cc?.dd;", "v = " + spelled_from_temporary("aa", {"bb()", "cc", "dd"}, 0, empty_value) + ";"},
        // What cannot continue a link ends it.
        {"v = ptr?.get<int>();", "v = " + one_link("ptr", "get", 0, "decltype(((ptr))->get){}") + "<int>();"},
        {"v = ptr?.f(1;", "v = " + one_link("ptr", "f", 0, "decltype(((ptr))->f){}") + "(1;"},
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

namespace {

// The global qualifier and a template call's arguments belong to the operand before a "?." or
// a "??"; an abbreviation with a blank before "::" is a keyword.
TEST(NullSafeChainOperands, KeepGlobalQualifiersAndTemplateCalls) {
    const struct {
        const char* source;
        std::vector<std::string> present;  // parts of the output
        std::string absent;                // what the operand would look like cut short
    } cases[] = {
        {"void run() { xx = ::gp ?? nullptr; }", {"(::gp)"}, "::(("},
        {"void run() { int* ip = ::find_port() ?? &fallback; }", {"(::find_port()"}, "::(("},
        {"void run() { auto port = ::global_cfg?.port ?? 80; }", {"auto&& _plix_chain_0 = (::global_cfg);"}, "::(["},
        {"void run() { auto rr = $get_if<Circle>(&shape)?.radius ?? 0.0; }",
         {"auto rr = ([&]() -> decltype(((std::get_if<Circle>(&shape)))->radius)"}, "std::get_if<Circle>(("},
        {"void run() { auto aa = ns::lookup<User>(1)?.age; }", {"auto&& _plix_chain_0 = (ns::lookup<User>(1));"},
         "ns::lookup<User>(("},
        {"void run() { auto bb = $get_if<Circle>(&shape) ?? other; }", {"(std::get_if<Circle>(&shape)"},
         "std::get_if<Circle>(("},
        {"k* home() { r ::getenv(\"HOME\") ?? \"/\"; }", {"{ return ", "(::getenv(\"HOME\")"}, "(return"},
        {"void load(k ::Config& cfg);", {"void load(const ::Config& cfg);"}, "k ::"},
        {"void load(k::Config& cfg);", {"void load(k::Config& cfg);"}, "const"},
        {"void load(c /* x */ :: value);", {"void load(c /* x */ :: value);"}, "class"},
        {"auto vv = aa.bb ?? cc::dd;", {"(aa.bb)", "(cc::dd)"}, "::(("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string out = plix::test::transpile_text(c.source);
        for (const std::string& part : c.present) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
}

}  // namespace
