#pragma once

namespace tools {
int triple(int value);
void report(int value);  // prints triple(value) on a line of its own
}
