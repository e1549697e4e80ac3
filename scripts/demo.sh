#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs the tessel
# demonstration: the typical request within one process, then between two
# processes over the message bus.  Arguments go to 'tessel demo' instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
if [ $# -gt 0 ]; then
  exec build/tessel demo "$@"
fi
build/tessel demo
echo
exec build/tessel demo --bus
