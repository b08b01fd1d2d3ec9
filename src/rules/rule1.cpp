// Rule #1: every single-letter name that no exemption covers is reported where it stands.
#include "rules/rule1.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>
#include "lexer/columns.h"

namespace plix {

namespace {

// One flag per byte value: whether that one-letter name is in the set.
using LetterSet = std::array<bool, 256>;

unsigned char letter_of(const Token& t) { return static_cast<unsigned char>(t.text()[0]); }

// The letters the language leaves to its users.
constexpr LetterSet make_exempt_letters() {
    LetterSet letters{};
    for (char ch : std::string_view("abcdefiknoprsuvwTF")) letters[static_cast<unsigned char>(ch)] = true;
    return letters;
}
constexpr LetterSet exempt_letters = make_exempt_letters();

bool is_punct_text(const Token& t, std::string_view text) {
    return t.kind == TokenKind::Punct && t.text() == text;
}

bool is_comment_token(const Token& t) {
    return t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment;
}

bool is_ascii_letter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool is_single_letter_identifier(const Token& t) {
    return t.kind == TokenKind::Identifier && t.text().size() == 1 && is_ascii_letter(t.text()[0]);
}

bool is_quoted_literal(const Token& t) {
    return t.kind == TokenKind::StringLit || t.kind == TokenKind::CharLit || t.kind == TokenKind::RawString;
}

// Follows the template parameter walks through the tokens in order. A walk runs from the
// first ";" or "<" after a "template" (nothing when it is ";") to the ">" that brings a depth
// count started at that "<" back to zero, or to the end when none does. Other "<"/">"
// spellings ("<=", ">>") are neither. A stack of the open "<" tells which of them opened a
// walk: the innermost open one is the one a ">" closes.
class TemplateWalks {
public:
    // Takes token `t`, the next in order.
    void step(const Token& t) {
        if (is_comment_token(t)) return;
        const bool after_bracket = after_bracket_;
        after_bracket_ = is_punct_text(t, "]");
        if (lambda_parameters_) {
            // `[]<class T>` or `[]<typename T>`: the "<" after a capture list opens the
            // template parameters of a lambda, a walk like a template's.
            lambda_parameters_ = false;
            if (t.kind == TokenKind::Identifier && (t.text() == "class" || t.text() == "typename") &&
                !open_.empty() && !open_.back()) {
                open_.back() = true;
                ++open_walks_;
            }
        }
        if (after_bracket && !awaiting_stop_ && is_punct_text(t, "<")) {
            open_.push_back(false);
            lambda_parameters_ = true;
            return;
        }
        if (t.kind == TokenKind::Identifier && t.text() == "template") {
            awaiting_stop_ = true;
        } else if (is_punct_text(t, "<")) {
            open_.push_back(awaiting_stop_);
            if (awaiting_stop_) ++open_walks_;
            awaiting_stop_ = false;
        } else if (is_punct_text(t, ">")) {
            if (!open_.empty()) {
                if (open_.back()) --open_walks_;
                open_.pop_back();
            }
        } else if (awaiting_stop_ && is_punct_text(t, ";")) {
            awaiting_stop_ = false;
        }
    }

    // Whether the token just taken lies inside some walk.
    bool inside() const { return open_walks_ > 0; }

private:
    std::vector<bool> open_;     // per open "<": whether it started a walk
    int open_walks_ = 0;         // open "<" that started a walk
    bool awaiting_stop_ = false;  // a "template" still looks for its ";" or "<"
    bool after_bracket_ = false;  // the last token that is no comment was a "]"
    bool lambda_parameters_ = false;  // a "<" after a "]" waits for its first token
};

bool is_member_introducer(const Token& t) {
    return t.kind == TokenKind::NullSafe || is_punct_text(t, ".") || is_punct_text(t, "->") ||
           is_punct_text(t, "::");
}

// An encoding prefix glued to the literal after it (U'x', L"wide", LR"(raw)"): part of the
// literal, not a name the user could rename.
bool is_encoding_prefix(const std::vector<Token>& tokens, int k) {
    const std::string_view text = tokens[k].text();
    if (text != "u8" && text != "u" && text != "U" && text != "L") return false;
    const int next = k + 1;
    return next < static_cast<int>(tokens.size()) && is_quoted_literal(tokens[next]) &&
           tokens[next].leading().empty();
}

// A suffix glued to the literal before it ("hi"s, 'x'y): part of the literal as well.
bool is_literal_suffix(const std::vector<Token>& tokens, int k) {
    return k > 0 && is_quoted_literal(tokens[k - 1]) && tokens[k].leading().empty();
}

std::string rule1_message(std::string_view letter) {
    return "single-letter identifier '" + std::string(letter) +
           "' is reserved; user names must be 2+ characters (rule #1)";
}

}  // namespace

// One sweep: the letters of the template walks and the candidates are gathered together, and
// a candidate whose letter stands in any walk of the file, before or after it, is dropped at
// the end.
std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens) {
    LetterSet template_letters{};
    TemplateWalks walks;
    std::vector<int> candidates;
    int previous_code = -1;  // nearest earlier token that is not a comment
    // The size is read once: the compiler cannot tell that a candidate's push_back leaves the
    // token vector alone, and would otherwise reload it and divide by the token size per token.
    const int count = static_cast<int>(tokens.size());
    for (int k = 0; k < count; ++k) {
        const Token& t = tokens[k];
        walks.step(t);
        if (t.kind == TokenKind::Identifier && t.text().size() == 1 && walks.inside()) {
            template_letters[letter_of(t)] = true;
        }
        if (is_single_letter_identifier(t) && !exempt_letters[letter_of(t)] &&
            !(previous_code >= 0 && is_member_introducer(tokens[previous_code])) && !is_encoding_prefix(tokens, k) &&
            !is_literal_suffix(tokens, k)) {
            candidates.push_back(k);
        }
        if (!is_comment_token(t)) previous_code = k;
    }
    std::vector<Diagnostic> findings;
    ColumnCounter columns;  // counts up to each finding, so a file without findings costs nothing
    int counted = 0;        // tokens the counter has passed
    for (const int k : candidates) {
        const Token& t = tokens[k];
        if (template_letters[letter_of(t)]) continue;
        for (; counted < k; ++counted) columns.next(tokens[counted]);
        ++counted;
        findings.push_back({t.line, columns.next(t), rule1_message(t.text())});
    }
    return findings;
}

}  // namespace plix
