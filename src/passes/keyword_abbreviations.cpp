// Keyword abbreviations: `c`, `f`, `el`, `nil`, ... become their C++ keywords, `e` becomes
// "enum class" (or "enum" after a using), except for member and qualified names and for the
// prefixes and suffixes that belong to a literal.
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "passes/passes.h"

namespace plix {

// The table, built on the first call; a function-local static is constructed exactly once even
// when two threads make that first call together, and is only read afterwards.
const std::unordered_map<std::string_view, std::string_view>& keyword_abbreviations() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"c", "class"},      {"s", "struct"},    {"a", "auto"},        {"f", "for"},
        {"w", "while"},      {"el", "else"},     {"v", "virtual"},     {"n", "namespace"},
        {"u", "using"},      {"k", "const"},     {"d", "delete"},      {"o", "override"},
        {"r", "return"},     {"b", "break"},     {"cont", "continue"}, {"ke", "constexpr"},
        {"op", "operator"},  {"pub", "public"},  {"pri", "private"},   {"pro", "protected"},
        {"nil", "nullptr"},
    };
    return table;
}

namespace {

bool is_literal(const Token& t) {
    return t.kind == TokenKind::StringLit || t.kind == TokenKind::CharLit || t.kind == TokenKind::RawString;
}

bool is_encoding_prefix(std::string_view text) { return text == "u8" || text == "u" || text == "U" || text == "L"; }

// `u"text"`, `L'x'`, `"hi"s`: the lexer splits an encoding prefix or a user-defined suffix off
// its literal as an Identifier; glued to the literal, it is part of it and no keyword.
bool is_literal_affix(const Rewriter& rw, int c) {
    const Token& t = rw.tokens[c];
    if (c + 1 < token_count(rw) && is_encoding_prefix(t.text())) {
        const Token& after = rw.tokens[c + 1];
        if (is_literal(after) && after.leading().empty()) return true;
    }
    return c > 0 && is_literal(rw.tokens[c - 1]) && t.leading().empty();
}

// A member or qualified name (`obj.c`, `ns::s`, `item?.d`) or a qualifier (`c::value`). A
// word with a blank before a "::" is a keyword before a global name (`r ::getenv(...)`).
bool is_member_or_qualifier(const Rewriter& rw, int c) {
    const int before = prev_significant(rw, c);
    if (before >= 0 && is_member_access(rw.tokens[before])) return true;
    const int after = next_significant(rw, c);
    if (after >= token_count(rw) || !is_punct(rw.tokens[after], "::")) return false;
    return after != c + 1 || rw.tokens[after].leading().empty();
}

// Whether the Punct can be (part of) an operator's symbol: "+", "<", "=", "->", "<=>", ...
bool is_operator_symbol_part(const Token& t) {
    if (t.kind != TokenKind::Punct) return false;
    if (t.text() == "->" || t.text() == "<=>") return true;
    return t.text().size() == 1 && std::string_view("+-*/%^&|~!=<>,").find(t.text()[0]) != std::string_view::npos;
}

// `op` after "::" that names an operator defined out of line: `Version::op<(...)`,
// `Grid::op[](...)`, `Fn::op()(...)`, `Big::op+=(...)`. The symbol is followed by its "(".
bool is_qualified_operator(const Rewriter& rw, int c) {
    if (rw.tokens[c].text() != "op") return false;
    const int before = prev_significant(rw, c);
    if (before < 0 || !is_punct(rw.tokens[before], "::")) return false;
    const int count = token_count(rw);
    const int first = next_significant(rw, c);
    if (first >= count) return false;
    const int second = next_significant(rw, first);
    if (second < count && ((is_punct(rw.tokens[first], "(") && is_punct(rw.tokens[second], ")")) ||
                           (is_punct(rw.tokens[first], "[") && is_punct(rw.tokens[second], "]")))) {
        const int open = next_significant(rw, second);
        return open < count && is_punct(rw.tokens[open], "(");
    }
    int k = first;
    for (int parts = 0; parts < 3 && k < count && is_operator_symbol_part(rw.tokens[k]); ++parts) k = next_significant(rw, k);
    return k != first && k < count && is_punct(rw.tokens[k], "(");
}

// Every text an abbreviation expands to; "enum" and "enum class" are the two of `e`.
constexpr std::array<TokenText, 23> expansions = {
    "class",  "struct", "auto",     "for",       "while",  "virtual", "namespace", "using",
    "const",  "delete", "override", "return",    "break",  "else",    "constexpr", "operator",
    "public", "private", "protected", "nullptr", "continue", "enum",  "enum class",
};
constexpr int enum_plain = 21;
constexpr std::size_t longest_abbreviation = 4;  // "cont"
constexpr int enum_class = 22;

// Index into `expansions` of an abbreviation other than "e" (the same answers as the table),
// or -1. Decided by the size and the bytes of the word, so the many short names that are no
// abbreviation cost a few compares and no hash.
int expansion_of(TokenText word) {
    switch (word.size()) {
        case 1:
            switch (word[0]) {
                case 'c': return 0;
                case 's': return 1;
                case 'a': return 2;
                case 'f': return 3;
                case 'w': return 4;
                case 'v': return 5;
                case 'n': return 6;
                case 'u': return 7;
                case 'k': return 8;
                case 'd': return 9;
                case 'o': return 10;
                case 'r': return 11;
                case 'b': return 12;
                default: return -1;
            }
        case 2:
            if (word == "el") return 13;
            if (word == "ke") return 14;
            if (word == "op") return 15;
            return -1;
        case 3:
            if (word == "pub") return 16;
            if (word == "pri") return 17;
            if (word == "pro") return 18;
            if (word == "nil") return 19;
            return -1;
        case 4: return word == "cont" ? 20 : -1;
        default: return -1;
    }
}

// Gives tokens their expansion. An expansion with the same leading as an earlier one of the
// same keyword shows the bytes joined for that one: a file repeats a handful of indentations,
// so the arena does not grow by a copy of leading and keyword for every keyword. A few joined
// copies are kept per keyword, replaced in turn.
class KeywordWriter {
public:
    explicit KeywordWriter(Rewriter& rw) : rw_(rw) {}

