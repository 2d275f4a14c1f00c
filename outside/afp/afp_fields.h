// The structured-field layer of MO:DCA: identifiers, the streaming field reader
// (with or without the 0x5A carriage-control byte, also inside variable-length
// records) and the small big-endian and triplet helpers every other layer uses.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "outside/afp/afp_port.h"

namespace ostrell::afp {

// Structured-field identifiers (class D3, type, category).
namespace sf {
constexpr std::uint32_t BDT = 0xD3A8A8, EDT = 0xD3A9A8;
constexpr std::uint32_t BRG = 0xD3A8C6, ERG = 0xD3A9C6;
constexpr std::uint32_t BRS = 0xD3A8CE, ERS = 0xD3A9CE;
constexpr std::uint32_t BNG = 0xD3A8AD, ENG = 0xD3A9AD;
constexpr std::uint32_t BPG = 0xD3A8AF, EPG = 0xD3A9AF;
constexpr std::uint32_t BAG = 0xD3A8C9, EAG = 0xD3A9C9;
constexpr std::uint32_t PGD = 0xD3A6AF, PTD1 = 0xD3A69B, PTD = 0xD3B19B;
constexpr std::uint32_t MCF = 0xD3AB8A, MCF1 = 0xD3B18A;
constexpr std::uint32_t BPT = 0xD3A89B, EPT = 0xD3A99B, PTX = 0xD3EE9B;
constexpr std::uint32_t BIM = 0xD3A8FB, EIM = 0xD3A9FB, IDD = 0xD3A6FB, IPD = 0xD3EEFB;
constexpr std::uint32_t BII = 0xD3A87B, EII = 0xD3A97B, IOC = 0xD3A77B, IID = 0xD3A67B, ICP = 0xD3AC7B,
                        IRD = 0xD3EE7B;
constexpr std::uint32_t BGR = 0xD3A8BB, EGR = 0xD3A9BB, GDD = 0xD3A6BB, GAD = 0xD3EEBB;
constexpr std::uint32_t BOG = 0xD3A8C7, EOG = 0xD3A9C7, OBD = 0xD3A66B, OBP = 0xD3AC6B, MIO = 0xD3ABFB,
                        MGO = 0xD3ABBB;
constexpr std::uint32_t BMO = 0xD3A8DF, EMO = 0xD3A9DF, IPO = 0xD3AFD8;
constexpr std::uint32_t BPS = 0xD3A85F, EPS = 0xD3A95F, IPS = 0xD3AF5F;
constexpr std::uint32_t TLE = 0xD3A090, NOP = 0xD3EEEE, LLE = 0xD3B490;
constexpr std::uint32_t BFM = 0xD3A8CD, EFM = 0xD3A9CD, BMM = 0xD3A8CC, EMM = 0xD3A9CC;
constexpr std::uint32_t BDG = 0xD3A8C4, EDG = 0xD3A9C4, MMO = 0xD3B1DF, MMC = 0xD3A788, IMM = 0xD3ABCC;
constexpr std::uint32_t BCF = 0xD3A88A, ECF = 0xD3A98A, CFC = 0xD3A78A, CFI = 0xD38C8A;
constexpr std::uint32_t BCP = 0xD3A887, ECP = 0xD3A987, CPD = 0xD3A687, CPC = 0xD3A787, CPI = 0xD38C87;
constexpr std::uint32_t BFN = 0xD3A889, EFN = 0xD3A989, FND = 0xD3A689, FNC = 0xD3A789, FNM = 0xD3A289,
                        FNO = 0xD3AE89, FNP = 0xD3AC89, FNI = 0xD38C89, FNG = 0xD3EE89;
// Object containers (fonts, images and pages of other formats), their inclusion, and data-object fonts.
constexpr std::uint32_t BOC = 0xD3A892, EOC = 0xD3A992, OCD = 0xD3EE92, MCD = 0xD3AB92, IOB = 0xD3AFC3,
                        MDR = 0xD3ABC3;
// Bar code objects.
constexpr std::uint32_t BBC = 0xD3A8EB, EBC = 0xD3A9EB, BDD = 0xD3A6EB, BDA = 0xD3EEEB, MBC = 0xD3ABEB;
}  // namespace sf

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::int16_t sbe16(const std::uint8_t* p) { return static_cast<std::int16_t>(be16(p)); }
inline std::uint32_t be24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}
inline std::int32_t sbe24(const std::uint8_t* p) {
  std::uint32_t v = be24(p);
  return (v & 0x800000u) ? static_cast<std::int32_t>(v) - 0x1000000 : static_cast<std::int32_t>(v);
}
inline std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Bounds-checked reads from a field's data: a missing byte reads as `fallback`.
struct Bytes {
  std::span<const std::uint8_t> d;
  bool has(std::size_t at, std::size_t n) const { return at <= d.size() && n <= d.size() - at; }
  std::uint8_t u8(std::size_t at, std::uint8_t fallback = 0) const { return has(at, 1) ? d[at] : fallback; }
  std::uint16_t u16(std::size_t at, std::uint16_t fallback = 0) const { return has(at, 2) ? be16(&d[at]) : fallback; }
  std::int16_t s16(std::size_t at, std::int16_t fallback = 0) const { return has(at, 2) ? sbe16(&d[at]) : fallback; }
  std::uint32_t u24(std::size_t at, std::uint32_t fallback = 0) const { return has(at, 3) ? be24(&d[at]) : fallback; }
  std::int32_t s24(std::size_t at, std::int32_t fallback = 0) const { return has(at, 3) ? sbe24(&d[at]) : fallback; }
  std::uint32_t u32(std::size_t at, std::uint32_t fallback = 0) const { return has(at, 4) ? be32(&d[at]) : fallback; }
  std::span<const std::uint8_t> sub(std::size_t at, std::size_t n) const {
    if (at >= d.size()) return {};
    return d.subspan(at, std::min(n, d.size() - at));
  }
  std::span<const std::uint8_t> from(std::size_t at) const { return at >= d.size() ? std::span<const std::uint8_t>{} : d.subspan(at); }
};

