/*
 * Declares a function that takes its text by value and returns a string.
 */
#pragma once
#include <string>

namespace other {
std::string shout(std::string text);
}
