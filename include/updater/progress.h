/* The progress file, the message file and the update log. */
#ifndef UPDATER_PROGRESS_H
#define UPDATER_PROGRESS_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_UPDATE_LOG "/var/log/qvelupdate.log"

/* Writes the text at the start of the file under an exclusive lock, without
 * truncating. 0 written; -1 not opened or created; -2 lock not obtained;
 * -3 the write failed. With retry set the lock is tried up to 20 more times. */
int UPDTWriteStatusFile(const char *path, const char *text, int retry);
/* Writes "%c:%d:      " (value capped at 100) to the progress file. */
int UPDTSetProgress(char stage, int value);
/* Writes "%s=\"%s\"" at the head of the message file. */
int UPDTSetMessage(const char *key, const char *value);
/* Appends "<local time>\t<text>" to the update log. */
void UPDTWriteUpdateLog(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PROGRESS_H */
