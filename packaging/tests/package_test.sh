#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it as a user would meet it:
# its control fields and file list, then, unpacked into a scratch root, the programs from
# there: romlift-cli --version, boardsim running the installed loader agent with romlift-cli
# loading an image into it, every manual page through man, the desktop entries, and lintian.
#
#   package_test.sh BUILD_DIR VERSION "PROGRAM;..."   (the programs the build installs)
set -euo pipefail
build=$1
version=$2
IFS=";" read -r -a built_programs <<< "$3"

scratch=$(mktemp -d /tmp/package-test-XXXXXX)
board=""
cleanup() {
  [ -n "$board" ] && kill "$board" 2>/dev/null && wait "$board" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The package.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; exit 1; }
deb=$(ls "$scratch"/out/boardtools_"$version"_*.deb)
echo "package: $(basename "$deb")"

# Run-time dependencies: Qt's and the emulator's libraries and Qt's platform plugins, never
# a development package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dep_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<< "$depends")
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libunicorn2 qt6-qpa-plugins libc6 libstdc++6; do
  grep -qxF "$dep" <<< "$dep_names" || fail "Depends lacks $dep"
done
grep -q -- '-dev$' <<< "$dep_names" && fail "Depends names a development package"
# What the guide and romlift-cli's completion need is recommended.
recommends=$(dpkg-deb -f "$deb" Recommends)
for rec in xdg-utils bash-completion; do
  grep -qw -- "$rec" <<< "$recommends" || fail "Recommends lacks $rec: $recommends"
done

# Every item of the installed layout.
programs=(romlift romlift-cli benchmate benchmate-check-report boardsim testboard)
for p in "${built_programs[@]}"; do
  [[ " ${programs[*]} " == *" $p "* ]] || programs+=("$p")
done
expected=(
  usr/lib/boardtools/firmware/loader_agent.elf usr/lib/boardtools/firmware/loader_agent.bin
  usr/lib/boardtools/firmware/analog_test.elf usr/lib/boardtools/firmware/analog_test.bin
  usr/lib/boardtools/firmware/analog_test_flash.elf usr/lib/boardtools/firmware/analog_test_flash.hex
  usr/lib/boardtools/firmware/analog_test_flash.srec usr/lib/boardtools/firmware/analog_test_sram.elf
  usr/lib/boardtools/firmware/analog_test_sram.hex usr/lib/boardtools/firmware/analog_test_sram.srec
  usr/share/boardtools/RomliftHelp.pdf
  usr/share/applications/romlift.desktop usr/share/applications/benchmate.desktop
  usr/share/icons/hicolor/scalable/apps/romlift.svg
  usr/share/icons/hicolor/scalable/apps/benchmate.svg
  usr/share/bash-completion/completions/romlift-cli
  usr/share/doc/boardtools/copyright usr/share/doc/boardtools/changelog.gz
  usr/share/doc/boardtools/examples/60-boardtools-serial.rules
)
for m in cmdagent memcell serport pendctl chanscan; do
  expected+=("usr/lib/boardtools/firmware/modules/$m.o")
done
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' > "$scratch/files"
for f in "${expected[@]}"; do
  grep -qx "$f" "$scratch/files" || fail "package lacks /$f"
done
grep -q '^usr/local/\|/build/\|^home/\|^work/' "$scratch/files" && fail "package holds build paths"

# Unpacked into a scratch root, run from an unrelated working folder.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
root=$(realpath "$root")
bin=$root/usr/bin
mkdir "$scratch/work"
cd "$scratch/work"

out=$("$bin/romlift-cli" --version) || fail "romlift-cli --version ended with $?"
grep -q "$version" <<< "$out" || fail "romlift-cli --version says '$out', not $version"

# boardsim without --image runs the agent installed beside it, not the build tree's.
link=$scratch/work/com1
"$bin/boardsim" --link "$link" 2> "$scratch/boardsim.log" &
board=$!
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || { cat "$scratch/boardsim.log" >&2; fail "boardsim did not come up"; exit 1; }
grep -q "^boardsim: $root/usr/lib/boardtools/firmware/loader_agent.elf on " "$scratch/boardsim.log" \
  || fail "boardsim does not run the installed agent: $(cat "$scratch/boardsim.log")"
image=$root/usr/lib/boardtools/firmware/analog_test.bin
for op in load verify; do
  out=$("$bin/romlift-cli" --port "$link" --sram "$op" --base 10000000 "$image" 2>&1) \
    || fail "romlift-cli $op into the installed boardsim failed: $out"
done
grep -q "Read Verify Passed" <<< "$out" || fail "verify after load: $out"
# The installed images with addresses of their own load where they were linked.
for image in analog_test_sram.srec analog_test_sram.hex analog_test_sram.elf; do
  for op in load verify; do
    out=$("$bin/romlift-cli" --port "$link" --sram "$op" "$root/usr/lib/boardtools/firmware/$image" 2>&1) \
      || fail "romlift-cli $op $image into the installed boardsim failed: $out"
  done
done
kill "$board"; wait "$board" 2>/dev/null || true; board=""

# Manual pages: each one renders without a warning, and a command's page carries its own
# --help text.
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || continue
  text=$(MANWIDTH=100 man --warnings -l "$page" 2> "$scratch/man.err") || fail "man -l $p.1.gz failed"
  [ -s "$scratch/man.err" ] && fail "man -l $p.1.gz warns: $(cat "$scratch/man.err")"
  grep -q "^NAME" <<< "$text" || fail "$p.1.gz has no NAME section"
  case $p in
    romlift | benchmate) ;;
    *)
      # A program that names itself in its help is named without the folder in the page.
      first=$("$bin/$p" --help 2>&1 | head -1 | sed "s|$bin/||" || true)
      grep -qF -- "$first" <<< "$text" || fail "$p.1.gz lacks its --help text '$first'"
      grep -qF -- "$root" <<< "$text" && fail "$p.1.gz names the unpacked folder" ;;
  esac
done

for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$bin/$exe" ] || fail "$(basename "$entry") starts $exe, which the package lacks"
done

# lintian: no errors (warnings and notes are printed for whoever reads the log). It ends
# with 2 for errors and with 1 when it could not check at all.
status=0
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" > "$scratch/lintian.log" 2>&1 \
  || status=$?
cat "$scratch/lintian.log"
case $status in
  0) grep -q '^E: ' "$scratch/lintian.log" && fail "lintian reports errors" ;;
  2) fail "lintian reports errors" ;;
  *) fail "lintian could not check the package (status $status)" ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"
