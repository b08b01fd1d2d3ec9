// Expression bodies: `int twice(int num) => num * 2;` and `[](int num) => num + 1` get a
// braced body that returns the expression. Runs before keyword expansion, so the qualifiers
// `k` and `o` still stand abbreviated.
//
// The arrow may follow a trailing return type or a requires-clause; the body may hold braced
// lists and block lambdas. `=> p expr` prints the expression; in a void function, a
// constructor or a destructor the body is a statement, not a return. A lambda's body ends at
// a "," or closer outside its own brackets (a "," inside a template argument list excepted)
// and at a "}" that closes a braced list around it. Arrows inside a rewritten body are
// rewritten by a further sweep. On a preprocessor line, and inside an embedded expression,
// what is created stays on the line.
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

const Token& at(const Rewriter& rw, int i) { return rw.tokens[static_cast<std::size_t>(i)]; }

bool is_qualifier(const Token& t) {
    static constexpr std::array<std::string_view, 7> words = {"k",        "o",     "const",  "override",
                                                              "noexcept", "final", "mutable"};
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view w : words) {
        if (t.text() == w) return true;
    }
    return false;
}

int skip_qualifiers(const Rewriter& rw, int p) {
    while (p >= 0 && is_qualifier(at(rw, p))) p = prev_significant(rw, p);
    return p;
}

// The token before a trailing return type (`-> int`) or a requires-clause that ends at `p`,
// or -1. The walk back stops at what no such clause holds outside brackets.
int before_trailing_clause(const Rewriter& rw, int p) {
    int depth = 0;
    int steps = 0;
    for (int j = p; j >= 0 && steps < 256; j = prev_significant(rw, j), ++steps) {
        const Token& t = at(rw, j);
        if (depth == 0 && (is_punct(t, "->") || is_identifier(t, "requires"))) return prev_significant(rw, j);
        if (t.kind == TokenKind::Arrow2) return -1;
        const char c = punct_byte(t);
        if (c == ')' || c == ']' || c == '>') {
            if (depth == 0 && c == ']') return -1;  // a capture list
            ++depth;
        } else if (c == '(' || c == '[' || c == '<') {
            if (--depth < 0) return -1;
        } else if (c == ';' || c == '{' || c == '}' || c == '=' || (c == ',' && depth == 0)) {
            return -1;
        }
    }
    return -1;
}

// The ")" of the parameter list before the arrow at `arrow`, or -1; `void_result` when the
// trailing return type is `void`.
int parameters_close(const Rewriter& rw, int arrow, bool& void_result) {
    int p = skip_qualifiers(rw, prev_significant(rw, arrow));
    void_result = false;
    for (int clause = 0; clause < 2 && p >= 0 && !is_punct(at(rw, p), ")"); ++clause) {
        const int before = before_trailing_clause(rw, p);
        if (before < 0) return -1;
        if (is_identifier(at(rw, p), "void") && prev_significant(rw, p) > before &&
            is_punct(at(rw, prev_significant(rw, p)), "->")) {
            void_result = true;
        }
        p = skip_qualifiers(rw, before);
    }
    return p >= 0 && is_punct(at(rw, p), ")") ? p : -1;
}

// The "<" that balances the ">" at `close`, or -1.
int matching_angle(const Rewriter& rw, int close) {
    int depth = 0;
    for (int k = close; k >= 0; --k) {
        const char c = punct_byte(at(rw, k));
        if (c == '>') ++depth;
        if (c == '<' && --depth == 0) return k;
        if (c == ';' || c == '{' || c == '}') return -1;
    }
    return -1;
}

// Whether the ")" whose "(" is at `open` ends the parameters of a lambda: a capture list "]"
// stands before the "(" (or before the template parameters `<class T>` in front of it), and
// that "]" is not the one of operator[] (or op[]).
bool opens_lambda_parameters(const Rewriter& rw, int open) {
    if (open <= 0) return false;
    int bracket = prev_significant(rw, open);
    if (bracket >= 0 && is_punct(at(rw, bracket), ">")) {
        const int angle = matching_angle(rw, bracket);
        bracket = angle < 0 ? -1 : prev_significant(rw, angle);
    }
    if (bracket < 0 || !is_punct(at(rw, bracket), "]")) return false;
    const int opening = prev_significant(rw, bracket);
    if (opening < 0 || !is_punct(at(rw, opening), "[")) return true;
    const int name = prev_significant(rw, opening);
    return name < 0 || !(is_identifier(at(rw, name), "op") || is_identifier(at(rw, name), "operator"));
}

