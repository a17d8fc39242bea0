/* A reboot turned into a timed power cycle: "/sbin/reboot" is replaced by the
 * updater, which, run under the name "reboot", lets the event daemon end,
 * programs the next automatic power-on one or two minutes ahead and powers
 * the machine off. */
#ifndef UPDATER_REBOOT_H
#define UPDATER_REBOOT_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_REBOOT_TOOL "/sbin/reboot"
#define UPDT_POWEROFF_TOOL "/sbin/poweroff"
#define UPDT_HALT_TOOL "/sbin/halt"
#define UPDT_EVENT_DAEMON_PID_FILE "/var/run/brixd.pid"
/* _IOWR('K', 5, 7 bytes): seconds, minutes, hours, ... of the BIOS clock. */
#define BIOS_IOC_CLOCK_GET 0xC0074B05UL

/* 0; -1 when a rename or removal fails; the exit code of a failed copy. */
int UPDTReplaceRebootTools(void);
/* 0; -1 when the backup is missing or a rename or removal fails; the exit
 * code of a failed link. */
int UPDTRestoreRebootTools(void);
/* 1 when argv0 does not name "reboot" (nothing done); 0 when it did; -1 for
 * a null argument. */
int UPDTRebootMain(const char *argv0);
/* 0 when the next power-on was programmed; -1 otherwise. */
int UPDTPrepareShutdown(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_REBOOT_H */
