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
// at is already final and is read through a `Suffix`: the input tokens no rewrite has taken,
// in place, and the created tokens between them, so that a rewrite takes positions from its
// front and puts one token there at the cost of what it consumes. The left side is still the
// untouched input, so the shared queries answer there as they would on the whole vector; on
// the right, the same queries are answered by the `Suffix`. Only at the end do the created
// tokens take the place of what they stand for, in one pass that moves each later token once.
#include "passes/passes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
void add_token_text(Pieces& pieces, TokenText text) { pieces.push_back({std::string(text), -1}); }

// The parts as one string, allocated once: a left operand can be megabytes long, and joining
// it with `+` would copy it again each time the string grows.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string out;
    out.reserve(size);
    for (std::string_view part : parts) out += part;
    return out;
}

// Calls `take` with every literal piece of created text `root`, in order; each created text
// is visited once, by the one text that refers to it. Iterative, since right operands can nest
// very deep.
template <class Take>
void for_each_piece(const std::vector<Pieces>& texts, int root, Take take) {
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
            take(piece.text);
        }
    }
}

// The full text of created text `root`, measured first so that it is allocated once.
std::string flatten(const std::vector<Pieces>& texts, int root) {
    std::size_t size = 0;
    for_each_piece(texts, root, [&size](const std::string& text) { size += text.size(); });
    std::string out;
    out.reserve(size);
    for_each_piece(texts, root, [&out](const std::string& text) { out += text; });
    return out;
}

// The tokens right of the operator being rewritten, in reading order. Position 0 is the
// token directly after the operator. Tokens that no rewrite has taken stay where they are in
// the input; the suffix only keeps the created tokens, front-most last, and reads the input
// between them. A rewrite takes positions from the front and puts one created token there.
// For every "(" the slot of its balancing ")" is kept up to date (a slot counts from the end
// of the tokens, so it does not change while the front grows), so the call-statement test
// never has to scan for it.
class Suffix {
public:
    explicit Suffix(const std::vector<Token>& input)
        : input_(input), front_(static_cast<int>(input.size())), view_input_(front_) {}

    int size() const { return size_; }
    const Token& at(int pos) const { return *item(pos).token; }

    // Index of the created text at `pos`, or -1 for an input token.
    int created_text(int pos) const { return item(pos).created; }

    // Position of the ")" that balances the "(" at `pos`, or -1 when the tokens end first.
    int balancing_paren(int pos) const {
        const OpenParen* open = paren_at(pos);
        return open == nullptr || open->partner.slot < 0 ? -1 : size_ - 1 - open->partner.slot;
    }

    // Position of the ";" that follows, comments aside, the ")" balancing the "(" at `pos`;
    // -1 when something else follows or there is no such ")". Only the tokens after the ")"
    // are read, so a long group costs nothing here.
    int semicolon_after_group(int pos) const {
        const OpenParen* open = paren_at(pos);
        if (open == nullptr || open->partner.slot < 0) return -1;
        int at_pos = size_ - 1 - open->partner.slot;
        for (int k = open->partner.input + 1;; ++k) {
            if (++at_pos >= size_ || created_starts_at(k)) return -1;  // a created token is no ";"
            const Token& token = input_[static_cast<std::size_t>(k)];
            if (!is_comment(token)) return is_punct(token, ";") ? at_pos : -1;
        }
    }

    // The walk leaves input token `front - 1` as it is: it becomes the front.
    void pass_input_token() {
        --front_;
        note_parens(front_);
        ++size_;
        reset_view();
    }

    // Passes input tokens from the front leftwards, as pass_input_token does, down to the
    // first Elvis operator at or after input token `first`. Returns that operator's index (the
    // new front is right of it), or -1 when no operator is left there.
    int pass_to_operator(int first) {
        int k = front_ - 1;
        for (; k >= first; --k) {
            if (is_elvis_operator(input_[static_cast<std::size_t>(k)])) break;
            note_parens(k);
            ++size_;
        }
        front_ = k + 1;
        reset_view();
        return k >= first ? k : -1;
    }

