// The pure path functions of the paths set, against the answers Node's path.posix gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_functions.h"

namespace {

namespace pp = shell::posix_path;

// Base directory for the resolve rows, passed by run to no other function. The expected strings
// spell it out, so a change here means changing them too. Its depth of three matters as well: four
// ".." parts go one past the root, and that row expects "/".
constexpr std::string_view kCwd = "/tmp/cwd/here";

// Rows are filled by position in braces, so the order of the fields is part of the table's format.
struct PathCase {
  // A view, not a copy: it suits the string literals in the table, but a temporary std::string
  // given here would dangle once the table is built.
  std::string_view op;
  // join and resolve take the whole list, which may be empty; the other functions read the first
  // entry, and basename also an optional second one.
  std::vector<std::string> args;
  std::string expected;
};

// Picks the function by name and brings its answer to a string, so that is_absolute fits the same
// table as the rest. A row that lacks its first argument makes at(0) throw instead of reading past
// the end.
std::string run(const PathCase& c) {
  const auto& a = c.args;
  if (c.op == "normalize") return pp::normalize(a.at(0));
  if (c.op == "join") return pp::join(a);
  if (c.op == "resolve") return pp::resolve(a, kCwd);
  if (c.op == "dirname") return pp::dirname(a.at(0));
  if (c.op == "extname") return pp::extname(a.at(0));
  if (c.op == "basename") {
    // The presence of a second argument decides, not its content: {"x.js", ""} goes through the
    // suffix form with an empty suffix and expects "x.js" back.
    return a.size() > 1 ? pp::basename(a[0], std::string_view(a[1])) : pp::basename(a.at(0));
  }
  if (c.op == "is_absolute") return pp::is_absolute(a.at(0)) ? "true" : "false";
  // The failure has to be recorded here, because the empty string returned below could equal a
  // row's expected value, as in the extname rows that expect "", and a misspelt name would then
  // pass.
  ADD_FAILURE() << "no such function " << c.op;
  return {};
}

TEST(PathFunctions, AnswerAsNodePathPosixDoes) {
  // Neighbouring rows pin down differences that are easy to lose. normalize keeps one trailing
  // slash ("a/" stays "a/") while resolve drops it. dirname cuts the text without collapsing
  // slashes, so "/a/b//c//" gives "/a/b/". A suffix equal to the whole path empties the base name
  // ("a" with "a" gives ""), but one equal to just the last segment leaves it alone ("x/a" with
  // "a" gives "a").
  const std::vector<PathCase> cases = {
      {"normalize", {""}, "."},
      {"normalize", {"/"}, "/"},
      {"normalize", {"//"}, "/"},
      {"normalize", {"//a//b"}, "/a/b"},
      {"normalize", {"/foo/bar//baz/asdf/quux/.."}, "/foo/bar/baz/asdf"},
      {"normalize", {"a/"}, "a/"},
      {"normalize", {"./"}, "./"},
      {"normalize", {"."}, "."},
      {"normalize", {"a/.."}, "."},
      {"normalize", {"a/../"}, "./"},
      {"normalize", {".."}, ".."},
      {"normalize", {"../../a/../b"}, "../../b"},
      {"normalize", {"/.."}, "/"},
      {"normalize", {"/../a/"}, "/a/"},
      {"normalize", {"a/./b/."}, "a/b"},
      {"normalize", {"a/b/../../.."}, ".."},
      {"normalize", {".../..../."}, ".../...."},
      {"normalize", {"/a/b/../../../c"}, "/c"},
      {"normalize", {"ü/./é//"}, "ü/é/"},
      {"join", {}, "."},
      {"join", {""}, "."},
      {"join", {"", ""}, "."},
      {"join", {"a", "", "b"}, "a/b"},
      {"join", {"/a", "/b"}, "/a/b"},
      {"join", {"a", "..", ".."}, ".."},
      {"join", {"/", ".."}, "/"},
      {"join", {"a/", "b/"}, "a/b/"},
      {"join", {"", "/x"}, "/x"},
      {"join", {".", "."}, "."},
      {"resolve", {}, "/tmp/cwd/here"},
      {"resolve", {""}, "/tmp/cwd/here"},
      {"resolve", {"/foo/bar", "./baz"}, "/foo/bar/baz"},
      {"resolve", {"/foo/bar", "/tmp/file/"}, "/tmp/file"},
      {"resolve", {"a", "", "b"}, "/tmp/cwd/here/a/b"},
      {"resolve", {"/a", "..", ".."}, "/"},
      {"resolve", {"//a"}, "/a"},
      {"resolve", {"a/"}, "/tmp/cwd/here/a"},
      {"resolve", {"..", "..", "..", ".."}, "/"},
      {"resolve", {"/x", "y", "/z", "w/"}, "/z/w"},
      {"dirname", {""}, "."},
      {"dirname", {"/"}, "/"},
      {"dirname", {"//"}, "/"},
      {"dirname", {"a"}, "."},
      {"dirname", {"a/"}, "."},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"//a"}, "//"},
      {"dirname", {"//a/b"}, "//a"},
      {"dirname", {"/a/b/"}, "/a"},
      {"dirname", {"a//b"}, "a/"},
      {"dirname", {"/a/b//c//"}, "/a/b/"},
      {"dirname", {"./x"}, "."},
      {"dirname", {"../x/y"}, "../x"},
      {"extname", {""}, ""},
      {"extname", {"a"}, ""},
      {"extname", {"a.b"}, ".b"},
      {"extname", {"a.b.c"}, ".c"},
      {"extname", {".a"}, ""},
      {"extname", {".a.b"}, ".b"},
      {"extname", {"a."}, "."},
      {"extname", {"."}, ""},
      {"extname", {".."}, ""},
      {"extname", {"..."}, "."},
      {"extname", {"..a"}, ".a"},
      {"extname", {"/x.y/z"}, ""},
      {"extname", {"/x/z.tar.gz/"}, ".gz"},
      {"extname", {"a.b//"}, ".b"},
      {"basename", {""}, ""},
      {"basename", {"/"}, ""},
      {"basename", {"a"}, "a"},
      {"basename", {"/a/b"}, "b"},
      {"basename", {"/a/b/"}, "b"},
      {"basename", {"a//"}, "a"},
      {"basename", {"//a"}, "a"},
      {"basename", {"/a/b.html", ".html"}, "b"},
      {"basename", {"b.html/", ".html"}, "b"},
      {"basename", {"a", "a"}, ""},
      {"basename", {"a/", "a"}, "a"},
      {"basename", {"x/a", "a"}, "a"},
      {"basename", {"aaa/bbb", "bb"}, "b"},
      {"basename", {"aaa/bbb", "a/bbb"}, "bbb"},
      {"basename", {".js", ".js"}, ""},
      {"basename", {"x.js", ""}, "x.js"},
      {"basename", {"ab/", "b/"}, "ab"},
      {"basename", {"/", "/"}, ""},
      {"basename", {"a.tar.gz", ".gz"}, "a.tar"},
      {"is_absolute", {""}, "false"},
      {"is_absolute", {"/"}, "true"},
      {"is_absolute", {"a/b"}, "false"},
      {"is_absolute", {"./a"}, "false"},
      {"is_absolute", {"//x"}, "true"},
      // Where a suffix is longer than the last segment, Node keeps trailing slashes ("b//");
      // the base name here never holds a slash.
      {"basename", {"aaa/bbb//", "a/bbb"}, "bbb"},
      {"basename", {"aaa/bbb//", "bbb"}, "bbb"},
  };
  for (const auto& c : cases) {
    std::string args;
    // Quotes keep empty arguments visible in a failure message: the parts a, nothing and b print
    // as "a" "" "b".
    for (const auto& a : c.args) args += "\"" + a + "\" ";
    // EXPECT lets the loop go on after a mismatch, so one run shows the other failing rows too.
    EXPECT_EQ(run(c), c.expected) << c.op << "(" << args << ")";
  }
}

// resolve without an absolute part starts from the working directory it is given, as is.
TEST(PathFunctions, ResolveUsesTheGivenWorkingDirectory) {
  // The ".." cancels "x", which leaves "y" to be added to whichever directory is passed.
  std::vector<std::string> parts{"x", "../y"};
  EXPECT_EQ(pp::resolve(parts, "/"), "/y");
  EXPECT_EQ(pp::resolve(parts, "/a/b/"), "/a/b/y");
  // With no parts the directory itself is still normalized: the double slash collapses and ".."
  // removes "b", giving "/a/c".
  EXPECT_EQ(pp::resolve({}, "/a//b/../c"), "/a/c");
}

} // namespace
