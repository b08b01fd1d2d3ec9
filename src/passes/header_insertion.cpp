// Header insertion: "#include <iostream>" and "#include <format>", once each, where the flags
// of earlier passes ask for them.
#include "passes/passes.h"

namespace plix {

namespace {

bool any_text_contains(const Rewriter& rw, const std::string& header) {
    for (const Token& t : rw.tokens) {
        if (t.text.find(header) != std::string::npos) return true;
    }
    return false;
}

// Index of the last token whose text begins with "#include" (the directives the include pass
// wrote and headers inserted here), or -1.
int last_include_token(const Rewriter& rw) {
    for (int k = token_count(rw) - 1; k >= 0; --k) {
        if (rw.tokens[k].text.rfind("#include", 0) == 0) return k;
    }
    return -1;
}

}  // namespace

void ensure_header(Rewriter& rw, const std::string& header) {
    const Token at_start = make_created(TokenKind::Identifier, header + "\n", "");
    if (rw.tokens.empty()) {
        rw.tokens.push_back(at_start);
        return;
    }
    if (any_text_contains(rw, header)) return;
    const int include = last_include_token(rw);
    if (include < 0) {
        // The first token keeps its own leading whitespace after the header's line feed.
        rw.tokens.insert(rw.tokens.begin(), at_start);
        return;
    }
    // A header that was itself put at the start ends with a line feed; keep what follows
    // it on a line of its own.
    const bool include_ends_line = rw.tokens[include].text.back() == '\n';
    rw.tokens.insert(rw.tokens.begin() + include + 1,
                     make_created(TokenKind::Identifier, include_ends_line ? header + "\n" : header, "\n"));
}

// At most two insertions into the vector, each one linear in the tokens.
void insert_required_headers(Rewriter& rw) {
    if (rw.uses_cout) ensure_header(rw, "#include <iostream>");
    if (rw.uses_format) ensure_header(rw, "#include <format>");
}

}  // namespace plix
