// The plix command: argument parsing, the main flow, and the pipeline of passes.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "passes/rewriter.h"

namespace plix {

inline constexpr std::string_view plix_version = "0.1.2";

struct Options {
    std::string input_path;   // empty: none given; "-": standard input
    std::string output_path;  // empty: standard output
    bool show_tokens = false;      // --tokens
    bool roundtrip = false;        // --roundtrip
    bool no_rule1 = false;         // --no-rule1
    bool line_directives = false;  // -g, --line-directives
    bool no_animation = false;     // --no-animation
    std::string name;              // --name: named in messages and #line; empty: the input's own
};

// What messages and #line directives call the input: the --name, "<stdin>" or the path.
std::string input_name(const Options& opt);

// What the argument walk decided: either options to run with, or an answer that ends
// the run at once (help, version, a usage error) with its texts and exit status.
struct ParsedArguments {
    Options options;
    bool finished = false;   // true: write the texts below and exit with `status`
    int status = 0;
    std::string out_text;    // for standard output
    std::string err_text;    // for standard error
};

ParsedArguments parse_arguments(const std::vector<std::string>& args);

// The still face, the version and the option summary.
void print_usage(std::ostream& out);

// One line per token: "[line:col] Kind", then "  'text'" when the text is not empty.
// Columns are counted along the tokens, as the lexer gives them; a created token shows 0:0.
void list_tokens(const std::vector<Token>& tokens, std::ostream& out);
std::string token_listing(const std::vector<Token>& tokens);  // the same text as a string

// Limits of one run: generated text of at most 256 MiB plus 32 bytes per input byte, and
// fragments or operand rewrites nested at most 64 deep.
inline constexpr std::size_t generated_bytes_base = std::size_t{256} << 20;
inline constexpr std::size_t generated_bytes_per_source_byte = 32;
inline constexpr int max_nesting_depth = 64;

GenerationBudget generation_budget_for(std::size_t source_size);

// "error: <path>: ..." with a line feed, naming the limit that was hit.
std::string budget_failure_message(std::string_view path, const GenerationBudget& budget);

// Runs every pass in its fixed order: the statement passes, then the file-end passes.
void run_passes(Rewriter& rw);

// The passes that rewrite statements, each of which only looks within the statements it
// rewrites: run on the whole file, or on each piece of it in turn (src/driver/cuts.h).
void run_statement_passes(Rewriter& rw);

// The same for a piece, which starts with its brackets paired: false, with the passes left
// unfinished, as soon as a pass leaves a bracket unpaired (a rewrite of malformed code). A
// later scan could then run past the piece's end where the whole file's scan goes on, so
// the caller starts over on the whole file.
bool run_statement_passes_keeping_brackets_paired(Rewriter& rw);

// A run of consecutive statement passes, [first, end) in their fixed order.
struct PassGroup {
    std::size_t first = 0;
    std::size_t end = 0;
};

// The statement passes in consecutive groups of about equal cost, which a file rewritten in
// pieces may give a thread each: a piece goes through the groups in order.
std::vector<PassGroup> statement_pass_groups();

// run_statement_passes_keeping_brackets_paired for the passes of one group.
bool run_pass_group_keeping_brackets_paired(Rewriter& rw, PassGroup group);

// The lines added after the includes (the runtime prelude, the standard headers), decided
// by what the statement passes noted in `rw` about the whole file.
void run_file_end_passes(Rewriter& rw);

// Runs every pass, then the emitter that `line_directives` selects, into a string.
std::string run_pipeline(Rewriter& rw, bool line_directives, std::string_view file_name);

// The whole command: arguments after the program name in, exit status out.
int run_plix(const std::vector<std::string>& args);

}  // namespace plix