bool is_statement_start(const Token& t) {
    return is_punct(t, ";") || is_punct(t, "{") || is_punct(t, "}") || is_punct(t, ":") ||
           is_identifier(t, "explicit") || is_identifier(t, "inline") || is_identifier(t, "constexpr") ||
           is_identifier(t, "ke");
}

// Whether the function whose parameters open at `open` returns nothing: `void name(...)`, a
// destructor `~Name()`, or a constructor (`Name::Name(...)`, or a name with no type before it).
bool returns_nothing(const Rewriter& rw, int open) {
    const int name = prev_significant(rw, open);
    if (name < 0 || at(rw, name).kind != TokenKind::Identifier) return false;
    if (is_identifier(at(rw, name), "op") || is_identifier(at(rw, name), "operator")) return false;
    int k = prev_significant(rw, name);
    if (k >= 0 && is_punct(at(rw, k), "~")) return true;
    bool qualified = false;
    while (k >= 0 && is_punct(at(rw, k), "::")) {
        const int q = prev_significant(rw, k);
        if (q < 0) break;
        if (at(rw, q).kind == TokenKind::Identifier && at(rw, q).text().view() == at(rw, name).text().view()) return true;
        qualified = true;
        k = prev_significant(rw, q);
    }
    if (k >= 0 && is_identifier(at(rw, k), "void")) return true;
    return !qualified && (k < 0 || is_statement_start(at(rw, k)));
}

// Whether the line that begins at token `line_start` (-1: the first line) is a preprocessor
// line, following "\" splices back a bounded way.
bool on_directive_line(const Rewriter& rw, int line_start) {
    int k = std::max(line_start, 0);
    for (int lines = 0; lines < 64; ++lines) {
        const int first = is_comment(at(rw, k)) ? next_significant(rw, k - 1) : k;
        if (first < token_count(rw) && punct_byte(at(rw, first)) == '#') return true;
        const int before = prev_significant(rw, k);
        if (before < 0 || punct_byte(at(rw, before)) != '\\') return false;
        k = before;
        while (k > 0 && !starts_line(rw, k)) --k;
    }
    return false;
}

enum class BodyForm { Return, Statement, Print };

// An "=>" after `) quals`, found by the scan, with the stop of its body (-1 until the scan
// reaches it).
struct ArrowCandidate {
    int arrow;
    std::string_view indent;  // of the line holding the arrow, a view into a token's stable leading
    bool lambda;
    BodyForm form;
    int body_first;           // the first body token (after the print keyword for a print)
    bool one_line;            // created tokens stay on the arrow's line
    int stop;
    Token stop_token;         // a copy of token `stop`, taken as the scan passes it; none at the end
};

// One forward scan finds every candidate and the stop of its body. Waiting bodies form two
// stacks, functions and lambdas, the latest on top: a ";" or a "}" ends those that began
// inside the current braces, a "," or a ")" or "]" the lambda bodies that began at the
// current bracket depth.
class CandidateScan {
public:
    explicit CandidateScan(const Rewriter& rw) : rw_(rw), opener_(rw.tokens.size(), -1) {}

    std::vector<ArrowCandidate> run() {
        const int count = token_count(rw_);
        for (int k = 0; k < count; ++k) visit(k);
        for (ArrowCandidate& c : candidates_) {
            if (c.stop < 0) c.stop = count;
        }
        return std::move(candidates_);
    }

private:
    struct Waiting {
        int candidate;
        int depth;  // "(" and "[" open at the start of the body
        int braces; // "{" open at the start of the body
    };

