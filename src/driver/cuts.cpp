#include "driver/cuts.h"

#include <string_view>

namespace plix {

namespace {

bool is_comment_kind(const Token& t) {
    return t.kind == TokenKind::LineComment || t.kind == TokenKind::BlockComment;
}

bool starts_a_line(const Token& t) {
    for (const char ch : t.leading()) {
        if (ch == '\n') return true;
    }
    return false;
}

char single_punct(const Token& t) {
    return t.kind == TokenKind::Punct && t.text().size() == 1 ? t.text()[0] : '\0';
}

// What makes the statement an expression rather than a plain declaration: a block after it
// may be a lambda's or an initializer's, which a pass's scan treats as part of the expression.
bool marks_expression(const Token& t) {
    switch (t.kind) {
    case TokenKind::Elvis:
    case TokenKind::ElvisAssign:
    case TokenKind::NullSafe:
    case TokenKind::Arrow2:
        return true;
    case TokenKind::Identifier:
        return t.text() == "return" || t.text() == "r" || t.text() == "defer" || t.text() == "which";
    default:
        return single_punct(t) == '=';
    }
}

// `i name` and `li name` at the start of a line are include lines.
bool is_include_keyword(const Token& t) {
    return t.kind == TokenKind::Identifier && (t.text() == "i" || t.text() == "li");
}

// What may take the statement's ";" into a text of its own (an expression body, a guard
// clause, a defer), after which later scans of the statement run on past it.
bool may_take_semicolon(const Token& t) {
    return t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign || t.kind == TokenKind::NullSafe ||
           t.kind == TokenKind::Arrow2 || (t.kind == TokenKind::Identifier && t.text() == "defer");
}

bool is_namespace_keyword(const Token& t) {
    return t.kind == TokenKind::Identifier && (t.text() == "namespace" || t.text() == "n");
}

// What may stand between a function's parameter list and its body.
bool is_function_specifier(const Token& t) {
    if (t.kind == TokenKind::Punct) return t.text() == "&" || t.text() == "&&";
    if (t.kind != TokenKind::Identifier) return false;
    const std::string_view word = t.text();
    return word == "const" || word == "k" || word == "volatile" || word == "noexcept" || word == "override" ||
           word == "o" || word == "final" || word == "mutable" || word == "constexpr" || word == "consteval" ||
           word == "try";
}

// Words whose rewrite looks for a "{" ahead, across ";": a which block and a condition
// without parentheses.
bool awaits_brace(const Token& t) {
    if (t.kind != TokenKind::Identifier) return false;
    const std::string_view word = t.text();
    return word == "which" || word == "if" || word == "w" || word == "while";
}

bool continues_statement_before(std::string_view word) {
    return word == "else" || word == "el" || word == "while" || word == "w" || word == "catch";
}

}  // namespace

int& CutFinder::depth_of(char bracket) {
    if (bracket == '(' || bracket == ')') return paren_depth_;
    if (bracket == '[' || bracket == ']') return square_depth_;
    return brace_depth_;
}

void CutFinder::take(const Token& t) {
    const bool first = !seen_any_;
    seen_any_ = true;
    if (directive_line_ && starts_a_line(t) && !spliced_) directive_line_ = false;
    spliced_ = false;
    if (is_comment_kind(t)) return;
    if (awaits_brace(t)) awaiting_which_brace_ = true;
    const char c = single_punct(t);
    if (directive_line_) {
        if (directive_word_next_ && t.kind == TokenKind::Identifier) {
            const std::string_view word = t.text();
            if (word == "if" || word == "ifdef" || word == "ifndef") {
                ++conditional_depth_;
            } else if (word == "endif" && conditional_depth_ > 0) {
                --conditional_depth_;
            }
        }
        directive_word_next_ = false;
        spliced_ = c == '\\';
    } else if (c == '#' && (first || starts_a_line(t))) {
        directive_line_ = true;
        directive_word_next_ = true;
    } else if (is_include_keyword(t) && (first || starts_a_line(t))) {
        // The include-line pass makes the rest of the line one directive, ";" and all.
        directive_line_ = true;
    } else {
        spliced_ = c == '\\';
    }
    // The passes read a preprocessor line as code, so its brackets and statements count as
    // any others; only a cut never follows it.
    take_code(t, c);
    if (directive_line_) ends_statement_ = false;
}

void CutFinder::take_code(const Token& t, char c) {
    const bool after_head = before_body_;
    before_body_ = c == ')' || is_function_specifier(t);
    if (is_namespace_keyword(t) && !after_member_operator_) namespace_head_ = true;
    after_member_operator_ = t.kind == TokenKind::NullSafe || (t.kind == TokenKind::Punct && (c == '.' || t.text() == "->" || t.text() == "::"));
    if (c == '{' || c == '}') awaiting_which_brace_ = false;
    if (c == '(' || c == '[' || c == '{') {
        if (bracket_depth_ == 0 && c == '{') brace_opened_plain_ = !statement_marked_ && (after_head || namespace_head_);
        ++bracket_depth_;
        ++depth_of(c);
        ends_statement_ = false;
        return;
    }
    if (c == ')' || c == ']' || c == '}') {
        int& own = depth_of(c);
        if (own > 0) --own;
        if (bracket_depth_ == 0) {
            // A stray closer: scans stop at it and passes that follow the brackets from the
            // start lose count of them, so the file is not cut after it.
            stray_closer_ = true;
            ends_statement_ = false;
            return;
        }
        --bracket_depth_;
        ends_statement_ = c == '}' && bracket_depth_ == 0 && brace_opened_plain_;
        if (ends_statement_) {
            statement_marked_ = false;
            semicolons_owed_ = 0;
            namespace_head_ = false;
        }
        return;
    }
    if (bracket_depth_ == 0 && c == ';') {
        ends_statement_ = semicolons_owed_ == 0;
        if (semicolons_owed_ > 0) --semicolons_owed_;
        statement_marked_ = false;
        namespace_head_ = false;
        return;
    }
    ends_statement_ = false;
    if (bracket_depth_ == 0 && marks_expression(t)) statement_marked_ = true;
    if (may_take_semicolon(t)) ++semicolons_owed_;
}

bool CutFinder::may_cut_before(const Token& next) const {
    if (stray_closer_ || bracket_depth_ != 0 || paren_depth_ != 0 || square_depth_ != 0 || brace_depth_ != 0 || conditional_depth_ != 0 || directive_line_ || !ends_statement_ ||
        awaiting_which_brace_) {
        return false;
    }
    if (next.kind != TokenKind::Identifier || continues_statement_before(next.text())) return false;
    const std::string_view leading = next.leading();
    return !leading.empty() && leading.back() == '\n';
}

}  // namespace plix
