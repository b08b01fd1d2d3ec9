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

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <initializer_list>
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
    std::vector<std::string_view> members;  // m0 .. m(n-1), views into the tokens' stable bytes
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

// base ?. name { ?. name } [ ?? fallback ]   at the "?." with index `i`; the base begins at
// `start`, the first token of the operand before the "?.".
Chain match_chain(const Rewriter& rw, int i, int start) {
    Chain chain;
    chain.start = start;
    const int count = token_count(rw);
    int j = i;
    while (j < count && rw.tokens[j].kind == TokenKind::NullSafe) {
        const int k = next_significant(rw, j);
        if (k >= count || rw.tokens[k].kind != TokenKind::Identifier) break;
        chain.members.push_back(rw.tokens[k].text());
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
    for (std::string_view member : chain.members) access += member.size() + 4;
    const std::size_t type = access + 10;
    const std::size_t empty = chain.has_fallback ? type + chain.fallback.size() + 15 : type + 2;
    const std::size_t links = chain.members.size();
    std::size_t members = 0;
    for (std::string_view member : chain.members) members += member.size();
    return 2 * type + base.size() + members + (links + 2) * (empty + 2 * indent.size() + 80);
}

// "_plix_chain_<number>", written into `buffer`.
std::string_view temporary_name(std::int32_t number, std::array<char, 32>& buffer) {
    constexpr std::string_view prefix = "_plix_chain_";
    std::copy(prefix.begin(), prefix.end(), buffer.begin());
    char* const digits = buffer.data() + prefix.size();
    const std::to_chars_result end = std::to_chars(digits, buffer.data() + buffer.size(), number);
    return std::string_view(buffer.data(), static_cast<std::size_t>(end.ptr - buffer.data()));
}

// Appends every piece to `out`.
void append_all(std::string& out, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) out += piece;
}

// The parts a chain's text is written from, kept from chain to chain so that their room is
// allocated once per pass rather than once per chain.
struct ChainParts {
    std::string type;   // the decltype of the last member
    std::string empty;  // what the lambda returns when a link tests false
    std::string step;   // a line feed and the indentation of the lambda's statements
};

// The lambda text; `indent` is the indentation of the line of the first "?.". `bound` is
// chain_text_bound, so the text is written into one buffer.
std::string chain_text(const std::string& base, const Chain& chain, std::string_view indent, std::size_t bound,
                       std::int32_t& counter, ChainParts& parts) {
    const std::size_t links = chain.members.size();
    // ((...((base))->m0)->m1 ...)->m(n-1): one "(" per member wraps the base.
    std::string& type = parts.type;
    type.clear();
    type += "decltype(";
    type.append(links, '(');
    append_all(type, {"(", base, ")"});
    for (std::string_view member : chain.members) append_all(type, {")->", member});
    type += ")";
    std::string& empty = parts.empty;
    empty.clear();
    if (chain.has_fallback) {
        append_all(empty, {"static_cast<", type, ">(", chain.fallback, ")"});
    } else {
        append_all(empty, {type, "{}"});
    }
    std::string& step = parts.step;
    step.clear();
    step += '\n';
    append_all(step, {indent, "    "});

    // The temporaries are numbered on from `counter`, one per link.
    const std::int32_t first_number = counter;
    counter += static_cast<std::int32_t>(links);
    std::array<char, 32> name_buffer{};
    std::array<char, 32> previous_buffer{};
    std::string_view name = temporary_name(first_number, name_buffer);

    std::string text;
    text.reserve(bound);
    append_all(text, {"([&]() -> ", type, "\n", indent, "{"});
    append_all(text, {step, "auto&& ", name, " = (", base, ");"});
    append_all(text, {step, "if (!", name, ") return ", empty, ";"});
    for (std::size_t k = 1; k < links; ++k) {
        std::swap(name_buffer, previous_buffer);
        const std::string_view previous = std::string_view(previous_buffer.data(), name.size());
        name = temporary_name(first_number + static_cast<std::int32_t>(k), name_buffer);
        append_all(text, {step, "auto&& ", name, " = ", previous, "->", chain.members[k - 1], ";"});
        append_all(text, {step, "if (!", name, ") return ", empty, ";"});
    }
    append_all(text, {step, "return ", name, "->", chain.members[links - 1], ";"});
    append_all(text, {"\n", indent, "}())"});
    return text;
}

// A generated chain standing for input tokens [first, end).
struct Folded {
    int first;
    int end;
    std::string text;
};

// Takes the base of a chain that begins at input token `start` out of the chains generated so
// far (`done`, in input order, all before the chain's "?."): every generated chain that ends
// after `start` is folded into the base whole (the base may reach into one), and the input
// tokens between them are joined like join_tokens. Returns the first input token the new chain
// stands for; `base` receives the text.
int take_base(const Rewriter& rw, std::vector<Folded>& done, int start, int end, std::string& base) {
    std::size_t first_done = done.size();
    while (first_done > 0 && done[first_done - 1].end > start) --first_done;
    const int first = first_done < done.size() ? std::min(start, done[first_done].first) : start;
    base.clear();
    std::size_t next_done = first_done;
    for (int k = first; k < end;) {
        if (k > first) base += rw.tokens[static_cast<std::size_t>(k)].leading();
        if (next_done < done.size() && done[next_done].first == k) {
            base += done[next_done].text;
            k = done[next_done].end;
            ++next_done;
        } else {
            base += rw.tokens[static_cast<std::size_t>(k)].text();
            ++k;
        }
    }
    done.resize(first_done);
    return first;
}

