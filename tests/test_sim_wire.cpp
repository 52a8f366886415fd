// The daemon's vocabulary and codec: every error code the daemon or the
// client library has gets the text the client gives it, and every word the
// codec writes is little-endian whatever the host's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pigd/wire_error_texts.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_extension.hpp"
#include "pigd/wire_message.hpp"
#include "pigd/wire_report.hpp"

// The client library's text for its error codes.
extern "C" char* pigpio_error(int errnum);

namespace {

using namespace pigd;

// Each number in both ranges is compared, so a code without a text of its own must still give what
// the client gives for it. Wrapping one side in std::string compares the characters and not the
// pointers.
TEST(SimWire, EveryErrorTextIsTheClientLibrarys) {
  for (int code = -1; code >= -160; --code)
    EXPECT_EQ(std::string(wire::error_text(code)), pigpio_error(code)) << "code " << code;
  for (int code = -2000; code >= -2015; --code)
    EXPECT_EQ(std::string(wire::error_text(code)), pigpio_error(code)) << "code " << code;
}

TEST(SimWire, HeadersAreLittleEndianWordsWhateverTheHost) {
  const std::vector<uint8_t> request = wire::request_bytes(0x01020304, 0xA0B0C0D0, 7, {0xEE, 0xFF});
  // Four words, cmd, p1, p2 and p3, with the lowest byte first, then the extension unchanged. The
  // caller never passes p3: the 2 is worked out from the two extension bytes.
  const std::vector<uint8_t> expected = {4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0, 7, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xFF};
  EXPECT_EQ(request, expected);
  const wire::RequestHeader header = wire::RequestHeader::decode(request.data());
  EXPECT_EQ(header.cmd, 0x01020304u);
  EXPECT_EQ(header.p1, 0xA0B0C0D0u);
  EXPECT_EQ(header.p3, 2u) << "p3 counts the extension";

  uint8_t answer[wire::kHeaderBytes];
  wire::AnswerHeader{wire::kI2crd, 1, 2, wire::kBadHandle}.encode(answer);
  // The result is the last of the four words, bytes 12 to 15. Here 0xFFFFFFE7 is -25.
  EXPECT_EQ(std::vector<uint8_t>(answer + 12, answer + 16), (std::vector<uint8_t>{0xE7, 0xFF, 0xFF, 0xFF}))
      << "a negative result goes out as its two's complement";
  EXPECT_EQ(wire::AnswerHeader::decode(answer).result, wire::kBadHandle);
}

// Only a positive result of a command that answers with data counts bytes.
TEST(SimWire, AnAnswerCarriesDataOnlyWhereItsCommandSaysSo) {
  // The kRead row shows why the command matters: its positive 1 is the answer itself and announces
  // no bytes, while the 5 of kI2crd does.
  struct Case {
    uint32_t cmd;
    int32_t result;
    size_t data;
  } cases[] = {
      {wire::kI2crd, 5, 5}, {wire::kI2crd, 0, 0}, {wire::kI2crd, wire::kI2cReadFailed, 0},
      {wire::kRead, 1, 0},  {wire::kProcp, 44, 44},
  };
  for (const Case& c : cases)
    EXPECT_EQ((wire::AnswerHeader{c.cmd, 0, 0, c.result}.data_bytes()), c.data)
        << wire::command_name(c.cmd) << " answering " << c.result;
}

TEST(SimWire, AnExtensionReadsMissingBytesAsZeroAndWholeWordsOnly) {
  // Six bytes are one whole word and a half. u32(1) fills up the missing upper bytes with zeros,
  // whereas words() and u32s() leave the cut word out.
  const std::vector<uint8_t> ext = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  const wire::ExtensionReader reader(ext);
  EXPECT_EQ(reader.u32(0), 0x12345678u);
  EXPECT_EQ(reader.u32(1), 0xBBAAu) << "a word cut short";
  EXPECT_EQ(reader.u32(2), 0u) << "past the end";
  EXPECT_EQ(reader.words(), 1u);
  EXPECT_EQ(reader.u32s(), std::vector<uint32_t>{0x12345678u});
  EXPECT_EQ(wire::ExtensionReader(nullptr, 0).u32(), 0u);

  // The parts are packed without padding: 1 + 2 + 4 + 1 bytes make 8. The values are chosen so
  // that correct little-endian output counts up.
  EXPECT_EQ(wire::ExtensionWriter().byte(0x10).u16(0x0302).u32(0x07060504).bytes({8}).take(),
            (std::vector<uint8_t>{0x10, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(wire::u32_extension({1, 0x100}), (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0}));
}

TEST(SimWire, AReportRoundTripsThroughItsTwelveBytes) {
  // The values set the top bits of seqno, tick and level, so a lost or sign-extended byte would
  // show in the comparison. In the flags, 17 is 0x11, and with the watchdog bit 0x20 it gives the
  // 0x31 expected below.
  const wire::Report report{0xFFFE, wire::kReportWatchdog | 17, 0x89ABCDEF, 1u << 31 | 1};
  uint8_t bytes[wire::kReportBytes];
  wire::encode_report(report, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x31, 0x00}))
      << "seqno, then flags";
  const wire::Report back = wire::decode_report(bytes);
  EXPECT_EQ(back.seqno, report.seqno);
  EXPECT_EQ(back.flags, report.flags);
  EXPECT_EQ(back.tick, report.tick);
  EXPECT_EQ(back.level, report.level);
}

}  // namespace
