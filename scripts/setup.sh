#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), as root on Debian 12.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config
  libboost-regex-dev zlib1g-dev libminizip-dev libbz2-dev libgeoip-dev geoip-database libgd-dev libmd-dev libcrypt-dev
  libmimalloc-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3-pyftpdlib python3-aiosmtpd dnsmasq-base chromium)
# The network clients' tests meet real FTP, HTTP and SMTP peers on loopback (python3 -m
# http.server, pyftpdlib, aiosmtpd), run by /usr/bin/python3, and a DNS server (dnsmasq). The
# browser test drives Debian's chromium with playwright-core, which tests/browser/run.sh installs
# with the machine's npm.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
