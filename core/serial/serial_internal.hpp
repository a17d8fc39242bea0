// Shared steps of the serial getters: reading a serial file and handing the
// text to the caller, and the order in which the presented serial is sought.
#pragma once

namespace qvel::serial {

// Serials are read with this limit; the text buffer has one byte more.
inline constexpr int kMaxSerial = 35;
using SerialText = char[kMaxSerial + 1];

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// Reads up to kMaxSerial bytes of path into text (zeroed first) and removes
// one trailing line feed. Records nothing.
ReadResult ReadSerialFile(const char *path, SerialText &text);

// Copies text into buf when it is shorter than size; otherwise clears the
// size bytes of buf and records ERR_BAD_PARAMETERS. Both give 0: a cut
// serial would be a wrong one. size must be positive.
int PutSerial(const char *text, char *buf, int size);

// The presented serial of a kind (0 serial, 1 custom serial).
int PresentedSerial(int kind, char *buf, int size);

}  // namespace qvel::serial