    void visit(int k) {
        const Token& t = rw_.tokens[static_cast<std::size_t>(k)];
        if (t.kind == TokenKind::Identifier) return;  // most tokens: nothing to do
        if (t.kind == TokenKind::Punct) {
            if (t.text().size() == 1) {
                visit_punct(k, t.text()[0]);
            } else if (t.text() == "};") {
                close_brace(k);
            }
        } else if (t.kind == TokenKind::End) {
            end_while(functions_, k, [](const Waiting&) { return true; });
            end_while(lambdas_, k, [](const Waiting&) { return true; });
        } else if (t.kind == TokenKind::Arrow2) {
            consider_arrow(k);
        }
    }

    void visit_punct(int k, char c) {
        switch (c) {
            case ';': end_inside_braces(k); break;
            case '{': ++braces_; break;
            case '}': close_brace(k); break;
            case ',':
                if (k >= template_until_) end_lambdas_here(k);
                break;
            case '(':
                open_parens_.push_back(k);
                ++depth_;
                break;
            case '[': ++depth_; break;
            case ')':
                end_lambdas_here(k);
                // An unmatched ")" has no opener and leaves the open ones alone.
                if (!open_parens_.empty()) {
                    opener_[static_cast<std::size_t>(k)] = open_parens_.back();
                    open_parens_.pop_back();
                }
                --depth_;
                break;
            case ']':
                end_lambdas_here(k);
                --depth_;
                break;
            case '<':
                if (!lambdas_.empty() && k >= template_until_) note_template_arguments(k);
                break;
            default: break;
        }
    }

    void close_brace(int k) {
        end_inside_braces(k);
        --braces_;
    }

    // A ";" or "}" ends the bodies that began inside the braces open now.
    void end_inside_braces(int k) {
        auto inside = [this](const Waiting& w) { return w.braces >= braces_; };
        end_while(functions_, k, inside);
        end_while(lambdas_, k, inside);
    }

    void end_lambdas_here(int k) {
        end_while(lambdas_, k, [this](const Waiting& w) { return w.depth == depth_ && w.braces == braces_; });
    }

    template <class Test>
    void end_while(std::vector<Waiting>& waiting, int k, Test test) {
        while (!waiting.empty() && test(waiting.back())) {
            ArrowCandidate& c = candidates_[static_cast<std::size_t>(waiting.back().candidate)];
            c.stop = k;
            c.stop_token = rw_.tokens[static_cast<std::size_t>(k)];
            waiting.pop_back();
        }
    }

    // `$pair<int, int>(...)` in a body: a "<" right after a name that a ">" closes over names,
    // numbers, "::", ",", "*" and "&" only, with a "(", "{" or "::" after it, holds template
    // arguments, and its commas end no lambda body.
    void note_template_arguments(int open) {
        const int name = prev_significant(rw_, open);
        if (name < 0) return;
        const TokenKind kind = rw_.tokens[static_cast<std::size_t>(name)].kind;
        if (kind != TokenKind::Identifier && kind != TokenKind::DollarIdent) return;
        int angle = 0;
        for (int j = open; j < token_count(rw_); ++j) {
            const Token& t = rw_.tokens[static_cast<std::size_t>(j)];
            if (is_comment(t) || t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent ||
                t.kind == TokenKind::Number) {
                continue;
            }
            const char c = punct_byte(t);
            if (c == '<') {
                ++angle;
            } else if (c == '>') {
                if (--angle == 0) {
                    const int after = next_significant(rw_, j);
                    const bool used = after < token_count(rw_) &&
                                      (is_punct(rw_.tokens[static_cast<std::size_t>(after)], "(") ||
                                       is_punct(rw_.tokens[static_cast<std::size_t>(after)], "{") ||
                                       is_punct(rw_.tokens[static_cast<std::size_t>(after)], "::"));
                    template_until_ = used ? j : template_until_;
                    return;
                }
            } else if (!(c == ',' || c == '*' || c == '&' || is_punct(t, "::"))) {
                return;
            }
        }
    }

