// The record's bytes: the same on every platform, read back as written, and nothing else taken
// for one of this tool's.
#include <gtest/gtest.h>

#include <string>

#include "record_files/record_form.h"

namespace {

using record_files::AppendRecord;
using record_files::ContentHash;
using record_files::RecordBytes;

TEST(RecordForm, AHashIsTheSameInPiecesAsWhole) {
  const std::string text = "the labels of a frame, long enough for several words\r\n";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ContentHash pieces;
    pieces.add(std::string_view(text).substr(0, cut));
    pieces.add(std::string_view(text).substr(cut));
    EXPECT_EQ(pieces.value(), record_files::hash_of(text)) << cut;
  }
}

TEST(RecordForm, AHashTellsBytesAndLengthsApart) {
  // Fixed values: a record written on one platform is read on the other.
  EXPECT_EQ(record_files::hash_of(""), record_files::hash_of(""));
  EXPECT_NE(record_files::hash_of(""), record_files::hash_of(std::string(1, '\0')));
  EXPECT_NE(record_files::hash_of(std::string(7, '\0')), record_files::hash_of(std::string(8, '\0')));
  EXPECT_NE(record_files::hash_of("FRAME0001_TXT.pov"), record_files::hash_of("FRAME0002_TXT.pov"));
  EXPECT_NE(record_files::hash_of("ab"), record_files::hash_of("ba"));
  EXPECT_EQ(record_files::hash_of("FRAME0001_TXT.pov"), 0x6A1F9D0BC89BA4D9u);
}

TEST(RecordForm, ARecordReadsBackAsWritten) {
  const AppendRecord record{1900, 0x0123456789ABCDEFu, 42, 7000, 0xFEDCBA9876543210u};
  RecordBytes bytes;
  const std::string_view text = record_files::format_record(record, bytes);
  EXPECT_EQ(text.size(), record_files::kRecordSize);
  EXPECT_EQ(text.substr(0, 4), "fLa2");
  EXPECT_EQ(record_files::parse_record(text), record);
  EXPECT_TRUE(record_files::is_tool_record(text));
}

TEST(RecordForm, OtherBytesAreNoRecord) {
  const AppendRecord record{9, 1, 2, 3, 4};
  RecordBytes bytes;
  std::string text(record_files::format_record(record, bytes));
  EXPECT_FALSE(record_files::parse_record(text.substr(1)));
  EXPECT_FALSE(record_files::parse_record(text + "x"));
  std::string other_tag = text;
  other_tag[0] = 'g';
  EXPECT_FALSE(record_files::parse_record(other_tag));
  EXPECT_FALSE(record_files::is_tool_record(other_tag));
  // The earlier form is this tool's, to be removed, but says nothing any more.
  std::string earlier = text;
  earlier[3] = '1';
  EXPECT_FALSE(record_files::parse_record(earlier));
  EXPECT_TRUE(record_files::is_tool_record(earlier));
  std::string negative = text;
  negative[11] = static_cast<char>(0x80);  // the top byte of the scene's length
  EXPECT_FALSE(record_files::parse_record(negative));
}

}  // namespace
