#!/bin/sh
# Creates a working installation folder of the server with `tessel install`,
# building the program first when it is missing.
#
# usage: mkinstall.sh <root> [--type SQLServer|Sybase|Oracle] [--user NAME]
#                     [--password TEXT] [--pool N] [--wait MS] [--busy MS] [--ip ADDRESS]
# (tessel install --help tells more.)  Then: export QUORV_SERVER_PATH=<root>
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$top/build/tessel" ]; then
  "$top/scripts/build.sh" release >&2
fi
exec "$top/build/tessel" install "$@"