    // Input tokens [start, front) and positions [0, consumed) become the created token whose
    // text has index `created`.
    void replace_front(int start, int consumed, int created, TokenText leading) {
        const int end = consumed == 0 ? front_ : item(consumed - 1).end;
        for (int pos = 0; pos < consumed; ++pos) {
            const Item& taken = view_[static_cast<std::size_t>(pos)];
            if (taken.created >= 0) {
                created_.pop_back();  // now part of the new created text
            } else if (is_punct(*taken.token, ")")) {
                open_closers_.pop_back();  // the front ")" can only be an unbalanced one
            } else if (is_punct(*taken.token, "(")) {
                if (parens_.back().partner.slot >= 0) open_closers_.push_back(parens_.back().partner);
                parens_.pop_back();
            }
        }
        size_ -= consumed;
        created_.push_back({start, end, created, Token::adjacent(TokenKind::Identifier, leading, "", 0)});
        ++size_;
        front_ = start;
        reset_view();
    }

    // Writes every created token over the input tokens it stands for, created texts written
    // out, in one pass over `tokens` (the input). Tokens before the first created one stay
    // where they are; later ones move once.
    void replace_in(Rewriter& rw, const std::vector<Pieces>& texts) {
        std::vector<Token>& tokens = rw.tokens;
        std::size_t write = created_.empty() ? tokens.size() : static_cast<std::size_t>(created_.back().first);
        std::size_t read = write;
        for (std::size_t r = created_.size(); r-- > 0;) {
            Created& c = created_[r];
            for (; read < static_cast<std::size_t>(c.first); ++read, ++write) tokens[write] = std::move(tokens[read]);
            c.token = make_created_from_string(rw, c.token.kind, flatten(texts, c.created), c.token.leading());
            tokens[write] = std::move(c.token);
            ++write;
            read = static_cast<std::size_t>(c.end);
        }
        for (; read < tokens.size(); ++read, ++write) tokens[write] = std::move(tokens[read]);
        tokens.resize(write);
        created_.clear();
    }

private:
    struct Item {
        const Token* token;
        int created;  // index of its created text, or -1
        int end;      // first input token after what it stands for
    };
    struct Created {
        int first;    // first input token it stands for
        int end;      // first input token after them
        int created;  // index of its text
        Token token;  // with an empty text until the end
    };
    struct Closer {
        int slot;   // of a ")", or -1 for none
        int input;  // its input index
    };
    struct OpenParen {
        int slot;         // of the "("
        Closer partner;   // its balancing ")"
    };

    // Items from the front are looked up in order and kept until the suffix changes, so a
    // query costs what it reads.
    const Item& item(int pos) const {
        while (view_.size() <= static_cast<std::size_t>(pos)) {
            if (view_created_ > 0 && created_[view_created_ - 1].first == view_input_) {
                const Created& c = created_[--view_created_];
                view_.push_back({&c.token, c.created, c.end});
                view_input_ = c.end;
            } else {
                view_.push_back({&input_[static_cast<std::size_t>(view_input_)], -1, view_input_ + 1});
                ++view_input_;
            }
        }
        return view_[static_cast<std::size_t>(pos)];
    }

    // Pairs a "(" that becomes the front (input token `k`) with the nearest ")" nobody has
    // taken yet.
    void note_parens(int k) {
        const Token& token = input_[static_cast<std::size_t>(k)];
        if (token.kind != TokenKind::Punct || token.text().size() != 1) return;
        if (token.text()[0] == ')') {
            open_closers_.push_back({size_, k});
        } else if (token.text()[0] == '(') {
            Closer partner{-1, -1};
            if (!open_closers_.empty()) {
                partner = open_closers_.back();
                open_closers_.pop_back();
            }
            parens_.push_back({size_, partner});
        }
    }

    // The entry of the "(" at `pos`, or null. Entries are kept front-most last, so the "(" a
    // query asks for, the first after a name, is found at once.
    const OpenParen* paren_at(int pos) const {
        const int slot = size_ - 1 - pos;
        for (std::size_t r = parens_.size(); r-- > 0;) {
            if (parens_[r].slot == slot) return &parens_[r];
            if (parens_[r].slot < slot) break;
        }
        return nullptr;
    }

