// Null-safe member chains: `user?.address?.city`, `ptr?.next()?.name`, `ptr?.items[0]`,
// optionally followed by `?? fallback`.
//
// A link is a "?." and a member name with any postfix steps after it: calls `(...)`,
// subscripts `[...]` and `.name` or `->name`. A chain becomes an immediately invoked lambda
// that keeps the base and the value before every later link in a numbered temporary, returns
// the empty value (or the fallback) as soon as one of them tests false, and otherwise returns
// the whole access. Chains of plain member names keep their first layout, whose type is the
// last member's:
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
// Links with steps, and chains whose base holds another chain, spell the type once from the
// first temporary: a lambda that is never called returns the access by value, so its type is
// the access's without references and cv-qualifiers (`void` for a call that returns nothing),
// and the base is written only once:
//
//   auto nn = ptr?.next()?.name ?? "none";
//   ->
//   auto nn = ([&]()
//   {
//       auto&& _plix_chain_0 = (ptr);
//       using _plix_chain_type = decltype([&] { return _plix_chain_0->next()->name; }());
//       if (!_plix_chain_0) return static_cast<_plix_chain_type>("none");
//       auto&& _plix_chain_1 = _plix_chain_0->next();
//       if (!_plix_chain_1) return static_cast<_plix_chain_type>("none");
//       return _plix_chain_1->name;
//   }());
//
// The temporaries are references, so a chain over a std::unique_ptr works and a temporary
// base lives to the end of the lambda. Outside every function and class body a lambda may not
// have a capture-default, so there the chain's lambda is written with "[]".
#include "passes/passes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix {

namespace {

// ---- Brackets -------------------------------------------------------------------------------

// For every "(" and "[" of the vector its balancing closer, or -1; found in one sweep, so that
// a link's steps are skipped without walking them again for every chain.
std::vector<int> match_openers(const Rewriter& rw) {
    const int count = token_count(rw);
    std::vector<int> closer(static_cast<std::size_t>(count), -1);
    std::vector<int> open;
    for (int k = 0; k < count; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        if (t.kind != TokenKind::Punct || t.text().size() != 1) continue;
        const char c = t.text()[0];
        if (c == '(' || c == '[' || c == '{') {
            open.push_back(k);
        } else if (c == ')' || c == ']' || c == '}') {
            const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty() || rw.tokens[static_cast<std::size_t>(open.back())].text()[0] != want) continue;
            closer[static_cast<std::size_t>(open.back())] = k;
            open.pop_back();
        }
    }
    return closer;
}

// The closers, found on the first question: most chains have no steps and never ask.
class Closers {
public:
    explicit Closers(const Rewriter& rw) : rw_(rw) {}
    int of(int open) const {
        if (!found_) {
            closer_ = match_openers(rw_);
            found_ = true;
        }
        return closer_[static_cast<std::size_t>(open)];
    }

private:
    const Rewriter& rw_;
    mutable std::vector<int> closer_;
    mutable bool found_ = false;
};

// ---- Scopes ---------------------------------------------------------------------------------

// The opening of a chain lambda with a capture-default, as this pass writes it, and the same
// without one.
constexpr std::string_view by_reference_opening = "([&]()";
constexpr std::string_view capture_free_opening = "([]()";

// An interpolated string whose text holds a chain lambda.
bool holds_chain_lambda(const Token& t) {
    return t.kind == TokenKind::InterpString && t.text().view().find(by_reference_opening) != std::string_view::npos;
}

// What the pass looks at: a "?." or an interpolated string with a chain.
bool is_candidate(const Token& t) { return t.kind == TokenKind::NullSafe || holds_chain_lambda(t); }

// What a "{" opened, as far as a lambda's captures care.
enum class Scope : std::uint8_t {
    Outside,      // the file, a namespace or an extern "C" block
    ClassBody,    // a class, struct, union or enum
    Initializer,  // the braces of an initializer outside every function body
};

// What the tokens of the declaration being read (since the last ";", "{" or "}" of its
// scope) have shown so far.
struct Head {
    int depth = 0;                 // "(" and "[" still open in it
    bool has_namespace = false;
    bool has_class_key = false;    // class, struct, union or enum, not as a template parameter
    bool group_after_class_key = false;
    bool has_group = false;        // a "(...)" at its top level
    bool has_equals = false;       // a "=" at its top level
    bool has_arrow = false;        // a "->" at its top level: a trailing return type
    bool colon_after_group = false;  // X::X(...) : member(...): a constructor
    bool has_static = false;
    bool declares = false;         // a type and a name, as in `Config cfg` or `std::vector<int> v`
    bool after_name = false;       // the last token may end a type: a name, a "*" or "&" after one, a ">"
};

