/*
 * Validates and matches compiled route patterns. Build checks every rule that Matches relies on,
 * such as operands in range and literals free of slashes, and only then fills a pattern through
 * the private constructor, so every RoutePattern in hand has passed validation. Matches strips the
 * leading slash, splits a verb off the final segment when the colon-verb setting is on, then
 * consumes one segment per operation. PathTemplate rebuilds the template text from the same
 * operations and pool.
 */
#include "schema/route_pattern.h"

#include <utility>

namespace schema {

base::StatusOr<RoutePattern> RoutePattern::Build(int version, std::vector<PatternOperation> operations,
                                                 std::vector<std::string> pool, std::string verb,
                                                 ColonVerb colon_verb) {
  auto invalid = [](std::string why) { return base::InvalidArgumentError(std::move(why)); };
  if (version != kRoutePatternFormatVersion) {
    return invalid("format version " + std::to_string(version) + " is not " +
                   std::to_string(kRoutePatternFormatVersion));
  }
  if (operations.empty()) return invalid("no operations: a pattern matches at least one segment");
  for (size_t i = 0; i < operations.size(); ++i) {
    const PatternOperation& op = operations[i];
    const std::string where = "operation " + std::to_string(i);
    // Any code other than kLiteral is refused here, including numbers that the enumeration does
    // not name.
    if (op.code != PatternOpCode::kLiteral) {
      return invalid(where + ": operation code " + std::to_string(static_cast<int>(op.code)) +
                     " is not supported; only literal segments are");
    }
    // Only pool entries named by an operation are checked; an entry that no operation uses may
    // hold anything.
    if (op.operand < 0 || static_cast<size_t>(op.operand) >= pool.size()) {
      return invalid(where + ": operand " + std::to_string(op.operand) + " is outside the pool of " +
                     std::to_string(pool.size()) + " literals");
    }
    const std::string& literal = pool[op.operand];
    if (literal.empty()) return invalid(where + ": the literal is empty");
    if (literal.find('/') != std::string::npos)
      return invalid(where + ": the literal \"" + literal + "\" holds a slash");
    // With the setting on, the path's final colon is cut off as a verb, so a
    // final literal with a colon would never be reached.
    if (colon_verb == ColonVerb::kOn && i + 1 == operations.size() && literal.find(':') != std::string::npos) {
      return invalid(where + ": the final literal \"" + literal + "\" holds a colon, which starts a verb");
    }
  }
  if (verb.find('/') != std::string::npos) return invalid("the verb \"" + verb + "\" holds a slash");
  // With the setting off, Matches never extracts a verb, so a non-empty verb could never be equal
  // and the pattern would match nothing.
  if (colon_verb == ColonVerb::kOff && !verb.empty()) {
    return invalid("the verb \"" + verb + "\" needs the colon-verb setting on");
  }

  RoutePattern pattern;
  pattern.version_ = version;
  pattern.operations_ = std::move(operations);
  pattern.pool_ = std::move(pool);
  pattern.verb_ = std::move(verb);
  pattern.colon_verb_ = colon_verb;
  return pattern;
}

bool RoutePattern::Matches(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  path.remove_prefix(1);

  // Only the final segment can carry a verb; its first colon starts it.
  bool has_verb = false;
  std::string_view verb;
  if (colon_verb_ == ColonVerb::kOn) {
    size_t final_start = path.rfind('/');
    final_start = final_start == std::string_view::npos ? 0 : final_start + 1;
    // "/a/b:c:d" gives the segments "a" and "b" and the verb "c:d", because the first colon of the
    // final segment is taken; colons in earlier segments stay part of their segments.
    if (size_t colon = path.find(':', final_start); colon != std::string_view::npos) {
      has_verb = true;
      verb = path.substr(colon + 1);
      path = path.substr(0, colon);
    }
  }
  // For ".../list:" has_verb is true but the verb is empty, so a pattern without a verb fails the
  // first test. Both tests are needed, because an empty verb_ also equals the empty verb of a path
  // with no colon.
  if (has_verb != !verb_.empty() || verb != verb_) return false;

  for (size_t i = 0; i < operations_.size(); ++i) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) != pool_[operations_[i].operand]) return false;
    const bool last = i + 1 == operations_.size();
    // "/api/v1/server/robot/list/" fails here: the last literal "list" matches, but the slash
    // after it starts a further, empty segment.
    if (last) return slash == std::string_view::npos;   // a further segment, even an empty one, fails
    if (slash == std::string_view::npos) return false;  // too few segments
    path.remove_prefix(slash + 1);
  }
  return false;  // unreachable: a built pattern has at least one operation
}

std::string RoutePattern::PathTemplate() const {
  std::string out;
  // Each operation adds "/" and its literal, so the literals "api", "v1", "server", "robot" and
  // "status" give "/api/v1/server/robot/status".
  for (const PatternOperation& op : operations_) out += "/" + pool_[op.operand];
  if (!verb_.empty()) out += ":" + verb_;
  return out;
}

}  // namespace schema
