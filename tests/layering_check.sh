#!/usr/bin/env bash
# The program and its graphics library reach the world only through the emulated PC: no host
# file, console, time or window calls outside src/pc and src/host.
set -euo pipefail
root="$1"
pattern='\b(fopen|fread|fwrite|fclose|printf|fprintf|puts|std::cout|std::cerr|std::chrono|std::thread|std::filesystem|SDL_[A-Za-z]+|getenv|system|popen|open|read|write|usleep|nanosleep|time)[[:space:]]*\('
hits=$(cd "$root/src" && grep -n -E "$pattern" -r main cdrom tester surface disc hwtest timing gfx \
    --include='*.cpp' --include='*.h' | grep -v -E '^[^:]+:[0-9]+:[[:space:]]*//' || true)
# Allow the names of our own services (pc::Printf and the like) and member calls such as
# .read( on our own types, which the pattern's word boundary already excludes after "::".
hits=$(printf '%s\n' "$hits" | grep -v -E '(pc::|\.|->)(printf|Printf|read|write|open|time)\(' | grep -v '^$' || true)
if [ -n "$hits" ]; then
    echo "Calls that bypass the emulated PC:"
    echo "$hits"
    exit 1
fi
echo "layering: the program reaches the host only through src/pc"

# Every include of the program's own headers points down the layers: a unit may include its
# own headers and those of the units ranked below it, never one beside or above it. The disc
# prompt of cdrom/ draws the test screen and reads the disc's identity, so it ranks with the
# program, above the tests; the CD-ROM requests of cdrom/ rank with the timer, below the
# graphics library that probes the drive at its start-up.
rank_of() {
    case "$1" in
        cdrom/disc_wait.*) echo 8 ;;
        pc/*) echo 0 ;;
        timing/* | cdrom/*) echo 1 ;;
        gfx/*) echo 2 ;;
        tester/*) echo 3 ;;
        disc/*) echo 4 ;;
        surface/*) echo 5 ;;
        hwtest/*) echo 6 ;;
        main/*) echo 9 ;;
        host/*) echo 10 ;;
        *) echo "" ;;
    esac
}
unit_of() {
    case "$1" in
        cdrom/disc_wait.*) echo cdrom/disc_wait ;;
        pc/*) echo pc ;;
        *) echo "${1%%/*}" ;;
    esac
}
upward=""
while IFS= read -r line; do
    file="${line%%:*}"
    header=$(printf '%s\n' "$line" | sed -E 's/^[^:]+:[0-9]+:#include "([^"]+)".*/\1/')
    from=$(rank_of "$file")
    to=$(rank_of "$header")
    [ -n "$from" ] && [ -n "$to" ] || continue
    if [ "$(unit_of "$file")" != "$(unit_of "$header")" ] && [ "$to" -ge "$from" ]; then
        upward+="$line"$'\n'
    fi
done < <(cd "$root/src" && grep -n -E '^#include "' -r main cdrom surface disc hwtest tester \
    timing gfx pc host --include='*.cpp' --include='*.h')
if [ -n "$upward" ]; then
    echo "Includes that point up or sideways (pc, timing and cdrom, gfx, tester, disc, surface,"
    echo "hwtest, the disc prompt, main, host, from the bottom):"
    printf '%s' "$upward"
    exit 1
fi
echo "layering: every include of the program points down its layers"

# The host's read test stands on the CD sources and the report alone: never on the tester, the
# program or the host.
beyond=$(cd "$root/src" && grep -n -E '^#include "' -r readtest --include='*.cpp' --include='*.h' |
    grep -v -E '#include "(pc|report|readtest)/' || true)
if [ -n "$beyond" ]; then
    echo "Includes of the read test beyond pc, report and readtest:"
    echo "$beyond"
    exit 1
fi
echo "layering: the read test stands on pc and report alone"
