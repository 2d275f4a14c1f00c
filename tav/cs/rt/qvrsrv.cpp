// Server definitions: read from the machine's settings store into an ini
// text, and from the text into a session's server-info block.
#include "tav/cs/rt/qvrsrv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/rt_text.h"

namespace ostrell::rt::srv {
namespace {

// Where the failure report of a local server's definition says it comes from.
constexpr const char* kSourceFile = "qvrpriv";
constexpr int kSourceLine = 265;

constexpr const char* kSubKeys[] = {"CFG", "DBFS", "CACHE"};

// The name becomes the last part of a registry key path, so a separator in it would address a
// different key. NULL passes, because serverName turns it into the default.
bool refusedName(const char* name) {
  return name != nullptr && (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr);
}

std::string serverName(const char* name) {
  return name != nullptr && *name != '\0' ? std::string(name) : std::string(QVR_SRV_DEFAULT_NAME);
}

// One string serves both as the registry key's last part and as the section of the ini text, so
// readRegistry and Definition must both build it here.
std::string sectionName(const char* name) { return "@SRV@_" + serverName(name); }

// Cuts a text to the limit without splitting a UTF-8 character.
std::string cut(std::string text) {
  if (text.size() <= QVR_SRV_VALUE_MAX) return text;
  std::size_t n = QVR_SRV_VALUE_MAX;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// Registry data as text, whatever its type.
std::string asText(const RegistryValue& value) {
  switch (typeOf(value)) {
    case ValueType::Text:
      return std::get<std::string>(value);
    case ValueType::Number:
      return std::to_string(std::get<uint32_t>(value));
    case ValueType::Number64:
      return std::to_string(std::get<uint64_t>(value));
    case ValueType::Binary: {
      const auto& bytes = std::get<std::vector<uint8_t>>(value);
      std::string text(bytes.begin(), bytes.end());
      // Binary data counts up to its first NUL; without one, find answers npos and substr keeps
      // everything.
      return text.substr(0, text.find('\0'));
    }
    case ValueType::None:
      break;
  }
  return {};
}

// Adds every value of one key to its section of the text.
int readKey(const Registry& store, const std::string& key, const char* section, bool toEnvironment,
            QvrIniText* text) {
  RegistryError error;
  auto values = store.enumValues(key, &error);
  if (!values) return QVR_SRV_REASON_ENUM;
  for (const RegistryValueInfo& info : *values) {
    auto value = store.readValue(key, info.name, &error);
    if (!value) return QVR_SRV_REASON_ENUM;
    std::string name = cut(info.name);
    std::string data = cut(asText(*value));
    // An empty value is left out because a line without a value would hide the default that a
    // later lookup passes in.
    if (name.empty() || data.empty()) continue;
    // The editor refuses a name holding '=' or a line break, and a value holding a line break. One
    // such value ends the read. The text is edited before the environment, so a refused name never
    // reaches it.
    if (QvrProf_SetStringInText(section, name.c_str(), data.c_str(), text) != QVRPROF_OK) {
      return QVR_SRV_REASON_ADD_VALUE;
    }
    if (toEnvironment && QvrOs_PutEnv((name + "=" + data).c_str()) != 0) return QVR_SRV_REASON_ENV;
  }
  return 0;
}

int readRegistry(const char* name, QvrIniText* text) {
  *text = nullptr;
  if (refusedName(name)) return QVR_SRV_REASON_OPEN;
  const std::string section = sectionName(name);
  const std::string key = std::string(QVR_SRV_REGISTRY_KEY) + "\\" + section;
  Registry store(Hive::Machine);
  // A server without a key is no error: the text stays NULL and Definition then answers with its
  // defaults.
  if (!store.keyExists(key)) return 0;

  int reason = readKey(store, key, section.c_str(), false, text);
  if (reason == 0 && *text != nullptr) {
    // Room for one character is enough, since only presence is tested: any value that is not empty
    // switches the sub keys on, even "0".
    char overlay[2] = {};
    QvrProf_GetStringFromText(section.c_str(), "SRVR_OV_CFG", "", overlay, sizeof overlay, *text);
    if (overlay[0] != '\0') {
      // Once switched on, all three sub keys must exist. Each fills a section under its own bare
      // name, and only the values of CFG also go to the environment.
      for (const char* sub : kSubKeys) {
        const std::string subKey = key + "\\" + sub;
        if (!store.keyExists(subKey)) {
          reason = QVR_SRV_REASON_OPEN;
          break;
        }
        reason = readKey(store, subKey, sub, std::strcmp(sub, "CFG") == 0, text);
        if (reason != 0) break;
      }
    }
  }
  // A half-filled text is dropped, so the caller gets either the whole definition or NULL with a
  // reason.
  if (reason != 0) {
    std::free(*text);
    *text = nullptr;
  }
  return reason;
}

// Reads keys of the definition's section, with their defaults.
class Definition {
 public:
  // Keeps the text pointer without owning it, so the text must outlive this object.
  Definition(const char* name, const char* text) : section_(sectionName(name)), text_(text) {}

  std::string text(const char* key, const std::string& def) const {
    if (text_ == nullptr) return def;
    // The parser examines at most QVRPROF_LINE_LIMIT characters of a line, so with the terminator
    // added no stored value is cut here.
    std::string out(QVRPROF_LINE_LIMIT + 1, '\0');
    uint32_t n = QvrProf_GetStringFromText(section_.c_str(), key, def.c_str(), out.data(),
                                           static_cast<uint32_t>(out.size()), text_);
    out.resize(n);
    return out;
  }

  // Signed decimal; a text that is no number counts as 0.
  int64_t number(const char* key, int64_t def) const {
    std::string value = text(key, std::to_string(def));
    return std::strtoll(value.c_str(), nullptr, 10);
  }

  // Unsigned decimal: digits only, else 0.
  uint64_t unsignedNumber(const char* key) const {
    std::string value = text(key, "0");
    std::string_view digits(value);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    uint64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      n = n * 10 + static_cast<uint64_t>(c - '0');
      // Checked after each digit, so the 64-bit sum cannot overflow; 4294967296 answers 0.
      if (n > UINT32_MAX) return 0;
    }
    return n;
  }

 private:
  std::string section_;
  const char* text_;
};

void setOptions(QvrServerInfo* info, QvrOptionFlags bits) {
  // The atomic OR keeps bits that another thread sets in the same word at the same time. Bits are
  // only added, so loading into a used block leaves its earlier options on.
  std::atomic_ref<QvrOptionFlags>(info->optionFlags).fetch_or(bits, std::memory_order_acq_rel);
}
void setOptions2(QvrServerInfo* info, QvrOptionFlags2 bits) {
  std::atomic_ref<QvrOptionFlags2>(info->optionFlags2).fetch_or(bits, std::memory_order_acq_rel);
}

// A number out of range becomes 0 instead of wrapping: 70000 would otherwise turn into port 4464.
uint16_t portNumber(uint64_t value) { return value <= UINT16_MAX ? static_cast<uint16_t>(value) : 0; }

QvrReqRc loadDefinition(const char* name, int serverSide, QvrServerInfo* info) {
  if (info == nullptr || refusedName(name)) return QVR_RC_FAILURE;
  const std::string server = serverName(name);

  // A port already set for a network protocol wins over PORT in the definition. It must be saved
  // now, because info->protocol is overwritten below.
  std::optional<uint16_t> keptPort;
  if ((info->protocol == QVR_PROTOCOL_TCPIP || info->protocol == QVR_PROTOCOL_SECOND) && info->port != 0) {
    keptPort = info->port;
  }

  QvrIniText text = nullptr;
  int reason = readRegistry(name, &text);
  if (reason != 0) {
    if (serverSide != 0) {
      QvrReq_LogMessage(nullptr, QVR_MSG_SERVER_ENVIRONMENT, 'I', static_cast<int32_t>(reason), 'S', kSourceFile, 'I',
                        static_cast<int32_t>(kSourceLine), 'V');
      return QVR_RC_FAILURE;
    }
    text = nullptr;  // a client goes on with the defaults
  }
  // Frees the text on every way out, exceptions included, until the local branch hands it over to
  // info.
  struct TextOwner {
    QvrIniText text;
    ~TextOwner() { std::free(text); }
  } owner{text};
  const Definition def(name, text);

  uint64_t protocol = def.unsignedNumber("PROTOCOL");
  if (protocol == 0) protocol = QVR_PROTOCOL_TCPIP;
  // Until the level negotiation says otherwise, the newest level is assumed.
  setOptions(info, QVR_OPT_LEVEL_8A0 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842);
  setOptions2(info, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 | QVR_OPT2_INT64);

  if (serverSide != 0) {
    info->protocol = QVR_PROTOCOL_LOCAL;
  } else {
    // Without the range check 65538 would wrap to protocol 2.
    info->protocol = static_cast<uint16_t>(protocol <= UINT16_MAX ? protocol : 0);
    if (def.number("COMPRESS", 1) == 0) setOptions(info, QVR_OPT_NO_COMPRESS);
    if (def.number("COMPRESS_MISC", 1) == 0) setOptions(info, QVR_OPT_NO_COMPRESS_MISC);
    if (def.number("DISCONNECT", 0) != 0) setOptions(info, QVR_OPT_DISCONNECT);
  }

  // Reached by the server side and by a client whose definition names the local protocol.
  if (info->protocol == QVR_PROTOCOL_LOCAL) {
    std::string instance = def.text("SRVR_INSTANCE", server);
    if (!ostrell::rt::sameNoCase(instance, QVR_SRV_DEFAULT_NAME)) {
      // The copy belongs to info from here on, as its host field holds the only pointer to it,
      // even if a later check fails.
      char* copy = static_cast<char*>(std::malloc(instance.size() + 1));
      if (copy == nullptr) return QVR_RC_NO_MEMORY;
      std::memcpy(copy, instance.c_str(), instance.size() + 1);
      // The local host field holds the instance pointer at its start.
      std::memcpy(info->host, &copy, sizeof copy);
    }
    if (def.number("SRVR_FLAGS_DISCONNECT", 1) != 0) setOptions(info, QVR_OPT_SRVR_DISCONNECT);
    if (def.number("SRVR_FLAGS_SECURITY_EXIT", 0) != 0) setOptions(info, QVR_OPT_SECURITY_EXIT);
    if (def.number("SRVR_FLAGS_COM_DEBUG", 0) != 0) setOptions(info, QVR_OPT_COM_DEBUG);
    if (def.number("SRVR_FLAGS_ALLOW_UNIFIED_TORAL", 0) != 0) setOptions2(info, QVR_OPT2_UNIFIED_LOGON);
    // A definition that names the local protocol still needs a network protocol for the server
    // itself, so TCP/IP is taken.
    const uint64_t serverProtocol = protocol == QVR_PROTOCOL_LOCAL ? uint64_t{QVR_PROTOCOL_TCPIP} : protocol;
    if (serverProtocol != QVR_PROTOCOL_TCPIP && serverProtocol != QVR_PROTOCOL_SECOND) return QVR_RC_FAILURE;
    info->serverProtocol = static_cast<uint16_t>(serverProtocol);
    info->serverPort = portNumber(def.unsignedNumber("PORT"));
    // The local archive reads DIRECTORY and its own keys from the text.
    std::free(info->localDefinition);
    info->localDefinition = owner.text;
    // Without this the owner's destructor would free the text that info now holds.
    owner.text = nullptr;
    return QVR_RC_OK;
  }

  if (info->protocol != QVR_PROTOCOL_TCPIP && info->protocol != QVR_PROTOCOL_SECOND) return QVR_RC_FAILURE;
  std::string host = def.text("HOST", server);
  std::size_t n = std::min(host.size(), sizeof info->host - 1);
  std::memcpy(info->host, host.data(), n);
  // n is at most one less than the field's size, so at least one zero byte always ends the host
  // name.
  std::memset(info->host + n, 0, sizeof info->host - n);
  // These fields are overwritten without closing anything, so the block must not hold a live
  // connection when it is loaded.
  info->transportSlot = nullptr;
  info->busy = 0;
  info->connection = nullptr;
  info->mutex = nullptr;
  info->reserved = 0;
  info->port = keptPort ? *keptPort : portNumber(def.unsignedNumber("PORT"));
  return QVR_RC_OK;
}

}  // namespace
}  // namespace ostrell::rt::srv

