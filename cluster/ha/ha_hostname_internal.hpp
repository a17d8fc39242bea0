#pragma once

namespace qvel_ha {
inline constexpr char kOriginalHostnameTmp[] = "/tmp/.ha.hostname.original";
inline constexpr char kOriginalHostnameVar[] = "/var/lib/ha/ha.hostname.original";
inline constexpr char kSafeModeFlag[] = "/var/lib/ha/ha.safemode.info";

// This machine's short host name into 64 bytes under the shared host lock:
// 1 non-empty, 0 empty, -1 with the last error recorded.
int MachineHostname(char *buf);

// Whether the configured name is the original host name. The original name
// is kept as read, line end included (HAGetOriginalHostname); the line end
// is no part of the name.
bool IsOriginalHostname(const char *configured, const char *original);
}  // namespace qvel_ha
