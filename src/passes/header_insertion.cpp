// Header insertion: "#include <iostream>" and "#include <format>", once each, where the flags
// of earlier passes ask for them. Only include lines count as naming a header already.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

// Whether an include line that every configuration sees already names `header`.
bool header_present(const Rewriter& rw, const IncludeLayout& layout, std::string_view header) {
    for (const int k : layout.unconditional) {
        std::string_view text = rw.tokens[static_cast<std::size_t>(k)].text();
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (text == header) return true;
    }
    return false;
}

// Inserts the missing ones of `headers` in their order, each as the new last include line:
// the first after the file's last include line (or after the #endif of the conditional block
// that holds it), or at the very start when there is none, and
// each further one after the header placed before it. All of them go in with one insertion,
// so the vector shifts once.
void insert_headers(Rewriter& rw, const std::vector<std::string>& headers) {
    if (rw.tokens.empty()) {
        // Nothing to scan; the first header starts the file as if no include line were there.
        std::vector<Token> added;
        for (const std::string& header : headers) {
            const TokenText line = keep_joined(rw, {header, "\n"});
            added.push_back(make_created(rw, TokenKind::Identifier, line, added.empty() ? TokenText() : TokenText("\n")));
        }
        rw.tokens = std::move(added);
        return;
    }
    const IncludeLayout layout = include_layout(rw);
    const int include = layout.anchor;
    // A header that was itself put at the start ends with a line feed; keep what follows it on a
    // line of its own.
    bool include_ends_line = include >= 0 && rw.tokens[static_cast<std::size_t>(include)].text().back() == '\n';
    bool have_include = include >= 0;
    std::vector<Token> added;
    for (std::size_t h = 0; h < headers.size(); ++h) {
        if (header_present(rw, layout, headers[h])) continue;
        if (!have_include) {
            // The first token keeps its own leading whitespace after the header's line feed.
            added.push_back(make_created(rw, TokenKind::Identifier, keep_joined(rw, {headers[h], "\n"}), ""));
            include_ends_line = true;
            have_include = true;
            continue;
        }
        const TokenText line = include_ends_line ? keep_joined(rw, {headers[h], "\n"}) : keep(rw, headers[h]);
        added.push_back(make_created(rw, TokenKind::Identifier, line, "\n"));
    }
    if (added.empty()) return;
    rw.tokens.insert(rw.tokens.begin() + include + 1, std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
}

}  // namespace

void ensure_header(Rewriter& rw, const std::string& header) { insert_headers(rw, {header}); }

// One scan and at most one insertion into the vector.
void insert_required_headers(Rewriter& rw) {
    std::vector<std::string> headers;
    if (rw.uses_cout) headers.emplace_back("#include <iostream>");
    if (rw.uses_format) headers.emplace_back("#include <format>");
    if (headers.empty()) return;
    insert_headers(rw, headers);
}

}  // namespace plix
