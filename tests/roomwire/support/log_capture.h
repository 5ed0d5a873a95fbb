/*
 * Stores copies of log records so that a test can read them back whole or by level.
 */
#pragma once

#include "roomwire/src/support/logger.h"

#include <string>
#include <vector>

// Collects the records of the "roomwire" logger while it lives.
class LogCapture {
public:
    LogCapture()
        : _subscription(roomwire::logger().onRecord(
              [this](const roomwire::LogRecord &r) { records.push_back(r); })) {}

    std::vector<std::string> messages(roomwire::Level level) const {
        std::vector<std::string> out;
        for (const auto &r : records)
            if (r.level == level) out.push_back(r.message);
        return out;
    }

    std::vector<roomwire::LogRecord> records;

private:
    // Declared after records, so it is destroyed first and the callback cannot write to a vector
    // already gone.
    roomwire::Logger::Subscription _subscription;
};
