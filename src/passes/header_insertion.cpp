// Header insertion: "#include <iostream>" and "#include <format>", once each, where the flags
// of earlier passes ask for them.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "passes/passes.h"

namespace plix {

namespace {

bool begins_with_include(std::string_view text) {
    return text.size() >= 8 && text.compare(0, 8, "#include") == 0;
}

bool contains(std::string_view text, std::string_view part) {
    return text.size() >= part.size() && text.find(part) != std::string::npos;
}

// What one forward scan learns about the headers a file asks for.
struct HeaderScan {
    std::vector<char> present;  // per asked header: some token's text contains it
    int last_include = -1;      // last token whose text begins with "#include", or -1
};

// One look at every token: most texts are shorter than an include line and every header, so
// they are passed over after a size test that needs no look at their bytes.
HeaderScan scan_headers(const Rewriter& rw, const std::vector<std::string>& headers) {
    HeaderScan scan;
    scan.present.assign(headers.size(), 0);
    std::size_t shortest = std::string_view("#include").size();
    for (const std::string& header : headers) shortest = std::min(shortest, header.size());
    const std::vector<Token>& tokens = rw.tokens;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::string_view text = tokens[k].text();
        if (text.size() < shortest) continue;
        if (begins_with_include(text)) scan.last_include = static_cast<int>(k);
        for (std::size_t h = 0; h < headers.size(); ++h) {
            if (scan.present[h] == 0 && contains(text, headers[h])) scan.present[h] = 1;
        }
    }
    return scan;
}

// Inserts the missing ones of `headers` in their order, each as the new last include line:
// the first after the file's last include line, or at the very start when there is none, and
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
    const HeaderScan scan = scan_headers(rw, headers);
    const int include = scan.last_include;
    // A header that was itself put at the start ends with a line feed; keep what follows it on a
    // line of its own.
    bool include_ends_line = include >= 0 && rw.tokens[static_cast<std::size_t>(include)].text().back() == '\n';
    bool have_include = include >= 0;
    std::vector<Token> added;
    for (std::size_t h = 0; h < headers.size(); ++h) {
        if (scan.present[h] != 0) continue;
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
