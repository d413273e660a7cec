#!/bin/sh
# Stands in for imgscale-cli (its path in IMGSCALE_CLI) when help2man reads the
# help text: passes the arguments on and capitalises the "usage:" and
# "options:" headings, which help2man recognises only as "Usage:" and "Options:".
set -e
"$IMGSCALE_CLI" "$@" | sed -e 's/^usage:/Usage:/' -e 's/^options:/Options:/'
