// The Elvis operators "??" and "??=" and the guard clauses built on "??".
//
//   port = cfg ?? 80;      ->  port = ((cfg) ? (cfg) : (80));
//   cache ??= load();      ->  cache = (cache) ? (cache) : (load());
//   user ?? return;        ->  if (!(user)) return;          (also return value, break, continue)
//   user ?? fail(code);    ->  if (!(user)) fail(code);      (at the start of a statement)
//
// Operators are rewritten from the last one in the file to the first, so the result of a
// later operator becomes part of the right operand of an earlier one
// (`first ?? second ?? third` nests to the right). Each rewrite replaces the left operand,
// the operator and what its form consumes on the right by one created token.
//
// The pass walks the input once from the end. Everything right of the operator being looked
// at is already final and lives in a `Suffix`, stored back to front, so that a rewrite takes
// tokens from its front and puts one token there at the cost of what it consumes. The left
// side is still the untouched input, so the shared queries answer there as they would on the
// whole vector; on the right, the same queries are answered by the `Suffix`.
#include "passes/passes.h"

#include <cstddef>
#include <utility>

namespace plix {

namespace {

bool is_elvis_operator(const Token& t) {
    return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign;
}

// The text of a created token, in order: literal pieces and the texts of other created tokens.
struct Piece {
    std::string text;  // used when `node` is -1
    int node = -1;     // index of a created text in the pass's list, or -1
};
using Pieces = std::vector<Piece>;

void add_text(Pieces& pieces, std::string text) { pieces.push_back({std::move(text), -1}); }

// The full text of created text `root`; each created text is written out once, by the one
// text that refers to it. Iterative, since right operands can nest very deep.
std::string flatten(const std::vector<Pieces>& texts, int root) {
    std::string out;
    std::vector<std::pair<int, std::size_t>> open{{root, 0}};
    while (!open.empty()) {
        const int node = open.back().first;
        const std::size_t next = open.back().second;
        if (next == texts[node].size()) {
            open.pop_back();
            continue;
        }
        ++open.back().second;
        const Piece& piece = texts[node][next];
        if (piece.node >= 0) {
            open.push_back({piece.node, 0});
        } else {
            out += piece.text;
        }
    }
    return out;
}

// The tokens right of the operator being rewritten, in reading order. Position 0 is the
// token directly after the operator; `items` holds them last first, so the front is
// `items.back()`. For every "(" the position of its balancing ")" is kept up to date, so the
// call-statement test never has to scan for it.
class Suffix {
public:
    // `buffer` is empty and brings the memory for the tokens.
    Suffix(std::vector<Token> buffer, std::size_t capacity) : items_(std::move(buffer)) {
        items_.reserve(capacity);
        partner_.reserve(capacity);
    }

    int size() const { return static_cast<int>(items_.size()); }
    const Token& at(int pos) const { return items_[slot(pos)]; }

    // `created` is the index of the token's created text, or -1 for a token with its own text.
    void push_front(Token token, int created = -1) {
        int partner = -1;
        if (is_punct(token, ")")) {
            open_closers_.push_back(size());
        } else if (is_punct(token, "(") && !open_closers_.empty()) {
            partner = open_closers_.back();  // the nearest ")" nobody has taken yet
            open_closers_.pop_back();
        }
        items_.push_back(std::move(token));
        partner_.push_back(partner);
        created_.push_back(created);
    }

    void pop_front(int count) {
        for (int n = 0; n < count; ++n) {
            const Token& front = items_.back();
            if (is_punct(front, ")")) {
                open_closers_.pop_back();  // the front ")" can only be an unbalanced one
            } else if (partner_.back() >= 0) {
                open_closers_.push_back(partner_.back());  // its ")" is unbalanced again
            }
            items_.pop_back();
            partner_.pop_back();
            created_.pop_back();
        }
    }

    int created_text(int pos) const { return created_[slot(pos)]; }

    // Position of the ")" that balances the "(" at `pos`, or -1 when the tokens end first.
    int balancing_paren(int pos) const {
        const int partner = partner_[slot(pos)];
        return partner < 0 ? -1 : size() - 1 - partner;
    }

