// Compression streams: the decoder fills a middle buffer from the caller's
// input, the offset and limit cut what it decoded, and the encoder drains the
// cut into the caller's output. A stored side needs no middle buffer of its
// own: the caller's input (stored input) or output (stored output) takes its
// place, so expanding into or compressing from plain data copies nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tav/cs/codec/cmp_codec.h"
#include "tav/cs/codec/qvrcmp.h"

using ostrell::codec::CodecKind;
using ostrell::codec::Direction;
using ostrell::codec::QvrCmpCodec;
using ostrell::codec::typeInfo;

namespace {

constexpr size_t kMiddleSize = 32767;

enum StreamState : int { kFill = 1, kDrain = 2, kEnded = 3 };
enum Mode : int { kBothCoded = 0, kStoredInput = -1, kStoredOutput = 1, kBothStored = -2 };
enum EndFlag : int { kRunning = 0, kInputEnded = -1, kOutputEnded = 1 };

bool isStored(char type) {
  const auto info = typeInfo(type);
  return info && info->kind == CodecKind::Stored;
}

}  // namespace

struct QvrCmpStream {
  int state = kFill;  // the last result: 1 to 3 while working, 4 to 8 failed for good
  std::unique_ptr<QvrCmpCodec> encoder;
  std::unique_ptr<QvrCmpCodec> decoder;
  std::vector<uint8_t> middleBuffer;  // owned in mode 0 only
  std::vector<uint8_t> inputCopy;     // the input, when the caller passed it as the output too
  bool hasInputCopy = false;
  size_t middleCount = 0;
  int mode = kBothCoded;
  int endFlag = kRunning;
  size_t skip = 0;
  uint64_t decodedTotal = 0;
  uint64_t startOffset = 0;
  uint64_t limit = 0;

  void releaseInputCopy() {
    hasInputCopy = false;
    std::vector<uint8_t>().swap(inputCopy);
  }
  // Takes a decoded chunk of n bytes at the start of the middle buffer through
  // the offset and the limit; answers false when nothing of it is wanted.
  bool cut(size_t n);
};

namespace {

// Keeps a codec of the same letter and direction (restarted), else makes one.
int openSide(std::unique_ptr<QvrCmpCodec>& side, char type, Direction direction) {
  if (side && side->type() == type && side->direction() == direction) return side->reset();
  if (side) {
    side->close();
    side.reset();
  }
  return QvrCmpCodec::create(type, direction, side);
}

}  // namespace

bool QvrCmpStream::cut(size_t n) {
  const uint64_t previous = decodedTotal;
  decodedTotal += n;
  if (decodedTotal <= startOffset) return false;
  const uint64_t stopAt =
      limit == 0 ? UINT64_MAX : (startOffset > UINT64_MAX - limit ? UINT64_MAX : startOffset + limit);
  if (decodedTotal >= stopAt) endFlag = kInputEnded;
  const uint64_t from = std::max(previous, startOffset);
  const uint64_t to = std::min(decodedTotal, stopAt);
  if (to <= from) return false;
  skip = static_cast<size_t>(from - previous);
  middleCount = static_cast<size_t>(to - from);
  return true;
}

extern "C" int QvrCmp_Open(QvrCompressType inType, QvrCompressType outType, uint64_t startOffset, uint64_t limit,
                           int* passThrough, QvrCmpStream** stream) {
  if (passThrough) *passThrough = 0;
  if (stream == nullptr) return QVRCMP_CODEC_FAILED;
  std::unique_ptr<QvrCmpStream> s(*stream);
  *stream = nullptr;
  try {
    if (!s) s = std::make_unique<QvrCmpStream>();
    std::vector<uint8_t>().swap(s->middleBuffer);
    s->releaseInputCopy();
    s->state = kFill;
    s->endFlag = kRunning;
    s->decodedTotal = 0;
    s->middleCount = 0;
    s->skip = 0;
    s->startOffset = startOffset;
    s->limit = limit;

    // A start offset needs the middle buffer to count and drop the leading
    // bytes, whatever the types.
    s->mode = kBothCoded;
    if (startOffset == 0) {
      if (isStored(inType)) s->mode = kStoredInput;
      if (isStored(outType)) {
        if (s->mode == kStoredInput) {
          s->mode = kBothStored;
          if (passThrough) *passThrough = 1;
        } else {
          s->mode = kStoredOutput;
        }
      }
    }
    if (s->mode == kBothCoded) s->middleBuffer.resize(kMiddleSize);
  } catch (const std::bad_alloc&) {
    if (passThrough) *passThrough = 0;
    return QVRCMP_NO_MEMORY;
  }

  int rc = openSide(s->decoder, inType, Direction::Decode);
  if (rc == QVRCMP_OK) rc = openSide(s->encoder, outType, Direction::Encode);
  if (rc != QVRCMP_OK) {
    if (passThrough) *passThrough = 0;
    return rc;  // the stream and its codecs go with `s`
  }
  *stream = s.release();
  return QVRCMP_OK;
}

