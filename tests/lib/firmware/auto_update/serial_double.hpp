#pragma once
namespace serial {
extern int gFailures;  // calls that fail first
extern int gCalls;
extern const char *gSerial;
}  // namespace serial
