// The window permission set: which windows may call which shell operations.
#include "desktop/window_permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace ombrel::desktop {
namespace {

// Checks the gate that decides whether a shell operation may run, given its key, the label of the
// calling window and whether the page is local. A table drives check_operation through accepted
// and refused combinations. The closing lines test the granted key list, the label wildcard and
// the URL scope on their own.
TEST(WindowPermissions, LabelsAndOperations) {
  struct Case {
    std::string key;
    std::string label;
    bool local;
    bool allowed;
  };
  // The label rows pin both ends of a match: "popout_" passes with nothing after the underscore
  // while "popout" fails, and "main2" and "power_viewer" fail although they contain an accepted
  // label.
  const std::vector<Case> cases = {
      {"plugin:event|listen", "popout_", true, true},
      {"plugin:event|listen", "popout_page-7", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|listen", "viewer", true, true},
      {"plugin:event|listen", "main2", true, false},
      {"plugin:event|listen", "viewer_x", true, false},
      {"plugin:event|listen", "popout", true, false},
      {"plugin:event|listen", "power_viewer", true, false},
      {"plugin:window|start_dragging", "mech_viewer", true, false},
      {"plugin:dialog|message", "security_dashboard", true, false},
      {"plugin:dialog|message", "project_1700000000000", true, false},
      {"plugin:window|minimize", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|set_focus", "main", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:process|restart", "viewer", true, false},
      {"plugin:opener|open_url", "viewer", true, true},
      {"plugin:window|set_title", "main", true, true},
      {"plugin:updater|check", "popout_alarm", true, true},
      // A page that is not the program's own gets nothing.
      {"plugin:event|listen", "main", false, false},
  };
  for (const auto& c : cases) {
    auto r = check_operation(c.key, c.label, c.local);
    EXPECT_EQ(r.has_value(), c.allowed) << c.key << " from " << c.label;
    if (!r) {
      EXPECT_EQ(r.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
  // The set counts distinct keys, so a repeated entry cannot stand in for a missing one.
  std::set<std::string_view> keys(granted_operations().begin(), granted_operations().end());
  EXPECT_EQ(keys.size(), 115u);
  // The stars take "XX" and "Y" here; below, the trailing "d" is left over after the final "c", so
  // the match fails.
  EXPECT_TRUE(label_matches("a*b*c", "aXXbYc"));
  EXPECT_FALSE(label_matches("a*b*c", "aXXbYcd"));
  EXPECT_TRUE(opener_scope_allows("https://x"));
  EXPECT_FALSE(opener_scope_allows("file:///etc/passwd"));
}

}  // namespace
}  // namespace ombrel::desktop
