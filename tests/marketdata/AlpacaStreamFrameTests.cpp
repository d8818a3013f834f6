/*
 * Pins what decodeAlpacaStreamFrame makes of one frame: a list of messages in the order of the
 * frame's objects, or nothing if the frame is damaged. A frame has to be a valid JSON array that
 * holds only objects, and a single fault drops all of it. In a sound frame a bar that doesn't
 * read, or an object of unknown type, is left out alone, while an error object with odd members is
 * kept and filled with defaults.
 */
#include <gtest/gtest.h>

#include "marketdata/AlpacaStreamFrame.h"

namespace brevants {
namespace {

using Kind = AlpacaStreamMessage::Kind;

TEST(StreamFrame, DamagedFramesAreDroppedWhole) {
  // The third frame is a good bar that merely lacks the array around it. The 5 and the null each
  // take a valid message down with them. The last text is 23 bytes long with a NUL before its
  // closing bracket; reading ends at the NUL, so the array stays open.
  const std::vector<std::string> frames{
      "",
      "not json",
      R"({"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"})",
      R"("text")",
      R"([{"T":"success","msg":"authenticated"}, 5])",
      R"([{"T":"success"}, null])",
      R"([{"T":"success"}] [])",
      "[{\"T\":\"b\",\"S\":\"A\xff\"}]",
      std::string("[{\"T\":\"subscription\"}\0]", 23),
  };
  for (const auto& frame : frames) EXPECT_FALSE(decodeAlpacaStreamFrame(frame).has_value()) << frame;
}

TEST(StreamFrame, BarObjectsThatDoNotReadAreSkipped) {
  const std::string t = R"("t":"2024-03-01T14:30:00Z")";
  // Prices are stricter here than on a bars page: the text "1" drops the bar. A month of 13 or a
  // blank before the time does so too, and so does a T that is unknown, absent or not a text.
  const std::vector<std::pair<std::string, bool>> cases{
      {R"({"T":"b","S":"aapl","o":1,"h":2,"l":0.5,"c":1.5,"v":10,)" + t + "}", true},
      {R"({"T":"b","S":"AAPL","o":"1","h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"T":"b","S":"AAPL","o":true,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"T":"b","S":5,"o":1,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"T":"b","o":1,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"T":"b","S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5})", false},
      {R"({"T":"b","S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,"t":"2024-13-01T14:30:00Z"})", false},
      {R"({"T":"b","S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,"t":" 2024-03-01T14:30:00Z"})", false},
      {R"({"T":"b","S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,"v":"9",)" + t + "}", true},
      {R"({"T":"x","S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
      {R"({"T":1,"S":"AAPL","o":1,"h":2,"l":0.5,"c":1.5,)" + t + "}", false},
  };
  for (const auto& [object, reads] : cases) {
    const auto messages = decodeAlpacaStreamFrame("[" + object + "]");
    ASSERT_TRUE(messages.has_value()) << object;
    ASSERT_EQ(messages->size(), reads ? 1u : 0u) << object;
    if (reads) {
      EXPECT_EQ(messages->front().bar.symbol, "AAPL");
      // Two rows read. One has the number 10 as its volume; the other has the text "9", which
      // counts as 0 but doesn't cost the bar.
      EXPECT_EQ(messages->front().bar.volume, object.find(R"("v":"9")") != std::string::npos ? 0 : 10);
    }
  }
}

TEST(StreamFrame, ErrorObjectsWithOddTypes) {
  // A code or text that is missing or of the wrong type becomes 0 or "unknown", but an empty text
  // stays empty. The code must be a whole number that fits int64_t: 402.5 gives 0, and so does
  // 99999999999999999999, as the largest value is about 9.2e18.
  const std::vector<std::pair<std::string, std::pair<int64_t, std::string>>> cases{
      {R"({"T":"error","code":402,"msg":"auth failed"})", {402, "auth failed"}},
      {R"({"T":"error"})", {0, "unknown"}},
      {R"({"T":"error","code":"402","msg":null})", {0, "unknown"}},
      {R"({"T":"error","code":402.5,"msg":["x"]})", {0, "unknown"}},
      {R"({"T":"error","code":-1,"msg":""})", {-1, ""}},
      {R"({"T":"error","code":99999999999999999999,"msg":"big"})", {0, "big"}},
  };
  for (const auto& [object, expected] : cases) {
    const auto messages = decodeAlpacaStreamFrame("[" + object + "]");
    ASSERT_TRUE(messages && messages->size() == 1u) << object;
    EXPECT_EQ(messages->front().kind, Kind::error);
    EXPECT_EQ(messages->front().code, expected.first) << object;
    EXPECT_EQ(messages->front().text, expected.second) << object;
  }
}

