// Rule #1: user names have at least two characters, apart from the exempt letters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lexer/token.h"

namespace plix {

// One flag per byte value: whether that one-letter name is in the set.
using LetterSet = std::array<bool, 256>;

// Follows the template parameter walks through the tokens in order. A walk runs from the
// first ";" or "<" after a "template" (nothing when it is ";") to the ">" that brings a depth
// count started at that "<" back to zero, or to the end when none does. Other "<"/">"
// spellings ("<=", ">>") are neither. A stack of the open "<" tells which of them opened a
// walk: the innermost open one is the one a ">" closes.
class TemplateWalks {
public:
    // Takes token `t`, the next in order. Comments leave the walks as they are; a token that
    // is neither a name nor a punctuator only ends what a "]" or a capture list's "<" began.
    void step(const Token& t) {
        switch (t.kind) {
        case TokenKind::LineComment:
        case TokenKind::BlockComment:
            return;
        case TokenKind::Identifier:
            step_identifier(t.text());
            return;
        case TokenKind::Punct:
            step_punct(t.text());
            return;
        default:
            after_bracket_ = false;
            lambda_parameters_ = false;
            return;
        }
    }

    // Whether the token just taken lies inside some walk.
    bool inside() const { return open_walks_ > 0; }

private:
    void step_identifier(TokenText text) {
        after_bracket_ = false;
        if (lambda_parameters_) {
            // `[]<class T>` or `[]<typename T>`: the "<" after a capture list opens the
            // template parameters of a lambda, a walk like a template's.
            lambda_parameters_ = false;
            if ((text == "class" || text == "typename") && !open_.empty() && !open_.back()) {
                open_.back() = true;
                ++open_walks_;
            }
        }
        if (text == "template") awaiting_stop_ = true;
    }

    void step_punct(TokenText text) {
        const int byte = text.size() == 1 ? static_cast<unsigned char>(text[0]) : -1;
        const bool after_bracket = after_bracket_;
        after_bracket_ = byte == ']';
        lambda_parameters_ = false;
        if (byte == '<') {
            if (after_bracket && !awaiting_stop_) {
                open_.push_back(false);
                lambda_parameters_ = true;
                return;
            }
            open_.push_back(awaiting_stop_);
            if (awaiting_stop_) ++open_walks_;
            awaiting_stop_ = false;
        } else if (byte == '>') {
            if (!open_.empty()) {
                if (open_.back()) --open_walks_;
                open_.pop_back();
            }
        } else if (byte == ';') {
            awaiting_stop_ = false;
        }
    }

    std::vector<bool> open_;     // per open "<": whether it started a walk
    int open_walks_ = 0;         // open "<" that started a walk
    bool awaiting_stop_ = false;  // a "template" still looks for its ";" or "<"
    bool after_bracket_ = false;  // the last token that is no comment was a "]"
    bool lambda_parameters_ = false;  // a "<" after a "]" waits for its first token
};

// The state of rule #1's sweep through a file's tokens in order.
struct Rule1Sweep {
    TemplateWalks walks;
    LetterSet template_letters{};         // letters of single-letter names inside some walk
    bool after_member_introducer = false;  // the last token that is not a comment is ".", "->", "::" or "?."

    // Takes token `k` of `tokens[0, count)`, the next in the file; true when it is a
    // single-letter name that is reported unless its letter turns up in a walk.
    bool take(const Token* tokens, int count, int k);
};

// Rule #1 over a file that comes in pieces, in order: whether the file has findings. A piece
// ends where no name test looks across (after a ";" or "}", before a line's first word). The
// messages themselves come from check_rule1 over the whole file.
class Rule1Screen {
public:
    void take(const Token* tokens, int count);
    bool finds_nothing() const;

private:
    Rule1Sweep sweep_;
    LetterSet candidate_letters_{};
};

struct Diagnostic {
    std::int32_t line;    // line of the offending token, from 1
    std::int32_t col;     // column of the offending token, in bytes, from 1
    std::string message;  // what is wrong, without position
};

// One diagnostic per reported single-letter name, in token order.
std::vector<Diagnostic> check_rule1(const std::vector<Token>& tokens);

}  // namespace plix
