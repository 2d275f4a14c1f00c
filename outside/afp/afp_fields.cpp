// Streaming structured-field reader. It holds one block of the document, so
// memory stays flat however long the document is.
#include "outside/afp/afp_fields.h"

#include <cstdio>
#include <cstring>

namespace ostrell::afp {

namespace {
// Turns raw document bytes into a sequence of checked structured fields. Unless the framing is
// already set, next() has it detected first; it then finds the introducer at the current position
// and cuts extension and padding off the data. All reads go through fill(), which may replace the
// buffer, so a pointer from at() must be taken again after any call that can refill it. Where no
// field starts as expected, resync() searches ahead. An end or error lasts until seek().
constexpr std::size_t kMaxFieldLength = 32767;  // the introducer's length is 15 bits in practice
constexpr std::size_t kResyncWindow = 1u << 20;  // how far we look for the next field after garbage
constexpr std::size_t kMaxWarnings = 16;

std::string hexOffset(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}
}  // namespace

void forEachTriplet(std::span<const std::uint8_t> data,
                    const std::function<bool(std::uint8_t, std::span<const std::uint8_t>)>& fn) {
  std::size_t i = 0;
  while (i + 2 <= data.size()) {
    std::size_t len = data[i];
    // A length of 0 would never advance, and 1 would make len - 2 wrap. For 04 02 AA BB 01 the
    // callback gets id 2 with body AA BB, and the lone last byte is ignored.
    if (len < 2 || len > data.size() - i) return;
    if (!fn(data[i + 1], data.subspan(i + 2, len - 2))) return;
    i += len;
  }
}

// An id without an entry comes back in hex, so MCF1 gives "D3B18A".
std::string fieldName(std::uint32_t id) {
  struct Name { std::uint32_t id; const char* name; };
  static const Name kNames[] = {
      {sf::BDT, "BDT"}, {sf::EDT, "EDT"}, {sf::BRG, "BRG"}, {sf::ERG, "ERG"}, {sf::BRS, "BR"}, {sf::ERS, "ER"},
      {sf::BNG, "BNG"}, {sf::ENG, "ENG"}, {sf::BPG, "BPG"}, {sf::EPG, "EPG"}, {sf::BAG, "BAG"}, {sf::EAG, "EAG"},
      {sf::PGD, "PGD"}, {sf::PTD, "PTD"}, {sf::MCF, "MCF"}, {sf::BPT, "BPT"}, {sf::EPT, "EPT"}, {sf::PTX, "PTX"},
      {sf::BIM, "BIM"}, {sf::EIM, "EIM"}, {sf::IDD, "IDD"}, {sf::IPD, "IPD"}, {sf::BII, "BII"}, {sf::EII, "EII"},
      {sf::IOC, "IOC"}, {sf::IID, "IID"}, {sf::ICP, "ICP"}, {sf::IRD, "IRD"}, {sf::BGR, "BGR"}, {sf::EGR, "EGR"},
      {sf::GDD, "GDD"}, {sf::GAD, "GAD"}, {sf::BMO, "BMO"}, {sf::EMO, "EMO"}, {sf::IPO, "IPO"}, {sf::BPS, "BPS"},
      {sf::EPS, "EPS"}, {sf::IPS, "IPS"}, {sf::TLE, "TLE"}, {sf::NOP, "NOP"}, {sf::BFM, "BFM"}, {sf::EFM, "EFM"},
      {sf::BMM, "BMM"}, {sf::EMM, "EMM"}, {sf::BCP, "BCP"}, {sf::ECP, "ECP"}, {sf::BFN, "BFN"}, {sf::EFN, "EFN"},
      {sf::BOC, "BOC"}, {sf::EOC, "EOC"}, {sf::OCD, "OCD"}, {sf::MCD, "MCD"}, {sf::IOB, "IOB"}, {sf::MDR, "MDR"},
  };
  for (const auto& n : kNames)
    if (n.id == id) return n.name;
  char b[16];
  std::snprintf(b, sizeof b, "%06X", id);
  return b;
}

FieldReader::FieldReader(Port& port, std::uint64_t start) : port_(port), pos_(start) {}

// Texts past kMaxWarnings are dropped but still counted, so a badly damaged document cannot grow
// the list.
void FieldReader::warn(std::string text) {
  ++warningCount_;
  if (warnings_.size() < kMaxWarnings) warnings_.push_back(std::move(text));
}

// Framing, buffer and warnings are kept, so reading can resume after an end or error without a new
// detection.
void FieldReader::seek(std::uint64_t offset) {
  pos_ = offset;
  atEnd_ = false;
  error_.clear();
}

std::size_t FieldReader::fill(std::uint64_t offset, std::size_t n) {
  if (n > 2 * kBlock) n = 2 * kBlock;
  // The middle test keeps the subtraction in the last one from wrapping. A request reaching past
  // the buffered bytes always goes back to the port, also at the document's end.
  if (offset >= bufStart_ && offset - bufStart_ <= bufLen_ && bufLen_ - (offset - bufStart_) >= n) return n;
  // Refill from `offset` with a whole block so that the following fields are
  // served from memory. Blocks start small (a page or a font is read in a few
  // kilobytes) and grow to kBlock for long runs such as the scan.
  const std::size_t want = std::max(n, block_);
  // Refills ask for 4096, 8192, 16384 and 32768 bytes, then 65536 from the fifth on.
  if (block_ < kBlock) block_ *= 2;
  if (buf_.size() < want) buf_.resize(want);
  bufStart_ = offset;
  bufLen_ = port_.read(offset, std::span<std::uint8_t>(buf_.data(), want));
  return std::min(n, bufLen_);
}

// The length counts the introducer itself, hence the minimum of 8. Bytes 00 10 D3 pass as a field
// of 16 bytes.
bool FieldReader::looksLikeIntroducer(std::uint64_t offset) {
  if (fill(offset, 8) < 8) return false;
  const std::uint8_t* p = at(offset);
  std::uint16_t len = be16(p);
  return len >= 8 && len <= kMaxFieldLength + 1 && p[2] == 0xD3;
}

// Leaves pos_ where it is. Only the first and last tests can both match, as on 5A 10 D3 D3, and
// then carriage control wins.
bool FieldReader::detectFraming() {
  std::size_t n = fill(pos_, 16);
  if (n < 9) return false;
  const std::uint8_t* p = at(pos_);
  if (p[0] == 0x5A && looksLikeIntroducer(pos_ + 1)) {
    framing_ = Framing::CarriageControl;
    return true;
  }
  p = at(pos_);
  // The 12 bytes are a 4-byte record header and the smallest field, a bare introducer.
  if (n >= 12 && p[2] == 0 && p[3] == 0 && be16(p) >= 12) {
    std::uint64_t content = pos_ + 4;
    if ((fill(content, 1) == 1 && *at(content) == 0x5A && looksLikeIntroducer(content + 1)) ||
        looksLikeIntroducer(content)) {
      framing_ = Framing::Records;
      return true;
    }
  }
  if (looksLikeIntroducer(pos_)) {
    framing_ = Framing::Bare;
    return true;
  }
  return false;
}

bool FieldReader::resync(std::uint64_t from) {
  // Look for the next 0x5A that starts a plausible introducer.
  std::uint64_t limit = from + kResyncWindow;
  for (std::uint64_t o = from; o < limit; ++o) {
    if (fill(o, 1) < 1) return false;
    if (*at(o) == 0x5A && looksLikeIntroducer(o + 1)) {
      // Must run before pos_ moves: from 100 to a match at 130 it reports 30 bytes skipped at
      // 0x64.
      warn("skipped " + std::to_string(o - (pos_)) + " bytes that are no structured field at " + hexOffset(pos_));
      pos_ = o;
      return true;
    }
  }
  return false;
}

FieldReader::Next FieldReader::next(Field& out) {
  if (atEnd_) return error_.empty() ? Next::End : Next::Error;
  if (framing_ == Framing::Unknown) {
    if (fill(pos_, 1) == 0) {
      atEnd_ = true;
      return Next::End;
    }
    if (!detectFraming()) {
      atEnd_ = true;
      error_ = "not an AFP document: no structured field at " + hexOffset(pos_);
      return Next::Error;
    }
  }
  // Each pass returns a field, an end or an error, or skips something and tries again at the new
  // pos_.
  for (;;) {
    std::size_t avail = fill(pos_, 1);
    if (avail == 0) {
      atEnd_ = true;
      // A short read alone does not tell a failed port from the true end.
      if (port_.failed()) {
        error_ = "the document could not be read at " + hexOffset(pos_);
        return Next::Error;
      }
      return Next::End;
    }
    std::uint64_t frameStart = pos_;
    std::uint64_t sfStart = pos_;
    std::uint64_t limit = UINT64_MAX;  // end of the enclosing record
    if (framing_ == Framing::Records) {
      if (fill(pos_, 4) < 4) {
        atEnd_ = true;
        error_ = "truncated record header at " + hexOffset(pos_);
        return Next::Error;
      }
      const std::uint8_t* r = at(pos_);
      std::uint16_t recLen = be16(r);
      // The record length includes its own 4-byte header; a length of 0 would leave pos_ standing
      // still. With 20 at offset 100, limit is 120 and the field starts at 104, or 105 after a
      // 0x5A.
      if (recLen < 4) {
        atEnd_ = true;
        error_ = "bad record length " + std::to_string(recLen) + " at " + hexOffset(pos_);
        return Next::Error;
      }
      limit = pos_ + recLen;
      sfStart = pos_ + 4;
      if (fill(sfStart, 1) == 1 && *at(sfStart) == 0x5A) ++sfStart;
      if (!looksLikeIntroducer(sfStart)) {
        // A record of something else (line data, a comment): skipped whole.
        if (fill(limit - 1, 1) < 1) {
          atEnd_ = true;
          error_ = "record at " + hexOffset(pos_) + " runs past the end of the document";
          return Next::Error;
        }
        warn("skipped a record without a structured field at " + hexOffset(pos_));
        pos_ = limit;
        continue;
      }
    } else {
      const std::uint8_t b = *at(pos_);
      // Both forms are accepted whichever of the two was detected, so a document may mix them.
      if (b == 0x5A && looksLikeIntroducer(pos_ + 1)) {
        sfStart = pos_ + 1;
      } else if (looksLikeIntroducer(pos_)) {
        sfStart = pos_;
      } else {
        if (!resync(pos_ + 1)) {
          atEnd_ = true;
          // The search may have moved the buffer on, so pos_ is loaded again. A 0x5A with fewer
          // than 8 bytes left counts as a cut-off field, other leftovers only as a warning.
          if (fill(pos_, 8) < 8 && fill(pos_, 1) >= 1 && *at(pos_) == 0x5A) {
            error_ = "truncated structured field at " + hexOffset(pos_);
            return Next::Error;
          }
          warn("trailing bytes that are no structured field at " + hexOffset(pos_));
          return Next::End;
        }
        continue;
      }
    }
    // The introducer is known to be complete and plausible here.
    const std::uint8_t* p = at(sfStart);
    const std::size_t len = be16(p);
    if (limit != UINT64_MAX && sfStart + len > limit) {
      atEnd_ = true;
      error_ = "structured field at " + hexOffset(sfStart) + " is longer than its record";
      return Next::Error;
    }
    // Brings the whole field into one contiguous block; the largest accepted length, 32768, is
    // well below fill()'s cap.
    if (fill(sfStart, len) < len) {
      atEnd_ = true;
      error_ = "structured field " + fieldName(be24(at(sfStart) + 2)) + " at " + hexOffset(sfStart) +
               " runs past the end of the document (length " + std::to_string(len) + ")";
      return Next::Error;
    }
    // The fill above may have replaced the buffer, so the earlier pointer cannot be used.
    p = at(sfStart);
    out.id = be24(p + 2);
    out.flags = p[5];
    out.offset = frameStart;
    out.introducer = sfStart;
    // In a record, whatever follows the field is passed over, so a record yields one field at
    // most.
    out.end = limit != UINT64_MAX ? limit : sfStart + len;
    std::size_t dataStart = 8, dataEnd = len;
    if (out.flags & 0x80) {  // extension
      // The extension's first byte is its length, itself included: 4 moves the data start from 8
      // to 12. A bad length leaves the bytes in the data.
      std::size_t ext = dataStart < dataEnd ? p[dataStart] : 0;
      if (ext == 0 || ext > dataEnd - dataStart) {
        warn("bad introducer extension in " + fieldName(out.id) + " at " + hexOffset(sfStart));
        ext = 0;
      }
      dataStart += ext;
    }
    if ((out.flags & 0x08) == 0 && (out.flags & 0x20)) {  // padding (not on segmented fields)
      std::size_t pad = dataEnd > dataStart ? p[dataEnd - 1] : 0;
      // A last byte of 0 means the two bytes before it hold the length: 01 2C 00 cuts 300 bytes,
      // those three included. A last byte of 3 cuts just 3.
      if (pad == 0 && dataEnd - dataStart >= 3) pad = be16(p + dataEnd - 3);
      if (pad <= dataEnd - dataStart) {
        dataEnd -= pad;
      } else {
        warn("bad padding length in " + fieldName(out.id) + " at " + hexOffset(sfStart));
      }
    }
    out.data = std::span<const std::uint8_t>(p + dataStart, dataEnd - dataStart);
    pos_ = out.end;
    return Next::Field;
  }
}

}  // namespace ostrell::afp
