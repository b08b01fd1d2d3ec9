// The Elvis operators "??" and "??=" and the guard clauses built on "??".
//
//   port = cfg ?? 80;      ->  port = ((cfg) ? (cfg) : (80));
//   cache ??= load();      ->  ((cache) ? (cache) : (cache = (load())));
//   user ?? return;        ->  if (!(user)) return;          (also return value, break, continue)
//   user ?? fail(code);    ->  if (!(user)) fail(code);      (at the start of a statement; also
//                                                             log.warn(...), ns::f(...), p->f(...))
//
// A left operand that holds a call, "++", "--" or an assignment is evaluated once, through a
// helper of the runtime prelude that takes the right operand as a lambda:
//   next() ?? spare        ->  plix_runtime::elvis_value(next(), [&]() -> decltype(auto) { return (spare); })
//   slot(key) ??= make();  ->  plix_runtime::elvis_assign(slot(key), [&]() -> decltype(auto) { return (make()); });
// A guard followed by "else" is put in braces, so that the else keeps the "if" it was
// written for. The right operand of "??" and the value of a return guard go on across a line
// break wherever the statement does (see "Continued lines" in rewriter.h).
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
// The created texts are kept as pieces (views of the tokens' bytes, the left operand once) and
// written out only then, each once.
#include "passes/passes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix {

namespace {

bool is_elvis_operator(const Token& t) {
    return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign;
}

// A left operand: bytes that outlive the pass where its tokens stand one after another in
// memory (as consecutive source tokens do), otherwise a copy in `CreatedTexts::operands`.
struct Operand {
    const char* bytes = nullptr;  // null: the copy at `at`
    std::size_t at = 0;
    std::size_t size = 0;
};

// How a created text begins; each form repeats its left operand L there.
enum class Head : std::uint8_t {
    Value,        // "((" L ") ? (" L ") : ("
    Fill,         // "((" L ") ? (" L ") : (" L " = ("
    Guard,        // "if (!(" L ")) "
    BracedGuard,  // "{ if (!(" L ")) "
    OnceValue,    // "plix_runtime::elvis_value(" L lambda_open
    OnceFill,     // "plix_runtime::elvis_assign(" L lambda_open
};

// What follows the head: bytes that outlive the pass (token texts with their leadings,
// literals), or another created text, written out where it stands.
struct Piece {
    const char* bytes = nullptr;
    std::uint32_t size = 0;
    std::int32_t created = -1;  // index of the created text written here, or -1 for `bytes`
};

struct CreatedText {
    Head head = Head::Value;
    Operand left;
    std::size_t first_piece = 0;  // its pieces run to the next text's first one
    std::size_t size = 0;         // bytes it writes, created texts within included
};

// Every created text of one run of the pass: building one allocates nothing of its own.
struct CreatedTexts {
    std::vector<CreatedText> texts;
    std::vector<Piece> pieces;
    std::string operands;  // the left operands that are copies
};

std::string_view operand_text(const CreatedTexts& texts, Operand left) {
    if (left.bytes != nullptr) return std::string_view(left.bytes, left.size);
    return std::string_view(texts.operands).substr(left.at, left.size);
}

// The literal parts of the heads.
constexpr std::string_view value_open = "((";
constexpr std::string_view assign_open = " = (";
constexpr std::string_view then_part = ") ? (";
constexpr std::string_view else_part = ") : (";
constexpr std::string_view guard_open = "if (!(";
constexpr std::string_view guard_close = ")) ";
constexpr std::string_view brace_open = "{ ";
constexpr std::string_view once_value_open = "plix_runtime::elvis_value(";
constexpr std::string_view once_fill_open = "plix_runtime::elvis_assign(";
constexpr std::string_view lambda_open = ", [&]() -> decltype(auto) { return (";
// What closes each form after its right operand.
constexpr std::string_view value_close = "))";
constexpr std::string_view fill_close = ")))";
constexpr std::string_view lambda_close = "); })";
constexpr std::string_view brace_close = " }";

std::size_t head_size(Head head, std::size_t left) {
    switch (head) {
        case Head::Value: return value_open.size() + then_part.size() + else_part.size() + 2 * left;
        case Head::Fill: return value_open.size() + then_part.size() + else_part.size() + assign_open.size() + 3 * left;
        case Head::Guard: return guard_open.size() + guard_close.size() + left;
        case Head::BracedGuard: return brace_open.size() + guard_open.size() + guard_close.size() + left;
        case Head::OnceValue: return once_value_open.size() + lambda_open.size() + left;
        case Head::OnceFill: return once_fill_open.size() + lambda_open.size() + left;
    }
    return 0;
}

void append_head(std::string& out, Head head, std::string_view left) {
    switch (head) {
        case Head::Value:
            out.append(value_open).append(left).append(then_part).append(left).append(else_part);
            return;
        case Head::Fill:
            out.append(value_open).append(left).append(then_part).append(left).append(else_part);
            out.append(left).append(assign_open);
            return;
        case Head::Guard:
            out.append(guard_open).append(left).append(guard_close);
            return;
        case Head::BracedGuard:
            out.append(brace_open).append(guard_open).append(left).append(guard_close);
            return;
        case Head::OnceValue:
            out.append(once_value_open).append(left).append(lambda_open);
            return;
        case Head::OnceFill:
            out.append(once_fill_open).append(left).append(lambda_open);
            return;
    }
}

// Opens a new created text; the pieces added until the next one belong to it.
void begin_text(CreatedTexts& texts, Head head, Operand left) {
    texts.texts.push_back({head, left, texts.pieces.size(), head_size(head, left.size)});
}

// Appends bytes that outlive the pass to the open text. Bytes that continue its previous
// piece in memory (consecutive source tokens) extend that piece.
void add_stable(CreatedTexts& texts, std::string_view bytes) {
    constexpr std::size_t most = TokenText::max_size;
    texts.texts.back().size += bytes.size();
    while (!bytes.empty()) {
        std::size_t taken = 0;
        Piece* last = texts.pieces.size() > texts.texts.back().first_piece ? &texts.pieces.back() : nullptr;
        if (last != nullptr && last->created < 0 && last->bytes + last->size == bytes.data() && last->size < most) {
            taken = std::min(bytes.size(), most - last->size);
            last->size += static_cast<std::uint32_t>(taken);
        } else {
            taken = std::min(bytes.size(), most);
            texts.pieces.push_back({bytes.data(), static_cast<std::uint32_t>(taken), -1});
        }
        bytes.remove_prefix(taken);
    }
}

void add_created(CreatedTexts& texts, int created) {
    texts.texts.back().size += texts.texts[static_cast<std::size_t>(created)].size;
    texts.pieces.push_back({nullptr, 0, created});
}

// One past the last piece of created text `text`.
std::size_t pieces_end(const CreatedTexts& texts, std::size_t text) {
    return text + 1 < texts.texts.size() ? texts.texts[text + 1].first_piece : texts.pieces.size();
}

// Appends the full created text `root` to `out`; each created text is written once, by the
// one text that refers to it. Iterative, since right operands can nest very deep.
void append_text(const CreatedTexts& texts, int root, std::string& out,
                 std::vector<std::pair<std::size_t, std::size_t>>& open) {
    open.clear();
    auto enter = [&](std::size_t text) {
        const CreatedText& created = texts.texts[text];
        append_head(out, created.head, operand_text(texts, created.left));
        open.push_back({created.first_piece, pieces_end(texts, text)});
    };
    enter(static_cast<std::size_t>(root));
    while (!open.empty()) {
        auto& [next, end] = open.back();
        if (next == end) {
            open.pop_back();
            continue;
        }
        const Piece& piece = texts.pieces[next++];
        if (piece.created >= 0) {
            enter(static_cast<std::size_t>(piece.created));
        } else {
            out.append(piece.bytes, piece.size);
        }
    }
}

// The token for created text `root`, with `leading` before it: written once into `buffer`,
// then kept in the arena.
Token created_token(Rewriter& rw, const CreatedTexts& texts, int root, TokenText leading, std::string& buffer,
                    std::vector<std::pair<std::size_t, std::size_t>>& open) {
    buffer.clear();
    buffer.reserve(leading.size() + texts.texts[static_cast<std::size_t>(root)].size);
    buffer.append(leading.view());
    append_text(texts, root, buffer, open);
    const TokenText both = keep(rw, std::move(buffer));
    return Token::adjacent(TokenKind::Identifier, TokenText::of_stable(both.substr(0, leading.size())),
                           TokenText::of_stable(both.substr(leading.size())), 0);
}

// Moves tokens [first, end) down to `write` (at or before `first`) in one copy; returns the
// index after the last one written.
std::size_t move_to_front(std::vector<Token>& tokens, std::size_t first, std::size_t end, std::size_t write) {
    if (write != first) std::copy(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.begin() + static_cast<std::ptrdiff_t>(end),
                                  tokens.begin() + static_cast<std::ptrdiff_t>(write));
    return write + (end - first);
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
            const Token& token = input_[static_cast<std::size_t>(k)];
            if (token.kind == TokenKind::Punct) {
                note_parens(k);
            } else if (is_elvis_operator(token)) {
                break;
            }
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
    void replace_in(Rewriter& rw, const CreatedTexts& texts) {
        std::vector<Token>& tokens = rw.tokens;
        std::size_t write = created_.empty() ? tokens.size() : static_cast<std::size_t>(created_.back().first);
        std::size_t read = write;
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> open;
        for (std::size_t r = created_.size(); r-- > 0;) {
            const Created& c = created_[r];
            write = move_to_front(tokens, read, static_cast<std::size_t>(c.first), write);
            tokens[write++] = created_token(rw, texts, c.created, c.token.leading(), text, open);
            read = static_cast<std::size_t>(c.end);
        }
        write = move_to_front(tokens, read, tokens.size(), write);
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
void add_joined(CreatedTexts& texts, const Suffix& s, int first, int end) {
    for (int k = first; k < end; ++k) {
        const Token& t = s.at(k);
        const int created = s.created_text(k);
        if (created >= 0) {
            if (k > first) add_stable(texts, t.leading());
            add_created(texts, created);
        } else if (k > first) {
            // A token's leading ends where its text begins: both are one stretch of bytes.
            add_stable(texts, std::string_view(t.leading().data(), t.leading().size() + t.text().size()));
        } else {
            add_stable(texts, t.text());
        }
    }
}

// How many suffix tokens one rewrite takes; its text is the newest created one.
struct Rewrite {
    int consumed = 0;
};

// The left operand as the forms see it: its text, and whether it must be evaluated once.
struct Left {
    Operand text;
    bool once = false;  // it holds a call, "++", "--" or an assignment
};

// End of [first, end) without the comments at its back, which stay after the created text.
int without_trailing_comments(const Suffix& s, int first, int end) {
    while (end > first && is_comment(s.at(end - 1))) --end;
    return end;
}

// cache ??= value  ->  ((cache) ? (cache) : (cache = (value)))
// The value runs to the first ";" outside brackets; commas and line breaks do not end it.
// The assignment happens only when the left operand tests false, nothing is copied, and the
// whole is the left operand as an lvalue, as an assignment would be. The ";" stays after it.
Rewrite assignment_form(const Suffix& s, Left left, CreatedTexts& texts) {
    const int end = without_trailing_comments(s, 0, expression_end_over(s, 0, false, false));
    begin_text(texts, left.once ? Head::OnceFill : Head::Fill, left.text);
    add_joined(texts, s, 0, end);
    add_stable(texts, left.once ? lambda_close : fill_close);
    return {end};
}

// if (!(left)) <action...>
Rewrite guard(Operand left, int consumed, CreatedTexts& texts) {
    begin_text(texts, Head::Guard, left);
    return {consumed};
}

// Whether the next significant token after the created statement is "else": the statement
// is then the body of an "if" that the else was written for.
bool else_follows(const Suffix& s, int consumed) {
    const int next = first_significant_from(s, consumed);
    return next < s.size() && is_identifier(s.at(next), "else");
}

// Puts the newest created text, a guard, in braces.
void brace_guard(CreatedTexts& texts, std::size_t left_size) {
    CreatedText& created = texts.texts.back();
    created.head = Head::BracedGuard;
    created.size += head_size(Head::BracedGuard, left_size) - head_size(Head::Guard, left_size);
    add_stable(texts, brace_close);
}

// ptr ?? return value;  The value may span lines; comments between it and its ";" stay where
// they are, so the ";" after them ends the created statement.
Rewrite return_value_guard(const Suffix& s, int k, Operand left, CreatedTexts& texts) {
    const int e = continued_expression_end_over(s, k, false, false);
    const bool semi = e < s.size() && is_punct(s.at(e), ";");
    const int value_end = without_trailing_comments(s, k, e);
    if (semi && value_end < e) {
        // The ";" is written after the comments; braces need it inside the created text.
        if (else_follows(s, e + 1)) {
            Rewrite out = guard(left, e + 1, texts);
            add_stable(texts, "return ");
            add_joined(texts, s, k, e + 1);
            return out;
        }
        Rewrite out = guard(left, value_end, texts);
        add_stable(texts, "return ");
        add_joined(texts, s, k, value_end);
        return out;
    }
    Rewrite out = guard(left, semi ? e + 1 : value_end, texts);
    add_stable(texts, "return ");
    add_joined(texts, s, k, value_end);
    add_stable(texts, ";");
    return out;
}

// ptr ?? return;  ptr ?? return value;  ptr ?? break;  ptr ?? continue;
bool match_jump_guard(const Suffix& s, int j, Operand left, CreatedTexts& texts, Rewrite& out) {
    if (j >= s.size()) return false;
    const Token& word = s.at(j);
    const int k = next_significant(s, j);
    const bool semi_next = k < s.size() && is_punct(s.at(k), ";");
    if (is_identifier(word, "return")) {
        if (semi_next) {
            out = guard(left, k + 1, texts);
            add_stable(texts, "return;");
            return true;
        }
        out = return_value_guard(s, k, left, texts);
        return true;
    }
    if ((is_identifier(word, "break") || is_identifier(word, "continue")) && semi_next) {
        out = guard(left, k + 1, texts);
        add_stable(texts, word.text());
        add_stable(texts, ";");
        return true;
    }
    return false;
}

bool is_name(const Token& t) { return t.kind == TokenKind::Identifier || t.kind == TokenKind::DollarIdent; }

// Where the call statement that begins with the name at `j` ends: the position of the ";"
// after its last ")", or -1. The statement is names joined by ".", "->" or "::" and calls,
// ending in a call: fail(code), log.warn(msg), ns::stop(), conn->close(), std::abort().
int call_statement_semicolon(const Suffix& s, int j) {
    int pos = j;
    for (;;) {
        if (pos >= s.size() || !is_name(s.at(pos))) return -1;
        int k = next_significant(s, pos);
        while (k < s.size() && is_punct(s.at(k), "(")) {
            const int semi = s.semicolon_after_group(k);
            if (semi >= 0) return semi;
            const int close = s.balancing_paren(k);
            if (close < 0) return -1;
            k = next_significant(s, close);
        }
        if (k >= s.size() || !is_member_operator(s.at(k))) return -1;
        pos = next_significant(s, k);
    }
}

// ptr ?? call(args);  where the left operand begins a statement and ";" follows the call.
bool match_call_statement(const Rewriter& rw, int start, const Suffix& s, int j, Operand left, CreatedTexts& texts,
                          Rewrite& out) {
    if (j >= s.size() || !is_name(s.at(j))) return false;
    if (!is_statement_boundary(rw, prev_significant(rw, start))) return false;
    const int semi = call_statement_semicolon(s, j);
    if (semi < 0) return false;
    int close = semi - 1;
    while (is_comment(s.at(close))) --close;
    out = guard(left, semi + 1, texts);
    add_joined(texts, s, j, close + 1);
    add_stable(texts, ";");
    return true;
}

// left ?? right  ->  ((left) ? (left) : (right))
// The right operand ends at ";" or "," outside brackets, an unmatched closer, End, or a line
// break that the statement does not go on across. Comments at its end stay behind the created
// token, so a trailing line comment cannot swallow the closing parentheses.
Rewrite conditional_value_form(const Suffix& s, Left left, CreatedTexts& texts) {
    const int end = without_trailing_comments(s, 0, continued_expression_end_over(s, 0, true, false));
    begin_text(texts, left.once ? Head::OnceValue : Head::Value, left.text);
    add_joined(texts, s, 0, end);
    add_stable(texts, left.once ? lambda_close : value_close);
    return {end};
}

Rewrite elvis_form(const Rewriter& rw, int start, const Suffix& s, Left left, CreatedTexts& texts) {
    const int j = first_significant_from(s, 0);
    Rewrite out;
    if (match_jump_guard(s, j, left.text, texts, out) || match_call_statement(rw, start, s, j, left.text, texts, out)) {
        if (texts.texts.back().head == Head::Guard && else_follows(s, out.consumed)) {
            brace_guard(texts, left.text.size);
        }
        return out;
    }
    return conditional_value_form(s, left, texts);
}

// Whether the left operand [start, last] holds a call, "++", "--" or an assignment, so that
// writing it twice would run it twice. A "(" counts as a call after a name, a ")", a "]" or
// a ">"; one that opens the operand is a group.
bool evaluates_with_effects(const Rewriter& rw, int start, int last) {
    for (int k = start; k <= last; ++k) {
        const Token& t = rw.tokens[static_cast<std::size_t>(k)];
        const char c = punct_byte(t);
        if (c == '=') return true;
        if ((c == '+' || c == '-') && k < last && doubled(t, rw.tokens[static_cast<std::size_t>(k) + 1])) return true;
        if (c == '(' && k > start) {
            const int p = prev_significant(rw, k);
            const Token& before = rw.tokens[static_cast<std::size_t>(p)];
            const char b = punct_byte(before);
            if (is_name(before) || b == ')' || b == ']' || b == '>') return true;
        }
    }
    return false;
}

// The left operand [start, last] as join_tokens writes it: its bytes where they stand one
// after another, otherwise a copy appended to `operands`. An Elvis operator inside it (as in
// `pick(a ?? b) ?? c`) is rewritten first, by this pass run on a copy of the operand, so the
// operand is written out as C++ wherever it is repeated.
Operand left_operand(const Rewriter& rw, int start, int last, std::string& operands) {
    const std::size_t at = operands.size();
    bool nested = false;
    for (int k = start; k <= last && !nested; ++k) nested = is_elvis_operator(rw.tokens[k]);
    const NestingLevel level(nested ? rw.budget : nullptr);
    if (!nested || !level.entered()) {  // not entered: too deep, and the run fails
        std::string_view bytes;
        if (joined_in_place(rw, start, last + 1, bytes)) return {bytes.data(), 0, bytes.size()};
        append_joined_tokens(rw, start, last + 1, operands);
        return {nullptr, at, operands.size() - at};
    }
    Rewriter inner;
    inner.budget = rw.budget;
    inner.tokens.reserve(static_cast<std::size_t>(last - start + 2));
    for (int k = start; k <= last; ++k) inner.tokens.push_back(rw.tokens[k]);
    inner.tokens.push_back(Token::adjacent(TokenKind::End, "", "", 0));
    rewrite_elvis(inner);
    // The inner texts go with `inner`: a copy stays.
    append_joined_tokens(inner, 0, token_count(inner) - 1, operands);
    return {nullptr, at, operands.size() - at};
}

// Puts a created ";" right after each token at `after` (ascending). With room in the vector
// the tokens after the first of them move once each, run by run, from the back; without,
// they are copied run by run into a fresh vector.
void insert_semicolons_after(Rewriter& rw, const std::vector<int>& after) {
    const Token semicolon = make_created(rw, TokenKind::Punct, ";", "");
    const int count = token_count(rw);
    const std::size_t total = rw.tokens.size() + after.size();
    if (rw.tokens.capacity() >= total) {
        rw.tokens.resize(total);
        int end = count;                       // input tokens from here on are placed
        int write_end = static_cast<int>(total);  // slots from here on are written
        for (std::size_t n = after.size(); n-- > 0;) {
            const int first = after[n] + 1;
            move_towards_end(rw.tokens, first, end, write_end);
            write_end -= end - first;
            rw.tokens[static_cast<std::size_t>(--write_end)] = semicolon;
            end = first;
        }
        return;
    }
    std::vector<Token> out = start_rebuild(rw, total);
    int next = 0;
    for (const int k : after) {
        append_moved(rw.tokens, next, k + 1, out);
        out.push_back(semicolon);
        next = k + 1;
    }
    append_moved(rw.tokens, next, count, out);
    finish_rebuild(rw, std::move(out));
}

// An earlier pass closes a lambda that ends its statement with one Punct "};". Bracket
// counting sees no "}" in it, so a right operand holding such a lambda would run on past its
// statement; as a "}" and a ";" of their own (the same bytes) it ends where it should.
void split_brace_semicolons(Rewriter& rw) {
    std::vector<int> braces;  // the "};" tokens, ascending
    const int count = token_count(rw);
    for (int k = 0; k < count; ++k) {
        if (is_punct(rw.tokens[static_cast<std::size_t>(k)], "};")) braces.push_back(k);
    }
    if (braces.empty()) return;
    for (const int k : braces) set_text(rw, rw.tokens[static_cast<std::size_t>(k)], "}");
    insert_semicolons_after(rw, braces);
}

}  // namespace

void rewrite_elvis(Rewriter& rw) {
    if (std::find_if(rw.tokens.begin(), rw.tokens.end(), is_elvis_operator) == rw.tokens.end()) return;
    split_brace_semicolons(rw);
    const auto first_operator = std::find_if(rw.tokens.begin(), rw.tokens.end(), is_elvis_operator);
    const int first = static_cast<int>(first_operator - rw.tokens.begin());
    // Until the end the input keeps every token where it was: only an operator left as
    // written changes its kind.
    Suffix right(rw.tokens);
    CreatedTexts texts;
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
        const Left left{left_operand(rw, start, last, texts.operands), evaluates_with_effects(rw, start, last)};
        // Every form writes the left operand at most three times. Over the budget the run
        // fails, so the operator is left as written and nothing more is built.
        if (!charge_generated(rw, 3 * left.text.size + 64)) {
            if (left.text.bytes == nullptr) texts.operands.resize(left.text.at);
            op.kind = TokenKind::Punct;
            right.pass_input_token();
            continue;
        }
        const Rewrite r = op.kind == TokenKind::ElvisAssign ? assignment_form(right, left, texts)
                                                            : elvis_form(rw, start, right, left, texts);
        right.replace_front(start, r.consumed, static_cast<int>(texts.texts.size()) - 1,
                            rw.tokens[static_cast<std::size_t>(start)].leading());
    }
    right.replace_in(rw, texts);
}

}  // namespace plix