struct Frame {
    Scope scope;
    bool non_local;  // for an initializer: it belongs to a declaration outside every function
    Head head;
};

bool is_word(const Token& t, std::initializer_list<std::string_view> words) {
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view w : words) {
        if (t.text() == w) return true;
    }
    return false;
}

// Words that may stand between a parameter list and a function body.
bool is_function_specifier(const Token& t) {
    return is_word(t, {"const", "volatile", "noexcept", "override", "final", "mutable", "constexpr", "consteval",
                       "try"}) ||
           is_punct(t, "&") || is_punct(t, "&&");
}

// Follows the braces from the start of the input to tell, for any later token, whether a
// lambda there stands inside a function (or class) body, where it may capture by reference,
// or outside every one. The passes know no grammar: a "{" is read from the tokens before it.
class ScopeTracker {
public:
    explicit ScopeTracker(const Rewriter& rw) : rw_(rw) { frames_.push_back({Scope::Outside, false, Head{}}); }

    // Whether a lambda written at token `i` (not before any token asked about earlier) may not
    // have a capture-default.
    bool outside_functions_at(int i) {
        advance_to(i);
        return outside_functions();
    }

    // Follows the tokens up to `from`, then on to the first candidate, which it returns (the
    // token count when none is left): one sweep finds the chains and follows the scopes.
    int follow_to_candidate(int from) {
        advance_to(from);
        const int count = token_count(rw_);
        const Token* const tokens = rw_.tokens.data();
        while (next_ < count) {
            // Most tokens stand in function bodies, where only braces and candidates count.
            if (body_depth_ > 0) next_ = next_brace_or_candidate(tokens, next_, count);
            if (next_ == count) break;
            const Token& t = tokens[next_];
            if (is_candidate(t)) return next_;
            follow(t);
            ++next_;
        }
        return count;
    }

    // outside_functions_at the token the last sweep stopped at.
    bool outside_functions() const {
        if (body_depth_ > 0) return false;
        const Frame& frame = frames_.back();
        switch (frame.scope) {
            case Scope::ClassBody: return frame.head.has_static;
            case Scope::Initializer: return frame.non_local;
            case Scope::Outside: return frames_.size() > 1 || declares(frame.head);
        }
        return false;
    }

private:
    // At the top of the input the tokens may be a whole file or only an expression or
    // statement (a placeholder, a fallback, a snippet); only a declaration, a type followed by
    // a name, shows that the file's top level is meant.
    static bool declares(const Head& head) { return head.declares; }

    // The first token at or after `k` that is a brace, a "?." or an interpolated string.
    static int next_brace_or_candidate(const Token* tokens, int k, int count) {
        for (; k < count; ++k) {
            const Token& t = tokens[k];
            if (t.kind == TokenKind::Punct) {
                if (t.text().size() == 1 && (t.text()[0] == '{' || t.text()[0] == '}')) return k;
            } else if (t.kind == TokenKind::NullSafe || t.kind == TokenKind::InterpString) {
                return k;
            }
        }
        return count;
    }

    void advance_to(int i) {
        for (; next_ < i; ++next_) follow(rw_.tokens[static_cast<std::size_t>(next_)]);
    }

    // Token `next_`.
    void follow(const Token& t) {
        if (body_depth_ > 0) {
            // Inside a body only its braces count, and the "}" that ends it is the last token
            // followed there.
            if (t.kind == TokenKind::Punct && t.text().size() == 1) {
                follow_body(t);
                previous_ = next_;
            }
            return;
        }
        if (is_comment(t)) return;
        follow_declaration(t);
        previous_ = next_;
    }

    void follow_body(const Token& t) {
        if (is_punct(t, "{")) {
            ++body_depth_;
        } else if (is_punct(t, "}") && --body_depth_ == 0) {
            // A constructor's member initializers go on after a braced one: `a{1}, b{2} {`.
            const int after = next_significant(rw_, next_);
            const bool goes_on = after < token_count(rw_) &&
                                 (is_punct(rw_.tokens[after], ",") || is_punct(rw_.tokens[after], "{"));
            if (!goes_on && frames_.back().head.depth == 0) frames_.back().head = Head{};
        }
    }