// Moves tokens [first, end) to start at `to`, which is not after `first`; returns the index
// after the last token moved. One memmove for the whole stretch.
std::size_t move_towards_front(std::vector<Token>& tokens, std::size_t first, std::size_t end, std::size_t to) {
    if (to != first) {
        const auto begin = tokens.begin();
        std::move(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(end),
                  begin + static_cast<std::ptrdiff_t>(to));
    }
    return to + (end - first);
}

// Puts every generated chain in place of the input tokens it stands for, in one pass. The
// created token keeps the leading whitespace of its first input token; tokens before the first
// chain stay where they are, later ones move once.
void replace_in_place(Rewriter& rw, std::vector<Folded>& done) {
    if (done.empty()) return;
    std::vector<Token>& tokens = rw.tokens;
    std::size_t write = static_cast<std::size_t>(done.front().first);
    std::size_t read = write;
    for (Folded& chain : done) {
        write = move_towards_front(tokens, read, static_cast<std::size_t>(chain.first), write);
        read = static_cast<std::size_t>(chain.first);
        const TokenText leading = tokens[read].leading();
        tokens[write] = make_created_from_string(rw, TokenKind::Identifier, std::move(chain.text), leading);
        ++write;
        read = static_cast<std::size_t>(chain.end);
    }
    write = move_towards_front(tokens, read, tokens.size(), write);
    tokens.resize(write);
}

// The first "?." at or after `from`, or `count`.
int next_null_safe(const Rewriter& rw, int from, int count) {
    const Token* const tokens = rw.tokens.data();
    int k = from;
    while (k < count && tokens[k].kind != TokenKind::NullSafe) ++k;
    return k;
}

}  // namespace

void rewrite_null_safe_chains(Rewriter& rw) {
    const int count = token_count(rw);
    const int first_link = next_null_safe(rw, 0, count);
    if (first_link == count) return;
    IndentCursor lines;
    const OpenerFinder openers(rw);
    // First every chain is found and written while the input is only read (operand_start, the
    // other queries and the indentation look back into it); then the tokens move.
    std::vector<Folded> done;
    std::string base;
    ChainParts parts;
    for (int i = first_link; i < count; i = next_null_safe(rw, i, count)) {
        // Past the budget the run fails, so the remaining chains are left as written.
        if (budget_exceeded(rw)) break;
        int start = 0;
        int last = 0;
        const Chain chain = operand_start(openers, i, start, last) ? match_chain(rw, i, start) : Chain{};
        if (!chain.matched) {
            ++i;
            continue;
        }
        const int first = take_base(rw, done, chain.start, i, base);
        const std::string_view indent = indent_at(rw, lines, i);
        // Over the budget the run fails, so the chain is dropped rather than built.
        const std::size_t bound = chain_text_bound(base, chain, indent);
        std::string text = charge_generated(rw, bound)
                               ? chain_text(base, chain, indent, bound, rw.chain_counter, parts)
                               : std::string();
        done.push_back({first, chain.next, std::move(text)});
        i = chain.next;
    }
    replace_in_place(rw, done);
}

// The pass as it was first written, kept for a differential test: it copies every token into
// a new vector, with the end of the input each output token stands for, and takes a chain's
// base back out of that vector. Slower, but a direct reading of the rules.
void rewrite_null_safe_chains_by_copying(Rewriter& rw) {
    std::vector<Token> out;
    std::vector<int> covers_end;  // per output token: the input token after what it stands for
    IndentCursor cursor;
    const OpenerFinder brackets(rw);
    ChainParts parts;
    for (int i = 0; i < token_count(rw);) {
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        int start = 0;
        int last = 0;
        const bool wanted = t.kind == TokenKind::NullSafe && !budget_exceeded(rw) &&
                            operand_start(brackets, i, start, last);
        const Chain chain = wanted ? match_chain(rw, i, start) : Chain{};
        if (!chain.matched) {
            out.push_back(t);
            covers_end.push_back(i + 1);
            ++i;
            continue;
        }
        std::size_t first = out.size();
        while (first > 0 && covers_end[first - 1] > chain.start) --first;
        std::string base(out[first].text());
        for (std::size_t k = first + 1; k < out.size(); ++k) {
            base += out[k].leading();
            base += out[k].text();
        }
        const TokenText leading = out[first].leading();
        out.resize(first);
        covers_end.resize(first);
        const std::string_view indent = indent_at(rw, cursor, i);
        const std::size_t bound = chain_text_bound(base, chain, indent);
        std::string text = charge_generated(rw, bound)
                               ? chain_text(base, chain, indent, bound, rw.chain_counter, parts)
                               : std::string();
        out.push_back(make_created_from_string(rw, TokenKind::Identifier, std::move(text), leading));
        covers_end.push_back(chain.next);
        i = chain.next;
    }
    rw.tokens = std::move(out);
}

}  // namespace plix
