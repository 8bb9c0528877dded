// The one-line text rendering of a message, for people: logs, console lines
// and test failures. Nothing may parse it, and its exact spacing is no
// contract.
//
// The set fields come in declaration order (not field-number order), then
// the undeclared fields that were read from the wire, by number. A field is
// its name, a colon and its value with no blank between, and one blank
// separates fields: `item_name:"uuid"`. Strings and bytes are quoted, with
// quotes, backslashes, control characters and bytes that are not UTF-8 text
// escaped (so invalid UTF-8 renders too); enumeration values by name, or by
// number when the number has none; sub-messages and map entries (by key) as
// the name followed by the content in braces; every element of a repeated
// field as a field of its own. An empty message renders as "", an absent
// (null) one as "<nil>".
//
// Reads the message only; safe to call from several threads on one message
// as long as none changes it meanwhile.
#ifndef HWINFO_SCHEMA_MESSAGE_TEXT_H_
#define HWINFO_SCHEMA_MESSAGE_TEXT_H_

#include <string>

namespace google::protobuf {
class Message;
}

namespace schema {

std::string MessageText(const google::protobuf::Message& message);

// "<nil>" for a null message.
std::string MessageText(const google::protobuf::Message* message);

}  // namespace schema

#endif  // HWINFO_SCHEMA_MESSAGE_TEXT_H_
