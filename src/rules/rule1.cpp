// Rule #1: every single-letter name that no exemption covers is reported where it stands.
#include "rules/rule1.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>
#include "lexer/columns.h"

namespace plix {

namespace {

unsigned char letter_of(const Token& t) { return static_cast<unsigned char>(t.text()[0]); }

// The letters the language leaves to its users.
constexpr LetterSet make_exempt_letters() {
    LetterSet letters{};
    for (char ch : std::string_view("abcdefiknoprsuvwTF")) letters[static_cast<unsigned char>(ch)] = true;
    return letters;
}
constexpr LetterSet exempt_letters = make_exempt_letters();

bool is_ascii_letter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool is_quoted_literal(const Token& t) {
    return t.kind == TokenKind::StringLit || t.kind == TokenKind::CharLit || t.kind == TokenKind::RawString;
}

// An encoding prefix glued to the literal after it (U'x', L"wide", LR"(raw)"): part of the
// literal, not a name the user could rename.
bool is_encoding_prefix(const Token* tokens, int count, int k) {
    const std::string_view text = tokens[k].text();
    if (text != "u8" && text != "u" && text != "U" && text != "L") return false;
    const int next = k + 1;
    return next < count && is_quoted_literal(tokens[next]) &&
           tokens[next].leading().empty();
}

// A suffix glued to the literal before it ("hi"s, 'x'y): part of the literal as well.
bool is_literal_suffix(const Token* tokens, int k) {
    return k > 0 && is_quoted_literal(tokens[k - 1]) && tokens[k].leading().empty();
}

std::string rule1_message(std::string_view letter) {
    return "single-letter identifier '" + std::string(letter) +
           "' is reserved; user names must be 2+ characters (rule #1)";
}

}  // namespace

// Takes token `k`: notes it in the walks, and whether it is a single-letter name that is
// reported unless its letter stands in some walk of the file.
bool Rule1Sweep::take(const Token* tokens, int count, int k) {
    const Token& t = tokens[k];
    walks.step(t);
    switch (t.kind) {
    case TokenKind::LineComment:
    case TokenKind::BlockComment:
        return false;
    case TokenKind::Identifier: {
        const TokenText text = t.text();
        bool candidate = false;
        if (text.size() == 1) {
            const unsigned char letter = letter_of(t);
            if (walks.inside()) template_letters[letter] = true;
            candidate = is_ascii_letter(text[0]) && !exempt_letters[letter] && !after_member_introducer &&
                        !is_encoding_prefix(tokens, count, k) && !is_literal_suffix(tokens, k);
        }
        after_member_introducer = false;
        return candidate;
    }
    case TokenKind::NullSafe:
        after_member_introducer = true;
        return false;
    case TokenKind::Punct: {
        const TokenText text = t.text();
        after_member_introducer = text == "." || text == "->" || text == "::";
        return false;
    }
    default:
        after_member_introducer = false;
        return false;
    }
}

// One sweep: the letters of the template walks and the candidates are gathered together, and
// a candidate whose letter stands in any walk of the file, before or after it, is dropped at
// the end.
std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens) {
    Rule1Sweep sweep;
    std::vector<int> candidates;
    // The size is read once: the compiler cannot tell that a candidate's push_back leaves the
    // token vector alone, and would otherwise reload it and divide by the token size per token.
    const int count = static_cast<int>(tokens.size());
    for (int k = 0; k < count; ++k) {
        if (sweep.take(tokens.data(), count, k)) candidates.push_back(k);
    }
    std::vector<Diagnostic> findings;
    ColumnCounter columns;  // counts up to each finding, so a file without findings costs nothing
    int counted = 0;        // tokens the counter has passed
    for (const int k : candidates) {
        const Token& t = tokens[k];
        if (sweep.template_letters[letter_of(t)]) continue;
        for (; counted < k; ++counted) columns.next(tokens[counted]);
        ++counted;
        findings.push_back({t.line, columns.next(t), rule1_message(t.text())});
    }
    return findings;
}

void Rule1Screen::take(const Token* tokens, int count) {
    for (int k = 0; k < count; ++k) {
        if (sweep_.take(tokens, count, k)) candidate_letters_[letter_of(tokens[k])] = true;
    }
}

bool Rule1Screen::finds_nothing() const {
    for (std::size_t letter = 0; letter < candidate_letters_.size(); ++letter) {
        if (candidate_letters_[letter] && !sweep_.template_letters[letter]) return false;
    }
    return true;
}

}  // namespace plix
