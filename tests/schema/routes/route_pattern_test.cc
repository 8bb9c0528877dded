// Route patterns: what validation refuses, and how verbs and the colon-verb
// setting decide a match.

#include "schema/route_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace schema {
namespace {

// Checks RoutePattern::Build, which takes a format version, a list of operations whose operands
// index into a pool of literal strings, a verb and a colon-verb setting, and either returns a
// pattern or an kInvalidArgument error. The first test runs a table of valid and refused inputs;
// the second builds three small patterns and checks which paths Matches accepts and what
// PathTemplate renders. Literal(i) is the operation that matches one whole path segment equal to
// pool entry i.
constexpr PatternOperation Literal(int operand) {
  return {PatternOpCode::kLiteral, operand};
}

TEST(RoutePatternTest, ValidationRefusesPatternsThatCouldNotBeMatchedRightly) {
  struct Case {
    std::string_view name;
    int version;
    std::vector<PatternOperation> operations;
    std::vector<std::string> pool;
    std::string verb;
    ColonVerb colon_verb;
    // An empty value means Build must succeed; otherwise the error message only has to contain
    // this text, so the check survives longer wording around it.
    std::string_view says;  // part of the error, or empty for a valid pattern
  };
  // Taken together, a colon is refused only in the final literal while the setting is on, and a
  // verb is refused while it is off; opcodes 1 and 5 are refused with their code in the message,
  // and operands are checked against the pool in both directions.
  const Case cases[] = {
      {"valid", 1, {Literal(0), Literal(1)}, {"a", "b"}, "", ColonVerb::kOn, ""},
      {"valid with verb", 1, {Literal(0)}, {"a"}, "run", ColonVerb::kOn, ""},
      {"pool entry reused", 1, {Literal(0), Literal(0)}, {"a"}, "", ColonVerb::kOn, ""},
      {"colon in final literal, setting off", 1, {Literal(0)}, {"a:b"}, "", ColonVerb::kOff, ""},
      {"colon in a middle literal", 1, {Literal(0), Literal(1)}, {"a:b", "c"}, "", ColonVerb::kOn, ""},
      {"version 0", 0, {Literal(0)}, {"a"}, "", ColonVerb::kOn, "format version 0"},
      {"version 2", 2, {Literal(0)}, {"a"}, "", ColonVerb::kOn, "format version 2"},
      {"no operations", 1, {}, {"a"}, "", ColonVerb::kOn, "no operations"},
      {"one-segment wildcard", 1, {{static_cast<PatternOpCode>(1), 0}}, {"a"}, "", ColonVerb::kOn, "code 1"},
      {"capture", 1, {Literal(0), {static_cast<PatternOpCode>(5), 0}}, {"a"}, "", ColonVerb::kOn, "code 5"},
      {"operand past the pool", 1, {Literal(0), Literal(1)}, {"a"}, "", ColonVerb::kOn, "operand 1"},
      {"negative operand", 1, {Literal(-1)}, {"a"}, "", ColonVerb::kOn, "operand -1"},
      {"empty literal", 1, {Literal(0)}, {""}, "", ColonVerb::kOn, "empty"},
      {"slash in literal", 1, {Literal(0)}, {"a/b"}, "", ColonVerb::kOn, "slash"},
      {"colon in final literal", 1, {Literal(0)}, {"a:b"}, "", ColonVerb::kOn, "colon"},
      {"slash in verb", 1, {Literal(0)}, {"a"}, "x/y", ColonVerb::kOn, "slash"},
      {"verb with setting off", 1, {Literal(0)}, {"a"}, "run", ColonVerb::kOff, "colon-verb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    base::StatusOr<RoutePattern> built = RoutePattern::Build(c.version, c.operations, c.pool, c.verb, c.colon_verb);
    // A refused case must also carry kInvalidArgument, not just any failure.
    if (c.says.empty()) {
      EXPECT_TRUE(built.ok()) << built.status().message();
    } else {
      EXPECT_FALSE(built.ok());
      EXPECT_EQ(built.status().code(), base::StatusCode::kInvalidArgument);
      EXPECT_NE(built.status().message().find(c.says), std::string::npos) << built.status().message();
    }
  }
}

TEST(RoutePatternTest, VerbAndColonVerbSettingDecideTheMatch) {
  // Builds one literal per pool entry in order, so pool {"a", "b"} gives operations Literal(0),
  // Literal(1) and the template "/a/b".
  auto build = [](std::vector<std::string> pool, std::string verb, ColonVerb setting) {
    std::vector<PatternOperation> operations;
    for (int i = 0; i < static_cast<int>(pool.size()); ++i) operations.push_back(Literal(i));
    base::StatusOr<RoutePattern> built = RoutePattern::Build(1, operations, std::move(pool), std::move(verb), setting);
    EXPECT_TRUE(built.ok()) << built.status().message();
    return *std::move(built);
  };
  const RoutePattern no_verb = build({"a", "b"}, "", ColonVerb::kOn);
  const RoutePattern with_verb = build({"a", "b"}, "run", ColonVerb::kOn);
  // "b:run" is a plain literal here: with colon-verb off the colon is ordinary segment text, which
  // is why Build accepted it.
  const RoutePattern colon_literal = build({"a", "b:run"}, "", ColonVerb::kOff);

  struct Case {
    const RoutePattern* pattern;
    std::string_view path;
    bool matches;
  };
  // The verb must follow the final segment exactly once and compare in case; a colon in a middle
  // segment or after a trailing slash never counts as a verb.
  const Case cases[] = {
      {&no_verb, "/a/b", true},         {&no_verb, "/a/b:run", false},
      {&no_verb, "/a/b:", false},  // a colon declares a verb, even an empty one
      {&no_verb, "/a:x/b", false},      {&with_verb, "/a/b:run", true},
      {&with_verb, "/a/b", false},      {&with_verb, "/a/b:", false},
      {&with_verb, "/a/b:RUN", false},  {&with_verb, "/a/b:run:run", false},
      {&with_verb, "/a/b/:run", false}, {&colon_literal, "/a/b:run", true},
      {&colon_literal, "/a/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern->PathTemplate() + " against " + std::string(c.path));
    EXPECT_EQ(c.pattern->Matches(c.path), c.matches);
  }
  // The verb is rendered after the last segment with a colon, as it is written in a request path.
  EXPECT_EQ(with_verb.PathTemplate(), "/a/b:run");
}

}  // namespace
}  // namespace schema
