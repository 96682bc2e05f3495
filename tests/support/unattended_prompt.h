#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/prompt.h"

namespace veltrano::testing {

// For a writer on a test folder nobody else uses: any message or question
// fails the test (and questions get No).
inline Prompt& UnattendedPrompt() {
    struct Unattended : Prompt {
        void message(const std::string& text) override { ADD_FAILURE() << "message: " << text; }
        bool askYesNo(const std::string& text) override {
            ADD_FAILURE() << "question: " << text;
            return false;
        }
    };
    static Unattended prompt;
    return prompt;
}

}  // namespace veltrano::testing
