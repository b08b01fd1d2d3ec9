// Rule #1: every single-letter name that no exemption covers is reported where it stands.
#include "rules/rule1.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace plix {

namespace {

// The letters the language leaves to its users; built on first use, never changed.
const std::unordered_set<std::string>& exempt_letters() {
    static const std::unordered_set<std::string> letters = {
        "a", "b", "c", "d", "e", "f", "i", "k", "n", "o", "p", "r", "s", "u", "v", "w", "T", "F"};
    return letters;
}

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

// For every "<" token, the index of the ">" that brings a depth count started at it back to
// zero, or the token count when none does. Other "<"/">" spellings ("<=", ">>") are neither.
// One forward scan with a stack of open "<": the innermost open one is the one a ">" closes.
std::vector<int> closing_angle_of_each_open(const std::vector<Token>& tokens) {
    const int count = static_cast<int>(tokens.size());
    std::vector<int> closing(tokens.size(), count);
    std::vector<int> open;
    for (int k = 0; k < count; ++k) {
        if (is_punct_text(tokens[k], "<")) {
            open.push_back(k);
        } else if (is_punct_text(tokens[k], ">") && !open.empty()) {
            closing[open.back()] = k;
            open.pop_back();
        }
    }
    return closing;
}

// Every single-letter identifier inside some template parameter walk: from the first ";" or
// "<" after a "template" (nothing when it is ";") to the ">" that closes that "<", or to the
// end when none does. Many "template" words share the same first stop, and walks are
// nested or disjoint, so the walks are marked as ranges and swept once instead of being
// walked once per "template": the cost stays linear in the tokens however the words nest.
std::unordered_set<std::string> collect_template_letters(const std::vector<Token>& tokens) {
    const int count = static_cast<int>(tokens.size());
    const std::vector<int> closing = closing_angle_of_each_open(tokens);
    std::vector<int> walk_delta(tokens.size() + 1, 0);  // +1 where a walk starts, -1 after it ends
    bool awaiting_stop = false;                         // a "template" still looks for its ";" or "<"
    for (int k = 0; k < count; ++k) {
        const Token& t = tokens[k];
        if (t.kind == TokenKind::Identifier && t.text == "template") {
            awaiting_stop = true;
            continue;
        }
        if (!awaiting_stop) continue;
        if (is_punct_text(t, ";")) {
            awaiting_stop = false;
        } else if (is_punct_text(t, "<")) {
            awaiting_stop = false;
            ++walk_delta[k];
            --walk_delta[closing[k] == count ? count : closing[k] + 1];
        }
    }
    std::unordered_set<std::string> letters;
    int open_walks = 0;
    for (int k = 0; k < count; ++k) {
        open_walks += walk_delta[k];
        if (open_walks > 0 && tokens[k].kind == TokenKind::Identifier && tokens[k].text.size() == 1) {
            letters.insert(tokens[k].text);
        }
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
    const std::string& text = tokens[k].text;
    if (text != "u8" && text != "u" && text != "U" && text != "L") return false;
    const int next = k + 1;
    return next < static_cast<int>(tokens.size()) && is_quoted_literal(tokens[next]) &&
           tokens[next].leading.empty();
}

// A suffix glued to the literal before it ("hi"s, 'x'y): part of the literal as well.
bool is_literal_suffix(const std::vector<Token>& tokens, int k) {
    return k > 0 && is_quoted_literal(tokens[k - 1]) && tokens[k].leading.empty();
}

std::string rule1_message(const std::string& letter) {
    return "single-letter identifier '" + letter + "' is reserved; user names must be 2+ characters (rule #1)";
}

}  // namespace

std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens) {
    const std::unordered_set<std::string>& exempt = exempt_letters();
    const std::unordered_set<std::string> template_letters = collect_template_letters(tokens);
    std::vector<Diagnostic> findings;
    int previous_code = -1;  // nearest earlier token that is not a comment
    for (int k = 0; k < static_cast<int>(tokens.size()); ++k) {
        const Token& t = tokens[k];
        const bool candidate = is_single_letter_identifier(t) && !exempt.contains(t.text) &&
                               !template_letters.contains(t.text);
        const bool member = previous_code >= 0 && is_member_introducer(tokens[previous_code]);
        if (candidate && !member && !is_encoding_prefix(tokens, k) && !is_literal_suffix(tokens, k)) {
            findings.push_back({t.line, t.col, rule1_message(t.text)});
        }
        if (!is_comment_token(t)) previous_code = k;
    }
    return findings;
}

}  // namespace plix
