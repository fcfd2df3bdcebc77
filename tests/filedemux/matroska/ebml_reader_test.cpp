#include "filedemux/matroska/ebml_reader.h"

#include "filedemux/matroska/ebml_builder.h"
#include "support/memory_stream.h"

namespace qx {
namespace {

using namespace test;

EbmlDocType DocTypeOf(ByteVector file) {
  MemoryStream stream(std::move(file));
  MkvReadWindow window;
  return ReadEbmlDocType(window, stream);
}

TEST(ReadEbmlDocType, TakesOnlyTheTwoExactNames) {
  const struct {
    const char* docType;
    EbmlDocType expected;
  } kCases[] = {
      {"matroska", EbmlDocType::kMatroska}, {"webm", EbmlDocType::kWebm},
      {"Matroska", EbmlDocType::kOther},    {"webmx", EbmlDocType::kOther},
      {"matroska2", EbmlDocType::kOther},   {"", EbmlDocType::kOther},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DocTypeOf(Join(EbmlHeader(c.docType), Fill(20))), c.expected) << c.docType;
  }
}

TEST(ReadEbmlDocType, FindsALaterDocTypeAndNeedsAHeader) {
  // Another DocType first: the walk goes on.
  EXPECT_EQ(
      DocTypeOf(Element("1A45DFA3", Element("4282", Text("other")), Element("4282", Text("webm")))),
      EbmlDocType::kWebm);
  EXPECT_EQ(DocTypeOf(Element("1A45DFA3", UInt("4286", 1))), EbmlDocType::kOther);
  // A child that RFC 8794 does not define, and a DocType padded with NUL bytes, as the library
  // reads them.
  EXPECT_EQ(DocTypeOf(Element("1A45DFA3", Element("5555", Fill(2)), Element("4282", Text("webm")))),
            EbmlDocType::kWebm);
  EXPECT_EQ(DocTypeOf(Element("1A45DFA3", Element("4282", Join(Text("matroska"), Hex("00 00"))))),
            EbmlDocType::kMatroska);
  EXPECT_EQ(DocTypeOf(Join(Hex("00"), EbmlHeader("webm"))), EbmlDocType::kOther);
  EXPECT_EQ(DocTypeOf(Element("18538067", Element("4282", Text("webm")))), EbmlDocType::kOther);
  EXPECT_EQ(DocTypeOf({}), EbmlDocType::kOther);
}

TEST(ReadEbmlDocType, SizesBeyondTheDataAllocateNothing) {
  // 32 bytes whose child claims 1.75 GiB: the library must not be asked to read it.
  EXPECT_EQ(DocTypeOf(Join(Hex("1A45DFA3 98"), ElementClaiming("4282", 0x70000000),
                           Text("matroska"), Fill(7))),
            EbmlDocType::kOther);
  // A head cut short by the end of the file keeps the children that are there; one of unknown
  // size is no header.
  EXPECT_EQ(DocTypeOf(Join(ElementClaiming("1A45DFA3", 100), Element("4282", Text("webm")))),
            EbmlDocType::kWebm);
  EXPECT_EQ(
      DocTypeOf(Join(ElementClaiming("1A45DFA3", 100), ElementClaiming("4282", 90), Text("webm"))),
      EbmlDocType::kOther);
  EXPECT_EQ(DocTypeOf(Join(Hex("1A45DFA3"), UnknownSize(), Element("4282", Text("webm")))),
            EbmlDocType::kOther);
}

TEST(ParseEbmlHead, ReadsIdsAndSizes) {
  const auto head = ParseEbmlHead(Hex("1F43B675 01FFFFFFFFFFFFFF"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->id, 0x1F43B675u);
  EXPECT_TRUE(head->unknownSize);
  EXPECT_EQ(head->headSize, 12);
  const auto simple = ParseEbmlHead(Hex("A3 4123"));
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->size, 0x123u);
  EXPECT_FALSE(ParseEbmlHead(Hex("A3 41")));  // Size cut short.
  EXPECT_FALSE(ParseEbmlHead(Hex("0A 81")));  // An ID of five bytes.
  EXPECT_FALSE(ParseEbmlHead(Hex("A3 00 00 00 00 00 00 00 00 00")));
}

}  // namespace
}  // namespace qx
