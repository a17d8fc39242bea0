// The saved enclosure-list snapshot of the enclosure-of-a-disk functions: its
// file, the chain numbers it keeps, and which records came from it.
//
// The file is text, a header line and one line per enclosure of the chain:
//   qvelsas-enclosure-snapshot 1
//   enclosure=<unique %llx> number=<n> internal=<0|1> model_id=<id> disks=<d,d,..> caches=<c,..> model=<name>
// The lists hold the disk numbers of the slots in slot order (0: empty); the
// model name runs to the end of the line.
#pragma once
#include <string>
#include <vector>

#include "qvel/enclosure_fw.h"

namespace qvel::enclosure::snapshot {

inline constexpr char kHeader[] = "qvelsas-enclosure-snapshot 1";
// Bounds the reader holds the file to, and the writer keeps.
inline constexpr size_t kMaxFileBytes = 64 * 1024;
inline constexpr int kMaxEnclosures = 128;
inline constexpr int kMaxDisks = QVEL_SAS_PHY_DISK60 - QVEL_SAS_PHY_DISK1 + 1;
inline constexpr int kMaxCaches = QVEL_SAS_PHY_SSD_CACHE2 - QVEL_SAS_PHY_SSD_CACHE1 + 1;

// An enclosure of the chain with its number (its position, 0 for the head).
struct Numbered {
    const ENCLOSURE_INFO *enc;
    int number;
};

// The chain walk of a list: head first, each enclosure once. Throws only
// std::bad_alloc.
std::vector<Numbered> ChainNumbers(ENCLOSURE_LIST *pList);

// Writes the snapshot of the chain, whole or not at all; a file that already
// says the same is left alone. 0, or -1 with the last error recorded.
int Save(const std::vector<Numbered> &chain);

// Reads the snapshot file. 0 with the content; -1 with the last error
// recorded: ERR_FILE_NOT_FOUND when there is none, ERR_FORMAT_ERROR (logged)
// when it is no regular file or too large, ERR_OPEN_FAILED / ERR_READ_FAILED.
int Read(std::string *content);

// Snapshot records and their numbers, from SnapShotGet to SnapShotFree.
// Remember throws only std::bad_alloc.
void Remember(const ENCLOSURE_INFO *pEnc, int number);
void Forget(const ENCLOSURE_INFO *pEnc);
bool NumberOf(const ENCLOSURE_INFO *pEnc, int *pNumber);

}  // namespace qvel::enclosure::snapshot
