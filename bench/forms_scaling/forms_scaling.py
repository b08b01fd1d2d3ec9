#!/usr/bin/env python3
"""Scaling of the multi-line forms: for each form, a file of 100,000 lines against one of
1,000 lines (and one of 10,000) of the same form, transpiled by the release plix. Linear
passes give a time ratio of at most 100 (less, as starting the process weighs on the small
file) and about 10 from 10,000 to 100,000 lines.

Run from the repository root after `cmake --preset release && cmake --build --preset release`:
    bench/forms_scaling/forms_scaling.py [path/to/plix]
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLIX = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "plix")

# Each form as a block of lines; a block is repeated until the file has the lines asked for.
FORMS = {
    "multi-line conditions": [
        "    if ready &&",
        "       counted(items, [](int item) { return item > 0; }) {",
        "        ++total;",
        "    }",
    ],
    "braced print arguments": [
        "    p mean({1.0, 2.0,",
        "           3.0}) + Range{40, 59}.width();",
    ],
    "braced => bodies": [
        "    Vec2 add(const Vec2& rhs) const => Vec2{xx + rhs.xx,",
        "                                            yy + rhs.yy};",
    ],
    "placeholders holding literals": [
        "    auto line = $\"{text.find('{')} {table[\"key\"]} {name:<{width}}\";",
    ],
}


def program(block, lines):
    body = []
    while len(body) < lines:
        body.extend(block)
    return "int main() {\n" + "\n".join(body[:lines]) + "\n}\n"


def best_time(path, runs=5):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([PLIX, "--no-rule1", "--no-animation", path, "-o", os.devnull], check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    if not os.path.exists(PLIX):
        sys.exit("no release plix at " + PLIX + "; build the release preset first")
    print(f"{'form':32} {'1,000 lines':>12} {'10,000 lines':>13} {'100,000 lines':>14} {'100k/1k':>8} {'100k/10k':>9}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, block in FORMS.items():
            times = []
            for lines in (1000, 10000, 100000):
                path = os.path.join(tmp, f"{lines}.plix")
                with open(path, "w") as out:
                    out.write(program(block, lines))
                times.append(best_time(path))
            print(f"{name:32} {times[0] * 1000:10.2f}ms {times[1] * 1000:11.2f}ms {times[2] * 1000:12.2f}ms"
                  f" {times[2] / times[0]:8.1f} {times[2] / times[1]:9.1f}")


if __name__ == "__main__":
    main()
