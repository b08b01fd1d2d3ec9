// Null-safe member chains: `user?.address?.city`, optionally followed by `?? fallback`.
//
// A chain becomes an immediately invoked lambda that keeps the base and every intermediate
// link in a numbered temporary, returns the empty value (or the fallback) as soon as one of
// them tests false, and otherwise returns the last member:
//
//   auto city = user?.address?.city;
//   ->
//   auto city = ([&]() -> decltype((((user))->address)->city)
//   {
//       auto&& _plix_chain_0 = (user);
//       if (!_plix_chain_0) return decltype((((user))->address)->city){};
//       auto&& _plix_chain_1 = _plix_chain_0->address;
//       if (!_plix_chain_1) return decltype((((user))->address)->city){};
//       return _plix_chain_1->city;
//   }());
//
// The temporaries are references, so a chain over a std::unique_ptr works and a temporary
// base lives to the end of the lambda.
#include "passes/passes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix {

namespace {

// One chain found at a "?." of the input.
struct Chain {
    bool matched = false;
    int start = 0;                     // first input token of the base
    std::vector<std::string> members;  // m0 .. m(n-1)
    bool has_fallback = false;
    std::string fallback;              // transpiled text after "??"
    int next = 0;                      // first input token after the chain
};

// The token after a "??" begins a guard clause that the Elvis pass writes:
// `return ...`, `break;`, `continue;` or `throw ...`.
bool starts_guard(const Rewriter& rw, int k) {
    if (k >= token_count(rw)) return false;
    const Token& t = rw.tokens[k];
    if (is_identifier(t, "return") || is_identifier(t, "throw")) return true;
    if (!is_identifier(t, "break") && !is_identifier(t, "continue")) return false;
    const int after = next_significant(rw, k);
    return after < token_count(rw) && is_punct(rw.tokens[after], ";");
}

// base ?. name { ?. name } [ ?? fallback ]   at the "?." with index `i`
Chain match_chain(const Rewriter& rw, const BracketIndex& brackets, int i) {
    Chain chain;
    int last = 0;
    if (!operand_start(rw, brackets, i, chain.start, last)) return chain;
    const int count = token_count(rw);
    int j = i;
    while (j < count && rw.tokens[j].kind == TokenKind::NullSafe) {
        const int k = next_significant(rw, j);
        if (k >= count || rw.tokens[k].kind != TokenKind::Identifier) break;
        chain.members.push_back(rw.tokens[k].text);
        j = next_significant(rw, k);
    }
    if (chain.members.empty()) return chain;
    if (j < count && rw.tokens[j].kind == TokenKind::Elvis) {
        const int k = next_significant(rw, j);
        if (!starts_guard(rw, k)) {
            const int e = expression_end(rw, k, true, true);
            if (e > k) {
                chain.has_fallback = true;
                chain.fallback = transpile_fragment(join_tokens(rw, k, e), rw.budget);
                j = e;
            }
        }
    }
    chain.matched = true;
    chain.next = j;
    return chain;
}

// An upper bound of the size of chain_text, known before anything is built: the type and the
// empty value are written once per link, and each link's lines carry the indentation.
std::size_t chain_text_bound(const std::string& base, const Chain& chain, std::string_view indent) {
    std::size_t access = base.size() + 2;
    for (const std::string& member : chain.members) access += member.size() + 4;
    const std::size_t type = access + 10;
    const std::size_t empty = chain.has_fallback ? type + chain.fallback.size() + 15 : type + 2;
    const std::size_t links = chain.members.size();
    std::size_t members = 0;
    for (const std::string& member : chain.members) members += member.size();
    return 2 * type + base.size() + members + (links + 2) * (empty + 2 * indent.size() + 80);
}

std::string temporary_name(std::int32_t number) { return "_plix_chain_" + std::to_string(number); }

// The lambda text; `indent` is the indentation of the line of the first "?.".
std::string chain_text(const std::string& base, const Chain& chain, const std::string& indent,
                       std::int32_t& counter) {
    std::string access = "(" + base + ")";
    for (const std::string& member : chain.members) access = "(" + access + ")->" + member;
    const std::string type = "decltype(" + access + ")";
    const std::string empty = chain.has_fallback ? "static_cast<" + type + ">(" + chain.fallback + ")" : type + "{}";
    const std::string step = "\n" + indent + "    ";
    const std::size_t links = chain.members.size();

    std::vector<std::string> names;
    names.reserve(links);
    for (std::size_t k = 0; k < links; ++k) names.push_back(temporary_name(counter++));

    std::string text = "([&]() -> " + type + "\n" + indent + "{";
    text += step + "auto&& " + names[0] + " = (" + base + ");";
    text += step + "if (!" + names[0] + ") return " + empty + ";";
    for (std::size_t k = 1; k < links; ++k) {
        text += step + "auto&& " + names[k] + " = " + names[k - 1] + "->" + chain.members[k - 1] + ";";
        text += step + "if (!" + names[k] + ") return " + empty + ";";
    }
    text += step + "return " + names[links - 1] + "->" + chain.members[links - 1] + ";";
    text += "\n" + indent + "}())";
    return text;
}

// The output being built, with the end (exclusive) of the input tokens each output token
// stands for: i + 1 for a copy of token i, the chain's end for a generated chain.
struct Output {
    std::vector<Token> tokens;
    std::vector<int> covers_end;

    void append(Token token, int end) {
        tokens.push_back(std::move(token));
        covers_end.push_back(end);
    }

    // Removes every output token that stands for some input token at or after `start` (the
    // base may reach into a chain already folded into one token) and returns their text,
    // joined like join_tokens, with the leading whitespace of the first one.
    std::pair<std::string, std::string> take_base(int start) {
        std::size_t first = tokens.size();
        while (first > 0 && covers_end[first - 1] > start) --first;
        std::pair<std::string, std::string> base;
        if (first < tokens.size()) {
            base.second = std::move(tokens[first].leading);
            base.first = std::move(tokens[first].text);
            for (std::size_t k = first + 1; k < tokens.size(); ++k) {
                base.first += tokens[k].leading;
                base.first += tokens[k].text;
            }
        }
        tokens.resize(first);
        covers_end.resize(first);
        return base;
    }
};

}  // namespace

void rewrite_null_safe_chains(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::NullSafe; })) return;
    IndentCursor cursor;
    const BracketIndex brackets = index_brackets(rw);
    Output out;
    out.tokens = start_rebuild(rw, rw.tokens.size() + 16);
    out.covers_end.reserve(rw.tokens.size() + 16);
    // The input is only read: operand_start and the other queries look back into it.
    for (int i = 0; i < token_count(rw);) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        // Past the budget the run fails, so chains are only copied.
        const bool wanted = t.kind == TokenKind::NullSafe && !budget_exceeded(rw);
        const Chain chain = wanted ? match_chain(rw, brackets, i) : Chain{};
        if (!chain.matched) {
            out.append(t, i + 1);
            ++i;
            continue;
        }
        auto [base, leading] = out.take_base(chain.start);
        const std::string_view indent = indent_at(rw, cursor, i);
        // Over the budget the run fails, so the chain is dropped rather than built.
        std::string text = charge_generated(rw, chain_text_bound(base, chain, indent))
                               ? chain_text(base, chain, std::string(indent), rw.chain_counter)
                               : std::string();
        out.append(make_created(TokenKind::Identifier, std::move(text), std::move(leading)), chain.next);
        i = chain.next;
    }
    finish_rebuild(rw, std::move(out.tokens));
}

}  // namespace plix
