// Include lines: `i name` and `li name`, first on their line, become one directive token.
#include "passes/passes.h"

namespace plix {

namespace {

// i <name...>   ->  #include <name>      keyword first on its line (or in the file); the
// li <name...>  ->  #include "name"      name is glued from the token texts up to a comment,
//                                          a line break or End
struct IncludeLine {
    bool matched = false;
    bool local = false;  // li: a quoted directive
    std::string name;    // trimmed, at most one quote removed at each end
    int next = 0;        // first token not consumed
};

bool ends_name(const Rewriter& rw, int j) {
    const Token& t = rw.tokens[j];
    return t.kind == TokenKind::End || is_comment(t) || starts_line(rw, j);
}

std::string without_outer_quotes(std::string name) {
    if (!name.empty() && name.front() == '"') name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    return name;
}

IncludeLine match_include_line(const Rewriter& rw, int i) {
    IncludeLine inc;
    const Token& keyword = rw.tokens[i];
    const bool is_system = is_identifier(keyword, "i");
    if (!is_system && !is_identifier(keyword, "li")) return inc;
    if (i != 0 && !starts_line(rw, i)) return inc;
    std::string name;
    int j = i + 1;
    for (; j < token_count(rw) && !ends_name(rw, j); ++j) name += rw.tokens[j].text;
    name = trim(name);
    if (name.empty()) return inc;
    inc.matched = true;
    inc.local = !is_system;
    inc.name = without_outer_quotes(std::move(name));
    inc.next = j;
    return inc;
}

std::string include_directive_text(const IncludeLine& inc) {
    return inc.local ? "#include \"" + inc.name + "\"" : "#include <" + inc.name + ">";
}

}  // namespace

void rewrite_includes(Rewriter& rw) {
    if (!any_token(rw, [](const Token& t) { return is_identifier(t, "i") || is_identifier(t, "li"); })) return;
    std::vector<Token> out = start_rebuild(rw, rw.tokens.size());
    for (int i = 0; i < token_count(rw);) {
        // The match reads token i and later ones only, so moving earlier tokens out is safe.
        const IncludeLine inc = match_include_line(rw, i);
        if (!inc.matched) {
            out.push_back(std::move(rw.tokens[i++]));
            continue;
        }
        Token directive = std::move(rw.tokens[i]);  // keeps leading, line and col
        directive.text = include_directive_text(inc);
        out.push_back(std::move(directive));
        i = inc.next;
    }
    finish_rebuild(rw, std::move(out));
}

}  // namespace plix
