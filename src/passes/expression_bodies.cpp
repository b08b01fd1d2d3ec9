// Expression bodies: `int twice(int num) => num * 2;` and `[](int num) => num + 1` get a
// braced body that returns the expression. Runs before keyword expansion, so the qualifiers
// `k` and `o` still stand abbreviated.
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool is_qualifier(const Token& t) {
    static constexpr std::array<std::string_view, 7> words = {"k",        "o",     "const",  "override",
                                                              "noexcept", "final", "mutable"};
    if (t.kind != TokenKind::Identifier) return false;
    for (std::string_view w : words) {
        if (t.text() == w) return true;
    }
    return false;
}

// Whether the ")" whose "(" is at `open` ends the parameters of a lambda: a capture list "]"
// stands before the "(", and that "]" is not the one of operator[] (or op[]).
bool opens_lambda_parameters(const Rewriter& rw, int open) {
    if (open <= 0) return false;
    const int bracket = prev_significant(rw, open);
    if (bracket < 0 || !is_punct(rw.tokens[bracket], "]")) return false;
    const int opening = prev_significant(rw, bracket);
    if (opening < 0 || !is_punct(rw.tokens[opening], "[")) return true;
    const int name = prev_significant(rw, opening);
    return name < 0 || !(is_identifier(rw.tokens[name], "op") || is_identifier(rw.tokens[name], "operator"));
}

// An "=>" after `) quals`. Its body ends at `stop`: for a function the first ";", "{", "}" or
// End after the arrow; for a lambda also a "," or an unmatched ")" or "]" outside the brackets
// the body opens itself, as in sort(b, e, [](int x) => x > 0);
struct ArrowCandidate {
    int arrow;
    std::string_view indent;  // of the line holding the arrow, a view into a token's stable leading
    bool lambda;
    int stop;                 // -1 until the scan reaches it
    Token stop_token;         // a copy of token `stop`, taken as the scan passes it; none at the end
};

// One forward scan finds every candidate and the stop of its body. A candidate waits until
// its stop comes by: a ";", "{" or End ends every waiting body; a "," or closer ends the
// lambda bodies that started at its bracket depth, which are the top of a stack because a
// body whose depth the scan has closed below has already ended.
class CandidateScan {
public:
    explicit CandidateScan(const Rewriter& rw) : rw_(rw) {}

    std::vector<ArrowCandidate> run() {
        const int count = token_count(rw_);
        for (int k = 0; k < count; ++k) visit(k);
        for (ArrowCandidate& c : candidates_) {
            if (c.stop < 0) c.stop = count;
        }
        return std::move(candidates_);
    }

private:
    void visit(int k) {
        const Token& t = rw_.tokens[k];
        if (t.kind == TokenKind::Punct && t.text().size() == 1) {
            visit_punct(k, t.text()[0]);
        } else if (t.kind == TokenKind::End) {
            end_all_bodies(k);
        } else if (t.kind == TokenKind::Arrow2) {
            consider_arrow(k);
        }
    }

    void visit_punct(int k, char c) {
        switch (c) {
            case ';':
            case '{': end_all_bodies(k); break;
            case ',': end_lambda_bodies_at_depth(k); break;
            case '(':
                open_parens_.push_back(k);
                ++depth_;
                break;
            case '[': ++depth_; break;
            case ')':
                end_lambda_bodies_at_depth(k);
                // An unmatched ")" has no opener and leaves the open ones alone.
                last_close_opener_ = open_parens_.empty() ? -1 : open_parens_.back();
                if (!open_parens_.empty()) open_parens_.pop_back();
                --depth_;
                break;
            case ']':
                end_lambda_bodies_at_depth(k);
                --depth_;
                break;
            case '}': end_all_bodies(k); break;  // closes a brace opened before every waiting body
            default: break;
        }
    }

    void consider_arrow(int k) {
        int p = prev_significant(rw_, k);
        while (p >= 0 && is_qualifier(rw_.tokens[p])) p = prev_significant(rw_, p);
        if (p < 0 || !is_punct(rw_.tokens[p], ")")) return;
        // Only comments and qualifiers stand between `p` and the arrow, so `p` is the last
        // ")" the scan has passed.
        const bool lambda = opens_lambda_parameters(rw_, last_close_opener_);
        if (lambda) waiting_lambdas_.push_back({depth_, static_cast<int>(candidates_.size())});
        const std::string_view indent = indent_at(rw_, line_starts_, k);
        candidates_.push_back({k, indent, lambda, -1, Token()});
    }

    void end_all_bodies(int k) {
        for (std::size_t c = first_waiting_; c < candidates_.size(); ++c) {
            if (candidates_[c].stop < 0) set_stop(candidates_[c], k);
        }
        first_waiting_ = candidates_.size();
        waiting_lambdas_.clear();
    }

    void end_lambda_bodies_at_depth(int k) {
        while (!waiting_lambdas_.empty() && waiting_lambdas_.back().depth == depth_) {
            set_stop(candidates_[static_cast<std::size_t>(waiting_lambdas_.back().candidate)], k);
            waiting_lambdas_.pop_back();
        }
    }

