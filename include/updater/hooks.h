/* Version-gated pre- and post-hooks (option -k). */
#ifndef UPDATER_HOOKS_H
#define UPDATER_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 walks the pre-hook table, any other value the post-hook table. 0, or the
 * non-zero result of the hard hook that stopped the walk. */
int UPDTHookRunTable(int isPre);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_HOOKS_H */
