#!/usr/bin/env bash
# Installs the Debian packages Skald builds and tests with; only what is missing,
# so a second run costs one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format
  liblua5.3-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libsqlite3-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libbox2d-dev
  libsndfile1-dev
  nginx-light curl
  libfreetype-dev fonts-dejavu-core
  openjdk-17-jdk-headless rapidjson-dev
  libprotobuf-dev protobuf-compiler
  libclang-rt-dev
  libdeflate-dev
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

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages and not root; run as root or install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
