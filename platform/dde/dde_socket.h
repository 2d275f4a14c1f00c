// What the server and the client share below wx's conversation layer: the
// socket path of a service, the same-user check of a peer, the liveness
// probe that gives a connect its time-out, and event pumping.
#pragma once

#include <cstddef>
#include <string>

class wxString;

namespace ostrell::dde::detail {

// A conversation may carry a password (a LOGON request and its answer):
// what held it is overwritten in place once it has been used, so that no
// copy stays behind in freed memory or a core file.
void Wipe(std::string& text);
void Wipe(const wxString& text);
// A buffer of wx's conversation layer handed to us; we are its last user.
void Wipe(const void* data, size_t size);

// The socket path of a service in folder (lower-case name).
std::string ServicePath(const std::string& folder, const std::string& service);
// A lower-case copy (ASCII).
std::string Lower(std::string text);
// True when the peer of a connected Unix socket runs as this user.
bool PeerIsSameUser(int fd);
// Why a client refuses a service whose socket another user listens on.
inline constexpr const char* kOtherUsersService = "the service runs as another user; no conversation with it";
// True when a server listens at path and answers a refused hand-shake
// within timeoutMs (events are handled meanwhile, so a server of this
// process answers too). A dead socket or a stopped server gives false.
bool ProbeService(const std::string& path, int timeoutMs, std::string* error);
// Handles what is pending and waits up to ms for more.
void PumpOnce(int ms);

// The topic a client sends carries the service name as the client typed
// it in front of the topic, parted by this character.
inline constexpr char kServiceSeparator = '\x1f';
// An acknowledged poke or execute goes as a poke whose item starts with
// this mark: "<mark>P<sep><format><sep><item>" or "<mark>E<sep><format><sep>",
// the command being the data; the client then requests kAckItem, which the
// server answers with the acknowledgement of the conversation's last such
// transaction ("taken", "refused" or "busy"). The conversation is ordered,
// so the answer is that transaction's.
inline constexpr char kAckMark = '\x1e';
inline constexpr const char* kAckItem = "\x1e\x1e" "ack";

// The topic of a probe: refused by every server without a word to its owner.
inline constexpr const char* kProbeTopic = "\x1f\x1fprobe";

}  // namespace ostrell::dde::detail
