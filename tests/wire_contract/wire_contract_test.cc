// The wire-contract guard: the schema library as built against its committed
// snapshot, and the comparison itself on small before/after pairs.
#include "tools/wire_contract/wire_contract.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// A missing file yields an empty string; the facts check in the first test then reports it as
// missing or empty.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WireContract, SchemaLibraryKeepsEverythingItsPeersRelyOn) {
  wire_contract::Contract snapshot = wire_contract::ParseContract(ReadFile(WIRE_CONTRACT_SNAPSHOT));
  // gtest evaluates the streamed text only on failure, which is when errors holds something, so
  // front() always has an element.
  ASSERT_TRUE(snapshot.errors.empty()) << WIRE_CONTRACT_SNAPSHOT << ": " << snapshot.errors.front();
  ASSERT_FALSE(snapshot.facts.empty()) << WIRE_CONTRACT_SNAPSHOT << " is missing or empty";
  wire_contract::Contract now = wire_contract::ParseContract(wire_contract::DescribeSchemaLibrary());
  ASSERT_TRUE(now.errors.empty()) << now.errors.front();

  // Snapshot comes first, so anything present then and gone or changed now counts as a break, and
  // anything only present now counts as an addition.
  wire_contract::Comparison comparison = wire_contract::Compare(snapshot, now);
  std::string breaks;
  for (const std::string& line : comparison.breaks) breaks += "  " + line + "\n";
  EXPECT_TRUE(comparison.breaks.empty())
      << "changes that break peers built against " << WIRE_CONTRACT_SNAPSHOT << ":\n"
      << breaks << "If the break is intended, run scripts/update-wire-contract and commit the new snapshot.";
  // Additions pass the test and are only printed.
  if (comparison.additions > 0) {
    std::cout << comparison.additions << " additions are not in the snapshot yet; "
              << "scripts/update-wire-contract records them.\n";
  }
}

TEST(WireContract, EveryLibraryFileIsDescribed) {
  wire_contract::Contract now = wire_contract::ParseContract(wire_contract::DescribeSchemaLibrary());
  int files = 0, services = 0, methods = 0, bindings = 0;
  // Each fact's key begins with its kind, and each bool adds 0 or 1 to its count.
  for (const auto& [key, value] : now.facts) {
    files += key.starts_with("file ");
    services += key.starts_with("service ");
    methods += key.starts_with("method ");
    bindings += key.starts_with("http ");
  }
  // These totals are pinned to the schema library as built, so adding or removing a file, service
  // or method changes them.
  EXPECT_EQ(files, 36);
  EXPECT_EQ(services, 17);
  EXPECT_EQ(methods, 117);
  // A fact's key is its kind and name, and its value is the remaining words, as in "1 optional
  // string" for a field.
  EXPECT_EQ(now.facts.at("file proto/hardware_information.proto"), "package hardware_information");
  EXPECT_EQ(now.facts.at("field hardware_information.ItemRequest item_name"), "1 optional string");
  EXPECT_EQ(now.facts.at("method hardware_information.HardwareInformation.GetHardwareInformation"),
            "hardware_information.ItemRequest hardware_information.ItemReply unary");
  EXPECT_GT(bindings, 0);
}

// A small file with each kind of fact, built into a pool of its own.
constexpr char kSample[] = R"pb(
  name: "sample/sample.proto"
  package: "sample"
  dependency: "google/api/annotations.proto"
  message_type {
    name: "Req"
    field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "id" }
    field {
      name: "tags"
      number: 2
      label: LABEL_REPEATED
      type: TYPE_MESSAGE
      type_name: ".sample.Req.TagsEntry"
      json_name: "tags"
    }
    field {
      name: "level"
      number: 3
      label: LABEL_OPTIONAL
      type: TYPE_ENUM
      type_name: ".sample.Req.Level"
      oneof_index: 0
      json_name: "level"
    }
    nested_type {
      name: "TagsEntry"
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "key" }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_INT64 json_name: "value" }
      options { map_entry: true }
    }
    enum_type {
      name: "Level"
      value { name: "LOW" number: 0 }
      value { name: "HIGH" number: 5 }
    }
    oneof_decl { name: "choice" }
  }
  service {
    name: "Svc"
    method { name: "Get" input_type: ".sample.Req" output_type: ".sample.Req" }
    method { name: "Watch" input_type: ".sample.Req" output_type: ".sample.Req" server_streaming: true }
    method {
      name: "Talk"
      input_type: ".sample.Req"
      output_type: ".sample.Req"
      client_streaming: true
      server_streaming: true
    }
  }
  syntax: "proto3"
)pb";