    // The tokens in reading order, created texts written out; the suffix is left empty.
    // `out` is empty and brings the memory to fill.
    std::vector<Token> take_in_order(const std::vector<Pieces>& texts, std::vector<Token> out) {
        for (std::size_t k = items_.size(); k-- > 0;) {
            out.push_back(std::move(items_[k]));
            if (created_[k] >= 0) out.back().text = flatten(texts, created_[k]);
        }
        items_.clear();
        partner_.clear();
        created_.clear();
        open_closers_.clear();
        return out;
    }

    // The emptied token buffer, for the next rebuild to reuse.
    std::vector<Token> release_buffer() { return std::move(items_); }

private:
    std::size_t slot(int pos) const { return items_.size() - 1 - static_cast<std::size_t>(pos); }

    std::vector<Token> items_;
    std::vector<int> partner_;       // per slot: slot of the balancing ")" of a "(", else -1
    std::vector<int> created_;       // per slot: index of its created text, else -1
    std::vector<int> open_closers_;  // slots of ")" not yet balanced, front-most last
};

// The shared queries, answered on the suffix (same rules as in rewriter.cpp).

int first_significant_from(const Suffix& s, int pos) {
    while (pos < s.size() && is_comment(s.at(pos))) ++pos;
    return pos;
}

int next_significant(const Suffix& s, int pos) { return first_significant_from(s, pos + 1); }


// Appends the source text of [first, end) like join_tokens: created texts by reference.
void add_joined(Pieces& pieces, const Suffix& s, int first, int end) {
    for (int k = first; k < end; ++k) {
        if (k > first) add_text(pieces, s.at(k).leading);
        const int created = s.created_text(k);
        if (created >= 0) {
            pieces.push_back({std::string(), created});
        } else {
            add_text(pieces, s.at(k).text);
        }
    }
}

// What one rewrite writes and how many suffix tokens it takes.
struct Rewrite {
    Pieces text;
    int consumed = 0;
};

// cache ??= value;  ->  cache = (cache) ? (cache) : (value);
// The value runs to the first ";" outside brackets; commas and line breaks do not end it.
Rewrite assignment_form(const Suffix& s, const std::string& left) {
    const int e = expression_end_over(s, 0, false, false);
    const bool semi = e < s.size() && is_punct(s.at(e), ";");
    Rewrite out{{}, semi ? e + 1 : e};
    add_text(out.text, left + " = (" + left + ") ? (" + left + ") : (");
    add_joined(out.text, s, 0, e);
    add_text(out.text, semi ? ");" : ")");
    return out;
}

// if (!(left)) <action...>
Rewrite guard(const std::string& left, int consumed) {
    Rewrite out{{}, consumed};
    add_text(out.text, "if (!(" + left + ")) ");
    return out;
}

// ptr ?? return;  ptr ?? return value;  ptr ?? break;  ptr ?? continue;
bool match_jump_guard(const Suffix& s, int j, const std::string& left, Rewrite& out) {
    if (j >= s.size()) return false;
    const Token& word = s.at(j);
    const int k = next_significant(s, j);
    const bool semi_next = k < s.size() && is_punct(s.at(k), ";");
    if (is_identifier(word, "return")) {
        if (semi_next) {
            out = guard(left, k + 1);
            add_text(out.text, "return;");
            return true;
        }
        const int e = expression_end_over(s, k, false, false);
        const bool semi = e < s.size() && is_punct(s.at(e), ";");
        out = guard(left, semi ? e + 1 : e);
        add_text(out.text, "return ");
        add_joined(out.text, s, k, e);
        add_text(out.text, ";");
        return true;
    }
    if ((is_identifier(word, "break") || is_identifier(word, "continue")) && semi_next) {
        out = guard(left, k + 1);
        add_text(out.text, word.text + ";");
        return true;
    }
    return false;
}

// ptr ?? name(args);  where the left operand begins a statement and ";" follows the call.
bool match_call_statement(const Rewriter& rw, int start, const Suffix& s, int j, const std::string& left,
                          Rewrite& out) {
    if (j >= s.size() || s.at(j).kind != TokenKind::Identifier) return false;
    if (!is_statement_boundary(rw, prev_significant(rw, start))) return false;
    const int k = next_significant(s, j);
    if (k >= s.size() || !is_punct(s.at(k), "(")) return false;
    const int c = s.balancing_paren(k);
    if (c < 0) return false;
    const int semi = next_significant(s, c);
    if (semi >= s.size() || !is_punct(s.at(semi), ";")) return false;
    out = guard(left, semi + 1);
    add_joined(out.text, s, j, c + 1);
    add_text(out.text, ";");
    return true;
}

// left ?? right  ->  ((left) ? (left) : (right))
// The right operand ends at ";" or "," outside brackets, an unmatched closer, End, or a line
// break. Comments at its end stay behind the created token, so a trailing line comment cannot
// swallow the closing parentheses.
Rewrite conditional_value_form(const Suffix& s, const std::string& left) {
    const int e = expression_end_over(s, 0, true, true);
    int end = e;
    while (end > 0 && is_comment(s.at(end - 1))) --end;
    Rewrite out{{}, end};
    add_text(out.text, "((" + left + ") ? (" + left + ") : (");
    add_joined(out.text, s, 0, end);
    add_text(out.text, "))");
    return out;
}

Rewrite elvis_form(const Rewriter& rw, int start, const Suffix& s, const std::string& left) {
    const int j = first_significant_from(s, 0);
    Rewrite out;
    if (match_jump_guard(s, j, left, out)) return out;
    if (match_call_statement(rw, start, s, j, left, out)) return out;
    return conditional_value_form(s, left);
}

// Text of the left operand [start, last]. An Elvis operator inside it (as in
// `pick(a ?? b) ?? c`) is rewritten first, by this pass run on a copy of the operand, so the
// operand is written out as C++ wherever it is repeated.
std::string left_text(const Rewriter& rw, int start, int last) {
    bool nested = false;
    for (int k = start; k <= last && !nested; ++k) nested = is_elvis_operator(rw.tokens[k]);
    if (!nested) return join_tokens(rw, start, last + 1);
    const NestingLevel level(rw.budget);
    if (!level.entered()) return join_tokens(rw, start, last + 1);  // too deep: the run fails
    Rewriter operand;
    operand.budget = rw.budget;
    operand.tokens.reserve(static_cast<std::size_t>(last - start + 2));
    for (int k = start; k <= last; ++k) operand.tokens.push_back(rw.tokens[k]);
    operand.tokens.push_back(make_created(TokenKind::End, "", ""));
    rewrite_elvis(operand);
    return join_tokens(operand, 0, token_count(operand) - 1);
}

}  // namespace

void rewrite_elvis(Rewriter& rw) {
    auto is_operator = [](const Token& t) { return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign; };
    if (!any_token(rw, is_operator)) return;
    Suffix right(start_rebuild(rw, rw.tokens.size()), rw.tokens.size());
    std::vector<Pieces> texts;  // the created texts, by index
    // Tokens left of the operator are untouched input, so openers found once stay right.
    const BracketIndex brackets = index_brackets(rw);
    for (int i = token_count(rw) - 1; i >= 0;) {
        Token& op = rw.tokens[i];
        int start = 0;
        int last = 0;
        // Past the budget the run fails, so operators are only kept as written.
        if (!is_elvis_operator(op) || budget_exceeded(rw) || !operand_start(rw, brackets, i, start, last)) {
            if (is_elvis_operator(op)) op.kind = TokenKind::Punct;  // no left operand: kept as written
            right.push_front(std::move(op));  // nothing left of `i` looks at it again
            --i;
            continue;
        }
        const std::string left = left_text(rw, start, last);
        // Every form writes the left operand at most three times. Over the budget the run
        // fails, so the operator is left as written and nothing more is built.
        if (!charge_generated(rw, 3 * left.size() + 16)) {
            op.kind = TokenKind::Punct;
            right.push_front(std::move(op));
            --i;
            continue;
        }
        Rewrite r = op.kind == TokenKind::ElvisAssign ? assignment_form(right, left)
                                                      : elvis_form(rw, start, right, left);
        right.pop_front(r.consumed);
        texts.push_back(std::move(r.text));
        right.push_front(make_created(TokenKind::Identifier, "", rw.tokens[start].leading),
                         static_cast<int>(texts.size()) - 1);
        i = start - 1;
    }
    // Every input token has moved into the suffix, so the input vector's memory takes the result.
    std::vector<Token> out = std::move(rw.tokens);
    out.clear();
    rw.tokens = right.take_in_order(texts, std::move(out));
    rw.spare = right.release_buffer();
}

}  // namespace plix
