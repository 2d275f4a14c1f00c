// One side of a compression stream: the codec that decodes the input type or
// encodes the output type, behind one step call shared by stored, zlib and LZW.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "tav/cs/codec/qvrlzw.h"

namespace ostrell::codec {

enum class CodecKind : uint8_t { Stored, Zlib, Lzw };

struct TypeInfo {
  CodecKind kind;
  int lzwWidth;  // widest LZW code of the type; 0 for the others
};

// What a type letter stands for; nullopt for an invalid letter.
std::optional<TypeInfo> typeInfo(char letter);

enum class Direction : uint8_t { Decode = 0, Encode = 1 };

// A codec of one side. step() answers in the stream's terms: 1 the input of
// this call is used up, 2 output reported (`reported` bytes at the start of
// the output buffer), 3 the codec has ended and has nothing more, or a stream
// error (4 to 8).
//
// The caller hands the same input again after a 2 (the codec remembers how
// far it got) and new input after a 1; likewise it hands fresh output room
// after a 2 and the same output after a 1. An empty input is the end mark.
class QvrCmpCodec {
 public:
  // Makes a codec for the letter; answers 0, 5 (out of memory), 7 (invalid
  // letter) or 8 (zlib failed to start).
  static int create(char type, Direction direction, std::unique_ptr<QvrCmpCodec>& codec);
  QvrCmpCodec(char type, Direction direction, TypeInfo info) : type_(type), direction_(direction), info_(info) {}
  ~QvrCmpCodec();
  QvrCmpCodec(const QvrCmpCodec&) = delete;
  QvrCmpCodec& operator=(const QvrCmpCodec&) = delete;

  // Restarts the codec for new data, keeping its tables: 0, 5 or 8.
  int reset();
  // Ends the codec's library state: 0, or 8 when zlib reports an error.
  int close();

  // sameBuffer: the stream made the input its middle buffer (stored sides
  // only), so the whole input is reported as output instead of copied.
  int step(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, bool sameBuffer, size_t& reported);

  char type() const { return type_; }
  Direction direction() const { return direction_; }

 private:
  int open();
  int stepStored(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, bool sameBuffer, size_t& reported);
  int stepZlib(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, size_t& reported);
  int stepLzw(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, size_t& reported);
  int report(size_t& reported);
  int needInput();

  char type_;
  Direction direction_;
  bool ended_ = false;
  bool flushPending_ = false;  // zlib encoder: output filled up with its input spent
  size_t inOffset_ = 0;        // reached in the caller's current input
  size_t outOffset_ = 0;       // reached in the caller's current output
  // Codec state.
  TypeInfo info_;
  QvrLzwEncoder* lzwEncoder_ = nullptr;
  QvrLzwDecoder* lzwDecoder_ = nullptr;
  std::unique_ptr<z_stream> zlib_;
  bool zlibOpen_ = false;
  bool sawInput_ = false;  // zlib decoder: any data handed over yet
};

}  // namespace ostrell::codec
