// The pass order is part of the language: a pass may rely on what earlier passes wrote and
// on what later ones have not touched yet.
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "emit/emit.h"
#include "passes/passes.h"

namespace plix {

namespace {

using Pass = void (*)(Rewriter&);

constexpr Pass statement_passes[] = {
    rewrite_includes,              // sees the source tokens before anything else
    rewrite_dollar_names,          // $name -> std::name, also inside later checks
    rewrite_interpolated_strings,  // makes each $"..." one finished token for print
    rewrite_print_statements,      // before which: a label's ":" starts a statement
    rewrite_which_blocks,
    parenthesize_conditions,       // still sees the abbreviation w
    rewrite_expression_bodies,     // still sees the qualifiers k and o
    rewrite_arrow_lambdas,         // every "=>" the bodies pass left alone
    expand_keyword_abbreviations,  // later passes see return, break, continue
    rewrite_null_safe_chains,      // consumes an Elvis that directly follows a chain
    rewrite_elvis,
    rewrite_defer_statements,      // notes in rw.defer what the prelude needs
};

// The bracket check reads each token's byte through a table: an opener's entry is the
// closer it waits for, a closer's entry is its own byte with the closing bit set.
constexpr unsigned char closing_bit = 0x80;

constexpr std::array<unsigned char, 256> bracket_entries = [] {
    std::array<unsigned char, 256> entries{};
    entries['('] = ')';
    entries['['] = ']';
    entries['{'] = '}';
    entries[')'] = ')' | closing_bit;
    entries[']'] = ']' | closing_bit;
    entries['}'] = '}' | closing_bit;
    return entries;
}();

// A token's entry: a one-byte punctuator's, a closing brace's for the "};" with which a pass
// ends a lambda (the passes that meet it read it as one), 0 for any other token.
unsigned char bracket_entry(const Token& t) {
    if (t.kind != TokenKind::Punct) return 0;
    const TokenText text = t.text();
    if (text.size() == 1) return bracket_entries[static_cast<unsigned char>(text[0])];
    if (text.size() == 2 && text[0] == '}' && text[1] == ';') return '}' | closing_bit;
    return 0;
}

// The check below at any depth, with the open brackets on a string.
bool brackets_pair_up_at_any_depth(const std::vector<Token>& tokens) {
    std::string awaited;  // the closers the open brackets wait for, innermost last
    for (const Token& t : tokens) {
        const unsigned char entry = bracket_entry(t);
        if (entry == 0) continue;
        if ((entry & closing_bit) == 0) {
            awaited += static_cast<char>(entry);
        } else {
            if (awaited.empty() || static_cast<unsigned char>(awaited.back()) != (entry & ~closing_bit)) return false;
            awaited.pop_back();
        }
    }
    return awaited.empty();
}

// Whether every one-byte "(", "[" and "{" of the tokens is closed by its own kind, and no
// closer comes without one. It runs after every pass on every piece, so the open brackets
// go on a fixed stack; deeper nesting is checked again at any depth.
bool brackets_pair_up(const Rewriter& rw) {
    constexpr std::size_t capacity = 256;
    std::array<unsigned char, capacity> awaited;  // [0, depth): the closers awaited, innermost last
    std::size_t depth = 0;
    for (const Token& t : rw.tokens) {
        const unsigned char entry = bracket_entry(t);
        if (entry == 0) continue;
        if ((entry & closing_bit) == 0) {
            if (depth == capacity) return brackets_pair_up_at_any_depth(rw.tokens);
            awaited[depth++] = entry;
        } else {
            if (depth == 0 || awaited[depth - 1] != (entry & ~closing_bit)) return false;
            --depth;
        }
    }
    return depth == 0;
}

}  // namespace

void run_statement_passes(Rewriter& rw) {
    for (const Pass pass : statement_passes) pass(rw);
}

bool run_statement_passes_keeping_brackets_paired(Rewriter& rw) {
    return run_pass_group_keeping_brackets_paired(rw, {0, std::size(statement_passes)});
}

std::vector<PassGroup> statement_pass_groups() {
    // Cut where the passes' measured costs on everyday code come out about even.
    return {{0, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 11}, {11, std::size(statement_passes)}};
}

bool run_pass_group_keeping_brackets_paired(Rewriter& rw, PassGroup group) {
    for (std::size_t k = group.first; k < group.end; ++k) {
        statement_passes[k](rw);
        if (!brackets_pair_up(rw)) return false;
    }
    return true;
}

void run_file_end_passes(Rewriter& rw) {
    insert_defer_prelude(rw);          // adds the runtime prelude after the includes
    insert_required_headers(rw);       // last: reads the flags every other pass set
}

void run_passes(Rewriter& rw) {
    run_statement_passes(rw);
    run_file_end_passes(rw);
    rw.spare = std::vector<Token>();   // no rebuild follows: its memory goes before the output's
}

std::string run_pipeline(Rewriter& rw, bool line_directives, std::string_view file_name) {
    run_passes(rw);
    return line_directives ? emit_with_line_directives(rw, file_name) : emit_plain(rw);
}

}  // namespace plix
