#include "driver/transpile.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "emit/emit.h"
#include "rules/rule1.h"

namespace plix {

namespace {

// "<path>:<line>:<col>: error: <message>"
std::string format_diagnostic(std::string_view path, const Diagnostic& d) {
    return std::string(path) + ':' + std::to_string(d.line) + ':' + std::to_string(d.col) +
           ": error: " + d.message;
}

}  // namespace

std::string too_large_message(std::string_view name) {
    return "error: " + std::string(name) + " is too large: plix reads files under 4 GiB\n";
}

std::string rewrite_or_explain(Rewriter& rw, Lexer& lexer, std::size_t source_size, bool no_rule1,
                               std::string_view name) {
    std::vector<Token> tokens = tokenize(lexer);
    if (!no_rule1) {
        const std::vector<Diagnostic> findings = check_rule1(tokens);
        if (!findings.empty()) {
            std::string report;
            for (const Diagnostic& d : findings) report += format_diagnostic(name, d) + "\n";
            report += std::to_string(findings.size()) + " error(s); pass --no-rule1 to bypass.\n";
            return report;
        }
    }
    // The lexer's vector is no longer needed, so the Rewriter takes it instead of a copy.
    rw.tokens = std::move(tokens);
    GenerationBudget budget = generation_budget_for(source_size);
    rw.budget = &budget;
    try {
        run_passes(rw);
    } catch (const std::length_error&) {
        rw.budget = nullptr;
        return "error: " + std::string(name) + ": a generated text would be 4 GiB or larger; nothing was written\n";
    }
    rw.budget = nullptr;
    if (budget.exceeded()) return budget_failure_message(name, budget);
    return {};
}

TranspileResult transpile_source(std::string source, const TranspileSettings& settings) {
    TranspileResult result;
    // A token's text holds less than 4 GiB, and one token may span the whole source.
    if (source.size() > TokenText::max_size) {
        result.status = 1;
        result.errors = too_large_message(settings.name);
        return result;
    }
    const std::size_t source_size = source.size();
    Rewriter rw;
    Lexer lexer(rw.texts.adopt(std::move(source)));
    result.errors = rewrite_or_explain(rw, lexer, source_size, settings.no_rule1, settings.name);
    if (!result.errors.empty()) {
        result.status = 1;
        return result;
    }
    result.output = settings.line_directives ? emit_with_line_directives(rw, settings.name) : emit_plain(rw);
    return result;
}

}  // namespace plix
