// For screen tests: runs the event loop until a condition holds.
#pragma once

#include <functional>

namespace karvelo_test {

// Processes events until done() holds; false when ms passed first.
bool SpinUntil(const std::function<bool()>& done, int ms = 15000);

}  // namespace karvelo_test
