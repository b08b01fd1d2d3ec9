// Where a file may be cut into pieces that are lexed, rewritten and emitted one after another,
// each while its tokens are still in the caches, with the same bytes as the whole file.
//
// A cut goes before token `next` when all of these hold:
// - every bracket ("(", "[", "{") opened so far is closed, counted together and each kind on
//   its own (passes count either way, and on malformed input the counts differ), and so is
//   every #if, #ifdef and #ifndef block: no pass looks into a block from outside it, and the
//   lines added after the includes are placed by the blocks of the first piece alone. A scan
//   that starts inside a bracket meets its unmatched closer before the cut and stops there;
// - the last token that is not a comment is a ";" at depth 0, or a "}" that closes a function
//   body or a namespace: its "{" follows a ")" or a specifier such as "const" or "override",
//   or the statement names "namespace" (or "n", not as a member), and no "=",
//   "??", "??=", "?.", "=>", "return", "defer" or "which" stands before it in the statement
//   (a lambda's or an initializer's braces go on with their statement, and the chain pass
//   reads a declaration on across them). It is not on a preprocessor line or on an include
//   line (`i name`, `li name`), which the include-line pass makes one token: the name's
//   brackets and ";" (up to a comment or the line's end) count for nothing here. Every scan
//   of a pass that starts before the cut stops at that ";", at that "}" or earlier;
// - every "??", "??=", "?.", "=>" and "defer" since the last function body or namespace
//   closed at depth 0 has had a ";" of its own after it: each may take one ";" into a text
//   of its own, and a later scan of its statement then runs on to the next one;
// - no "which", "if", "w" or "while" is still looking for its "{" (a which block and a
//   condition without parentheses look across ";"), and no closer so far was a stray one (without
//   its opener: malformed input, which passes that follow the brackets read apart);
// - `next` is a name at the start of a line (column 1) that does not go on with the statement
//   before it: not "else", "el", "while", "w" or "catch". So no pass that looks back from
//   `next` (a statement start, a continued line, an operand) sees anything but a statement
//   boundary, in the piece or in the whole file.
//
// The driver (transpile.cpp) starts a new piece at the first such place after a piece has
// its minimum size. What a pass carries from statement to statement (rule #1's template
// letters, the defer numbering, the chain counter, the header flags, the budget, the -g line
// state) goes on from piece to piece; what only the whole file decides (rule #1's messages,
// the place and content of the lines added after the includes) is decided at the end, and
// where a piece cannot give the whole file's bytes the driver starts over on the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lexer/token.h"

namespace plix {

// A screen run inline on every token before the cut rule proper (cuts.cpp), which gives
// roles to a few words and punctuators only.
namespace cut_screen {

// The words the rule gives a role.
inline constexpr std::string_view role_words[] = {
    "w", "i", "k", "o", "n", "r", "if", "li", "try", "which", "while", "defer", "const", "final", "return",
    "mutable", "volatile", "noexcept", "override", "namespace", "constexpr", "consteval",
};

// For each length up to 15, the first letters of those words by their low five bits (a
// capital shares its letter's): most names are told apart by this alone.
inline constexpr std::array<std::uint32_t, 16> role_word_letters = [] {
    std::array<std::uint32_t, 16> letters{};
    for (const std::string_view word : role_words) {
        letters[word.size()] |= 1u << (static_cast<unsigned char>(word[0]) & 31u);
    }
    return letters;
}();

// The one-byte punctuators the rule gives a role.
inline constexpr std::array<bool, 256> role_bytes = [] {
    std::array<bool, 256> bytes{};
    for (const char c : {'(', ')', '[', ']', '{', '}', ';', '#', '\\', '.', '=', '&'}) {
        bytes[static_cast<unsigned char>(c)] = true;
    }
    return bytes;
}();

// Whether a name may be one of the role words, by its length and first letter.
constexpr bool may_be_role_word(std::string_view word) {
    const std::uint32_t letters = word.size() < role_word_letters.size() ? role_word_letters[word.size()] : 0;
    return letters != 0 && ((letters >> (static_cast<unsigned char>(word[0]) & 31u)) & 1u) != 0;
}

// Whether the rule surely gives `t` no role and `t` is no comment; false leaves it to the
// rule proper, which tells the rest apart.
inline bool surely_plain(const Token& t) {
    switch (t.kind) {
    case TokenKind::Identifier:
        return !may_be_role_word(t.text());
    case TokenKind::Punct:
        return t.text().size() == 1 ? !role_bytes[static_cast<unsigned char>(t.text()[0])] : t.text().size() > 2;
    case TokenKind::LineComment:
    case TokenKind::BlockComment:
    case TokenKind::Elvis:
    case TokenKind::ElvisAssign:
    case TokenKind::NullSafe:
    case TokenKind::Arrow2:
        return false;
    default:
        return true;
    }
}

}  // namespace cut_screen

class CutFinder {
public:
    // Takes the next token of the file, in order. Most tokens are names, numbers, literals
    // and operators without a role, each of which only ends what the token before it may
    // have been: they take this short path, inline in the lexing loop.
    void take(const Token& t) {
        if (!directive_line_ && seen_any_ && cut_screen::surely_plain(t)) {
            spliced_ = false;
            before_body_ = false;
            after_member_operator_ = false;
            ends_statement_ = false;
            return;
        }
        take_in_full(t);
    }

    // Whether a cut may go between the tokens taken so far and `next`. Asked before every
    // token, and seldom true: most tokens do not end a statement, which is told inline.
    bool may_cut_before(const Token& next) const { return ends_statement_ && may_cut_in_full(next); }

private:
    bool may_cut_in_full(const Token& next) const;  // the rest of the rule
    void take_in_full(const Token& t);  // the rule proper
    int& depth_of(char bracket);  // the own count of a bracket's kind
    // Brackets and statement ends; `c`: the byte of a bracket, ";", "#" or "\\", else 0.
    void take_code(unsigned roles, char c);

    int bracket_depth_ = 0;                // "(", "[" and "{" counted together
    int paren_depth_ = 0;                  // each kind on its own
    int square_depth_ = 0;
    int brace_depth_ = 0;
    int conditional_depth_ = 0;            // open #if, #ifdef and #ifndef blocks
    bool directive_line_ = false;          // the last token taken is on a preprocessor line
    bool directive_word_next_ = false;     // the last token taken is a directive's "#"
    bool spliced_ = false;                 // the last token taken is a "\" that joins two lines
    bool include_name_ = false;            // the tokens taken are an include line's name so far
    bool ends_statement_ = false;          // the last significant token ends a statement
    bool statement_marked_ = false;        // the statement so far holds an expression mark
    int semicolons_owed_ = 0;              // what may take a ";", less the ";" seen after it
    bool brace_opened_plain_ = false;      // the open outermost "{" opens a function body
    bool before_body_ = false;             // the last code token may stand right before a body
    bool namespace_head_ = false;          // the statement so far names "namespace" (or "n")
    bool after_member_operator_ = false;   // the last code token is ".", "->", "::" or "?."
    bool awaiting_which_brace_ = false;    // a "which" or condition has not met its "{" yet
    bool seen_any_ = false;                // some token has been taken
    bool stray_closer_ = false;            // some closer had no opener
};

}  // namespace plix
