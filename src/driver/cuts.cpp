#include "driver/cuts.h"

#include <array>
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

// What a token is to the cut rule, found once per token so that the rule reads bits rather
// than comparing texts; a token with none of them only ends what the one before it began.
//
// A bracket, ";", "#" or "\\": the state machine reads its byte.
constexpr unsigned structural = 1u << 0;
// "which", "if", "w", "while": its rewrite looks for a "{" ahead, across ";" (a which
// block, a condition without parentheses).
constexpr unsigned awaits_brace = 1u << 1;
// "i", "li": at the start of a line, an include line (`i name`, `li name`).
constexpr unsigned include_word = 1u << 2;
// ")", or what may stand between a function's parameter list and its body.
constexpr unsigned precedes_body = 1u << 3;
// "namespace", "n".
constexpr unsigned namespace_word = 1u << 4;
// ".", "->", "::", "?.".
constexpr unsigned member_operator = 1u << 5;
// What makes the statement an expression rather than a plain declaration: a block after
// it may be a lambda's or an initializer's, which a pass's scan treats as part of the
// expression.
constexpr unsigned marks_expression = 1u << 6;
// What may take the statement's ";" into a text of its own (an expression body, a guard
// clause, a defer), after which later scans of the statement run on past it.
constexpr unsigned takes_semicolon = 1u << 7;

// The words of cut_screen::role_words (cuts.h), which screens the names before they come here.
constexpr unsigned word_roles(std::string_view word) {
    if (!cut_screen::may_be_role_word(word)) return 0;
    switch (word.size()) {
    case 1:
        switch (word[0]) {
        case 'w': return awaits_brace;
        case 'i': return include_word;
        case 'k':
        case 'o': return precedes_body;
        case 'n': return namespace_word;
        case 'r': return marks_expression;
        default: return 0;
        }
    case 2:
        if (word == "if") return awaits_brace;
        return word == "li" ? include_word : 0;
    case 3:
        return word == "try" ? precedes_body : 0;
    case 5:
        if (word == "which") return awaits_brace | marks_expression;
        if (word == "while") return awaits_brace;
        if (word == "defer") return marks_expression | takes_semicolon;
        return word == "const" || word == "final" ? precedes_body : 0;
    case 6:
        return word == "return" ? marks_expression : 0;
    case 7:
        return word == "mutable" ? precedes_body : 0;
    case 8:
        return word == "volatile" || word == "noexcept" || word == "override" ? precedes_body : 0;
    case 9:
        if (word == "namespace") return namespace_word;
        return word == "constexpr" || word == "consteval" ? precedes_body : 0;
    default:
        return 0;
    }
}

constexpr std::array<unsigned char, 256> one_byte_punct_roles = [] {
    std::array<unsigned char, 256> roles{};
    for (const char c : {'(', '[', '{', ']', '}', ';', '#', '\\'}) roles[static_cast<unsigned char>(c)] = structural;
    roles[')'] = structural | precedes_body;
    roles['.'] = member_operator;
    roles['='] = marks_expression;
    roles['&'] = precedes_body;
    return roles;
}();

// The screen in cuts.h passes over exactly the tokens without a role.
constexpr bool screen_agrees() {
    for (int b = 0; b < 256; ++b) {
        if ((one_byte_punct_roles[b] != 0) != cut_screen::role_bytes[b]) return false;
    }
    for (const std::string_view word : cut_screen::role_words) {
        if (word_roles(word) == 0) return false;
    }
    return true;
}
static_assert(screen_agrees());

unsigned punct_roles(std::string_view text) {
    if (text.size() == 1) return one_byte_punct_roles[static_cast<unsigned char>(text[0])];
    if (text.size() != 2) return 0;
    if (text == "->" || text == "::") return member_operator;
    return text == "&&" ? precedes_body : 0;
}

unsigned roles_of(const Token& t) {
    if (t.kind == TokenKind::Identifier) return word_roles(t.text());
    if (t.kind == TokenKind::Punct) return punct_roles(t.text());
    if (t.kind == TokenKind::NullSafe) return marks_expression | takes_semicolon | member_operator;
    if (t.kind == TokenKind::Elvis || t.kind == TokenKind::ElvisAssign || t.kind == TokenKind::Arrow2) {
        return marks_expression | takes_semicolon;
    }
    return 0;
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

void CutFinder::take_in_full(const Token& t) {
    const bool first = !seen_any_;
    seen_any_ = true;
    if (directive_line_ && starts_a_line(t) && !spliced_) directive_line_ = false;
    if (include_name_ && (starts_a_line(t) || is_comment_kind(t))) include_name_ = false;
    spliced_ = false;
    if (is_comment_kind(t)) return;
    const unsigned roles = roles_of(t);
    if (include_name_) {
        // Part of the name the include-line pass takes into its directive: no pass sees it
        // as code, so neither do the counts.
        spliced_ = (roles & structural) != 0 && t.text()[0] == '\\';
        return;
    }
    if ((roles & awaits_brace) != 0) awaiting_which_brace_ = true;
    const char c = (roles & structural) != 0 ? t.text()[0] : '\0';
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
    } else if ((roles & include_word) != 0 && (first || starts_a_line(t))) {
        // The include-line pass makes the rest of the line, up to a comment, one directive,
        // ";" and all.
        directive_line_ = true;
        include_name_ = true;
    } else {
        spliced_ = c == '\\';
    }
    // The passes read a preprocessor line as code, so its brackets and statements count as
    // any others; only a cut never follows it.
    take_code(roles, c);
    if (directive_line_) ends_statement_ = false;
}

void CutFinder::take_code(unsigned roles, char c) {
    const bool after_head = before_body_;
    before_body_ = (roles & precedes_body) != 0;
    if ((roles & namespace_word) != 0 && !after_member_operator_) namespace_head_ = true;
    after_member_operator_ = (roles & member_operator) != 0;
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
    if (bracket_depth_ == 0 && (roles & marks_expression) != 0) statement_marked_ = true;
    if ((roles & takes_semicolon) != 0) ++semicolons_owed_;
}

// After a token that ends a statement.
bool CutFinder::may_cut_in_full(const Token& next) const {
    if (stray_closer_ || bracket_depth_ != 0 || paren_depth_ != 0 || square_depth_ != 0 || brace_depth_ != 0 ||
        conditional_depth_ != 0 || directive_line_ || awaiting_which_brace_) {
        return false;
    }
    if (next.kind != TokenKind::Identifier || continues_statement_before(next.text())) return false;
    const std::string_view leading = next.leading();
    return !leading.empty() && leading.back() == '\n';
}

}  // namespace plix
