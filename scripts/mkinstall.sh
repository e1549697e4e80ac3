#!/bin/sh
# Creates a working installation folder of the server:
#   <root>/etc/conf/sysconfigure.xml   database servers MCDB and smdb on the embedded
#                                      engine (lib "sqlite", serviceName "db"), the
#                                      connection engine's settings, the primary fixed
#                                      address and one host; mode 0600 (holds passwords)
#   <root>/db/MCDB.db, <root>/db/smdb.db   empty database files (existing ones are kept)
#
# usage: mkinstall.sh <root> [--type SQLServer|Sybase|Oracle] [--user NAME]
#                     [--password TEXT] [--pool N] [--wait MS] [--busy MS] [--ip ADDRESS]
# Without --password a random one is written.  Then: export QUORV_SERVER_PATH=<root>
set -eu

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
root=$1; shift
type=SQLServer user=mcdbuser password= pool=8 wait=5000 busy=5000 ip=127.0.0.1
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --type) type=$2 ;;
    --user) user=$2 ;;
    --password) password=$2 ;;
    --pool) pool=$2 ;;
    --wait) wait=$2 ;;
    --busy) busy=$2 ;;
    --ip) ip=$2 ;;
    *) usage ;;
  esac
  shift 2
done
for n in "$pool" "$wait" "$busy"; do
  case $n in ''|*[!0-9]*) echo "mkinstall: not a number: $n" >&2; exit 2 ;; esac
done
if [ -z "$password" ]; then
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
fi

# Text for an XML element.
xml() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' \
                              -e 's/"/\&quot;/g' -e "s/'/\&apos;/g"; }

umask 077
mkdir -p "$root/etc/conf" "$root/db"
conf=$root/etc/conf/sysconfigure.xml
tmp=$conf.tmp.$$
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<sysconfigure>'
  echo "  <primaryFixIP>$(xml "$ip")</primaryFixIP>"
  echo '  <dbServers>'
  for db in MCDB smdb; do
    echo "    <$db>"
    echo '      <lib>sqlite</lib>'
    echo '      <serviceName>db</serviceName>'
    echo "      <type>$(xml "$type")</type>"
    echo "      <user>$(xml "$user")</user>"
    echo "      <password>$(xml "$password")</password>"
    echo "      <superUser>$(xml "$user")</superUser>"
    echo "      <superPassword>$(xml "$password")</superPassword>"
    echo "    </$db>"
  done
  echo '  </dbServers>'
  echo '  <dbEngine>'
  echo "    <poolSize>$pool</poolSize>"
  echo "    <waitTime>$wait</waitTime>"
  echo "    <busyTimeout>$busy</busyTimeout>"
  echo '  </dbEngine>'
  echo '  <hosts>'
  echo "    <host><fixedServerName>localhost</fixedServerName><ip>$(xml "$ip")</ip><type>0</type></host>"
  echo '  </hosts>'
  echo '</sysconfigure>'
} > "$tmp"
chmod 600 "$tmp"
mv "$tmp" "$conf"
for db in MCDB smdb; do
  [ -e "$root/db/$db.db" ] || : > "$root/db/$db.db"
  chmod 600 "$root/db/$db.db"
done
echo "installation ready in $root (export QUORV_SERVER_PATH=$root)"