    // The tests before the opener is looked up are the ones may_be_candidate makes.
    void consider_arrow(int k) {
        bool void_result = false;
        const int close = parameters_close(rw_, k, void_result);
        if (close < 0) return;
        const int open = opener_[static_cast<std::size_t>(close)];  // -1 for an unmatched ")"
        const int first = next_significant(rw_, k);
        if (first >= token_count(rw_) || is_punct(rw_.tokens[static_cast<std::size_t>(first)], "{")) return;
        const bool lambda = opens_lambda_parameters(rw_, open);
        BodyForm form = BodyForm::Return;
        int body_first = k + 1;
        if (is_identifier(rw_.tokens[static_cast<std::size_t>(first)], "p")) {
            form = BodyForm::Print;
            body_first = first + 1;
        } else if (void_result || (!lambda && open >= 0 && returns_nothing(rw_, open))) {
            form = BodyForm::Statement;
        }
        const int line = line_start_at(rw_, line_starts_, k);
        const std::string_view indent = indent_of_cursor_line(rw_, line_starts_);
        const bool one_line = rw_.one_line || on_directive_line(rw_, line);
        (lambda ? lambdas_ : functions_).push_back({static_cast<int>(candidates_.size()), depth_, braces_});
        candidates_.push_back({k, indent, lambda, form, body_first, one_line, -1, Token()});
    }

    const Rewriter& rw_;
    std::vector<ArrowCandidate> candidates_;
    std::vector<Waiting> functions_;  // function bodies not ended yet, the latest last
    std::vector<Waiting> lambdas_;    // lambda bodies not ended yet, the latest last
    std::vector<int> open_parens_;  // "(" not closed yet
    std::vector<int> opener_;       // for each ")" passed, its "(" (or -1)
    int depth_ = 0;                 // "(" and "[" minus ")" and "]" so far
    int braces_ = 0;                // "{" minus "}" so far
    int template_until_ = 0;        // commas before this index stand in template arguments
    IndentCursor line_starts_;
};

// An arrow that gets a body: tokens [body_first, end) become the body.
struct BodyRewrite {
    ArrowCandidate candidate;
    int end;             // a ";", or for a lambda a "," or closer
    bool own_semicolon;  // `end` is the statement's ";", consumed with the body
};

// Decides which candidates are rewritten, walking them in order: an arrow inside a body
// already taken waits for the next sweep, and the budget is charged arrow by arrow. Reads no
// token: the scan kept what is needed of them.
std::vector<BodyRewrite> choose_rewrites(const Rewriter& rw, const std::vector<ArrowCandidate>& candidates) {
    std::vector<BodyRewrite> rewrites;
    int resume = 0;  // first token not inside a body taken
    for (const ArrowCandidate& c : candidates) {
        if (c.arrow < resume) continue;
        if (c.stop >= token_count(rw) || c.stop <= c.body_first) continue;
        const Token& stop = c.stop_token;
        if (stop.kind == TokenKind::End) continue;
        const bool own_semicolon = is_punct(stop, ";");
        if (!c.lambda && !own_semicolon) continue;  // a function's body ends at its ";"
        // Past the generation budget the run fails, so nothing more is rewritten.
        if (budget_exceeded(rw)) break;
        // Three created tokens carry the indentation.
        if (!charge_generated(rw, 3 * c.indent.size() + 32)) break;
        rewrites.push_back({c, c.stop, own_semicolon});
        // The statement's ";" is consumed; a "," or closer stays.
        resume = own_semicolon ? c.stop + 1 : c.stop;
    }
    return rewrites;
}

// A created token that opens a line at `indent` + `extra`, or one blank when the body stays
// on its line.
Token created_at_line(Rewriter& rw, bool one_line, TokenKind kind, std::string_view indent,
                      std::string_view extra, TokenText text) {
    if (one_line) return make_created(rw, kind, text, " ");
    return created_on_new_line(rw, kind, indent, extra, text);
}

