// The paths set from a permitted page: the directories GLib names for this process, and the
// path functions reached through the page API.
#include <glib.h>
#include <gtest/gtest.h>

#include "core_page.h"

namespace coretest {
namespace {

TEST(CorePaths, DirectoriesAreGlibsAndTheFunctionsAnswerThroughThePage) {
  g_autofree char* cwd = g_get_current_dir();
  PageRun run;
  run.script = R"js(
    r.dirs = {};
    for (var d of ['home', 'temp', 'data', 'config', 'cache', 'app_data', 'app_config', 'app_cache'])
      r.dirs[d] = await ok('path|resolve_directory', {directory: d});
    r.resolve = await ok('path|resolve', {paths: ['x', '../y/']});
    r.resolve_none = await ok('path|resolve', {paths: []});
    r.normalize = await ok('path|normalize', {path: '/a//b/../c/.'});
    r.join = await ok('path|join', {paths: ['a', '', '../b', 'c/']});
    r.dirname = await ok('path|dirname', {path: '/a/b/c.txt'});
    r.extname = await ok('path|extname', {path: 'c.tar.gz'});
    r.basename = await ok('path|basename', {path: '/a/b/c.txt', suffix: '.txt'});
    r.basename_null = await ok('path|basename', {path: '/a/b/c.txt', suffix: null});
    r.is_absolute = [await ok('path|is_absolute', {path: '/x'}), await ok('path|is_absolute', {path: 'x'})];
  )js";
  auto reports = run_page(run);
  const Json& r = reports["test"];
  ASSERT_TRUE(r.contains("is_absolute")) << r.dump();

  // The test display points the XDG variables at its scratch directory, so these are not
  // the user's; the shell must follow the variables.
  auto env = [](const char* name) { return std::string(g_getenv(name)); };
  std::string id = "/io.zelvo.test.shell";
  Json dirs = {{"home", g_get_home_dir()},
               {"temp", g_get_tmp_dir()},
               {"data", env("XDG_DATA_HOME")},
               {"config", env("XDG_CONFIG_HOME")},
               {"cache", env("XDG_CACHE_HOME")},
               {"app_data", env("XDG_DATA_HOME") + id},
               {"app_config", env("XDG_CONFIG_HOME") + id},
               {"app_cache", env("XDG_CACHE_HOME") + id}};
  EXPECT_NE(r["dirs"]["data"], r["dirs"]["cache"]);
  EXPECT_EQ(r["dirs"], dirs);
  EXPECT_EQ(r["resolve"], std::string(cwd) == "/" ? "/y" : std::string(cwd) + "/y");
  EXPECT_EQ(r["resolve_none"], cwd);
  EXPECT_EQ(r["normalize"], "/a/c");
  EXPECT_EQ(r["join"], "b/c/");
  EXPECT_EQ(r["dirname"], "/a/b");
  EXPECT_EQ(r["extname"], ".gz");
  EXPECT_EQ(r["basename"], "c");
  EXPECT_EQ(r["basename_null"], "c.txt");
  EXPECT_EQ(r["is_absolute"], Json::parse("[true,false]"));
}

} // namespace
} // namespace coretest
