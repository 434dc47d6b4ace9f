#pragma once
// Stand-ins for the shell's layers that the command tests drive: a dialog
// layer answered by the test.
#include "desktop/commands/app_handle.h"

#include <string>
#include <vector>

namespace ombrel::test {

// Answers each dialog with the next queued choice (empty: cancelled).
class QueuedDialogs final : public desktop::commands::DialogLayer {
 public:
  std::vector<std::vector<std::string>> answers;
  std::vector<desktop::commands::DialogRequest> seen;
  std::vector<std::string> choose(const desktop::commands::DialogRequest& r) override {
    seen.push_back(r);
    if (answers.empty()) return {};
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

}  // namespace ombrel::test