    void follow_declaration(const Token& t) {
        Frame& frame = frames_.back();
        Head& head = frame.head;
        const bool top = head.depth == 0;
        const bool was_after_name = head.after_name;
        head.after_name = false;
        if (t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent) {
            // A DollarIdent ($string, written out as std::string) is a name like any other.
            if (t.kind == TokenKind::Identifier) follow_word(t.text(), head);
            // `return x` or `new Node` declares nothing.
            if (top && was_after_name && !follows_keyword()) head.declares = true;
            head.after_name = top;
            return;
        }
        if (t.kind != TokenKind::Punct) return;
        const std::string_view text = t.text();
        if (text.size() == 2) {
            if (!top) return;
            if (text == "->") head.has_arrow = true;
            if (text == "&&") head.after_name = was_after_name && !follows_keyword();
            return;
        }
        if (text.size() != 1) return;
        switch (text[0]) {
            case '(':
                if (top) {
                    head.has_group = true;
                    head.group_after_class_key = head.has_class_key;
                }
                ++head.depth;
                break;
            case '[':
                square_opens_.push_back(next_);
                ++head.depth;
                break;
            case ']':
                if (!square_opens_.empty()) {
                    last_square_open_ = square_opens_.back();
                    square_opens_.pop_back();
                }
                [[fallthrough]];
            case ')':
                if (head.depth > 0) --head.depth;
                break;
            case '{': open_brace(); break;
            case '}':
                if (frames_.size() > 1) {
                    const Scope closed = frames_.back().scope;
                    frames_.pop_back();
                    if (closed != Scope::Initializer) frames_.back().head = Head{};
                }
                break;
            case ';': head = Head{}; break;
            case ',':
                if (top && frame.scope == Scope::Initializer) head = Head{};
                break;
            case '=':
                if (top) head.has_equals = true;
                break;
            case ':':
                if (top && head.has_group) head.colon_after_group = true;
                break;
            case '*':
            case '&':
                if (top) head.after_name = was_after_name && !follows_keyword();
                break;
            case '>':
                if (top) head.after_name = true;  // std::vector<int> values
                break;
            default: break;
        }
    }

    // The words of a declaration head that matter: most names are shorter or longer than all
    // of them and are passed over after one size test.
    void follow_word(std::string_view word, Head& head) const {
        if (word.size() < 4 || word.size() > 9) return;
        if (word == "namespace") head.has_namespace = true;
        if (word == "static") head.has_static = true;
        if ((word == "class" || word == "struct" || word == "union" || word == "enum") && !follows_template_list()) {
            head.has_class_key = true;
            head.group_after_class_key = false;
        }
    }

    // Whether the token before the one being followed is a keyword that no name of a type is.
    bool follows_keyword() const {
        return previous_ >= 0 && is_word(rw_.tokens[static_cast<std::size_t>(previous_)],
                                         {"return", "throw", "new", "delete", "co_await", "co_return", "co_yield",
                                          "case", "sizeof", "else", "do"});
    }

    // `template <class T>` and `<typename A, class B>`: a class key inside a template
    // parameter list names no class.
    bool follows_template_list() const {
        if (previous_ < 0) return false;
        const Token& p = rw_.tokens[static_cast<std::size_t>(previous_)];
        return is_punct(p, "<") || is_punct(p, ",");
    }

    // Whether the "]" before a "{" closes a lambda's introducer rather than an array bound.
    bool closes_lambda_introducer() const {
        if (last_square_open_ < 0) return false;
        const int before = prev_significant(rw_, last_square_open_);
        if (before < 0) return true;
        const Token& b = rw_.tokens[static_cast<std::size_t>(before)];
        if (b.kind == TokenKind::Punct) return b.text() != ")" && b.text() != "]";
        return is_word(b, {"return", "co_return", "co_yield"});
    }

    bool opens_function_body(const Head& head) const {
        if (previous_ < 0) return false;
        int p = previous_;
        while (p >= 0 && is_function_specifier(rw_.tokens[static_cast<std::size_t>(p)])) p = prev_significant(rw_, p);
        if (p >= 0) {
            const Token& before = rw_.tokens[static_cast<std::size_t>(p)];
            if (is_punct(before, ")") || is_punct(before, "}")) return true;
            if (is_punct(before, "]") && p == previous_ && closes_lambda_introducer()) return true;
            if (p != previous_) return true;  // `mutable {`, `const noexcept {`
        }
        return head.has_arrow || head.colon_after_group;
    }

