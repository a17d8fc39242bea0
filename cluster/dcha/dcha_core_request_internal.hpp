// The manager's message queues, shared by the request and the drain.
#pragma once

namespace qvel_dcha {
inline constexpr char kQueueKeyFile[] = "/tmp/dcha/.msg_queue_key_file";
inline constexpr int kRequestQueue = 1;
inline constexpr int kAnswerQueue = 2;

// Opens (creating, mode 0600) the queue of the project id on the key file.
// The key file sits in world-writable /tmp: it counts only as a root-owned
// regular file reached without a symbolic link. Logs and gives -1 on failure,
// the queue id otherwise.
int OpenQueue(int projectId, const char *fn);
}  // namespace qvel_dcha
