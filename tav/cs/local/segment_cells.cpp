// The row forms of a segment record: the document locator and the index
// value cells (see qvrsegment.h), on the byte-order primitives of the wire.
#include <cstdlib>
#include <cstring>

#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/wire/wire_stream.h"

extern "C" {

// Converts a document locator and single index values between their in-memory form and the
// big-endian bytes of a record, in the direction the caller names. Both functions answer 1 without
// touching anything for QVR_CONVERT_NONE, and 0 for an unknown direction or a null pointer. The
// locator row is packed into 37 bytes without gaps.
int QvrLocal_ConvertDocRow(QvrDocLocator* locator, uint8_t* row, int direction) {
  if (direction == QVR_CONVERT_NONE) return 1;
  if (direction != QVR_CONVERT_TO_ROW && direction != QVR_CONVERT_FROM_ROW) return 0;
  if (locator == nullptr || row == nullptr) return 0;
  if (direction == QVR_CONVERT_TO_ROW) {
    // The name takes 11 bytes without a terminator; reading back adds the zero, so objName needs
    // 12.
    std::memcpy(row, locator->objName, 11);
    QvrXdr_WriteBe32(row + 11, locator->off);
    QvrXdr_WriteBe32(row + 15, locator->len);
    QvrXdr_WriteBe32(row + 19, locator->compOff);
    QvrXdr_WriteBe32(row + 23, locator->compLen);
    row[27] = static_cast<uint8_t>(locator->annot);
    row[28] = static_cast<uint8_t>(locator->compType);
    QvrXdr_WriteBe32(row + 29, static_cast<uint32_t>(locator->rid));
    QvrXdr_WriteBe16(row + 33, locator->priNid);
    QvrXdr_WriteBe16(row + 35, locator->secNid);
    return 1;
  }
  std::memcpy(locator->objName, row, 11);
  locator->objName[11] = '\0';
  locator->off = QvrXdr_ReadBe32(row + 11);
  locator->len = QvrXdr_ReadBe32(row + 15);
  locator->compOff = QvrXdr_ReadBe32(row + 19);
  locator->compLen = QvrXdr_ReadBe32(row + 23);
  locator->annot = static_cast<char>(row[27]);
  locator->compType = static_cast<char>(row[28]);
  locator->rid = static_cast<int32_t>(QvrXdr_ReadBe32(row + 29));
  locator->priNid = QvrXdr_ReadBe16(row + 33);
  locator->secNid = QvrXdr_ReadBe16(row + 35);
  // The row carries no object text; one left from an earlier hit would be stale.
  std::free(locator->objText);
  locator->objText = nullptr;
  return 1;
}

int QvrLocal_ConvertFieldCell(QvrValue* value, uint8_t* cell, int direction, char type, uint16_t length) {
  if (direction == QVR_CONVERT_NONE) return 1;
  if (direction != QVR_CONVERT_TO_ROW && direction != QVR_CONVERT_FROM_ROW) return 0;
  if (value == nullptr || cell == nullptr) return 0;
  const bool toRow = direction == QVR_CONVERT_TO_ROW;
  switch (type) {
    case 'B':
      // All 64 bits: a 'B' field holds values past 32 bits.
      if (toRow) {
        const auto v = static_cast<uint64_t>(value->b);
        QvrXdr_WriteBe64(cell, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
      } else {
        value->b = static_cast<int64_t>(QvrXdr_ReadBe64(cell));
      }
      break;
    case 'D': {
      // The double travels as its bit pattern, so no precision is lost: 1.0 becomes 3F F0 and six
      // zero bytes.
      uint64_t bits = 0;
      if (toRow) {
        std::memcpy(&bits, &value->d, sizeof bits);
        QvrXdr_WriteBe64(cell, static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits));
      } else {
        bits = QvrXdr_ReadBe64(cell);
        std::memcpy(&value->d, &bits, sizeof bits);
      }
      break;
    }
    case 'I':
      if (toRow) {
        QvrXdr_WriteBe32(cell, static_cast<uint32_t>(value->i));
      } else {
        value->i = static_cast<int32_t>(QvrXdr_ReadBe32(cell));
      }
      break;
    case 'N':
      if (toRow) {
        QvrXdr_WriteBe16(cell, static_cast<uint16_t>(value->n));
      } else {
        value->n = static_cast<int16_t>(QvrXdr_ReadBe16(cell));
      }
      break;
    case 'S':
      if (toRow) {
        std::memset(cell, ' ', length);
        // This zero lands one byte past the cell, so the cells of a record must be written in
        // ascending order and the last needs a spare byte behind it.
        cell[length] = 0;
        // A longer text is cut at length; a null one leaves the cell all blanks.
        if (value->s != nullptr) std::memcpy(cell, value->s, strnlen(value->s, length));
      } else if (value->s != nullptr) {
        // The caller's buffer needs length + 1 bytes, and the padding blanks stay in the text.
        std::memcpy(value->s, cell, length);
        value->s[length] = '\0';
      }
      break;
    // An unknown type letter converts nothing and still answers 1.
    default:
      break;
  }
  return 1;
}

}  // extern "C"