// The sample's contract, after `edit` changed its descriptor.
template <typename Edit>
std::string DescribeSample(Edit edit) {
  FileDescriptorProto proto;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(kSample, &proto));
  // The binding goes in as the extension, as protoc writes it.
  google::protobuf::MethodOptions* options = proto.mutable_service(0)->mutable_method(0)->mutable_options();
  google::protobuf::TextFormat::ParseFromString(R"pb([google.api.http] { get: "/v1/req/{id}" })pb", options);
  edit(proto);

  DescriptorPool pool(DescriptorPool::generated_pool());
  const FileDescriptor* file = pool.BuildFile(proto);
  EXPECT_NE(file, nullptr);
  // A file that fails to build describes as empty, which keeps the tests going after the failure
  // above is recorded.
  if (!file) return {};
  return wire_contract::DescribeFiles({&file, 1});
}

TEST(WireContract, DescribesEachKindOfFact) {
  // Nested enums come before nested messages within a message, and each binding follows its
  // method. Neither streaming flag gives unary, server alone gives server_streaming, and both give
  // bidi_streaming.
  EXPECT_EQ(DescribeSample([](FileDescriptorProto&) {}),
            "file sample/sample.proto package sample\n"
            "message sample.Req\n"
            "field sample.Req id 1 optional string\n"
            "field sample.Req tags 2 repeated message sample.Req.TagsEntry\n"
            "field sample.Req level 3 optional enum sample.Req.Level oneof=choice\n"
            "enum sample.Req.Level\n"
            "value sample.Req.Level LOW 0\n"
            "value sample.Req.Level HIGH 5\n"
            "message sample.Req.TagsEntry\n"
            "field sample.Req.TagsEntry key 1 optional string\n"
            "field sample.Req.TagsEntry value 2 optional int64\n"
            "service sample.Svc\n"
            "method sample.Svc.Get sample.Req sample.Req unary\n"
            "http sample.Svc.Get GET /v1/req/{id}\n"
            "method sample.Svc.Watch sample.Req sample.Req server_streaming\n"
            "method sample.Svc.Talk sample.Req sample.Req bidi_streaming\n");
}

