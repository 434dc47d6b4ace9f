// Honest replies of the running server to requests it cannot carry out:
// project paths that name no project folder, tag lists that hold no tags and
// ingest bodies of the wrong shape are refused with a clear message, and
// nothing is switched, created or stored.
#include "support/service_suite.h"

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class RequestShapes : public ServiceSuite {};

TEST_F(RequestShapes, ProjectPathsThatNameNoProjectFolderAreRefused) {
  ASSERT_EQ(body_of(http_post(core(), "/api/tags", R"([{"id":"STAY","type":"VA","value":1}])"))["status"], "success");
  struct Case {
    json path;
    const char* message;
  };
  for (const auto& c : {Case{"", "Project path is empty"}, Case{"   ", "Project path is empty"},
                        Case{"/", "Project path does not name a project folder"},
                        Case{"..", "Project path does not name a project folder"},
                        Case{"/a/b/..", "Project path does not name a project folder"},
                        Case{"bad\nname", "Project path contains a control character"},
                        Case{"tab\tname", "Project path contains a control character"},
                        Case{"../x", "Project path contains a parent reference (..)"},
                        Case{"/srv/projects/../../x", "Project path contains a parent reference (..)"},
                        Case{"projects\\..\\x", "Project path contains a parent reference (..)"},
                        Case{"C:\\", "Project folder name is not allowed: C:\\"},
                        Case{"/p/C:", "Project folder name is not allowed: C:"},
                        Case{"~", "Project folder name is not allowed: ~"},
                        Case{"/home/u/~root", "Project folder name is not allowed: ~root"},
                        Case{"\\\\srv\\share", "Project folder name is not allowed: \\\\srv\\share"}}) {
    auto r = body_of(http_post(core(), "/api/configure-project", json{{"path", c.path}}.dump()));
    EXPECT_EQ(r, (json{{"status", "error"}, {"message", c.message}})) << c.path;
  }
  // Still on the default project, and no stray folder was made.
  EXPECT_NE(http_get(core(), "/api/tags?all=true").body.find("\"STAY\""), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(service().data_dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find_first_of("\n\t\\:~"), std::string::npos) << name;
    EXPECT_NE(name, "x");
  }
  // A real name still switches.
  EXPECT_EQ(body_of(http_post(core(), "/api/configure-project", R"({"path":"/x/plant-b"})"))["status"], "success");
  EXPECT_TRUE(std::filesystem::exists(service().data_dir() / "plant-b" / "scada.db"));
}

TEST_F(RequestShapes, TagAndIngestBodiesOfTheWrongShapeAreRefusedWithAReason) {
  for (const char* body : {"[1,2,3]", R"([{"id":"A1","type":"VA"}, 7])", R"(["x"])"}) {
    auto r = body_of(http_post(core(), "/api/tags", body));
    EXPECT_EQ(r["status"], "error") << body;
    EXPECT_TRUE(r["message"].get<std::string>().starts_with("Expected list of tags: element")) << r;
  }
  EXPECT_EQ(body_of(http_post(core(), "/api/tags", R"([{"type":"VA"}])")),
            (json{{"status", "error"}, {"message", "No tag in the list has an id"}}));
  EXPECT_EQ(http_get(core(), "/api/tags?all=true").body.find("\"A1\""), std::string::npos);

  for (const char* body : {"null", "[1,2,3]", "{}", R"({"tags":"x"})"}) {
    auto r = body_of(http_post(core(), "/api/rtu-ingest", body));
    EXPECT_EQ(r, (json{{"status", "error"}, {"message", "Expected an object with a \"tags\" list"}})) << body;
  }
  EXPECT_EQ(body_of(http_post(core(), "/api/rtu-ingest", R"({"tags":[]})"))["status"], "success");
}

}  // namespace
}  // namespace ombrel::test