    // Whether a created token not taken by another begins at input token `k`.
    bool created_starts_at(int k) const {
        // `created_` is ordered by decreasing first input token.
        const auto found = std::lower_bound(created_.begin(), created_.end(), k,
                                            [](const Created& c, int first) { return c.first > first; });
        return found != created_.end() && found->first == k;
    }

    void reset_view() {
        view_.clear();
        view_input_ = front_;
        view_created_ = created_.size();
    }

    const std::vector<Token>& input_;
    int front_;                      // first input token of the suffix
    int size_ = 0;                   // positions
    std::vector<Created> created_;   // created tokens not taken by another, front-most last
    std::vector<OpenParen> parens_;  // every "(" among the input tokens, front-most last
    std::vector<Closer> open_closers_;  // ")" not yet balanced, front-most last
    mutable std::vector<Item> view_;     // positions 0 .. size() - 1 of the items looked at
    mutable int view_input_;             // input token after the last looked-at item
    mutable std::size_t view_created_ = 0;  // created tokens not looked at yet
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
        if (k > first) add_token_text(pieces, s.at(k).leading());
        const int created = s.created_text(k);
        if (created >= 0) {
            pieces.push_back({std::string(), created});
        } else {
            add_token_text(pieces, s.at(k).text());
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
    add_text(out.text, joined({left, " = (", left, ") ? (", left, ") : ("}));
    add_joined(out.text, s, 0, e);
    add_text(out.text, semi ? ");" : ")");
    return out;
}

// if (!(left)) <action...>
Rewrite guard(const std::string& left, int consumed) {
    Rewrite out{{}, consumed};
    add_text(out.text, joined({"if (!(", left, ")) "}));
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
        add_text(out.text, std::string(word.text()) + ";");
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
    const int semi = s.semicolon_after_group(k);
    if (semi < 0) return false;
    const int c = s.balancing_paren(k);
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
    add_text(out.text, joined({"((", left, ") ? (", left, ") : ("}));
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
    operand.tokens.push_back(Token::adjacent(TokenKind::End, "", "", 0));
    rewrite_elvis(operand);
    return join_tokens(operand, 0, token_count(operand) - 1);
}

}  // namespace

void rewrite_elvis(Rewriter& rw) {
    const auto first_operator = std::find_if(rw.tokens.begin(), rw.tokens.end(), is_elvis_operator);
    if (first_operator == rw.tokens.end()) return;
    const int first = static_cast<int>(first_operator - rw.tokens.begin());
    // Until the end the input keeps every token where it was: only an operator left as
    // written changes its kind.
    Suffix right(rw.tokens);
    std::vector<Pieces> texts;  // the created texts, by index
    // Tokens left of the operator are untouched input, so openers found once stay right.
    const OpenerFinder openers(rw);
    for (int i = right.pass_to_operator(first); i >= 0; i = right.pass_to_operator(first)) {
        Token& op = rw.tokens[static_cast<std::size_t>(i)];
        int start = 0;
        int last = 0;
        // Past the budget the run fails, so operators are only kept as written.
        if (budget_exceeded(rw) || !operand_start(openers, i, start, last)) {
            op.kind = TokenKind::Punct;  // no left operand: kept as written
            right.pass_input_token();    // nothing left of `i` looks at it again
            continue;
        }
        const std::string left = left_text(rw, start, last);
        // Every form writes the left operand at most three times. Over the budget the run
        // fails, so the operator is left as written and nothing more is built.
        if (!charge_generated(rw, 3 * left.size() + 16)) {
            op.kind = TokenKind::Punct;
            right.pass_input_token();
            continue;
        }
        Rewrite r = op.kind == TokenKind::ElvisAssign ? assignment_form(right, left)
                                                      : elvis_form(rw, start, right, left);
        texts.push_back(std::move(r.text));
        right.replace_front(start, r.consumed, static_cast<int>(texts.size()) - 1,
                            rw.tokens[static_cast<std::size_t>(start)].leading());
    }
    right.replace_in(rw, texts);
}

}  // namespace plix
