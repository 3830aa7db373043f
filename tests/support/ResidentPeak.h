#pragma once
// The rise of the process's peak of resident memory while a test runs a step: what the step made the process hold.
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace testing_support {

// The peak is first brought down to what is resident now, so the rise is what came after, whatever earlier tests in
// the process took.
class ResidentPeak {
public:
    ResidentPeak() {
        std::ofstream("/proc/self/clear_refs") << "5";
        _start = highWaterKiB();
        EXPECT_LE(_start, currentKiB() + 1024) << "the peak could not be reset";
    }
    [[nodiscard]] long riseKiB() const { return highWaterKiB() - _start; }

private:
    static long statusKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
        ADD_FAILURE() << field << " is not in the process's status";
        return 0;
    }
    static long highWaterKiB() { return statusKiB("VmHWM:"); }
    static long currentKiB() { return statusKiB("VmRSS:"); }
    long _start = 0;
};

} // namespace testing_support
