// The pass order is part of the language: a pass may rely on what earlier passes wrote and
// on what later ones have not touched yet.
#include "driver/driver.h"
#include "emit/emit.h"
#include "passes/passes.h"

namespace plix {

void run_statement_passes(Rewriter& rw) {
    rewrite_includes(rw);              // sees the source tokens before anything else
    rewrite_dollar_names(rw);          // $name -> std::name, also inside later checks
    rewrite_interpolated_strings(rw);  // makes each $"..." one finished token for print
    rewrite_print_statements(rw);      // before which: a label's ":" starts a statement
    rewrite_which_blocks(rw);
    parenthesize_conditions(rw);       // still sees the abbreviation w
    rewrite_expression_bodies(rw);     // still sees the qualifiers k and o
    rewrite_arrow_lambdas(rw);         // every "=>" the bodies pass left alone
    expand_keyword_abbreviations(rw);  // later passes see return, break, continue
    rewrite_null_safe_chains(rw);      // consumes an Elvis that directly follows a chain
    rewrite_elvis(rw);
    rewrite_defer_statements(rw);      // notes in rw.defer what the prelude needs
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
