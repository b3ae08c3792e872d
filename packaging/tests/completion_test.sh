#!/usr/bin/env bash
# The bash completion of romlift-cli against the program itself: it offers every command and
# option the program's --help names (and nothing it does not), the port names `romlift-cli
# ports` lists, and files where a command takes one.
#
#   completion_test.sh COMPLETION_SCRIPT ROMLIFT_CLI
set -euo pipefail
completion=$1
cli=$2
scratch=$(mktemp -d /tmp/completion-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# The working folder's settings are what `ports` reads.
printf '[Ports]\nCOM3=%s/adapter\n' "$scratch" > Romlift.ini
touch image.bin image.hex
PATH=$(dirname "$cli"):$PATH
# shellcheck source=/dev/null
source "$completion"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The candidates offered for the last word of LINE (a trailing blank starts a new word).
offered() {
  read -r -a COMP_WORDS <<< "$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _romlift_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
words() { tr ' ' '\n' <<< "$*" | sed '/^$/d' | sort -u; }
expect() {  # LINE WORD...: exactly these
  local got want
  got=$(offered "$1")
  want=$(words "${@:2}")
  [ "$got" = "$want" ] || fail "'$1' offers [$(echo $got)], not [$(echo $want)]"
}

help=$("$cli" --help)
help_commands=$(sed -n '/^commands:/,/^options:/p' <<< "$help" | sed -n 's/^  \([a-z]\+\) .*/\1/p' | sort -u)
help_options=$(grep -o -- '--[a-z][a-z-]*' <<< "$help" | sort -u)

expect "romlift-cli " "$help_commands"
expect "romlift-cli --port COM1 --sram l" load
# Every option of --help is offered in some context; nothing the program rejects is.
all_options=$(for c in "" load verify read erase ports; do offered "romlift-cli $c --"; done | sort -u)
for o in $help_options; do
  grep -qx -- "$o" <<< "$all_options" || fail "the completion never offers $o"
done
for o in $all_options; do
  if ! grep -qx -- "$o" <<< "$help_options" && [ "$o" != --version ] && [ "$o" != --help ]; then
    fail "the completion offers $o, which --help does not name"
  fi
done
grep -qx -- --chip <<< "$(offered "romlift-cli erase --")" || fail "erase: no --chip"
grep -qx -- --chip <<< "$(offered "romlift-cli load --")" && fail "load offers --chip"

# Port names are those `ports` lists, COM3 mapped by the working folder's Romlift.ini.
expect "romlift-cli --port " "$("$cli" ports | awk '{print $1}')"
grep -q "^COM3 -> $scratch/adapter" <<< "$("$cli" ports)" || fail "ports ignores Romlift.ini"
expect "romlift-cli --sram load --base 10000000 ima" image.bin image.hex
expect "romlift-cli --format " raw hex srec elf
expect "romlift-cli load --base " ""

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "completion checks passed"
