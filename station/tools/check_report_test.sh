#!/usr/bin/env bash
# The report checker as a shell sees it: 0 for a genuine report, 1 for a tampered one, 2 for
# wrong use. The genuine report's value is computed here in shell arithmetic, apart from the
# station's own code.
set -u
export LC_ALL=C  # characters are bytes, as the station counts them
checker=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

auth() {  # name multiplier -> four hex digits
    local name=$1 m=$2 sum=0 i c
    for ((i = 0; i < ${#name}; i++)); do
        c=$(printf '%d' "'${name:i:1}")
        ((c > 127)) && ((c -= 256))
        ((sum = (sum + c * i * (i + 1) * m) & 0xFFFFFFFF))
    done
    printf '%04x' $((sum & 0xFFFF))
}

report() {  # board date authentication
    printf 'Board ID: %s\nTester: JD\nDate and Time: %s\n' "$1" "$2"
    for row in 0 1 2 3 4 5 6 7 8 9 10; do printf 'Test %d PASSED\n' "$row"; done
    printf 'Authentication: %s\n' "$3"
}

failures=0
expect() {  # status description command...
    local want=$1 what=$2; shift 2
    "$@" >/dev/null 2>&1
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what: exit $got, expected $want"
        failures=$((failures + 1))
    fi
}

printf '[Report]\nMultiplier=977\n' > Tallyrig.ini
name=B17_2009_07_05_08_04_09.rpt
report B17 2009_07_05_08_04_09 "$(auth "$name" 977)" > "$name"
expect 0 "genuine report" "$checker" "$name"
expect 0 "genuine report, settings named" "$checker" "$dir/$name" Tallyrig.ini
wide=$'B\xc3\xa9'  # codes above 127 count as negative
report "$wide" 2010_12_31_23_59_59 "$(auth "${wide}_2010_12_31_23_59_59.rpt" 977)" > "${wide}_2010_12_31_23_59_59.rpt"
expect 0 "genuine report, board number beyond ASCII" "$checker" "${wide}_2010_12_31_23_59_59.rpt"

printf '[Report]\nMultiplier=978\n' > other.ini
expect 1 "another station's multiplier" "$checker" "$name" other.ini

cp "$name" B18_2009_07_05_08_04_09.rpt
expect 1 "renamed report" "$checker" B18_2009_07_05_08_04_09.rpt

sed 's/^Board ID: B17$/Board ID: B18/' "$name" > B18_2009_07_05_08_04_09.rpt
expect 1 "board number changed with the name" "$checker" B18_2009_07_05_08_04_09.rpt

good=$(auth "$name" 977)
bad=$(printf '%04x' $(((0x$good + 1) & 0xFFFF)))
report B17 2009_07_05_08_04_09 "$bad" > "$name"
expect 1 "authentication value altered" "$checker" "$name"

# A Date and Time line that names no time, though the name and the value agree with it.
for date in 2009_13_05_08_04_09 2009_02_29_08_04_09 2009_07_05_24_04_09 2009_07_05_08_60_09 x; do
    odd="B17_$date.rpt"
    report B17 "$date" "$(auth "$odd" 977)" > "$odd"
    expect 1 "date and time $date" "$checker" "$odd"
done
leap=B17_2008_02_29_23_59_59.rpt
report B17 2008_02_29_23_59_59 "$(auth "$leap" 977)" > "$leap"
expect 0 "a leap day" "$checker" "$leap"

report B17 2009_07_05_08_04_09 "$good" | sed 's/$/\r/' > "$name"
expect 1 "carriage returns" "$checker" "$name"

expect 2 "no arguments" "$checker"
expect 2 "unknown option" "$checker" --frobnicate "$name"
expect 0 "help" "$checker" --help
"$checker" --help 2>/dev/null | grep -q "^usage: " || { echo "FAIL: --help does not print its usage on stdout"; failures=$((failures + 1)); }
expect 2 "missing report" "$checker" no_such_file.rpt
printf '[Report]\nMultiplier=lots\n' > bad.ini
expect 2 "multiplier not an integer" "$checker" "$name" bad.ini

# Files that are no reports are refused at once, not read: a pipe would block for ever and a
# device never ends.
mkfifo pipe.rpt
expect 2 "named pipe as report" timeout 20 "$checker" pipe.rpt
expect 2 "device as report" timeout 20 "$checker" /dev/zero
truncate -s 8G huge.rpt
expect 2 "huge sparse report" timeout 20 "$checker" huge.rpt
why=$(timeout 20 "$checker" pipe.rpt 2>&1)
case $why in
*"cannot read pipe.rpt: a named pipe, not a regular file"*) ;;
*) echo "FAIL: the refusal does not say why: $why"; failures=$((failures + 1)) ;;
esac
# A settings file that is a pipe is read as missing: the built-in multiplier, which does not
# make this report genuine.
report B17 2009_07_05_08_04_09 "$good" > "$name"
mkfifo pipe.ini
expect 1 "named pipe as settings file" timeout 20 "$checker" "$name" pipe.ini
# Signed reports: the signature is made here by the openssl command, apart from the station.
sign() {  # report key -> signature file text
    printf 'HMAC-SHA256 %s\n' "$(openssl dgst -sha256 -hmac "$2" < "$1" | sed 's/.*= //')"
}
key=line-key-0123456789
printf '%s\n' "$key" > station.key
chmod 600 station.key
printf '[Report]\nMultiplier=977\n[Records]\nKeyFile=station.key\n' > signed.ini
report B17 2009_07_05_08_04_09 "$good" > "$name"
sign "$name" "$key" > "$name.sig"
expect 0 "signed report" "$checker" "$name" signed.ini
"$checker" "$name" signed.ini | grep -q "all lines signed" || { echo "FAIL: signed report not called all lines signed"; failures=$((failures + 1)); }
sed -i 's/^Test 4 PASSED$/Test 4 FAILED/' "$name"
expect 1 "verdict edited under a signature" "$checker" "$name" signed.ini
report B17 2009_07_05_08_04_09 "$good" > "$name"
sign "$name" other-station-key-000 > "$name.sig"
expect 1 "signed with another key" "$checker" "$name" signed.ini
sign "$name" "$key" > "$name.sig"
expect 2 "signed, no key to check it" "$checker" "$name"
rm "$name.sig"
expect 1 "no signature where a key is set" "$checker" "$name" signed.ini
expect 0 "no signature, accepted as unsigned" "$checker" --allow-unsigned "$name" signed.ini
"$checker" "$name" signed.ini --allow-unsigned | grep -q "only the name and date are protected" || { echo "FAIL: unsigned report not said to protect only the name and date"; failures=$((failures + 1)); }
expect 0 "no signature, no key set" "$checker" "$name"
expect 1 "no signature, one required" "$checker" --require-signature "$name"
"$checker" "$name" signed.ini 2>&1 | grep -q "$key" && { echo "FAIL: the key was printed"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all checker cases passed"
exit $((failures > 0))
