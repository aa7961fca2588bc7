#!/bin/sh
# Fetches Debian source packages by name through apt, under a private apt
# configuration in CACHE: its sources are the machine's own, as deb-src, with
# lists and caches of its own, so no root is needed and the machine's apt
# setup is left as it was. apt checks every file against the signed index.
# None of the machine's apt.conf.d is read, so none of its hooks (appstream's,
# PackageKit's) runs; only its proxies are carried over. A network that
# accepts connections and never answers is given up on within 30 s.
#   fetch-library-sources.sh CACHE DOWNLOADS PACKAGE...
# Prints apt's own reason on standard error and exits 1 when it cannot.
set -u
cache=$1
downloads=$2
shift 2
packages=$*

etc=$(apt-config shell dir Dir::Etc/d | sed -n "s/^dir='\(.*\)'$/\1/p")
[ -n "$etc" ] || etc=/etc/apt/
list=$(apt-config shell file Dir::Etc::sourcelist/f | sed -n "s/^file='\(.*\)'$/\1/p")
parts=$(apt-config shell dir Dir::Etc::sourceparts/d | sed -n "s/^dir='\(.*\)'$/\1/p")
[ -n "$list" ] || list=${etc}sources.list
[ -n "$parts" ] || parts=${etc}sources.list.d/

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$downloads"
rm -f "$apt_dir/sources.list.d/"*

# One-line entries: "deb [options] URI SUITE COMPONENT...", options kept.
one_line() {
    sed -e 's/#.*//' "$@" 2>/dev/null | awk '$1 == "deb" || $1 == "deb-src" { $1 = "deb-src"; print }'
}
one_line "$list" "$parts"*.list | sort -u >"$apt_dir/sources.list"

# deb822 stanzas: each enabled one that names deb or deb-src, copied whole
# (a Signed-By may hold the key itself, over several lines) with its Types
# made deb-src and no architecture list, which source indices do not have.
n=0
for file in "$parts"*.sources; do
    [ -f "$file" ] || continue
    n=$((n + 1))
    awk '
        function flush() {
            if (stanza != "" && wanted && enabled) printf "%s\n", stanza
            stanza = ""; wanted = 0; enabled = 1; skipping = 0
        }
        BEGIN { enabled = 1 }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (!skipping) stanza = stanza $0 "\n"; next }
        {
            field = tolower($1); skipping = 0
            if (field == "types:") {
                for (i = 2; i <= NF; i++) if ($i == "deb" || $i == "deb-src") wanted = 1
                stanza = stanza "Types: deb-src\n"; next
            }
            if (field == "enabled:" && tolower($2) == "no") enabled = 0
            if (field == "architectures:") { skipping = 1; next }
            stanza = stanza $0 "\n"
        }
        END { flush() }
    ' "$file" >"$apt_dir/sources.list.d/machine-$n.sources"
done

# As root, apt drops to its own user to download: give it the folders.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$apt_dir/lists" "$apt_dir/cache" "$downloads"
fi

# apt reads its configuration files before its command line, so the private
# one is named by APT_CONFIG: it points the configuration folder at an empty
# one of its own and the main file at none, and says everything else.
mkdir -p "$apt_dir/apt.conf.d"
rm -f "$apt_dir/apt.conf.d/"*
proxy() {
    apt-config shell value "$1" | sed -n "s/^value='\(.*\)'$/\1/p"
}
{
    echo "Dir::Etc::Parts \"$apt_dir/apt.conf.d\";"
    echo "Dir::Etc::Main \"/dev/null\";"
    for scheme in http https ftp; do
        value=$(proxy "Acquire::$scheme::Proxy")
        [ -z "$value" ] || echo "Acquire::$scheme::Proxy \"$value\";"
    done
} >"$apt_dir/apt.conf"
APT_CONFIG=$apt_dir/apt.conf
export APT_CONFIG

set -- -o "Dir::State=$apt_dir" -o "Dir::State::lists=$apt_dir/lists" -o "Dir::State::status=/dev/null" \
    -o "Dir::Cache=$apt_dir/cache" -o "Dir::Etc::sourcelist=$apt_dir/sources.list" \
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d" -o "Acquire::Retries=0" \
    -o "Acquire::http::Timeout=10" -o "Acquire::https::Timeout=10" -o "APT::Get::List-Cleanup=false" \
    -o "Debug::NoLocking=true" -o "Acquire::Languages=none"

# A silent network answers nothing: each step has a bound of its own in all,
# past which it is given up as apt gives up an unreachable host.
bounded() {
    seconds=$1
    shift
    if command -v timeout >/dev/null 2>&1; then
        timeout "$seconds" "$@"
    else
        "$@"
    fi
}

# Each command's own words go to a log; its first warning or error is the
# reason given when the sources cannot be had.
log=$apt_dir/log
reason() {
    sed -n -e 's/^[EW]: //p' "$log" | head -n 1
}

# An update with one unreachable source may still have fetched the one that
# holds the packages: the source step decides.
status=0
bounded 25 apt-get "$@" update >"$log" 2>&1 || status=$?
update_reason=$(reason)
if [ "$status" = 124 ]; then
    # Nothing came back in time: the source step would wait as long again.
    echo "${update_reason:-the package archive did not answer within 25 s}" >&2
    exit 1
fi
# shellcheck disable=SC2086
(cd "$downloads" && apt-get "$@" source --download-only $packages) >"$log" 2>&1 && exit 0
source_reason=$(reason)
echo "${update_reason:-$source_reason}" >&2
exit 1
