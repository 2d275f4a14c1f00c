// Small services of the application-group query: the WHERE text squeezed
// for the log, and the application a hit belongs to.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrbulk.h"

namespace {

// The hit's value of a field as the text an application identifier holds.
std::string fieldText(const QvrAppGroupField& field, const QvrValue& value) {
  char text[64] = {};
  switch (field.type) {
    case 'B':
      std::snprintf(text, sizeof text, "%" PRId64, value.b);
      break;
    case 'D':
      std::snprintf(text, sizeof text, "%e", value.d);
      break;
    case 'I':
      std::snprintf(text, sizeof text, "%" PRId32, value.i);
      break;
    case 'N':
      std::snprintf(text, sizeof text, "%hd", value.n);
      break;
    case 'S':
      return value.s != nullptr ? std::string(value.s) : std::string();
    default:
      break;
  }
  return text;
}

}  // namespace

extern "C" {

void QvrReq_SqueezeBlanks(char* text) {
  if (text == nullptr) return;
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    if (*in == '\'') {
      // A quoted value goes through as it stands, closing quote included.
      *out++ = *in++;
      while (*in != '\0' && *in != '\'') *out++ = *in++;
      if (*in == '\'') *out++ = *in++;
    } else if (QvrOs_IsSpace(static_cast<unsigned char>(*in))) {
      *out++ = *in++;
      while (*in != '\0' && QvrOs_IsSpace(static_cast<unsigned char>(*in))) ++in;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

QvrAppInfo* QvrReq_FindHitApplication(const QvrAppGroupInfo* group, uint16_t fieldIndex, const QvrDocRecord* doc) {
  if (group == nullptr || group->apps == nullptr || group->appCount == 0) return nullptr;
  if (group->appCount < 2 || fieldIndex >= group->fieldCount || group->fields == nullptr) return &group->apps[0];
  if (doc == nullptr || doc->values == nullptr) return nullptr;
  try {
    const std::string value = fieldText(group->fields[fieldIndex], doc->values[fieldIndex]);
    for (uint16_t i = 0; i < group->appCount; ++i) {
      const char* alias = group->apps[i].alias != nullptr ? group->apps[i].alias : "";
      if (QvrOs_StrCmp(alias, value.c_str()) == 0) return &group->apps[i];
    }
  } catch (...) {
  }
  return nullptr;
}

}  // extern "C"
