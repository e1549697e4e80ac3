#!/usr/bin/env bash
# The main job: installs what is needed, builds the library and the tessel
# program (not the tests or benchmarks), and runs the tessel demonstration:
# the typical request within one process, then between two processes over
# the message bus.  Arguments go to 'tessel demo' instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "demo.sh: building the library, its platform stand-ins and the tessel program in build/"
echo "         (about 40 compile steps: some 75 seconds on 2 cores the first time, seconds after)"
start=$SECONDS
scripts/build.sh release tessel_tool
echo "demo.sh: built in $((SECONDS - start)) s"
if [ $# -gt 0 ]; then
  exec build/tessel demo "$@"
fi
build/tessel demo
echo
exec build/tessel demo --bus
