// RoutePattern: the compiled form of an HTTP path template, as the robot API
// server's route table keeps it. A pattern is a format version, a list of
// operations, each an operation code and an operand, a pool of literal
// segments that the operands index, a verb, and the colon-verb setting.
//
// The only operation is kLiteral: it matches one path segment equal to the
// pool entry that its operand names, letters compared in case. The table's
// paths declare no variables and no wildcards, so a pattern that uses any
// other code fails validation rather than being matched wrongly.
//
// With the colon-verb setting on, a colon in the final path segment starts a
// verb: "/a/b:go" is the segments "a", "b" and the verb "go". A path matches
// when its segments are exactly the pattern's literals and its verb is the
// pattern's verb; a pattern with an empty verb declares none, so it matches
// only paths whose final segment has no colon at all ("list:" included).
// With the setting off, a colon is an ordinary character.
//
// Immutable once built; safe to share across threads.
#ifndef HWINFO_SCHEMA_ROUTE_PATTERN_H_
#define HWINFO_SCHEMA_ROUTE_PATTERN_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/status_or.h"

namespace schema {

inline constexpr int kRoutePatternFormatVersion = 1;

// Operation codes of the compiled format. The numbering is the format's, so
// a literal is 2.
enum class PatternOpCode : int {
  kLiteral = 2,
};

struct PatternOperation {
  PatternOpCode code;
  int operand;  // index into the literal pool

  bool operator==(const PatternOperation&) const = default;
};

enum class ColonVerb : bool { kOff = false, kOn = true };

class RoutePattern {
 public:
  // Builds and validates a pattern. Valid means: the version is
  // kRoutePatternFormatVersion; there is at least one operation; every
  // operation is a literal whose operand names a pool entry; every literal
  // that an operation names is non-empty and holds no slash; with the
  // colon-verb setting on, the final literal holds no colon (it could never
  // match); the verb holds no slash, and with the setting off it is empty.
  // An invalid pattern is INVALID_ARGUMENT, saying what is invalid.
  static base::StatusOr<RoutePattern> Build(int version, std::vector<PatternOperation> operations,
                                            std::vector<std::string> pool, std::string verb, ColonVerb colon_verb);

  // True when `path` (the request path alone, without the query string)
  // consists of exactly this pattern's segments and verb. The path must
  // begin with a slash; segments are compared as they stand, undecoded.
  bool Matches(std::string_view path) const;

  // The template that the pattern was compiled from, "/api/v1/x" or
  // "/a/b:verb".
  std::string PathTemplate() const;

  int version() const { return version_; }
  const std::vector<PatternOperation>& operations() const { return operations_; }
  const std::vector<std::string>& pool() const { return pool_; }
  const std::string& verb() const { return verb_; }
  ColonVerb colon_verb() const { return colon_verb_; }

 private:
  RoutePattern() = default;

  int version_ = 0;
  std::vector<PatternOperation> operations_;
  std::vector<std::string> pool_;
  std::string verb_;
  ColonVerb colon_verb_ = ColonVerb::kOn;
};

}  // namespace schema

#endif  // HWINFO_SCHEMA_ROUTE_PATTERN_H_
