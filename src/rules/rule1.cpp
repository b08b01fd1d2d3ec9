// Rule #1: every single-letter name that no exemption covers is reported where it stands.
#include "rules/rule1.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace plix {

namespace {

// One flag per byte value: whether that one-letter name is in the set.
using LetterSet = std::array<bool, 256>;

unsigned char letter_of(const Token& t) { return static_cast<unsigned char>(t.text[0]); }

// The letters the language leaves to its users.
constexpr LetterSet make_exempt_letters() {
    LetterSet letters{};
    for (char ch : std::string_view("abcdefiknoprsuvwTF")) letters[static_cast<unsigned char>(ch)] = true;
    return letters;
}
constexpr LetterSet exempt_letters = make_exempt_letters();

bool is_punct_text(const Token& t, std::string_view text) {
    return t.kind == TokenKind::Punct && t.text == text;
}

bool is_comment_token(const Token& t) {
    return t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment;
}

bool is_ascii_letter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool is_single_letter_identifier(const Token& t) {
    return t.kind == TokenKind::Identifier && t.text.size() == 1 && is_ascii_letter(t.text[0]);
}

bool is_quoted_literal(const Token& t) {
    return t.kind == TokenKind::StringLit || t.kind == TokenKind::CharLit || t.kind == TokenKind::RawString;
}

// Tokens [first, end) walked for template parameters.
struct TemplateWalk {
    int first;
    int end;
};

// The template parameter walks: from the first ";" or "<" after a "template" (nothing when
// it is ";") to the ">" that brings a depth count started at that "<" back to zero, or to
// the end when none does. Other "<"/">" spellings ("<=", ">>") are neither. One forward
// scan with a stack of open "<" (the innermost open one is the one a ">" closes) finds
// every walk and its end. Walks come out in order of their first token, nested or disjoint.
std::vector<TemplateWalk> template_walks(const std::vector<Token>& tokens) {
    struct OpenAngle {
        int walk;  // index into the result when this "<" starts a walk, else -1
    };
    const int count = static_cast<int>(tokens.size());
    std::vector<TemplateWalk> walks;
    std::vector<OpenAngle> open;
    bool awaiting_stop = false;  // a "template" still looks for its ";" or "<"
    for (int k = 0; k < count; ++k) {
        const Token& t = tokens[k];
        if (t.kind == TokenKind::Identifier && t.text == "template") {
            awaiting_stop = true;
        } else if (is_punct_text(t, "<")) {
            int walk = -1;
            if (awaiting_stop) {
                awaiting_stop = false;
                walk = static_cast<int>(walks.size());
                walks.push_back({k, count});
            }
            open.push_back({walk});
        } else if (is_punct_text(t, ">")) {
            if (!open.empty()) {
                if (open.back().walk >= 0) walks[static_cast<std::size_t>(open.back().walk)].end = k + 1;
                open.pop_back();
            }
        } else if (awaiting_stop && is_punct_text(t, ";")) {
            awaiting_stop = false;
        }
    }
    return walks;
}

// Every single-letter identifier inside some template parameter walk. Nested walks are
// skipped over, so each token is looked at once however the "template" words nest.
LetterSet collect_template_letters(const std::vector<Token>& tokens) {
    LetterSet letters{};
    int covered_to = 0;  // tokens before this index lie in walks already looked at
    for (const TemplateWalk& walk : template_walks(tokens)) {
        for (int k = std::max(walk.first, covered_to); k < walk.end; ++k) {
            const Token& t = tokens[k];
            if (t.kind == TokenKind::Identifier && t.text.size() == 1) letters[letter_of(t)] = true;
        }
        covered_to = std::max(covered_to, walk.end);
    }
    return letters;
}

bool is_member_introducer(const Token& t) {
    return t.kind == TokenKind::NullSafe || is_punct_text(t, ".") || is_punct_text(t, "->") ||
           is_punct_text(t, "::");
}

// An encoding prefix glued to the literal after it (U'x', L"wide", LR"(raw)"): part of the
// literal, not a name the user could rename.
bool is_encoding_prefix(const std::vector<Token>& tokens, int k) {
    const std::string_view text = tokens[k].text;
    if (text != "u8" && text != "u" && text != "U" && text != "L") return false;
    const int next = k + 1;
    return next < static_cast<int>(tokens.size()) && is_quoted_literal(tokens[next]) &&
           tokens[next].leading.empty();
}

// A suffix glued to the literal before it ("hi"s, 'x'y): part of the literal as well.
bool is_literal_suffix(const std::vector<Token>& tokens, int k) {
    return k > 0 && is_quoted_literal(tokens[k - 1]) && tokens[k].leading.empty();
}

std::string rule1_message(std::string_view letter) {
    return "single-letter identifier '" + std::string(letter) + "' is reserved; user names must be 2+ characters (rule #1)";
}

}  // namespace

std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens) {
    const LetterSet template_letters = collect_template_letters(tokens);
    std::vector<Diagnostic> findings;
    int previous_code = -1;  // nearest earlier token that is not a comment
    for (int k = 0; k < static_cast<int>(tokens.size()); ++k) {
        const Token& t = tokens[k];
        const bool candidate = is_single_letter_identifier(t) && !exempt_letters[letter_of(t)] &&
                               !template_letters[letter_of(t)];
        const bool member = previous_code >= 0 && is_member_introducer(tokens[previous_code]);
        if (candidate && !member && !is_encoding_prefix(tokens, k) && !is_literal_suffix(tokens, k)) {
            findings.push_back({t.line, t.col, rule1_message(t.text)});
        }
        if (!is_comment_token(t)) previous_code = k;
    }
    return findings;
}

}  // namespace plix
