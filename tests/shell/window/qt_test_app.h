// The one QApplication of a window test binary, and a bounded wait that keeps the GUI thread's
// event loop running while it waits for a condition.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

namespace tarko::window::testing {

// Creates the application on first use, on the "offscreen" platform unless QT_QPA_PLATFORM
// names another.
QApplication& TestApplication();

// Processes GUI events until `done` holds or `limit` has passed; returns done().
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// Base of the fixtures that own widgets: the application exists before any member is built.
class QtTest : public ::testing::Test {
 protected:
  QtTest() { TestApplication(); }
};

}  // namespace tarko::window::testing
