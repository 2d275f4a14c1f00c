// The indexer's parameters: read from a parameter file (PARMDD=...) and from
// the arguments, checked, and converted to twips.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pdfindex/pdf_words.h"

namespace ostrell::pdf {

constexpr int kTriggerCount = 15;  // TRIGGER1 to TRIGGER15
constexpr int kFieldCount = 32;    // FIELD1 to FIELD32
constexpr int kIndexCount = 32;    // INDEX1 to INDEX32
constexpr int kIndexItems = 32;    // fields of one index
constexpr std::size_t kLineLimit = 253;
constexpr std::size_t kTextLimit = 254;
constexpr std::size_t kCoordinateLimit = 7;

struct TriggerDefinition {
  std::string text;
  TwipsWindow window;
  int32_t page = 0;  // offset from trigger 1's page; 0 for trigger 1
  bool defined() const { return window.lrv != 0; }
};

struct IndexDefinition {
  std::string name;
  std::array<int32_t, kIndexItems> fields{};  // in order; 0 ends the list
  int32_t type = 0;
};

struct FieldDefinition {
  std::string text;         // the constant, or the mask
  std::string defaultText;
  FieldKind kind = FieldKind::Undefined;
  TwipsWindow window;
  int32_t pageOffset = 0;
  int16_t trigger = 1;
  int16_t base = 0;  // 0 from the page's corner, 1 from the found trigger's upper-left corner
};

// Slot 0 of each table is unused: definition n lives in slot n.
struct IndexParameters {
  std::array<TriggerDefinition, kTriggerCount + 1> triggers;
  std::array<IndexDefinition, kIndexCount + 1> indexes;
  std::array<FieldDefinition, kFieldCount + 1> fields;
  bool trace = false;
  int32_t indexStartBy = 1;
  std::string fontLib, inputDd, indexDd, msgDd, outputDd, tempDir, traceDd;
  // The message stream: standard error, or the MSGDD file when a parameter
  // file named one. Closed with the record.
  std::FILE* messages = stderr;

  IndexParameters() = default;
  IndexParameters(const IndexParameters&) = delete;
  IndexParameters& operator=(const IndexParameters&) = delete;
  ~IndexParameters();
};

// Reads the parameters from the argument list (argv[0] is the program name).
// Answers nothing when the run must not start: help shown, the parameter file
// missing, a rejected line, or incomplete parameters; each reason has been
// reported on the message stream.
std::unique_ptr<IndexParameters> parseParameters(int argc, char** argv);

}  // namespace ostrell::pdf
