#!/usr/bin/env bash
# Installs the Debian packages tessel builds with, when they are missing.
# Idempotent: returns at once when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libace-dev libsqlite3-dev sqlite3 libpq-dev postgresql-15 libpugixml-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev asn1c
  libprotobuf-dev nats-server libnats-dev
  doxygen openssl dpkg-dev
  iproute2
  clang libclang-rt-14-dev lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