// What replaces input tokens [arrow, resume): "{", the body's opening ("return", the print's
// head, or nothing for a statement), the body, its end and the closing brace; the statement's
// ";" is taken along.
Expansion expand(Rewriter& rw, const BodyRewrite& body) {
    const ArrowCandidate& c = body.candidate;
    Token semicolon = make_created(rw, TokenKind::Punct, ";", "");
    if (body.own_semicolon) {
        semicolon = rw.tokens[static_cast<std::size_t>(body.end)];
        semicolon.drop_leading();
    }
    const bool statement_lambda = c.lambda && body.own_semicolon;
    Expansion e;
    e.first = c.arrow;  // the arrow itself is dropped, and a print keyword with it
    e.add_head(created_at_line(rw, c.one_line, TokenKind::Punct, c.indent, "", "{"));
    e.body_first = c.body_first;
    e.body_end = body.end;
    e.body_leading = " ";
    const bool single = body.end - c.body_first == 1;
    if (c.form == BodyForm::Return) {
        e.add_head(created_at_line(rw, c.one_line, TokenKind::Identifier, c.indent, "    ", "return"));
    } else if (c.form == BodyForm::Statement) {
        e.body_leading = c.one_line ? TokenText(" ") : new_line_at(rw, c.indent, "    ");
    } else {
        // A longer printed body stands in a created "(" and ")" of its own, as a print does.
        e.add_head(created_at_line(rw, c.one_line, TokenKind::Identifier, c.indent, "    ", "std::cout <<"));
        if (!single) e.add_head(make_created(rw, TokenKind::Punct, "(", " "));
        e.body_leading = single ? TokenText(" ") : TokenText();
        if (!single) e.add_tail(make_created(rw, TokenKind::Punct, ")", ""));
        e.add_tail(make_created(rw, TokenKind::Identifier, " << std::endl", ""));
    }
    e.add_tail(std::move(semicolon));
    const TokenText close = statement_lambda ? TokenText("};") : TokenText("}");
    e.add_tail(created_at_line(rw, c.one_line, TokenKind::Punct, c.indent, "", close));
    e.resume = body.own_semicolon ? body.end + 1 : body.end;
    return e;
}

// Whether the arrow at `arrow` passes the tests on its own tokens that a sweep makes before
// it takes the arrow as a candidate (see consider_arrow): a ")" of parameters before it, and
// a first body token that is not a "{".
bool may_be_candidate(const Rewriter& rw, int arrow) {
    bool void_result = false;
    if (parameters_close(rw, arrow, void_result) < 0) return false;
    const int first = next_significant(rw, arrow);
    return first < token_count(rw) && !is_punct(at(rw, first), "{");
}

// Whether a sweep would find a candidate; false means it would rewrite nothing.
bool has_candidate_arrow(const Rewriter& rw) {
    const int count = token_count(rw);
    for (int k = 0; k < count; ++k) {
        if (at(rw, k).kind == TokenKind::Arrow2 && may_be_candidate(rw, k)) return true;
    }
    return false;
}

// One sweep; false when it rewrote nothing.
bool rewrite_sweep(Rewriter& rw) {
    // Every decision is made on the untouched tokens; only then are they moved.
    const std::vector<BodyRewrite> rewrites = choose_rewrites(rw, CandidateScan(rw).run());
    if (rewrites.empty()) return false;
    std::ptrdiff_t shift = 0;
    bool only_forward = true;
    std::vector<Expansion> expansions;
    expansions.reserve(rewrites.size());
    for (const BodyRewrite& body : rewrites) {
        if (body.candidate.form == BodyForm::Print) rw.uses_cout = true;
        expansions.push_back(expand(rw, body));
        const Expansion& e = expansions.back();
        const std::ptrdiff_t before_body = e.head_count - (e.body_first - e.first);
        if (shift + before_body < 0) only_forward = false;
        shift += before_body + e.tail_count - (e.resume - e.body_end);
    }
    const std::size_t size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(rw.tokens.size()) + shift);
    apply_expansions(rw, static_cast<int>(rewrites.size()), size, only_forward && rw.tokens.capacity() >= size,
                     [&](int k) { return expansions[static_cast<std::size_t>(k)]; });
    return true;
}

}  // namespace

void rewrite_expression_bodies(Rewriter& rw) {
    // An arrow inside a body is rewritten by the next sweep; nesting deeper than the sweeps
    // stays for the arrow-lambda pass. A sweep without a candidate rewrites nothing, and the
    // arrows the bodies leave (`=> expr` lambdas for the arrow-lambda pass) are mostly none.
    int sweeps = 0;
    while (sweeps < 64 && has_candidate_arrow(rw) && rewrite_sweep(rw)) ++sweeps;
}

}  // namespace plix