TEST(StreamFrame, KeepsObjectOrder) {
  const auto messages = decodeAlpacaStreamFrame(
      R"([{"T":"success","msg":"connected"},{"T":"subscription","bars":["AAPL"]},)"
      R"({"T":"u","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"},{"T":"error","code":406}])");
  ASSERT_TRUE(messages.has_value());
  ASSERT_EQ(messages->size(), 4u);
  EXPECT_EQ((*messages)[0].text, "connected");
  EXPECT_EQ((*messages)[1].kind, Kind::subscription);
  // A T of u is read as a bar with isUpdate set.
  EXPECT_TRUE((*messages)[2].bar.isUpdate);
  EXPECT_EQ((*messages)[3].text, "unknown");
}

// Every member is checked, read or not: any fault (or a number out of the range of double) drops
// the frame.
TEST(StreamFrame, FaultsInMembersNobodyReadsDropTheFrame) {
  // 1e400 is correct JSON, but a double ends near 1.8e308, so it drops the frame even in the
  // unread x. A bars page takes the same number as infinity.
  const std::vector<std::string> frames{
      R"([{"T":"success","x":[01]}])",
      R"([{"T":"success","x":{"a":nul}}])",
      R"([{"T":"success","x":"\q"}])",
      R"([{"T":"success","msg":"\udc00"}])",
      R"([{"T":"success","x":1e400}])",
      R"([{"T":"error","code":-1e400}])",
      R"([{"T":"b","S":"AAPL","o":1e400,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"}])",
      R"([{"T":"success"})",
      R"([{"T":"success"}]])",
  };
  for (const auto& frame : frames) EXPECT_FALSE(decodeAlpacaStreamFrame(frame).has_value()) << frame;
}

// A frame may come as a C string: a NUL byte ends it, and what follows is not read. A number too
// small for a double reads as 0.
TEST(StreamFrame, ByteOrderMarkNulEndUnderflowAndRepeatedMembers) {
  // The length is given because a literal alone would end at the NUL. Of the 25 bytes, 22 are the
  // array; the \xff and [ after the NUL would be damage if they were read.
  const auto terminated = decodeAlpacaStreamFrame(std::string("[{\"T\":\"subscription\"}]\0\xff[", 25));
  ASSERT_TRUE(terminated.has_value());
  EXPECT_EQ(terminated->size(), 1u);

  const auto underflow = decodeAlpacaStreamFrame(
      R"([{"T":"b","S":"A","o":1e-99999999999999999999,"h":1,"l":0,"c":1,"t":"2024-03-01T14:30:00Z"}])");
  ASSERT_TRUE(underflow && underflow->size() == 1u);
  EXPECT_EQ(underflow->front().bar.open, 0);

  // The leading byte order mark is accepted, unlike on a bars page. The later member wins even
  // when it is unusable: T becomes success, the 5 clears "connected" to an empty text, and "x"
  // turns the code 402 into 0.
  const auto messages = decodeAlpacaStreamFrame(
      "\xef\xbb\xbf"
      R"([{"T":"error","T":"success","msg":"connected","msg":5},{"T":"error","code":402,"code":"x"}])");
  ASSERT_TRUE(messages.has_value());
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].kind, Kind::success);
  EXPECT_EQ((*messages)[0].text, "");
  EXPECT_EQ((*messages)[1].code, 0);
}

}  // namespace
}  // namespace brevants
