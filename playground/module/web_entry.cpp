// The WebAssembly module of the playground: `transpile(source, options)` runs the same core as
// the command and returns what `plix -` would write. Built only with emscripten.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <new>
#include <string>

#include "driver/transpile.h"

namespace {

bool flag_or(const emscripten::val& options, const char* key, bool fallback) {
    const emscripten::val value = options[key];
    return value.isUndefined() ? fallback : value.as<bool>();
}

// `options`: { lineDirectives: bool, rule1: bool (true: check it), name: string }. The result:
// { status, output, errors }, with status 0 or 1 as the command would exit.
emscripten::val transpile(const std::string& source, const emscripten::val& options) {
    plix::TranspileSettings settings;
    settings.line_directives = flag_or(options, "lineDirectives", false);
    settings.no_rule1 = !flag_or(options, "rule1", true);
    const emscripten::val name = options["name"];
    if (name.isString() && !name.as<std::string>().empty()) settings.name = name.as<std::string>();

    plix::TranspileResult result;
    try {
        result = plix::transpile_source(source, settings);
    } catch (const std::bad_alloc&) {
        // The command ends the same way when its memory runs out.
        result = {};
        result.status = 1;
        result.errors = "error: out of memory\n";
    }
    emscripten::val answer = emscripten::val::object();
    answer.set("status", result.status);
    answer.set("output", result.output);
    answer.set("errors", result.errors);
    return answer;
}

}  // namespace

EMSCRIPTEN_BINDINGS(plix) {
    emscripten::function("transpile", &transpile);
}
