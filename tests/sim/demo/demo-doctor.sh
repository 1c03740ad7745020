#!/usr/bin/env bash
# kavanti-ctl doctor run idle in kavanti-demo's sandbox (kavanti-demo --exec): no problem (warnings
# may remain), and the sandbox holds what it reads: the groups, the ppp hooks pppsim runs.
set -uo pipefail
bin=$KAVANTI_DEMO_BIN
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
out=$("$bin/kavanti-ctl" doctor); status=$?
echo "$out"
check "the doctor finds no problem (exit 0)" '[ $status -eq 0 ] && ! grep -q "^problem" <<<"$out"'
check "it checked the card's port" 'grep -q "^ok *the card: .*(pccard-modem), free" <<<"$out"'
check "the user is in dip, dialout and sudo" \
    'for g in dip dialout sudo; do grep -q "^$g:.*:$(id -un)\$" "$KAVANTI_ROOT/etc/group" || exit 1; done'
check "the ppp hooks are installed in the sandbox" \
    '[ -x "$KAVANTI_ROOT/etc/ppp/ip-up.d/kavanti" ] && [ -x "$KAVANTI_ROOT/etc/ppp/ip-down.d/kavanti" ]'
json=$("$bin/kavanti-ctl" doctor --json)
check "--json gives the same verdict" 'grep -q "\"problems\": 0" <<<"$json"'
exit $failed
