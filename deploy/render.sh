#!/bin/sh
# Makes FOLDER a ready nginx prefix for one server of the deployment (origin or edge): its
# nginx.conf (local-nginx.conf), site.conf (origin.conf or edge.conf) and, for the origin, the
# static answers, with every @NAME@ placeholder replaced by the NAME=VALUE given.
#
#   deploy/render.sh origin FOLDER ORIGIN_LISTEN=127.0.0.1:8081 CONTENT_ROOT=/srv/content \
#       CONFIG_BASE=http://127.0.0.1:8081 CONTENT_BASE=http://127.0.0.1:8082/ CONTENT_VERSION=1.0.0 \
#       APP_VERSION=1.0.0 LOG_URL=http://127.0.0.1:8081/logServers/dotLog
#   deploy/render.sh edge FOLDER EDGE_LISTEN=127.0.0.1:8082 ORIGIN=http://127.0.0.1:8081 EDGE_LIMIT_RATE=0
#
# A placeholder left without a value is an error that names it (exit 2).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: render.sh origin|edge FOLDER NAME=VALUE..." >&2; exit 2; }
site=$1 folder=$2
shift 2
case $site in origin|edge) ;; *) echo "render.sh: no site \"$site\" (origin or edge)" >&2; exit 2 ;; esac

# The sed script of the replacements; values may hold any character but a line feed.
script=""
for pair in "$@"; do
  name=${pair%%=*} value=${pair#*=}
  case $name in *[!A-Z_]*|"") echo "render.sh: \"$pair\" is not NAME=VALUE" >&2; exit 2 ;; esac
  escaped=$(printf '%s' "$value" | sed 's/[\\|&]/\\&/g')
  script="$script
s|@$name@|$escaped|g"
done

render() {
  sed "$script" "$1" > "$2"
  left=$(grep -o '@[A-Z_]*@' "$2" | sort -u | tr '\n' ' ' || true)
  [ -z "$left" ] || { echo "render.sh: $(basename "$1") needs a value for $left" >&2; exit 2; }
}

mkdir -p "$folder/logs"
render "$here/local-nginx.conf" "$folder/nginx.conf"
render "$here/$site.conf" "$folder/site.conf"
if [ "$site" = origin ]; then
  mkdir -p "$folder/answers"
  for answer in "$here"/answers/*.json; do render "$answer" "$folder/answers/$(basename "$answer")"; done
fi
