// Keyword abbreviations: `c`, `f`, `el`, `nil`, ... become their C++ keywords, `e` becomes
// "enum class" (or "enum" after a using), except for member and qualified names and for the
// prefixes and suffixes that belong to a literal.
#include <algorithm>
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

// A member or qualified name (`obj.c`, `ns::s`, `item?.d`) or a qualifier (`c::value`).
bool is_member_or_qualifier(const Rewriter& rw, int c) {
    const int before = prev_significant(rw, c);
    if (before >= 0 && is_member_access(rw.tokens[before])) return true;
    const int after = next_significant(rw, c);
    return after < token_count(rw) && is_punct(rw.tokens[after], "::");
}

std::size_t longest_abbreviation(const std::unordered_map<std::string_view, std::string_view>& table) {
    std::size_t longest = 1;  // "e"
    for (const auto& entry : table) longest = std::max(longest, entry.first.size());
    return longest;
}

bool follows_using(const Rewriter& rw, int c) {
    const int before = prev_significant(rw, c);
    return before >= 0 && (is_identifier(rw.tokens[before], "using") || is_identifier(rw.tokens[before], "u"));
}

}  // namespace

void expand_keyword_abbreviations(Rewriter& rw) {
    const auto& table = keyword_abbreviations();
    const std::size_t longest = longest_abbreviation(table);
    for (int c = 0; c < token_count(rw); ++c) {
        Token& t = rw.tokens[c];
        // Abbreviations are short: most names are settled by their size alone.
        if (t.kind != TokenKind::Identifier || t.text().size() > longest) continue;
        const bool enum_word = t.text() == "e";
        const auto found = enum_word ? table.end() : table.find(t.text());
        if (!enum_word && found == table.end()) continue;
        if (is_member_or_qualifier(rw, c) || is_literal_affix(rw, c)) continue;
        if (enum_word) {
            // Tokens before c are already expanded, so a preceding `u` reads "using" by now.
            set_text(rw, t, follows_using(rw, c) ? TokenText("enum") : TokenText("enum class"));
        } else {
            set_text(rw, t, TokenText::of_stable(found->second));  // the table's literals
        }
    }
}

}  // namespace plix
