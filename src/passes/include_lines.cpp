// Include lines: `i name` and `li name`, first on their line, become one directive token.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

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

std::string without_outer_quotes(std::string_view name) {
    if (!name.empty() && name.front() == '"') name.remove_prefix(1);
    if (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return std::string(name);
}

IncludeLine match_include_line(const Rewriter& rw, int i) {
    IncludeLine inc;
    const Token& keyword = rw.tokens[i];
    const bool is_system = is_identifier(keyword, "i");
    if (!is_system && !is_identifier(keyword, "li")) return inc;
    if (i != 0 && !starts_line(rw, i)) return inc;
    std::string name;
    int j = i + 1;
    for (; j < token_count(rw) && !ends_name(rw, j); ++j) name += rw.tokens[j].text();
    name = trim(name);
    if (name.empty()) return inc;
    inc.matched = true;
    inc.local = !is_system;
    inc.name = without_outer_quotes(name);
    inc.next = j;
    return inc;
}

std::string include_directive_text(const IncludeLine& inc) {
    return inc.local ? "#include \"" + inc.name + "\"" : "#include <" + inc.name + ">";
}

}  // namespace

// An include line never gives more tokens than it consumes, so the vector is compacted in
// place: the write index never passes the read index, the match reads only tokens at and
// after the read index, and no token moves before the first include line.
void rewrite_includes(Rewriter& rw) {
    const std::size_t count = rw.tokens.size();
    std::size_t write = 0;
    for (std::size_t i = 0; i < count;) {
        Token& t = rw.tokens[i];
        std::size_t next = i + 1;
        if (t.kind == TokenKind::Identifier && (t.text() == "i" || t.text() == "li")) {
            const IncludeLine inc = match_include_line(rw, static_cast<int>(i));
            if (inc.matched) {
                set_text_joined(rw, t, {include_directive_text(inc)});  // keeps leading and line
                next = static_cast<std::size_t>(inc.next);
            }
        }
        if (write != i) rw.tokens[write] = std::move(t);
        ++write;
        i = next;
    }
    if (write != count) rw.tokens.erase(rw.tokens.begin() + static_cast<std::ptrdiff_t>(write), rw.tokens.end());
}

}  // namespace plix