    void open_brace() {
        Frame& frame = frames_.back();
        const Head& head = frame.head;
        const Token* before = previous_ < 0 ? nullptr : &rw_.tokens[static_cast<std::size_t>(previous_)];
        bool outside = head.has_namespace;
        if (!outside && before != nullptr && before->kind == TokenKind::StringLit) {
            const int word = prev_significant(rw_, previous_);
            outside = word >= 0 && is_identifier(rw_.tokens[static_cast<std::size_t>(word)], "extern");
        }
        if (outside) {
            frames_.push_back({Scope::Outside, false, Head{}});
            return;
        }
        if (head.has_class_key && !head.group_after_class_key && !head.has_equals) {
            frames_.push_back({Scope::ClassBody, false, Head{}});
            return;
        }
        if (opens_function_body(head)) {
            body_depth_ = 1;
            return;
        }
        if (head.has_group && !head.has_equals) {
            body_depth_ = 1;  // a function with a requires clause or another tail
            return;
        }
        bool non_local = false;
        switch (frame.scope) {
            case Scope::Outside: non_local = frames_.size() > 1 || declares(head); break;
            case Scope::ClassBody: non_local = head.has_static; break;
            case Scope::Initializer: non_local = frame.non_local; break;
        }
        frames_.push_back({Scope::Initializer, non_local, Head{}});
    }

    const Rewriter& rw_;
    std::vector<Frame> frames_;     // the scopes outside function bodies, innermost last
    int body_depth_ = 0;            // braces open inside the innermost function body
    int next_ = 0;                  // first token not followed yet
    int previous_ = -1;             // last significant token followed
    std::vector<int> square_opens_;  // "[" not yet closed
    int last_square_open_ = -1;     // the "[" of the last "]"
};

// ---- Matching -------------------------------------------------------------------------------

// One link: the member name at `name` and its steps, up to `end` (exclusive).
struct Link {
    int name = 0;
    int end = 0;
    bool has_forms = false;  // a "??", "??=" or "?." inside its steps
    bool plain() const { return end == name + 1; }
};

// One chain found at a "?." of the input.
struct Chain {
    bool matched = false;
    int start = 0;     // first input token of the base
    int last = 0;      // last input token of the base
    std::vector<Link> links;
    bool has_fallback = false;
    std::string fallback;  // transpiled text after "??"
    int next = 0;          // first input token after the chain
    bool literal_line_feed = false;  // a literal of its links or fallback spans lines
};

// A literal whose text spans lines: a line directive written after one of its line feeds
// would become part of it.
bool is_literal_over_lines(const Token& t) {
    const bool literal = t.kind == TokenKind::StringLit || t.kind == TokenKind::RawString ||
                         t.kind == TokenKind::CharLit || t.kind == TokenKind::InterpString;
    return literal && t.text().view().find('\n') != std::string_view::npos;
}

bool holds_plix_form(const Token& t) {
    return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign || t.kind == TokenKind::NullSafe;
}

// After the last step of a link at `from`: the index after its next step, or `from` when no
// step follows. Steps are a call "(...)", a subscript "[...]" and ".name" or "->name".
int step_end(const Rewriter& rw, const Closers& closers, int from, bool& has_forms) {
    const int count = token_count(rw);
    const int k = next_significant(rw, from - 1);
    if (k >= count) return from;
    const Token& t = rw.tokens[static_cast<std::size_t>(k)];
    if (is_punct(t, "(") || is_punct(t, "[")) {
        const int close = closers.of(k);
        if (close < 0) return from;
        for (int m = k + 1; m < close && !has_forms; ++m) {
            has_forms = holds_plix_form(rw.tokens[static_cast<std::size_t>(m)]);
        }
        return close + 1;
    }
    if (is_punct(t, ".") || is_punct(t, "->")) {
        const int name = next_significant(rw, k);
        if (name < count && rw.tokens[static_cast<std::size_t>(name)].kind == TokenKind::Identifier) return name + 1;
    }
    return from;
}

bool is_name(const Token& t) { return t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent; }

// Whether a call statement begins at `k`: names joined by ".", "->" or "::" and calls, ending
// in a call that ";" follows, as in `report(msg);`, `log.warn(msg);` or `ns::stop();`.
bool starts_call_statement(const Rewriter& rw, const Closers& closers, int k) {
    const int count = token_count(rw);
    for (int pos = k;;) {
        if (pos >= count || !is_name(rw.tokens[static_cast<std::size_t>(pos)])) return false;
        int after = next_significant(rw, pos);
        while (after < count && is_punct(rw.tokens[static_cast<std::size_t>(after)], "(")) {
            const int close = closers.of(after);
            if (close < 0) return false;
            after = next_significant(rw, close);
            if (after < count && is_punct(rw.tokens[static_cast<std::size_t>(after)], ";")) return true;
        }
        if (after >= count || !is_member_operator(rw.tokens[static_cast<std::size_t>(after)])) return false;
        pos = next_significant(rw, after);
    }
}

