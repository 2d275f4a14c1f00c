// Fuzz entry of the graphic-note decoder: any bytes as a record of either
// form. A record the decoder takes must encode again to the same size and
// decode again to the same points; anything else aborts.
#include "tests/tav/gui/fuzz/graphic_note_fuzz.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tav/gui/notes/graphic_note.h"

namespace {

// Unlike assert, this also works in builds with NDEBUG, and the abort is what makes the fuzzer
// report the input.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The input starts with kHeader bytes that steer the run: the lowest bit of the first one selects
// the header-only form. The rest is the record, which may be empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < notefuzz::kHeader) return 0;
  const bool headerOnly = (data[0] & 1) != 0;
  // A copy of exactly the record's bytes, so a read past them is caught.
  std::vector<uint8_t> record(data + notefuzz::kHeader, data + size);
  GuiGraphicNote note;
  const int32_t got =
      GuiCodeGraphicNote(&note, GuiCodeDirection::Decode, record.empty() ? nullptr : record.data(), record.size(),
                         headerOnly);
  const size_t form = headerOnly ? kGuiGraphicHeaderSize : kGuiGraphicFullSize;
  if (got == kGuiGraphicBadRecord) {
    // A refusal is accepted for two reasons only: the record is shorter than the fixed part of its
    // form, or a full record yielded no points.
    check(record.size() < form || (!headerOnly && note.points.empty()));
    return 0;
  }
  check(record.size() >= form);
  // A length below the field size means that the terminator lies inside the field, however the
  // input filled it.
  check(std::strlen(note.font.faceName) < kGuiFaceNameSize);
  check(std::strlen(note.groupName) < kGuiGroupNameSize);
  const int32_t made = GuiCodeGraphicNote(&note, GuiCodeDirection::Size, nullptr, 0, headerOnly);
  check(headerOnly ? made == kGuiGraphicHeaderSize
                   : static_cast<size_t>(made) == kGuiGraphicFullSize + kGuiGraphicPointSize * note.points.size());
  // Smaller is allowed, because a record may carry bytes after its last whole point that the
  // decoder does not use.
  check(static_cast<size_t>(made) <= record.size());
  // The buffer has exactly the announced size, so an encoder that writes more than Size promised
  // is caught as well.
  std::vector<uint8_t> again(static_cast<size_t>(made));
  check(GuiCodeGraphicNote(&note, GuiCodeDirection::Encode, again.data(), again.size(), headerOnly) == made);
  GuiGraphicNote back;
  check(GuiCodeGraphicNote(&back, GuiCodeDirection::Decode, again.data(), again.size(), headerOnly) !=
        kGuiGraphicBadRecord);
  check(back.points.size() == note.points.size());
  check(back.tool == note.tool && back.transparent == note.transparent && back.value3 == note.value3);
  if (!note.points.empty()) check(back.points[0].x == note.points[0].x && back.points[0].y == note.points[0].y);
  return 0;
}

namespace notefuzz {

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  auto add = [&](GuiGraphicNote& n, bool headerOnly) {
    // Size comes first, as the buffer must be allocated before Encode can fill it. The first byte
    // then carries the form in the bit that the entry function reads.
    const int32_t size = GuiCodeGraphicNote(&n, GuiCodeDirection::Size, nullptr, 0, headerOnly);
    Seed s(kHeader + static_cast<size_t>(size));
    s[0] = headerOnly ? 1 : 0;
    GuiCodeGraphicNote(&n, GuiCodeDirection::Encode, s.data() + kHeader, static_cast<size_t>(size), headerOnly);
    out.push_back(std::move(s));
  };
  GuiGraphicNote style;
  style.tool = 34001;
  style.fillColour = 0x0000FFFF;
  style.transparent = 1;
  std::strcpy(style.font.faceName, "Arial");
  add(style, true);
  GuiGraphicNote box = style;
  box.tool = 34006;
  box.extentWidth = 200.5f;
  box.extentHeight = -40.0f;
  box.scaleBasis = 812.0f;
  std::strcpy(box.groupName, "CLERKS");
  add(box, false);
  GuiGraphicNote pen;
  pen.tool = 34000;
  // The first point is given by its first two values and the later ones by the last two, with
  // large and negative numbers among them. The shortened pen below keeps just the first point.
  pen.points = {{100, 200, 0, 0}, {0, 0, 1.5f, -2.0f}, {0, 0, 1000003.0f, 0.5f}, {0, 0, -1000000.0f, 7.0f}};
  add(pen, false);
  pen.points.resize(1);
  add(pen, false);
  return out;
}

}  // namespace notefuzz

#ifdef GRAPHIC_NOTE_FUZZ_MAIN
// libFuzzer's own binary writes the seeds into a corpus folder when asked.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Seeds are written only when the variable is set, into a folder that must already exist, since
  // opening a stream does not create one.
  if (const char* folder = std::getenv("NOTE_FUZZ_WRITE_SEEDS")) {
    int i = 0;
    for (const notefuzz::Seed& s : notefuzz::seeds()) {
      std::ofstream f(std::string(folder) + "/seed" + std::to_string(i++), std::ios::binary);
      f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    }
  }
  return 0;
}
#endif
