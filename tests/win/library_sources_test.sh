#!/usr/bin/env bash
# The Windows build's library sources with the network cut: built from a
# folder of source packages, the tool makes the same bytes as the build that
# fetched them through apt; with no folder it fails at once and says how to
# build offline; a tarball that is not the pinned one is refused by name.
#   tests/win/library_sources_test.sh BUILT_TOOL_EXE SOURCE_PACKAGES
# BUILT_TOOL_EXE is the Windows preset's sovrelin-tool.exe, SOURCE_PACKAGES
# the folder its apt step downloaded into. Pillow is Debian's, in its python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
reference_tool=$(realpath "$1")
packages=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# No network at all: a namespace of its own, as root or as a user.
offline() {
    if [ "$(id -u)" = 0 ]; then
        unshare -n "$@"
    else
        unshare -rn "$@"
    fi
}

configure() {
    local build=$1
    shift
    offline cmake -S . -B "$build" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DSOVRELIN_TESTS=OFF "$@"
}

# With the packages named, and a cache of its own that starts empty.
echo "offline build from SOVRELIN_LIBRARY_SOURCES"
if configure "$work/offline" -DSOVRELIN_SOURCE_CACHE="$work/cache" -DSOVRELIN_LIBRARY_SOURCES="$packages" \
    >"$work/offline.log" 2>&1 &&
    offline cmake --build "$work/offline" --target sovrelin-tool >>"$work/offline.log" 2>&1; then
    export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
    # The prefix made whole before the tools run, its server let finish: a
    # first run that makes the prefix may be ended while Wine updates it.
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    # A JPEG and a PNG in, a palette and a PNG out: both libraries at work.
    /usr/bin/python3 - "$work" examples/vexa.bin <<'PICTURES'
import sys
from PIL import Image
folder, template = sys.argv[1], sys.argv[2]
picture = Image.new("RGB", (96, 64))
picture.putdata([(x * 2, y * 3, (x * y) % 256) for y in range(64) for x in range(96)])
picture.save(f"{folder}/ramp.jpg", quality=85)
picture.save(f"{folder}/ramp.png")
with open(template, "rb") as t, open(f"{folder}/vexapal.bin", "wb") as image:
    image.write(t.read().ljust(256, b"\0")[:256] + bytes((i * 7 + c * 85) % 256 for i in range(256) for c in range(3)))
PICTURES
    for tool in offline reference; do
        [ $tool = offline ] && exe="$work/offline/sovrelin-tool.exe" || exe=$reference_tool
        (cd "$work" && wine "$exe" from-image ramp.jpg ramp.png $tool.pal &&
            wine "$exe" preview vexapal.bin ramp.jpg $tool.png) >"$work/$tool-run.log" 2>&1 ||
            fail "the $tool tool did not run: $(cat "$work/$tool-run.log")"
    done
    for output in pal png; do
        cmp -s "$work/offline.$output" "$work/reference.$output" ||
            fail "the offline build's .$output differs from the reference build's"
    done
else
    tail -n 30 "$work/offline.log" >&2
    fail "the offline build from SOVRELIN_LIBRARY_SOURCES did not build"
fi

# Neither network nor folder: one message, quickly, naming the offline route.
echo "offline configure with nothing to build from"
started=$SECONDS
if configure "$work/none" -DSOVRELIN_SOURCE_CACHE="$work/empty-cache" >"$work/none.log" 2>&1; then
    fail "the configure with no network and no sources succeeded"
fi
elapsed=$((SECONDS - started))
[ "$elapsed" -le 30 ] || fail "the failing configure took $elapsed s"
message=$(tr -s ' \n' ' ' <"$work/none.log")
for words in "compiles libdeflate 1.14, libjpeg-turbo 2.1.5, libspng 0.7.3, giflib 5.2.1 and lcms2 2.14 from Debian's source packages" \
    "Run with network access, or give -DSOVRELIN_LIBRARY_SOURCES=DIR" \
    "apt-get source --download-only libdeflate libjpeg-turbo libspng giflib lcms2"; do
    grep -qF "$words" <<<"$message" || fail "the failing configure does not say: $words"
done

# A network that takes connections and never answers, behind the machine's
# own apt setup with a hook that must not run: given up on within 30 s, with
# the offline message, the hook untouched.
echo "a silent network, and the machine's apt hooks"
mkdir -p "$work/silent/parts" "$work/silent/sources.list.d"
cat >"$work/silent/serve.py" <<'SERVE'
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(sys.argv[1], "w") as f:
    f.write(str(listener.getsockname()[1]))
