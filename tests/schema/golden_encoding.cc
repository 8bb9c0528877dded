/*
 * Runs one parameterized check per GoldenCase. The text form is parsed into a fresh message of the
 * named generated type. When the case is canonical, its deterministic encoding is compared with
 * the golden hex. The hex must then decode, with no undeclared fields, to the same message.
 * Optional alternative bytes must decode alike and re-encode to the golden bytes, and optional
 * JSON must equal the printed form and parse back to the same message.
 */
#include "tests/schema/golden_encoding.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include "tests/schema/wire_bytes.h"

namespace golden {

using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;

std::unique_ptr<Message> NewMessage(std::string_view full_name) {
  const google::protobuf::Descriptor* type =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
  if (type == nullptr) return nullptr;
  const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  // Null when the name is unknown to the generated pool; otherwise a fresh empty instance owned by
  // the caller.
  return prototype == nullptr ? nullptr : std::unique_ptr<Message>(prototype->New());
}

std::string GoldenCaseName(const testing::TestParamInfo<GoldenCase>& info) {
  return info.param.label;
}

namespace {

// Compares field by field and says where two messages differ.
void ExpectSameMessage(const Message& expected, const Message& actual, std::string_view what) {
  std::string differences;
  MessageDifferencer differencer;
  differencer.ReportDifferencesToString(&differences);
  EXPECT_TRUE(differencer.Compare(expected, actual)) << what << ":\n" << differences;
}

}  // namespace

TEST_P(GoldenEncoding, EncodesToGoldenBytesAndBack) {
  const GoldenCase& c = GetParam();
  std::unique_ptr<Message> from_text = NewMessage(c.type);
  ASSERT_NE(from_text, nullptr) << "no generated type " << c.type;
  ASSERT_EQ(from_text->GetDescriptor()->full_name(), c.type);
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, from_text.get()))
      << "text does not parse as " << c.type << ": " << c.text;

  const std::string expected = HexToBytes(c.hex);
  // Only canonical cases compare bytes in this direction; the others are checked by decoding
  // alone.
  if (c.canonical) {
    EXPECT_EQ(BytesToHex(SerializeDeterministic(*from_text)), BytesToHex(expected));
  }

  std::unique_ptr<Message> from_wire = NewMessage(c.type);
  ASSERT_TRUE(from_wire->ParseFromString(expected));
  // Nothing of the expected bytes may be left over as undeclared fields.
  EXPECT_EQ(from_wire->GetReflection()->GetUnknownFields(*from_wire).field_count(), 0)
      << "the bytes carry a number the type does not declare";
  ExpectSameMessage(*from_text, *from_wire, "decoded from the golden bytes");

  if (c.alt_hex != nullptr) {
    std::unique_ptr<Message> alternative = NewMessage(c.type);
    ASSERT_TRUE(alternative->ParseFromString(HexToBytes(c.alt_hex)));
    ExpectSameMessage(*from_text, *alternative, "decoded from the alternative bytes");
    // Alternative bytes must not only decode alike but also re-encode to the golden form.
    EXPECT_EQ(BytesToHex(SerializeDeterministic(*alternative)), BytesToHex(expected));
  }

  // Cases without JSON stop after the binary checks.
  if (c.json == nullptr) return;
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(*from_text, &json).ok());
  EXPECT_EQ(json, c.json);
  std::unique_ptr<Message> from_json = NewMessage(c.type);
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(c.json, from_json.get()).ok())
      << "JSON does not parse back: " << c.json;
  ExpectSameMessage(*from_text, *from_json, "parsed from JSON");
}

}  // namespace golden
