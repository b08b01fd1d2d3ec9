// Times the whole pipeline on files of 1,000 to 100,000 statements of one everyday form each:
// "??=" statements, guards (return, member calls, a guard under a braceless if with an else),
// right operands over several lines, and left operands that are evaluated once. The time per
// line must stay flat as the file grows.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "lexer/lexer.h"

namespace {

std::string assignments(int n) { return "    cache_" + std::to_string(n) + " ?\?= make(" + std::to_string(n) + ");\n"; }

std::string guards(int n) {
    const std::string item = "item_" + std::to_string(n);
    switch (n % 3) {
        case 0: return "    " + item + " ?? r -1;\n";
        case 1: return "    " + item + " ?? log.warn(" + std::to_string(n) + ");\n";
        default: return "    if (ok) " + item + " ?? r -1;\n    el " + item + " ?? svc->stop();\n";
    }
}

std::string multi_line(int n) {
    const std::string k = std::to_string(n);
    return "    int value_" + k + " = input_" + k + " ?? first(" + k + ",\n        " + k + ") // why\n        + extra;\n";
}

std::string evaluated_once(int n) {
    const std::string k = std::to_string(n);
    return "    int value_" + k + " = next_" + k + "() ?? " + k + ";\n";
}

std::string file_of(int lines, const std::function<std::string(int)>& line) {
    std::string text = "int main() {\n";
    for (int n = 0; n < lines; ++n) text += line(n);
    return text + "}\n";
}

double best_seconds(const std::string& source, std::size_t& out_size) {
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        plix::Rewriter rw;
        rw.tokens = plix::tokenize_text(rw.texts, source);
        const auto begin = std::chrono::steady_clock::now();
        const std::string out = plix::run_pipeline(rw, false, "bench.plix");
        const auto end = std::chrono::steady_clock::now();
        out_size = out.size();
        best = std::min(best, std::chrono::duration<double>(end - begin).count());
    }
    return best;
}

}  // namespace

int main() {
    const struct {
        const char* name;
        std::function<std::string(int)> line;
    } shapes[] = {
        {"assign", assignments}, {"guards", guards}, {"multi-line", multi_line}, {"once", evaluated_once}};
    std::printf("%-11s %9s %12s %14s\n", "shape", "lines", "pipeline ms", "ns/statement");
    for (const auto& shape : shapes) {
        double small = 0;
        for (int lines : {1000, 10000, 100000, 300000}) {
            std::size_t size = 0;
            const double s = best_seconds(file_of(lines, shape.line), size);
            if (size == 0) return 1;
            if (lines == 1000) small = s / lines;
            std::printf("%-11s %9d %12.2f %14.1f   (x%.2f per statement vs 1,000)\n", shape.name, lines, s * 1e3,
                        s * 1e9 / lines, s / lines / small);
        }
    }
    return 0;
}