    void expand(Token& t, int expansion) {
        const TokenText text = expansions[static_cast<std::size_t>(expansion)];
        const TokenText leading = t.leading();
        if (Token::are_adjacent(leading, text)) {
            set_text(rw_, t, text);
            return;
        }
        Slots& slots = joined_[static_cast<std::size_t>(expansion)];
        for (const TokenText& kept : slots.leadings) {
            if (kept == leading.view()) {
                const char* after = kept.data() + kept.size();
                t.set_adjacent(kept, TokenText::of_stable(std::string_view(after, text.size())));
                return;
            }
        }
        set_text(rw_, t, text);
        slots.leadings[slots.next] = t.leading();
        slots.next = (slots.next + 1) % slots.leadings.size();
    }

private:
    struct Slots {
        std::array<TokenText, 4> leadings{};  // each followed in the arena by the keyword
        std::size_t next = 0;
    };
    Rewriter& rw_;
    std::array<Slots, expansions.size()> joined_{};
};

bool follows_using(const Rewriter& rw, int c) {
    const int before = prev_significant(rw, c);
    return before >= 0 && (is_identifier(rw.tokens[before], "using") || is_identifier(rw.tokens[before], "u"));
}

}  // namespace

void expand_keyword_abbreviations(Rewriter& rw) {
    KeywordWriter writer(rw);
    for (int c = 0; c < token_count(rw); ++c) {
        Token& t = rw.tokens[c];
        // Abbreviations are short: most names are settled by their size alone.
        if (t.kind != TokenKind::Identifier || t.text().size() > longest_abbreviation) continue;
        const bool enum_word = t.text() == "e";
        const int expansion = enum_word ? enum_class : expansion_of(t.text());
        if (expansion < 0) continue;
        if ((is_member_or_qualifier(rw, c) && !is_qualified_operator(rw, c)) || is_literal_affix(rw, c)) continue;
        // Tokens before c are already expanded, so a preceding `u` reads "using" by now.
        writer.expand(t, enum_word && follows_using(rw, c) ? enum_plain : expansion);
    }
}

}  // namespace plix
