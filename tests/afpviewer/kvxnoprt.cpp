// A port library that lacks its last entry point, ZYPPortResGrpDlg: the
// viewer's start names it and ends.
#include <cstdint>

extern "C" {
// Each function here ignores its arguments and returns a constant, so no port is opened and no
// state is kept. C linkage leaves the names unmangled, which lets a lookup by plain name find them
// in the built library.
int32_t ZYPPortClose(uint16_t) { return 0; }
int32_t ZYPPortGetError(uint16_t) { return 0; }
uint32_t ZYPPortGetMask(uint16_t) { return 0; }
char* ZYPPortGetS(uint16_t, char*, int32_t) { return nullptr; }
void* ZYPPortGetUser(uint16_t) { return nullptr; }
int32_t ZYPPortGetAssocFile(uint16_t, char*, int32_t) { return -1; }
// The result 0 is the value that the viewer's tests read as no open port.
uint32_t ZYPPortOpen(void*, int32_t, const char*, int32_t) { return 0; }
int32_t ZYPPortRead(uint16_t, void*, int32_t) { return -1; }
int64_t ZYPPortSeek(uint16_t, int64_t, int32_t) { return -1; }
int32_t ZYPPortSetUser(uint16_t, void*) { return 0; }
int32_t ZYPPortWrite(uint16_t, const void*, int32_t) { return -1; }
int32_t ZYPPortsInit(void*) { return 1; }
int32_t ZYPPortsTerm(void*) { return 1; }
int32_t ZYPPortPreferDlg(void*) { return 0; }
int32_t ZYPPortFormdefDlg(int32_t, void*, char*, const char* const*) { return 0; }
}
