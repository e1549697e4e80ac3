#!/bin/sh
# Creates a working installation folder of the server with `tessel install`,
# building the program first when it is missing.
#
# usage: mkinstall.sh <root> [--type SQLServer|Sybase|Oracle] [--lib sqlite|postgres]
#                     [--service NAME] [--user NAME] [--password TEXT] [--pool N]
#                     [--wait MS] [--busy MS] [--ip ADDRESS]
# e.g. on PostgreSQL: mkinstall.sh /opt/quorv --lib postgres \
#                       --service "host=/run/postgresql dbname=tessel" --user tessel
# (tessel install --help tells more.)  Then: export QUORV_SERVER_PATH=<root>
# TESSEL_TOOL names another tessel program to run (default: build/tessel).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tool=${TESSEL_TOOL:-$top/build/tessel}
if [ ! -x "$tool" ]; then
  "$top/scripts/build.sh" release >&2
fi
exec "$tool" install "$@"
