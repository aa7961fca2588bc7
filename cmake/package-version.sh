#!/bin/sh
# The version a build's packages carry: the project's version, and for a
# commit of a git checkout the snapshot after it, as Debian numbers them
# ("1.0.0+git20270104.193.gd27b798": the commit's date in UTC, the count of
# commits and the commit's hash), so that a package built from a later
# commit installs over an earlier one. The plain version where the source
# has no history of its own (a source archive).
#
#     cmake/package-version.sh VERSION SOURCE_DIR
version=$1
source=$2
top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$source" && pwd -P)" ] &&
    hash=$(git -C "$source" rev-parse --short=7 HEAD 2>/dev/null); then
    date=$(TZ=UTC git -C "$source" log -1 --format=%cd --date=format-local:%Y%m%d)
    count=$(git -C "$source" rev-list --count HEAD)
    echo "$version+git$date.$count.g$hash"
else
    echo "$version"
fi
