// Test fixture that routes the platform layer's output into a string.
#ifndef MARLET_TESTS_KOAPAL_OUTPUT_CAPTURE_H
#define MARLET_TESTS_KOAPAL_OUTPUT_CAPTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/koapal/koapal_output.h"

class OutputCapture : public testing::Test {
protected:
    void SetUp() override {
        written().clear();
        savedWrite_ = koapal_writeHook;
        koapal_writeHook = record;
    }
    void TearDown() override { koapal_writeHook = savedWrite_; }

    // One entry per call of the write hook.
    static std::vector<std::string>& written() {
        static std::vector<std::string> texts;
        return texts;
    }

private:
    static void record(const char* text) { written().push_back(text); }
    koapal_WriteFunction savedWrite_ = nullptr;
};

#endif
