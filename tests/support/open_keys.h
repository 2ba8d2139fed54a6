// Records the registry keys the code under test opens (RegOpenKeyExW) and closes (RegCloseKey)
// in the test executable, to tell whether an operation leaves one open.
#pragma once

#include <gtest/gtest.h>

#include <functional>

// Runs the operation and tells whether every key it opened is closed when it returns.
::testing::AssertionResult ClosesEveryKey(const std::function<void()>& operation);
