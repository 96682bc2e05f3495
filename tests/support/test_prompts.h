#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Records each message and runs onMessage after it (another workstation
// letting go, say); questions get No.
class HookedPrompt : public Prompt {
public:
    std::function<void()> onMessage;
    std::vector<std::string> messages;
    void message(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage();
    }
    bool askYesNo(const std::string&) override { return false; }
};

}  // namespace veltrano::testing
