// The rewriting passes, one per construct, each in the source file named after it.
// run_pipeline (src/driver/pipeline.cpp) fixes their order.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "passes/rewriter.h"

namespace plix {

void rewrite_includes(Rewriter& rw);               // include_lines.cpp
void rewrite_dollar_names(Rewriter& rw);           // dollar_names.cpp
void rewrite_interpolated_strings(Rewriter& rw);   // interpolated_strings.cpp
void rewrite_print_statements(Rewriter& rw);       // print_statements.cpp
void rewrite_which_blocks(Rewriter& rw);           // which_blocks.cpp
void parenthesize_conditions(Rewriter& rw);        // conditions.cpp
void rewrite_expression_bodies(Rewriter& rw);      // expression_bodies.cpp
void rewrite_arrow_lambdas(Rewriter& rw);          // arrow_lambdas.cpp
void expand_keyword_abbreviations(Rewriter& rw);   // keyword_abbreviations.cpp

// Abbreviation -> keyword ("c" -> "class"), built once on first use and read-only after.
const std::unordered_map<std::string_view, std::string_view>& keyword_abbreviations();

void rewrite_null_safe_chains(Rewriter& rw);       // null_safe_chains.cpp
void rewrite_elvis(Rewriter& rw);                  // elvis.cpp
void rewrite_defer(Rewriter& rw);                  // defer.cpp: both steps below
void rewrite_defer_statements(Rewriter& rw);       // defer.cpp: the guards, noted in rw.defer
void insert_defer_prelude(Rewriter& rw);           // defer.cpp: the prelude rw.defer asks for
void insert_runtime_prelude(Rewriter& rw);         // defer.cpp
void insert_required_headers(Rewriter& rw);        // header_insertion.cpp
void ensure_header(Rewriter& rw, const std::string& header);  // header_insertion.cpp

// C++ text of one embedded expression (a placeholder of an interpolated string, the fallback
// of a null-safe chain): unchanged unless it holds "$" or "?", else re-lexed and run through
// the dollar-name, interpolated-string, keyword, null-safe-chain and Elvis passes. The fragment
// shares `budget` (null: unlimited) and counts as one level of nesting.
std::string transpile_fragment(const std::string& text, GenerationBudget* budget = nullptr);  // interpolated_strings.cpp

}  // namespace plix
