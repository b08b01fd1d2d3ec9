// The pass order is part of the language: a pass may rely on what earlier passes wrote and
// on what later ones have not touched yet.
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

// Whether every one-byte "(", "[" and "{" of the tokens is closed by its own kind, and no
// closer comes without one. The "};" with which a pass ends a lambda closes a brace, as the
// passes that meet it read it.
bool brackets_pair_up(const Rewriter& rw) {
    std::string open;  // the closers the open brackets wait for, innermost last
    for (const Token& t : rw.tokens) {
        if (t.kind != TokenKind::Punct) continue;
        const TokenText text = t.text();
        const char c = text.size() == 1 || text == "};" ? text[0] : '\0';
        if (c == '(' || c == '[' || c == '{') {
            open += c == '(' ? ')' : c == '[' ? ']' : '}';
        } else if (c == ')' || c == ']' || c == '}') {
            if (open.empty() || open.back() != c) return false;
            open.pop_back();
        }
    }
    return open.empty();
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