// The token after a "??" begins a guard clause that the Elvis pass writes: `return ...`,
// `break;`, `continue;`, `throw ...`, or a call statement when the chain begins a statement.
bool starts_guard(const Rewriter& rw, const Closers& closers, int k, int chain_start) {
    const int count = token_count(rw);
    if (k >= count) return false;
    const Token& t = rw.tokens[static_cast<std::size_t>(k)];
    if (is_identifier(t, "return") || is_identifier(t, "throw")) return true;
    if (is_identifier(t, "break") || is_identifier(t, "continue")) {
        const int after = next_significant(rw, k);
        if (after < count && is_punct(rw.tokens[static_cast<std::size_t>(after)], ";")) return true;
    }
    return is_statement_boundary(rw, prev_significant(rw, chain_start)) && starts_call_statement(rw, closers, k);
}

// base ?. link { ?. link } [ ?? fallback ]   at the "?." with index `i`; the base is the
// operand [start, last] before it.
Chain match_chain(const Rewriter& rw, const Closers& closers, int i, int start, int last) {
    Chain chain;
    chain.start = start;
    chain.last = last;
    const int count = token_count(rw);
    int j = i;
    while (j < count && rw.tokens[static_cast<std::size_t>(j)].kind == TokenKind::NullSafe) {
        const int k = next_significant(rw, j);
        if (k >= count || rw.tokens[static_cast<std::size_t>(k)].kind != TokenKind::Identifier) break;
        Link link{k, k + 1, false};
        for (int after = step_end(rw, closers, link.end, link.has_forms); after != link.end;
             after = step_end(rw, closers, link.end, link.has_forms)) {
            link.end = after;
        }
        chain.links.push_back(link);
        j = next_significant(rw, link.end - 1);
    }
    if (chain.links.empty()) return chain;
    if (j < count && rw.tokens[static_cast<std::size_t>(j)].kind == TokenKind::Elvis) {
        const int k = next_significant(rw, j);
        if (!starts_guard(rw, closers, k, start)) {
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
    for (int k = i; k < j && !chain.literal_line_feed; ++k) {
        chain.literal_line_feed = is_literal_over_lines(rw.tokens[static_cast<std::size_t>(k)]);
    }
    return chain;
}

// The text of a link from its member name on; steps that hold other forms are transpiled.
// A "." before the name keeps it a member name for the keyword pass, and is taken off again.
std::string link_text(const Rewriter& rw, const Link& link) {
    std::string text = join_tokens(rw, link.name, link.end);
    if (!link.has_forms) return text;
    std::string done = transpile_fragment("." + text, rw.budget);
    if (!done.empty() && done[0] == '.') done.erase(0, 1);
    return done;
}

// ---- Text -----------------------------------------------------------------------------------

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

// What one chain is written from.
struct ChainPieces {
    std::string_view base;
    std::vector<std::string>* links;  // texts of the links, from the member name on
    bool has_fallback;
    std::string_view fallback;
    std::string_view indent;   // of the line of the first "?."
    std::string_view capture;  // "[&]" or "[]"
    bool spelled_from_base;    // the first layout: the type spelled from the repeated base
};

// An upper bound of the size of chain_text, known before anything is built: the type and the
// empty value are written once per link, and each link's lines carry the indentation.
std::size_t chain_text_bound(const ChainPieces& c) {
    constexpr std::size_t longest_name = 24;  // "_plix_chain_" and a 32-bit number
    const std::size_t links = c.links->size();
    std::size_t members = 0;
    for (const std::string& link : *c.links) members += link.size();
    const std::size_t type = c.spelled_from_base ? c.base.size() + 5 * links + members + 12 : 16;
    const std::size_t empty = c.has_fallback ? type + c.fallback.size() + 15 : type + 2;
    const std::size_t step = c.indent.size() + 5;
    return type + c.base.size() + 2 * members + links * (2 * step + 3 * longest_name + empty + 32) + 3 * step +
           3 * longest_name + 2 * c.indent.size() + 110;
}

// The parts a chain's text is written from, kept from chain to chain so that their room is
// allocated once per pass rather than once per chain.
struct ChainParts {
    std::string type;   // the result type
    std::string empty;  // what the lambda returns when a link tests false
    std::string step;   // a line feed and the indentation of the lambda's statements
    std::vector<std::string> links;
};

// The lambda text after `leading`; `bound` is chain_text_bound, so the text is written into
// one buffer.
std::string chain_text(const ChainPieces& c, std::string_view leading, std::size_t bound, std::int32_t& counter,
                       ChainParts& parts) {
    const std::vector<std::string>& links = *c.links;
    const std::size_t count = links.size();
    std::string& type = parts.type;
    type.clear();
    if (c.spelled_from_base) {
        // ((...((base))->m0)->m1 ...)->m(n-1): one "(" per member wraps the base.
        type += "decltype(";
        type.append(count, '(');
        append_all(type, {"(", c.base, ")"});
        for (const std::string& member : links) append_all(type, {")->", member});
        type += ")";
    } else {
        type += "_plix_chain_type";
    }
    std::string& empty = parts.empty;
    empty.clear();
    if (c.has_fallback) {
        append_all(empty, {"static_cast<", type, ">(", c.fallback, ")"});
    } else {
        append_all(empty, {type, c.spelled_from_base ? "{}" : "()"});
    }
    std::string& step = parts.step;
    step.clear();
    step += '\n';
    append_all(step, {c.indent, "    "});

    // The temporaries are numbered on from `counter`, one per link.
    const std::int32_t first_number = counter;
    counter += static_cast<std::int32_t>(count);
    std::array<char, 32> name_buffer{};
    std::array<char, 32> previous_buffer{};
    std::string_view name = temporary_name(first_number, name_buffer);

    std::string text;
    text.reserve(leading.size() + bound);
    text += leading;
    if (c.spelled_from_base) {
        append_all(text, {"(", c.capture, "() -> ", type, "\n", c.indent, "{"});
        append_all(text, {step, "auto&& ", name, " = (", c.base, ");"});
    } else {
        append_all(text, {"(", c.capture, "()\n", c.indent, "{"});
        append_all(text, {step, "auto&& ", name, " = (", c.base, ");"});
        append_all(text, {step, "using _plix_chain_type = decltype([&] { return ", name});
        for (const std::string& link : links) append_all(text, {"->", link});
        text += "; }());";
    }
    append_all(text, {step, "if (!", name, ") return ", empty, ";"});
    for (std::size_t k = 1; k < count; ++k) {
        std::swap(name_buffer, previous_buffer);
        const std::string_view previous = std::string_view(previous_buffer.data(), name.size());
        name = temporary_name(first_number + static_cast<std::int32_t>(k), name_buffer);
        append_all(text, {step, "auto&& ", name, " = ", previous, "->", links[k - 1], ";"});
        append_all(text, {step, "if (!", name, ") return ", empty, ";"});
    }
    append_all(text, {step, "return ", name, "->", links[count - 1], ";"});
    append_all(text, {"\n", c.indent, "}())"});
    assert(text.size() <= leading.size() + bound);
    return text;
}

// ---- The whole chain ----------------------------------------------------------------------

// What the base of a chain turned out to hold.
struct BaseFacts {
    bool holds_chain = false;  // a chain written earlier stands in it
    bool holds_elvis = false;  // a "??" or "??=" of its own
    bool literal_line_feed = false;  // a literal spans lines, or a chain in it keeps no line
};


// Whether the text at `at` opens a chain lambda that this pass wrote: the opening is followed
// by the first layout's return type or by the line feed of the second.
bool opens_chain_lambda(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at + by_reference_opening.size());
    return rest.starts_with(" -> decltype(") || rest.starts_with("\n");
}

// An interpolated string outside every function body: the chains in its placeholders were
// written without knowing where they stand, so their lambdas lose the capture-default.
// Empty when the text needs no change.
std::string without_capture_defaults(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(by_reference_opening); at != std::string_view::npos;
         at = text.find(by_reference_opening, at + 1)) {
        if (!opens_chain_lambda(text, at)) continue;
        out.append(text.substr(from, at - from));
        out += capture_free_opening;
        from = at + by_reference_opening.size();
    }
    if (from == 0) return std::string();
    out.append(text.substr(from));
    return out;
}

