// The branches the active node adds to the pair's message handler. The
// handler is a shell case statement over the 8-character message type and is
// started with the message file as its first argument. Each branch works in
// the background so the handler returns at once; values taken from messages
// and tool output stay in quoted shell variables.
#include "updater_hook_internal.hpp"

namespace updt_hook {

// Built-in pair: once the partner is on standby for the upgrade, keep its
// remote-busy flag cleared until it is online again.
const std::string &UpgradeWatchFragment() {
    static const std::string kText =
        "/^[[:space:]]*\"STRUCT  \"[[:space:]]*)/i "
        "\"UPDT_PRE\")\\n"
        "logger -p user.err -t handle_ais \"[UPDT_PRE]\"\\n"
        "{\\n"
        "name=$(\"$HA_PREFIX/sbin/qvelha\" --local-name)\\n"
        "while :; do\\n"
        "if { [ -e /upd@te.pat ] || [ -e /upd@te_passv.pat ]; } && "
        "/bin/crm status | grep -w -F -- \"$name\" | grep -q standby; then break; fi\\n"
        "sleep 1\\n"
        "done\\n"
        "n=0\\n"
        "while :; do\\n"
        "[ -e /tmp/ha/ha_remote_busy ] && rm -f /tmp/ha/ha_remote_busy\\n"
        "n=$((n+1))\\n"
        "sleep 1\\n"
        "if [ \"$n\" -ge 10 ]; then\\n"
        "if /bin/crm status | grep -w -F -- \"$name\" | grep -q Online; then break; fi\\n"
        "n=0\\n"
        "fi\\n"
        "done\\n"
        "}&\\n"
        ";;";
    return kText;
}

// Packaged pair: the partner's own answer to a patch check request. The new
// label is written with single quotes so a later run's address does not match
// it and the first copy keeps precedence over the original branch. Scratch
// files in /tmp are removed and created exclusively (noclobber), never
// written through a planted link.
const std::string &PatchCheckFragment() {
    static const std::string kText =
        "/^[[:space:]]*\"P_CHKREQ\"[[:space:]]*)/i "
        "'P_CHKREQ')\\n"
        "qvelha_log notice \"[check patch_new]\"\\n"
        "{\\n"
        "msg=\"$1\"\\n"
        "req=$(head -c 16 \"$msg\" | tail -c +9 | tr -d ' ')\\n"
        "pat=$(tail -c +17 \"$msg\" | head -c 496 | tr -d '[:cntrl:]')\\n"
        "ans=\"/tmp/ha/.ha.patch.check.$$\"\\n"
        "rm -f \"$ans\"\\n"
        "(set -C; { echo P_CHKRES; echo \"$req\"; } > \"$ans\")\\n"
        "size=$(stat -c %s -- \"$pat\" 2>/dev/null || echo 0)\\n"
        "ver=$(/usr/qvel/bin/qvelgetkeyvalue /etc.defaults/VERSION productversion)\\n"
        "[ \"$ver\" = \"6.2.2\" ] || size=$((size / 2))\\n"
        "rm -f /tmp/server.pat.size\\n"
        "(set -C; echo \"$size\" > /tmp/server.pat.size)\\n"
        "res=$(/usr/qvel/bin/qvelwebapi --exec api=QVEL.Core.Upgrade method=status 2>/dev/null | jq -c .)\\n"
        "rm -f /tmp/server.pat.size\\n"
        "ret=0\\n"
        "if [ \"$(printf '%s' \"$res\" | jq -r .data.allow_upgrade)\" != \"true\" ]; then\\n"
        "qvelha_log error \"$res\"\\n"
        "case \"$res\" in *\"no enough volume space\"*) ret=2; qvelha_log notice \"$(/bin/df -h)\";; *) ret=1;; esac\\n"
        "elif ! out=$(/usr/qvel/sbin/qvelupgrade --check-pat \"$pat\" 2>&1); then\\n"
        "qvelha_log notice \"check patch failed\"\\n"
        "qvelha_log notice \"$out\"\\n"
        "ret=3\\n"
        "fi\\n"
        "if [ \"$ret\" -ne 0 ]; then\\n"
        "qvelha_log error \"check-pat failed: qvelupgrade --check-pat fail\"\\n"
        "qvelha_log notice \"$(/bin/df -h)\"\\n"
        "rm -f -- \"$pat\"\\n"
        "fi\\n"
        "printf '%s' \"$ret\" >> \"$ans\"\\n"
        "/usr/local/bin/crm_node --node=\"$(/var/packages/Fenwaro/target/sbin/qvelha --remote-name)\" "
        "--mesg=\"-fIlE-:$ans\"\\n"
        "rm -f \"$ans\" \"$msg\"\\n"
        "}&\\n"
        ";;";
    return kText;
}

}  // namespace updt_hook
