#!/bin/sh
# Keeps the manual page of veltrano-admin in step with its --help: every command
# and every option the help names is in the page, and every command of the page's
# synopsis is still in the help.
# Usage: admin_manpage_test.sh VELTRANO-ADMIN MANPAGE
set -eu
admin=$1
page=$2

help=$("$admin" --help)
# The page's text with roff's escaped hyphens as plain ones.
text=$(sed 's/\\-/-/g' "$page")

missing=
commands=$(printf '%s\n' "$help" | sed -n 's/^ *veltrano-admin \([a-z][a-z]*\).*/\1/p' | sort -u)
options=$(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$commands" ] || { echo "no command found in the help text" >&2; exit 1; }
[ -n "$options" ] || { echo "no option found in the help text" >&2; exit 1; }
for word in $commands $options; do
  printf '%s\n' "$text" | grep -q -- "\(^\|[^a-z-]\)$word\([^a-z-]\|$\)" || missing="$missing $word"
done

# The synopsis lines: ".B veltrano-admin <command>" up to the next section.
stale=
synopsis=$(printf '%s\n' "$text" | sed -n '/^\.SH SINTASSI/,/^\.SH /s/^\.B veltrano-admin \([a-z][a-z]*\).*/\1/p' | sort -u)
[ -n "$synopsis" ] || { echo "no synopsis in $page" >&2; exit 1; }
for word in $synopsis; do
  printf '%s\n' "$commands" | grep -qx -- "$word" || stale="$stale $word"
done

status=0
if [ -n "$missing" ]; then
  echo "in the help of veltrano-admin but not in $page:$missing" >&2
  status=1
fi
if [ -n "$stale" ]; then
  echo "in the synopsis of $page but no longer in the help:$stale" >&2
  status=1
fi
[ $status -ne 0 ] || echo "manual page in step: commands$(echo $commands | sed 's/^/ /'); options$(echo $options | sed 's/^/ /')"
exit $status