// The created token of a chain, made at once so that no chain's text waits in a string of its
// own. It has no source position, but it stands for `line`, the line of its base's first
// token, given negated: with line directives every line of the chain's text is reported at
// that line. `text` holds the leading whitespace and then the chain; a `line` of 0 keeps no
// line.
Token chain_token(Rewriter& rw, std::string&& text, std::size_t leading_size, std::int32_t line) {
    const TokenText both = keep(rw, std::move(text));
    return Token::adjacent(TokenKind::Identifier, TokenText::of_stable(both.substr(0, leading_size)),
                           TokenText::of_stable(both.substr(leading_size)), line > 0 ? -line : line);
}

// Writes one matched chain whose base text is `base`, with `leading` before it, into a token.
Token write_chain(Rewriter& rw, const Chain& chain, std::string& base, const BaseFacts& facts,
                  std::string_view indent, bool outside_functions, TokenText leading, std::int32_t line,
                  ChainParts& parts) {
    if (facts.holds_elvis) base = transpile_fragment(base, rw.budget);
    bool plain = !facts.holds_chain;
    parts.links.resize(chain.links.size());
    for (std::size_t k = 0; k < chain.links.size(); ++k) {
        const Link& link = chain.links[k];
        plain = plain && link.plain();
        parts.links[k] = link_text(rw, link);
    }
    ChainPieces pieces{base,     &parts.links, chain.has_fallback, chain.fallback, indent,
                       outside_functions ? "[]" : "[&]", plain};
    // Over the budget the run fails, so the chain is dropped rather than built.
    const std::size_t bound = chain_text_bound(pieces);
    std::string text = charge_generated(rw, bound) ? chain_text(pieces, leading, bound, rw.chain_counter, parts)
                                                   : std::string(leading);
    // Directives inside a literal that spans lines would change it, so such a chain keeps no line.
    const bool keeps_line = !facts.literal_line_feed && !chain.literal_line_feed;
    return chain_token(rw, std::move(text), leading.size(), keeps_line ? line : 0);
}

