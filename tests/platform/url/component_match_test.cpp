// Components matched without the regex must answer as their regular expression does, and the
// matcher a component keeps between matches must carry nothing from one input to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The library's private headers, for a component and its regular expression side by side.
#include "../../../platform/url/src/canon.h"
#include "../../../platform/url/src/component.h"

namespace {

using url::detail::Component;

struct ShapeCase {
  std::string pattern;
  bool hostname;  // hostname options and callback, else the pathname's
  Component::Shape shape;
  std::vector<std::string> inputs;
};

const std::vector<std::string> kHostInputs = {
    "", "zelvo.ir", "a.zelvo.ir", "a.b.zelvo.ir", ".zelvo.ir", "zelvo.ir.evil.example",
    "evilzelvo.ir", "ZELVO.IR", "xn--bcher-kva.zelvo.ir", "zelvo.irr", "a.zelvo.ir.", "*",
    "a.zelvo", "app.zelvo.ir"};
const std::vector<std::string> kPathInputs = {"", "/", "/a", "/a/b.html", "/a.html", ".html",
                                              "/a.htmlx", "/a/b/.html", "/%20.html", "a.html"};

const std::vector<ShapeCase> kShapeCases = {
    {"*", true, Component::Shape::FullWildcard, kHostInputs},
    {"app.zelvo.ir", true, Component::Shape::FixedText, kHostInputs},
    {"", true, Component::Shape::FixedText, kHostInputs},
    {"*.zelvo.ir", true, Component::Shape::WildcardThenFixed, kHostInputs},
    {"*zelvo.ir", true, Component::Shape::WildcardThenFixed, kHostInputs},
    {"**.zelvo.ir", true, Component::Shape::General, kHostInputs},
    {"*.zelvo.*", true, Component::Shape::General, kHostInputs},
    {"a.*.ir", true, Component::Shape::General, kHostInputs},
    {"{*.}?zelvo.ir", true, Component::Shape::General, kHostInputs},
    {"*", false, Component::Shape::FullWildcard, kPathInputs},
    {"*.html", false, Component::Shape::WildcardThenFixed, kPathInputs},
    {"/*", false, Component::Shape::General, kPathInputs},
    {"/a/*.html", false, Component::Shape::General, kPathInputs},
    {"*?.html", false, Component::Shape::General, kPathInputs},
};

url::detail::ComponentOrError compile(const ShapeCase& c) {
  if (c.hostname) {
    return url::detail::compile_component(c.pattern, url::detail::canonicalize_hostname,
                                          url::detail::hostname_options());
  }
  return url::detail::compile_component(c.pattern, url::detail::canonicalize_pathname,
                                        url::detail::pathname_options());
}

TEST(ComponentShape, AnswersAsItsRegularExpression) {
  for (const ShapeCase& c : kShapeCases) {
    url::detail::ComponentOrError compiled = compile(c);
    ASSERT_TRUE(compiled.component.has_value()) << c.pattern << ": " << compiled.error;
    const Component& component = *compiled.component;
    EXPECT_EQ(component.shape, c.shape) << c.pattern;
    // Only the general shape runs its expression, so only it compiles one.
    EXPECT_EQ(component.regular_expression.has_value(), c.shape == Component::Shape::General)
        << c.pattern;
    std::string error;
    const std::optional<url::detail::Regex> regex =
        url::detail::Regex::compile(component.regular_expression_string, false, error);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << error;
    for (const std::string& input : c.inputs) {
      const std::string where = "pattern \"" + c.pattern + "\", input \"" + input + "\"";
      EXPECT_EQ(component.matches(input), regex->matches(input)) << where;
      // A general component's exec also drops optional groups that matched nothing.
      if (component.shape == Component::Shape::General) continue;
      EXPECT_EQ(component.exec(input), regex->exec(input)) << where;
    }
  }
}

std::vector<std::optional<std::string>> groups(std::initializer_list<const char*> values) {
  std::vector<std::optional<std::string>> out;
  for (const char* value : values) {
    out.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  return out;
}

TEST(ComponentMatcher, KeptMatcherStartsAfreshForEveryInput) {
  url::detail::ComponentOrError compiled = url::detail::compile_component(
      "/:first/(x+)?/*", url::detail::canonicalize_pathname, url::detail::pathname_options());
  ASSERT_TRUE(compiled.component.has_value()) << compiled.error;
  const Component& component = *compiled.component;
  ASSERT_EQ(component.shape, Component::Shape::General);
  struct Step {
    std::string input;
    std::optional<std::vector<std::optional<std::string>>> groups;
  };
  // A long match, then shorter ones, a miss and a group left out: no group or length of an
  // earlier input may show through.
  const std::vector<Step> steps = {
      {"/" + std::string(300, 'a') + "/xxx/" + std::string(200, 'b'),
       groups({std::string(300, 'a').c_str(), "xxx", std::string(200, 'b').c_str()})},
      {"/p/x/q", groups({"p", "x", "q"})},
      {"/p", std::nullopt},
      {"/p//q", groups({"p", nullptr, "/q"})},
      {"/\xc3\xa9/x/", groups({"\xc3\xa9", "x", ""})},
      {"/p/x/q", groups({"p", "x", "q"})},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      EXPECT_EQ(component.exec(step.input), step.groups) << step.input;
      EXPECT_EQ(component.matches(step.input), step.groups.has_value()) << step.input;
    }
  }
}

TEST(ComponentMatcher, StepLimitHoldsOnEveryReuse) {
  // Nested repetition: a failing match backtracks for an exponential time unless bounded.
  url::detail::ComponentOrError compiled = url::detail::compile_component(
      "/*+*+b", url::detail::canonicalize_pathname, url::detail::pathname_options());
  ASSERT_TRUE(compiled.component.has_value()) << compiled.error;
  const Component& component = *compiled.component;
  const std::string runaway = "/" + std::string(40, 'a');
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(component.matches(runaway));
    EXPECT_FALSE(component.exec(runaway).has_value());
    EXPECT_TRUE(component.matches("/aab"));
  }
}

} // namespace
