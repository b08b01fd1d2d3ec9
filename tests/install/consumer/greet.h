/*
 * Declares a function that reads a name and returns a string.
 */
#pragma once
#include <string>

std::string greeting(const std::string& name);