held = []
while True:
    held.append(listener.accept()[0])
SERVE
cat >"$work/silent/run.sh" <<'RUN'
set -u
work=$1
shift
ip link set lo up
python3 "$work/silent/serve.py" "$work/silent/port" &
server=$!
while [ ! -s "$work/silent/port" ]; do sleep 0.1; done
port=$(cat "$work/silent/port")
echo "deb [trusted=yes] http://127.0.0.1:$port/debian bookworm main" >"$work/silent/sources.list"
cat >"$work/silent/apt.conf" <<CONF
Dir::Etc::sourcelist "$work/silent/sources.list";
Dir::Etc::sourceparts "$work/silent/sources.list.d";
Dir::Etc::Parts "$work/silent/parts";
CONF
echo "APT::Update::Post-Invoke { \"touch $work/silent/hooked\"; };" >"$work/silent/parts/50hook"
started=$(date +%s)
APT_CONFIG=$work/silent/apt.conf "$@"
status=$?
echo $(($(date +%s) - started)) >"$work/silent/elapsed"
kill $server
exit $status
RUN
if offline sh "$work/silent/run.sh" "$work" cmake -S . -B "$work/silent/build" --toolchain cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DSOVRELIN_TESTS=OFF -DSOVRELIN_SOURCE_CACHE="$work/silent/cache" \
    >"$work/silent.log" 2>&1; then
    fail "the configure behind a silent network succeeded"
fi
elapsed=$(cat "$work/silent/elapsed" 2>/dev/null || echo unknown)
[ "$elapsed" != unknown ] && [ "$elapsed" -le 30 ] || fail "the configure behind a silent network took $elapsed s"
grep -qF "Run with network access, or give -DSOVRELIN_LIBRARY_SOURCES=DIR" <(tr -s ' \n' ' ' <"$work/silent.log") ||
    fail "the configure behind a silent network does not give the offline message: $(tail -n 5 "$work/silent.log")"
[ ! -e "$work/silent/hooked" ] || fail "the machine's apt hook ran"
# The same hook runs for apt itself, so its absence above means something.
# The dump is taken whole first: grep -q leaving early would cut apt-config
# off with SIGPIPE, which pipefail reports as a missing hook.
apt_dump=$(APT_CONFIG=$work/silent/apt.conf apt-config dump)
grep -qF "touch $work/silent/hooked" <<<"$apt_dump" ||
    fail "the test's hook is not in the machine's apt setup as the test made it"

# A tarball of the right name with other bytes.
echo "a tarball that is not the pinned one"
mkdir "$work/tampered"
cp "$packages"/* "$work/tampered/"
printf 'x' >>"$work/tampered/libdeflate_1.14.orig.tar.gz"
if configure "$work/bad" -DSOVRELIN_SOURCE_CACHE="$work/bad-cache" -DSOVRELIN_LIBRARY_SOURCES="$work/tampered" \
    >"$work/bad.log" 2>&1; then
    fail "the configure with a tampered tarball succeeded"
fi
grep -qF "libdeflate_1.14.orig.tar.gz is not the pinned libdeflate 1.14" "$work/bad.log" ||
    fail "the tampered tarball is not refused by name"
[ ! -e "$work/bad-cache/unpacked/libdeflate-1.14" ] || fail "the tampered tarball was unpacked"

# Another upstream version only.
echo "another upstream version"
mkdir "$work/other"
sed 's/1\.14/1.19/g' "$packages"/libdeflate_1.14-*.dsc >"$work/other/libdeflate_1.19-1.dsc"
if configure "$work/other-build" -DSOVRELIN_SOURCE_CACHE="$work/other-cache" \
    -DSOVRELIN_LIBRARY_SOURCES="$work/other" >"$work/other.log" 2>&1; then
    fail "the configure with another upstream version succeeded"
fi
grep -qF "is pinned to libdeflate 1.14: another upstream version is refused" <(tr -s ' \n' ' ' <"$work/other.log") ||
    fail "another upstream version is not refused by name"

if [ $failures -gt 0 ]; then
    echo "library sources: $failures failed" >&2
    exit 1
fi
echo "library sources: all passed"