TEST(WireContract, TellsBreaksFromAdditions) {
  using Proto = FileDescriptorProto;
  struct Case {
    const char* change;
    void (*edit)(Proto&);
    // Whether Compare is expected to report at least one break for this edit.
    bool breaks;
  };
  const Case cases[] = {
      {"nothing", [](Proto&) {}, false},
      {"field renumbered", [](Proto& p) { p.mutable_message_type(0)->mutable_field(0)->set_number(9); }, true},
      {"field retyped",
       [](Proto& p) {
         p.mutable_message_type(0)->mutable_field(0)->set_type(google::protobuf::FieldDescriptorProto::TYPE_BYTES);
       },
       true},
      {"field renamed", [](Proto& p) { p.mutable_message_type(0)->mutable_field(0)->set_name("ident"); }, true},
      {"field removed", [](Proto& p) { p.mutable_message_type(0)->mutable_field()->DeleteSubrange(0, 1); }, true},
      {"map value retyped",
       [](Proto& p) {
         // Field 1 of the map entry is value, so the map's value type goes from int64 to int32.
         p.mutable_message_type(0)->mutable_nested_type(0)->mutable_field(1)->set_type(
             google::protobuf::FieldDescriptorProto::TYPE_INT32);
       },
       true},
      {"field added",
       [](Proto& p) {
         auto* f = p.mutable_message_type(0)->add_field();
         // Comma operators just sequence the setters within one statement.
         f->set_name("note"), f->set_number(4), f->set_type(google::protobuf::FieldDescriptorProto::TYPE_STRING);
         f->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
       },
       false},
      {"message added", [](Proto& p) { p.add_message_type()->set_name("Extra"); }, false},
      {"value renumbered",
       [](Proto& p) { p.mutable_message_type(0)->mutable_enum_type(0)->mutable_value(1)->set_number(6); }, true},
      {"value removed",
       [](Proto& p) { p.mutable_message_type(0)->mutable_enum_type(0)->mutable_value()->RemoveLast(); }, true},
      {"value added",
       [](Proto& p) {
         auto* v = p.mutable_message_type(0)->mutable_enum_type(0)->add_value();
         v->set_name("MID"), v->set_number(3);
       },
       false},
      {"method removed", [](Proto& p) { p.mutable_service(0)->mutable_method()->RemoveLast(); }, true},
      {"method request changed",
       [](Proto& p) { p.mutable_service(0)->mutable_method(1)->set_input_type(".sample.Req.TagsEntry"); }, true},
      {"method streaming changed",
       [](Proto& p) { p.mutable_service(0)->mutable_method(1)->set_server_streaming(false); }, true},
      {"method added",
       [](Proto& p) {
         auto* m = p.mutable_service(0)->add_method();
         m->set_name("Put"), m->set_input_type(".sample.Req"), m->set_output_type(".sample.Req");
       },
       false},
      {"binding removed", [](Proto& p) { p.mutable_service(0)->mutable_method(0)->mutable_options()->Clear(); }, true},
      {"binding changed",
       [](Proto& p) {
         google::protobuf::TextFormat::ParseFromString(R"pb([google.api.http] { get: "/v2/req/{id}" })pb",
                                                       p.mutable_service(0)->mutable_method(0)->mutable_options());
       },
       true},
      {"binding added",
       [](Proto& p) {
         // Watch had no binding, so this fact is new, with verb POST.
         google::protobuf::TextFormat::ParseFromString(R"pb([google.api.http] { post: "/v1/watch" body: "*" })pb",
                                                       p.mutable_service(0)->mutable_method(1)->mutable_options());
       },
       false},
      {"service renamed", [](Proto& p) { p.mutable_service(0)->set_name("Service"); }, true},
      {"package renamed",
       [](Proto& p) {
         p.set_package("sample2");
         for (auto& m : *p.mutable_message_type(0)->mutable_field()) {
           // substr(7) drops the seven characters of ".sample", so ".sample.Req.TagsEntry" becomes
           // ".sample2.Req.TagsEntry" and the file still builds.
           if (m.has_type_name()) m.set_type_name(".sample2" + m.type_name().substr(7));
         }
         for (auto& m : *p.mutable_service(0)->mutable_method()) {
           m.set_input_type(".sample2.Req"), m.set_output_type(".sample2.Req");
         }
       },
       true},
  };
  wire_contract::Contract before = wire_contract::ParseContract(DescribeSample([](FileDescriptorProto&) {}));
  ASSERT_TRUE(before.errors.empty());
  for (const Case& c : cases) {
    wire_contract::Contract after = wire_contract::ParseContract(DescribeSample(c.edit));
    ASSERT_TRUE(after.errors.empty()) << c.change;
    wire_contract::Comparison comparison = wire_contract::Compare(before, after);
    // The ternaries keep breaks[0] from being read when the list is empty.
    EXPECT_EQ(!comparison.breaks.empty(), c.breaks) << c.change << (comparison.breaks.empty() ? "" : ": ")
                                                    << (comparison.breaks.empty() ? "" : comparison.breaks[0]);
    // What an addition adds is never reported as a break, and the reverse.
    if (!c.breaks) {
      // An edit that breaks nothing must add something, except the empty edit, which must add
      // nothing.
      EXPECT_EQ(comparison.additions > 0, std::string(c.change) != "nothing") << c.change;
    }
  }
}

TEST(WireContract, NamesWhatBrokeAndHow) {
  wire_contract::Comparison comparison =
      wire_contract::Compare(wire_contract::ParseContract("field a.M x 1 optional string\nvalue a.E ON 1\n"),
                             wire_contract::ParseContract("field a.M x 2 optional string\n"));
  ASSERT_EQ(comparison.breaks.size(), 2u);
  // Breaks come in snapshot order here: the changed field first, then the removed value.
  EXPECT_EQ(comparison.breaks[0], "field a.M x: was \"1 optional string\", is \"2 optional string\"");
  EXPECT_EQ(comparison.breaks[1], "value a.E ON: removed (was \"1\")");
}

TEST(WireContract, RefusesLinesThatAreNoFact) {
  wire_contract::Contract contract =
      wire_contract::ParseContract("# comment\n\nmessage a.M\nfield a.M\nstuff here\nmessage a.M\n");
  EXPECT_EQ(contract.facts.size(), 1u);
  ASSERT_EQ(contract.errors.size(), 3u);
  // A field needs a field name and a value after its message, so "field a.M" alone is refused.
  EXPECT_EQ(contract.errors[0], "line 4: field a.M");
  EXPECT_EQ(contract.errors[1], "line 5: stuff here");
  EXPECT_EQ(contract.errors[2], "line 6: repeats message a.M");
}

}  // namespace