    void set_stop(ArrowCandidate& c, int k) const {
        c.stop = k;
        c.stop_token = rw_.tokens[static_cast<std::size_t>(k)];
    }

    struct WaitingLambda {
        int depth;      // bracket depth at the start of its body
        int candidate;  // index into candidates_
    };

    const Rewriter& rw_;
    std::vector<ArrowCandidate> candidates_;
    std::vector<WaitingLambda> waiting_lambdas_;
    std::vector<int> open_parens_;  // "(" not closed yet
    std::size_t first_waiting_ = 0;  // candidates before this one have their stop
    int depth_ = 0;                  // "(" and "[" minus ")" and "]" so far
    int last_close_opener_ = -1;     // the "(" of the last ")" passed, or -1
    IndentCursor line_starts_;
};

// An arrow that gets a body: tokens [arrow + 1, end) become the returned expression.
struct BodyRewrite {
    int arrow;
    int end;             // a ";", or for a lambda a "," or closer
    bool lambda;
    bool own_semicolon;  // `end` is the statement's ";", consumed with the body
    std::string_view indent;  // of the line holding the arrow, a view into a token's stable leading
    Token stop;          // a copy of token `end`
};

// Decides which candidates are rewritten, walking them in order: an arrow inside a body
// already taken stays for the arrow-lambda pass, and the budget is charged arrow by arrow.
// Reads no token: the scan kept what is needed of them.
std::vector<BodyRewrite> choose_rewrites(const Rewriter& rw, const std::vector<ArrowCandidate>& candidates) {
    std::vector<BodyRewrite> rewrites;
    int resume = 0;  // first token not inside a body taken
    for (const ArrowCandidate& c : candidates) {
        if (c.arrow < resume) continue;
        if (c.stop >= token_count(rw) || c.stop == c.arrow + 1) continue;
        const Token& stop = c.stop_token;
        if (is_punct(stop, "{") || stop.kind == TokenKind::End || (!c.lambda && is_punct(stop, "}"))) continue;
        // Past the generation budget the run fails, so nothing more is rewritten.
        if (budget_exceeded(rw)) break;
        // Three created tokens carry the indentation.
        if (!charge_generated(rw, 3 * c.indent.size() + 32)) break;
        const bool own_semicolon = is_punct(stop, ";");
        rewrites.push_back({c.arrow, c.stop, c.lambda, own_semicolon, c.indent, stop});
        // The statement's ";" is consumed; a "," or closer stays.
        resume = own_semicolon ? c.stop + 1 : c.stop;
    }
    return rewrites;
}

// What replaces input tokens [arrow, resume): "{", "return", the body, ";" and the closing
// brace; the statement's ";" is taken along.
Expansion expand(Rewriter& rw, const BodyRewrite& body) {
    Token semicolon = make_created(rw, TokenKind::Punct, ";", "");
    if (body.own_semicolon) {
        semicolon = body.stop;
        semicolon.drop_leading();
    }
    const bool statement_lambda = body.lambda && body.own_semicolon;
    Expansion e;
    e.first = body.arrow;  // the arrow itself is dropped
    e.add_head(created_on_new_line(rw, TokenKind::Punct, body.indent, "", "{"));
    e.add_head(created_on_new_line(rw, TokenKind::Identifier, body.indent, "    ", "return"));
    e.body_first = body.arrow + 1;
    e.body_end = body.end;
    e.body_leading = " ";
    e.add_tail(std::move(semicolon));
    const TokenText close = statement_lambda ? TokenText("};") : TokenText("}");
    e.add_tail(created_on_new_line(rw, TokenKind::Punct, body.indent, "", close));
    e.resume = body.own_semicolon ? body.end + 1 : body.end;
    return e;
}

// Tokens a rewrite adds: the arrow gives way to two, and a ";" and "}" follow the body, one of
// them the statement's own ";" when it is taken along.
std::size_t added_tokens(const BodyRewrite& body) { return body.own_semicolon ? 2 : 3; }

}  // namespace

void rewrite_expression_bodies(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return t.kind == TokenKind::Arrow2; })) return;
    // Every decision is made on the untouched tokens; only then are they moved.
    const std::vector<BodyRewrite> rewrites = choose_rewrites(rw, CandidateScan(rw).run());
    if (rewrites.empty()) return;
    std::size_t added = 0;
    for (const BodyRewrite& body : rewrites) added += added_tokens(body);
    // Every expansion is at least as long before its body as the input it replaces, so each
    // kept token moves towards the end: in place whenever the vector has room.
    const std::size_t size = rw.tokens.size() + added;
    apply_expansions(rw, static_cast<int>(rewrites.size()), size, rw.tokens.capacity() >= size,
                     [&](int k) { return expand(rw, rewrites[static_cast<std::size_t>(k)]); });
}

}  // namespace plix
