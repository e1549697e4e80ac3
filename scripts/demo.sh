#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs the tessel demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
exec build/tessel demo "$@"