// Walks the triplets of `data` (length byte, id byte, body). A length below 2
// or past the end stops the walk; the callback answers false to stop early.
void forEachTriplet(std::span<const std::uint8_t> data,
                    const std::function<bool(std::uint8_t id, std::span<const std::uint8_t> body)>& fn);

// One structured field. `data` points into the reader's buffer and stays
// valid until the next call of next() or seek().
struct Field {
  std::uint32_t id = 0;
  std::uint8_t flags = 0;
  std::uint64_t offset = 0;  // where the field's framing starts (record, 0x5A or introducer)
  std::uint64_t end = 0;     // where the next field's framing starts
  std::uint64_t introducer = 0;  // offset of the 8-byte introducer itself
  std::span<const std::uint8_t> data;  // the data, without extension and padding
};

enum class Framing { Unknown, CarriageControl, Bare, Records };

// Reads fields one after another through a port, holding one block in memory.
// Bad framing is skipped with a warning where the next field can be found again;
// a field that runs past the end of the document is an error that ends reading.
class FieldReader {
 public:
  explicit FieldReader(Port& port, std::uint64_t start = 0);
  enum class Next { Field, End, Error };
  Next next(Field& out);
  void seek(std::uint64_t offset);  // the offset must be a field's framing offset
  std::uint64_t position() const { return pos_; }
  Framing framing() const { return framing_; }
  void setFraming(Framing framing) { framing_ = framing; }
  const std::string& error() const { return error_; }
  // Warnings about skipped bytes or records (the first few, and how many in all).
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::size_t warningCount() const { return warningCount_; }

  static constexpr std::size_t kBlock = 1u << 16;

 private:
  // Makes bytes [offset, offset + n) available; answers how many are there (<= n).
  std::size_t fill(std::uint64_t offset, std::size_t n);
  const std::uint8_t* at(std::uint64_t offset) const { return buf_.data() + (offset - bufStart_); }
  bool detectFraming();
  bool looksLikeIntroducer(std::uint64_t offset);
  bool resync(std::uint64_t from);
  void warn(std::string text);

  Port& port_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t bufStart_ = 0;
  std::size_t bufLen_ = 0;
  std::size_t block_ = 4096;  // the next refill's size; doubles up to kBlock
  std::uint64_t pos_;
  Framing framing_ = Framing::Unknown;
  std::string error_;
  std::vector<std::string> warnings_;
  std::size_t warningCount_ = 0;
  bool atEnd_ = false;
};

// The name of a field for diagnostics ("BPG", or the hex identifier).
std::string fieldName(std::uint32_t id);

}  // namespace ostrell::afp
