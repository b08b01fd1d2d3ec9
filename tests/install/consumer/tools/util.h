#pragma once

namespace tools {
int triple(int value);
}