extern "C" int QvrCmp_Process(QvrCmpStream* s, const void* in, size_t inLen, void* out, size_t outSize,
                              size_t* produced) {
  if (produced) *produced = 0;
  if (s == nullptr || produced == nullptr) return QVRCMP_CODEC_FAILED;
  if (s->state >= QVRCMP_BAD_WIDTH) return s->state;
  if (s->endFlag == kOutputEnded) return QVRCMP_END;
  if (out == nullptr || outSize == 0 || (in == nullptr && inLen > 0)) {
    s->state = QVRCMP_CODEC_FAILED;
    return s->state;
  }

  const uint8_t* src = static_cast<const uint8_t*>(in);
  size_t srcLen = inLen;
  uint8_t* dst = static_cast<uint8_t*>(out);
  if (!s->hasInputCopy && in == out && inLen > 0 && s->mode != kBothStored) {
    // The output would overwrite input not yet decoded.
    try {
      s->inputCopy.assign(src, src + inLen);
    } catch (const std::bad_alloc&) {
      s->state = QVRCMP_NO_MEMORY;
      return s->state;
    }
    s->hasInputCopy = true;
  }
  if (s->hasInputCopy) {
    src = s->inputCopy.data();
    srcLen = s->inputCopy.size();
  }

  uint8_t* middle;
  size_t middleSize;
  switch (s->mode) {
    case kStoredInput:
    case kBothStored:
      // Only read: a stored decoder hands its input on without writing it.
      middle = const_cast<uint8_t*>(src);
      middleSize = srcLen;
      break;
    case kStoredOutput:
      middle = dst;
      middleSize = outSize;
      break;
    default:
      middle = s->middleBuffer.data();
      middleSize = s->middleBuffer.size();
      break;
  }
  if (s->state == kDrain && s->skip + s->middleCount > middleSize) {
    // The caller's buffer that stands in for the middle buffer shrank.
    s->state = QVRCMP_CODEC_FAILED;
    return s->state;
  }
  const bool decoderInPlace = s->mode == kStoredInput || s->mode == kBothStored;
  const bool encoderInPlace = s->mode == kStoredOutput;

  for (;;) {
    if (s->state == kFill) {
      s->skip = 0;
      if (s->endFlag == kInputEnded) {
        s->middleCount = 0;
        s->state = kDrain;
        continue;
      }
      size_t n = 0;
      const int r = s->decoder->step(src, srcLen, middle, middleSize, decoderInPlace, n);
      if (r == QVRCMP_NEED_INPUT) {
        s->releaseInputCopy();
        return r;
      }
      if (r == QVRCMP_END) {
        // The data ended before the part that was asked for: it was cut short
        // or its locator is wrong, and a part of it is no answer.
        if (s->decodedTotal < s->startOffset || (s->limit != 0 && s->decodedTotal - s->startOffset < s->limit)) {
          s->state = QVRCMP_CODEC_FAILED;
          return s->state;
        }
        s->endFlag = kInputEnded;
        s->middleCount = 0;
        s->state = kDrain;
        continue;
      }
      if (r != QVRCMP_OUTPUT) {
        s->state = r;
        return r;
      }
      if (s->cut(n)) s->state = kDrain;
      continue;
    }

    size_t n = 0;
    const int r = s->encoder->step(middle + s->skip, s->middleCount, dst, outSize, encoderInPlace, n);
    if (r == QVRCMP_NEED_INPUT) {
      s->state = kFill;
      continue;
    }
    if (r == QVRCMP_OUTPUT) {
      *produced = n;
      return r;
    }
    if (r == QVRCMP_END) {
      s->endFlag = kOutputEnded;
      s->state = kEnded;
      return r;
    }
    s->state = r;
    return r;
  }
}

extern "C" int QvrCmp_Close(QvrCmpStream* stream) {
  std::unique_ptr<QvrCmpStream> s(stream);
  if (!s) return QVRCMP_OK;
  const int encoderRc = s->encoder ? s->encoder->close() : QVRCMP_OK;
  const int decoderRc = s->decoder ? s->decoder->close() : QVRCMP_OK;
  return encoderRc != QVRCMP_OK ? encoderRc : decoderRc;
}
