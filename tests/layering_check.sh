#!/usr/bin/env bash
# The program and its graphics library reach the world only through the emulated PC: no host
# file, console, time or window calls outside src/pc and src/host.
set -euo pipefail
root="$1"
pattern='\b(fopen|fread|fwrite|fclose|printf|fprintf|puts|std::cout|std::cerr|std::chrono|std::thread|std::filesystem|SDL_[A-Za-z]+|getenv|system|popen|open|read|write|usleep|nanosleep|time)[[:space:]]*\('
hits=$(cd "$root/src" && grep -n -E "$pattern" -r main cdrom surface disc hwtest timing gfx \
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