// A generated chain standing for input tokens [first, end).
struct Folded {
    int first;
    int end;
    Token token;
};

// Takes the base [start, last] of a chain out of the chains generated so far (`done`, in input
// order, all before the chain's "?."): every generated chain that ends after `start` is folded
// into the base whole (the base may reach into one), and the input tokens between them are
// joined like join_tokens. Returns the first input token the new chain stands for; `base`
// receives the text.
int take_base(const Rewriter& rw, std::vector<Folded>& done, int start, int last, std::string& base,
              BaseFacts& facts) {
    std::size_t first_done = done.size();
    while (first_done > 0 && done[first_done - 1].end > start) --first_done;
    const int first = first_done < done.size() ? std::min(start, done[first_done].first) : start;
    facts = BaseFacts{};
    facts.holds_chain = first_done < done.size();
    base.clear();
    std::size_t next_done = first_done;
    for (int k = first; k <= last;) {
        if (k > first) base += rw.tokens[static_cast<std::size_t>(k)].leading();
        if (next_done < done.size() && done[next_done].first == k) {
            base += done[next_done].token.text();
            facts.literal_line_feed = facts.literal_line_feed || done[next_done].token.line == 0;
            k = done[next_done].end;
            ++next_done;
        } else {
            const Token& t = rw.tokens[static_cast<std::size_t>(k)];
            facts.holds_elvis = facts.holds_elvis || t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign;
            facts.literal_line_feed = facts.literal_line_feed || is_literal_over_lines(t);
            base += t.text();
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

// Puts every generated chain in place of the input tokens it stands for, in one pass; tokens
// before the first chain stay where they are, later ones move once.
void replace_in_place(Rewriter& rw, const std::vector<Folded>& done) {
    if (done.empty()) return;
    std::vector<Token>& tokens = rw.tokens;
    std::size_t write = static_cast<std::size_t>(done.front().first);
    std::size_t read = write;
    for (const Folded& chain : done) {
        write = move_towards_front(tokens, read, static_cast<std::size_t>(chain.first), write);
        tokens[write] = chain.token;
        ++write;
        read = static_cast<std::size_t>(chain.end);
    }
    write = move_towards_front(tokens, read, tokens.size(), write);
    tokens.resize(write);
}


// Gives an interpolated string outside every function body chain lambdas without captures.
void fix_placeholder_captures(Rewriter& rw, ScopeTracker& scopes, int i) {
    if (!scopes.outside_functions_at(i)) return;
    Token& t = rw.tokens[static_cast<std::size_t>(i)];
    std::string fixed = without_capture_defaults(t.text());
    if (!fixed.empty()) set_text(rw, t, keep(rw, std::move(fixed)));
}

}  // namespace

void rewrite_null_safe_chains(Rewriter& rw) {
    const int count = token_count(rw);
    if (!any_token(rw, is_candidate)) return;
    IndentCursor lines;
    const OpenerFinder openers(rw);
    const Closers closers(rw);
    ScopeTracker scopes(rw);
    // First every chain is found and written while the input is only read (operand_start, the
    // other queries and the indentation look back into it); then the tokens move.
    std::vector<Folded> done;
    std::string base;
    ChainParts parts;
    for (int i = scopes.follow_to_candidate(0); i < count; i = scopes.follow_to_candidate(i)) {
        // Past the budget the run fails, so the remaining chains are left as written.
        if (budget_exceeded(rw)) break;
        if (rw.tokens[static_cast<std::size_t>(i)].kind == TokenKind::InterpString) {
            fix_placeholder_captures(rw, scopes, i);
            ++i;
            continue;
        }
        int start = 0;
        int last = 0;
        const Chain chain =
            operand_start(openers, i, start, last) ? match_chain(rw, closers, i, start, last) : Chain{};
        if (!chain.matched) {
            ++i;
            continue;
        }
        BaseFacts facts;
        const int first = take_base(rw, done, chain.start, chain.last, base, facts);
        const std::string_view indent = indent_at(rw, lines, i);
        const bool outside = scopes.outside_functions();
        const Token& opening = rw.tokens[static_cast<std::size_t>(first)];
        done.push_back(
            {first, chain.next,
             write_chain(rw, chain, base, facts, indent, outside, opening.leading(), opening.line, parts)});
        i = chain.next;
    }
    replace_in_place(rw, done);
}

// The pass as it was first written, kept for a differential test: it copies every token into
// a new vector, with the end of the input each output token stands for, and takes a chain's
// base back out of that vector. Slower, but a direct reading of the rules.
void rewrite_null_safe_chains_by_copying(Rewriter& rw) {
    std::vector<Token> out;
    std::vector<int> covers_end;   // per output token: the input token after what it stands for
    std::vector<char> generated;   // per output token: a chain written here
    IndentCursor cursor;
    const OpenerFinder brackets(rw);
    const Closers closers(rw);
    ScopeTracker scopes(rw);
    ChainParts parts;
    for (int i = 0; i < token_count(rw);) {
        if (holds_chain_lambda(rw.tokens[static_cast<std::size_t>(i)]) && !budget_exceeded(rw)) {
            fix_placeholder_captures(rw, scopes, i);
        }
        const Token& t = rw.tokens[static_cast<std::size_t>(i)];
        int start = 0;
        int last = 0;
        const bool wanted = t.kind == TokenKind::NullSafe && !budget_exceeded(rw) &&
                            operand_start(brackets, i, start, last);
        const Chain chain = wanted ? match_chain(rw, closers, i, start, last) : Chain{};
        if (!chain.matched) {
            out.push_back(t);
            covers_end.push_back(i + 1);
            generated.push_back(0);
            ++i;
            continue;
        }
        std::size_t first = out.size();
        while (first > 0 && covers_end[first - 1] > chain.start) --first;
        // The base ends with the output token that stands for its last input token; the
        // comments after it are dropped.
        std::size_t end = first + 1;
        while (end < out.size() && covers_end[end - 1] <= chain.last) ++end;
        BaseFacts facts;
        std::string base;
        for (std::size_t k = first; k < end; ++k) {
            if (k > first) base += out[k].leading();
            base += out[k].text();
            facts.holds_chain = facts.holds_chain || generated[k] != 0;
            facts.literal_line_feed = facts.literal_line_feed || (generated[k] != 0 ? out[k].line == 0
                                                                                   : is_literal_over_lines(out[k]));
            facts.holds_elvis = facts.holds_elvis || out[k].kind == TokenKind::Elvis ||
                                out[k].kind == TokenKind::ElvisAssign;
        }
        const TokenText leading = out[first].leading();
        const std::int32_t line = out[first].line;
        const bool outside = scopes.outside_functions_at(i);
        out.resize(first);
        covers_end.resize(first);
        generated.resize(first);
        const std::string_view indent = indent_at(rw, cursor, i);
        out.push_back(write_chain(rw, chain, base, facts, indent, outside, leading, line, parts));
        covers_end.push_back(chain.next);
        generated.push_back(1);
        i = chain.next;
    }
    rw.tokens = std::move(out);
}

}  // namespace plix
