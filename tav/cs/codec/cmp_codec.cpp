// The codecs behind a compression stream: stored copies, zlib and LZW, each
// driven through the same step so the stream never looks at the type.
#include "tav/cs/codec/cmp_codec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tav/cs/codec/qvrcmp.h"

namespace ostrell::codec {

namespace {

struct TypeRow {
  char letter;
  TypeInfo info;
};

constexpr TypeRow kTypes[] = {
    {QVR_CMP_NONE, {CodecKind::Stored, 0}}, {QVR_CMP_DONE, {CodecKind::Stored, 0}},
    {QVR_CMP_ZLIB, {CodecKind::Zlib, 0}},   {QVR_CMP_LZW12, {CodecKind::Lzw, 12}},
    {QVR_CMP_LZW13, {CodecKind::Lzw, 13}},  {QVR_CMP_LZW14, {CodecKind::Lzw, 14}},
    {QVR_CMP_LZW15, {CodecKind::Lzw, 15}},  {QVR_CMP_LZW16, {CodecKind::Lzw, 16}},
};

int fromZlib(int rc) { return rc == Z_MEM_ERROR ? QVRCMP_NO_MEMORY : QVRCMP_CODEC_FAILED; }

int fromLzw(int rc) {
  switch (rc) {
    case QVRLZW_NO_MEMORY:
      return QVRCMP_NO_MEMORY;
    case QVRLZW_BAD_MAGIC:
      return QVRCMP_BAD_MAGIC;
    case QVRLZW_BAD_WIDTH:
      return QVRCMP_BAD_WIDTH;
    default:
      return QVRCMP_CODEC_FAILED;
  }
}

}  // namespace

std::optional<TypeInfo> typeInfo(char letter) {
  for (const TypeRow& row : kTypes)
    if (row.letter == letter) return row.info;
  return std::nullopt;
}

int QvrCmpCodec::create(char type, Direction direction, std::unique_ptr<QvrCmpCodec>& codec) {
  const std::optional<TypeInfo> info = typeInfo(type);
  if (!info) return QVRCMP_BAD_TYPE;
  std::unique_ptr<QvrCmpCodec> made;
  try {
    made = std::make_unique<QvrCmpCodec>(type, direction, *info);
  } catch (const std::bad_alloc&) {
    return QVRCMP_NO_MEMORY;
  }
  const int rc = made->open();
  if (rc != QVRCMP_OK) return rc;
  codec = std::move(made);
  return QVRCMP_OK;
}

QvrCmpCodec::~QvrCmpCodec() { close(); }

int QvrCmpCodec::open() {
  switch (info_.kind) {
    case CodecKind::Stored:
      return QVRCMP_OK;
    case CodecKind::Lzw: {
      const int rc = direction_ == Direction::Encode ? QvrLzw_InitEncoder(&lzwEncoder_, info_.lzwWidth)
                                                     : QvrLzw_InitDecoder(&lzwDecoder_, info_.lzwWidth);
      return rc == QVRLZW_OK ? QVRCMP_OK : fromLzw(rc);
    }
    case CodecKind::Zlib: {
      try {
        zlib_ = std::make_unique<z_stream>();
      } catch (const std::bad_alloc&) {
        return QVRCMP_NO_MEMORY;
      }
      const int rc =
          direction_ == Direction::Encode ? deflateInit(zlib_.get(), Z_DEFAULT_COMPRESSION) : inflateInit(zlib_.get());
      if (rc != Z_OK) return fromZlib(rc);
      zlibOpen_ = true;
      return QVRCMP_OK;
    }
  }
  return QVRCMP_CODEC_FAILED;
}

int QvrCmpCodec::reset() {
  ended_ = false;
  flushPending_ = false;
  inOffset_ = outOffset_ = 0;
  sawInput_ = false;
  switch (info_.kind) {
    case CodecKind::Stored:
      return QVRCMP_OK;
    case CodecKind::Lzw:
      return open();
    case CodecKind::Zlib: {
      const int rc = direction_ == Direction::Encode ? deflateReset(zlib_.get()) : inflateReset(zlib_.get());
      return rc == Z_OK ? QVRCMP_OK : fromZlib(rc);
    }
  }
  return QVRCMP_CODEC_FAILED;
}

int QvrCmpCodec::close() {
  int rc = QVRCMP_OK;
  QvrLzw_FreeEncoder(lzwEncoder_);
  QvrLzw_FreeDecoder(lzwDecoder_);
  lzwEncoder_ = nullptr;
  lzwDecoder_ = nullptr;
  if (zlibOpen_) {
    // deflateEnd also reports data thrown away by an encoder closed early.
    const int z = direction_ == Direction::Encode ? deflateEnd(zlib_.get()) : inflateEnd(zlib_.get());
    if (z != Z_OK) rc = QVRCMP_CODEC_FAILED;
    zlibOpen_ = false;
  }
  zlib_.reset();
  return rc;
}

// Reports what was written since the last report; the next call starts the
// output afresh.
int QvrCmpCodec::report(size_t& reported) {
  reported = outOffset_;
  outOffset_ = 0;
  return (reported == 0 && ended_) ? QVRCMP_END : QVRCMP_OUTPUT;
}

int QvrCmpCodec::needInput() {
  inOffset_ = 0;
  return QVRCMP_NEED_INPUT;
}

int QvrCmpCodec::step(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, bool sameBuffer,
                      size_t& reported) {
  reported = 0;
  if (ended_) return QVRCMP_END;
  // A caller that hands a shorter input or a smaller output than the
  // protocol asks for must not make the remembered offsets point past them.
  if (inOffset_ > inLen || outOffset_ > outSize) return QVRCMP_CODEC_FAILED;
  switch (info_.kind) {
    case CodecKind::Stored:
      return stepStored(in, inLen, out, outSize, sameBuffer, reported);
    case CodecKind::Zlib:
      return stepZlib(in, inLen, out, outSize, reported);
    case CodecKind::Lzw:
      return stepLzw(in, inLen, out, outSize, reported);
  }
  return QVRCMP_CODEC_FAILED;
}

int QvrCmpCodec::stepStored(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, bool sameBuffer,
                            size_t& reported) {
  if (sameBuffer) {
    // The input is the middle buffer: hand it on whole, once.
    if (inLen == 0) {
      ended_ = true;
      return QVRCMP_END;
    }
    if (inOffset_ < inLen) {
      reported = inLen - inOffset_;
      inOffset_ = inLen;
      return QVRCMP_OUTPUT;
    }
    return needInput();
  }
  if (inLen == 0) {
    ended_ = true;
    return report(reported);
  }
  const size_t k = std::min(inLen - inOffset_, outSize - outOffset_);
  if (k > 0) std::memmove(out + outOffset_, in + inOffset_, k);
  inOffset_ += k;
  outOffset_ += k;
  if (outOffset_ == outSize) return report(reported);
  return needInput();
}

int QvrCmpCodec::stepZlib(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, size_t& reported) {
  z_stream& z = *zlib_;
  const bool endMark = inLen == 0;
  if (direction_ == Direction::Decode) {
    if (endMark) {
      // zlib data ends by itself; an end mark before that means the data was
      // cut off, which must not pass for a complete document. Data that never
      // began is an empty object.
      if (!sawInput_) {
        ended_ = true;
        return report(reported);
      }
      return QVRCMP_CODEC_FAILED;
    }
    sawInput_ = true;
  } else if (!endMark && inOffset_ == inLen && !flushPending_) {
    return needInput();
  }

  // zlib counts in 32-bit units; a larger buffer is worked through in turns.
  for (;;) {
    const size_t inLeft = std::min<size_t>(inLen - inOffset_, UINT32_MAX);
    const size_t outLeft = std::min<size_t>(outSize - outOffset_, UINT32_MAX);
    z.next_in = const_cast<Bytef*>(in + inOffset_);
    z.avail_in = static_cast<uInt>(inLeft);
    z.next_out = out + outOffset_;
    z.avail_out = static_cast<uInt>(outLeft);
    int rc = direction_ == Direction::Decode ? inflate(&z, Z_NO_FLUSH) : deflate(&z, endMark ? Z_FINISH : Z_NO_FLUSH);
    inOffset_ += inLeft - z.avail_in;
    outOffset_ += outLeft - z.avail_out;

    if (rc == Z_STREAM_END) {
      ended_ = true;
      return report(reported);
    }
    // No progress possible: nothing was left to write for this input.
    if (rc == Z_BUF_ERROR && !endMark) rc = Z_OK;
    if (rc != Z_OK) return fromZlib(rc);
    if (outOffset_ == outSize) {
      // Output full with the input spent: the encoder may still hold output,
      // so the next call deflates once more before asking for input.
      flushPending_ = direction_ == Direction::Encode && !endMark && inOffset_ == inLen;
      return report(reported);
    }
    flushPending_ = false;
    if (z.avail_out == 0 || (z.avail_in == 0 && inOffset_ < inLen)) continue;  // only a 4 GB turn ended
    if (endMark) return QVRCMP_CODEC_FAILED;  // finishing with room left always ends the stream
    return needInput();
  }
}

int QvrCmpCodec::stepLzw(const uint8_t* in, size_t inLen, uint8_t* out, size_t outSize, size_t& reported) {
  size_t used = 0;
  size_t written = 0;
  int status = 0;
  const int finish = inLen == 0 ? 1 : 0;
  const uint8_t* from = in ? in + inOffset_ : nullptr;
  const int rc = direction_ == Direction::Encode
                     ? QvrLzw_Encode(lzwEncoder_, from, inLen - inOffset_, &used, out + outOffset_,
                                     outSize - outOffset_, &written, finish, &status)
                     : QvrLzw_Decode(lzwDecoder_, from, inLen - inOffset_, &used, out + outOffset_,
                                     outSize - outOffset_, &written, finish, &status);
  inOffset_ += used;
  outOffset_ += written;
  if (rc != QVRLZW_OK) return fromLzw(rc);
  switch (status) {
    case QVRLZW_END:
      ended_ = true;
      return report(reported);
    case QVRLZW_INPUT_USED:
      return needInput();
    default:
      return report(reported);
  }
}

}  // namespace ostrell::codec