using namespace ostrell::rt::srv;

extern "C" {

uint32_t QvrSrv_FormatSectionName(const char* name, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  try {
    std::string section = sectionName(name);
    // The name is written whole or not at all: "@SRV@_AB" has 8 characters and needs a size of 9.
    if (section.size() >= size) {
      out[0] = '\0';
      return 0;
    }
    std::memcpy(out, section.c_str(), section.size() + 1);
    return static_cast<uint32_t>(section.size());
  } catch (...) {
    out[0] = '\0';
    return 0;
  }
}

int QvrSrv_ReadRegistry(const char* name, char** text) {
  if (text == nullptr) return QVR_SRV_REASON_OPEN;
  try {
    return readRegistry(name, text);
  } catch (...) {
    // readRegistry sets *text to NULL before anything can throw, so this frees only what it built
    // itself, never a caller's old pointer.
    std::free(*text);
    *text = nullptr;
    return QVR_SRV_REASON_ADD_VALUE;
  }
}

// A failure can leave info partly filled, since option bits are set before the protocol is
// checked.
QvrReqRc QvrSrv_LoadDefinition(const char* name, int serverSide, QvrServerInfo* info) {
  try {
    return loadDefinition(name, serverSide, info);
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

QvrReqRc QvrSrv_GetDefinition(const char* name, int serverSide, QvrServerInfo* info) {
  return QvrSrv_LoadDefinition(name, serverSide, info);
}

QvrSession* QvrSrv_ReloadIfOtherServer(void* current, const char* nodeServer, QvrServerInfo* info) {
  auto* session = static_cast<QvrSession*>(current);
  // With the same server the session is handed back and info stays untouched. Otherwise info is
  // loaded as for a client, and NULL tells the caller that the current session does not fit.
  if (session != nullptr && nodeServer != nullptr && QvrOs_StrCmp(session->serverName, nodeServer) == 0) {
    return session;
  }
  QvrSrv_LoadDefinition(nodeServer, 0, info);
  return nullptr;
}

}  // extern "C"
