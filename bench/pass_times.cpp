// Times each stage of the pipeline on one file, in one process:
//
//   pass_times <input.plix> [runs]
//
// Prints one line per stage: "<stage> <median ms> <ms of the fastest run> <peak RSS in MiB
// after the stage in the first run>", so a stage that raises the peak shows. The stages are
// called in the order of run_pipeline (src/driver/pipeline.cpp); keep the two in step.
// Built by bench/run against the release library.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emit/emit.h"
#include "lexer/lexer.h"
#include "passes/passes.h"
#include "rules/rule1.h"

namespace {

struct Stage {
    const char* name;
    std::function<void(plix::Rewriter&)> run;
};

std::vector<Stage> pipeline_stages(const std::string& path, std::string& output) {
    using namespace plix;
    return {
        {"rewrite_includes", rewrite_includes},
        {"rewrite_dollar_names", rewrite_dollar_names},
        {"rewrite_interpolated_strings", rewrite_interpolated_strings},
        {"rewrite_print_statements", rewrite_print_statements},
        {"rewrite_which_blocks", rewrite_which_blocks},
        {"parenthesize_conditions", parenthesize_conditions},
        {"rewrite_expression_bodies", rewrite_expression_bodies},
        {"rewrite_arrow_lambdas", rewrite_arrow_lambdas},
        {"expand_keyword_abbreviations", expand_keyword_abbreviations},
        {"rewrite_null_safe_chains", rewrite_null_safe_chains},
        {"rewrite_elvis", rewrite_elvis},
        {"rewrite_defer", rewrite_defer},
        {"insert_required_headers", insert_required_headers},
        {"emit_plain", [&output](Rewriter& rw) { output = emit_plain(rw); }},
        {"emit_with_line_directives",
         [&output, &path](Rewriter& rw) { output = emit_with_line_directives(rw, path); }},
    };
}

double peak_rss_mib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pass_times <input.plix> [runs]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string source = std::move(buffer).str();

    std::string output;
    const std::vector<Stage> stages = pipeline_stages(path, output);
    // Rows: lexer, rule #1, then every stage.
    std::vector<std::vector<double>> times(stages.size() + 2);
    std::vector<double> peaks(stages.size() + 2);
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        plix::Rewriter rw;
        rw.tokens = plix::tokenize_text(rw.texts, source);
        times[0].push_back(seconds_since(start));
        if (run == 0) peaks[0] = peak_rss_mib();
        start = std::chrono::steady_clock::now();
        const std::size_t findings = plix::check_rule1(rw.tokens).size();
        times[1].push_back(seconds_since(start));
        if (run == 0) peaks[1] = peak_rss_mib();
        if (findings != 0 && run == 0) std::fprintf(stderr, "note: %zu rule #1 findings\n", findings);
        for (std::size_t k = 0; k < stages.size(); ++k) {
            start = std::chrono::steady_clock::now();
            stages[k].run(rw);
            times[k + 2].push_back(seconds_since(start));
            if (run == 0) peaks[k + 2] = peak_rss_mib();
        }
    }
    for (std::size_t k = 0; k < times.size(); ++k) {
        const char* name = k == 0 ? "tokenize" : k == 1 ? "check_rule1" : stages[k - 2].name;
        std::vector<double>& t = times[k];
        std::sort(t.begin(), t.end());
        std::printf("%s %.3f %.3f %.1f\n", name, t[t.size() / 2] * 1e3, t[0] * 1e3, peaks[k]);
    }
    return 0;
}
