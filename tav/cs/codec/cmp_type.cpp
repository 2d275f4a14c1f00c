// Choosing an object's compression type by its size.
//
// Small objects are stored: compressing them gains nothing worth a codec. For
// the rest the LZW width grows with the size, since a wider dictionary only
// pays off once there is enough data to fill it.
#include "tav/cs/codec/cmp_codec.h"
#include "tav/cs/codec/qvrcmp.h"

using ostrell::codec::CodecKind;
using ostrell::codec::typeInfo;

namespace {

struct SizeStep {
  uint64_t upTo;
  QvrCompressType type;
};

constexpr SizeStep kBySize[] = {
    {29999, QVR_CMP_LZW12}, {59999, QVR_CMP_LZW13}, {89999, QVR_CMP_LZW14}, {119999, QVR_CMP_LZW15}};

bool isRequestForSizeRule(QvrCompressType t) {
  switch (t) {
    case QVR_CMP_NONE:
    case QVR_CMP_LZW12:
    case QVR_CMP_LZW13:
    case QVR_CMP_LZW14:
    case QVR_CMP_LZW15:
    case QVR_CMP_ZLIB:
    case QVR_CMP_LZW16:
      return true;
    default:
      return false;
  }
}

bool isAlreadyCompressed(QvrCompressType t) {
  switch (t) {
    case QVR_CMP_LZW13:
    case QVR_CMP_LZW14:
    case QVR_CMP_LZW15:
    case QVR_CMP_DONE:
    case QVR_CMP_LZW12:
    case QVR_CMP_ZLIB:
    case QVR_CMP_LZW16:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int QvrCmp_ShouldCompress(QvrCompressType type, uint64_t size) {
  const auto info = typeInfo(type);
  if (!info) return -1;
  if (info->kind == CodecKind::Stored) return 0;
  return size >= QVRCMP_MIN_COMPRESS_SIZE ? 1 : 0;
}

extern "C" void QvrCmp_ChooseType(QvrCompressType requested, QvrCompressType* currentType,
                                  QvrCompressType* recordedType, uint64_t size) {
  if (currentType == nullptr || recordedType == nullptr) return;
  const QvrCompressType current = *currentType;
  if (current == QVR_CMP_NONE) {
    if (requested == QVR_CMP_DONE) {
      *recordedType = QVR_CMP_DONE;
      return;
    }
    if (!isRequestForSizeRule(requested)) return;
    const QvrCompressType r = requested == QVR_CMP_NONE ? QVR_CMP_LZW16 : requested;
    if (size == 0) {
      *currentType = r;
      *recordedType = r;
    } else if (size < QVRCMP_MIN_COMPRESS_SIZE) {
      *recordedType = QVR_CMP_DONE;
    } else {
      QvrCompressType chosen = QVR_CMP_LZW16;
      for (const SizeStep& step : kBySize) {
        if (size <= step.upTo) {
          chosen = step.type;
          break;
        }
      }
      *currentType = chosen;
      *recordedType = chosen;
    }
    return;
  }
  if (isAlreadyCompressed(current)) *recordedType = QVR_CMP_DONE;
}
